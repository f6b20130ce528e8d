'use strict';
// The captures of one submission as tables: their time order, the record shown, the images it
// keeps from earlier captures, image keys, and what changed from one capture to the next.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const R = viewer().Q7ViewerRules;

const HEX = (c) => c.repeat(64);
const ok = (source, sha, path = 'media/1/01.png') => ({ sourceUrl: `https://img.hwbot.org/${source}`, status: 'downloaded', path, sha256: HEX(sha) });
const failed = (source) => ({ sourceUrl: `https://img.hwbot.org/${source}`, status: 'fetch-failed', error: 'HTTP 404' });
const capture = (scope, capturedAt, media, over = {}) => ({ scope, record: { id: '1', benchmark: 'B', capturedAt, media, ...over } });
const shownOf = (captures) => R.shownRecord(R.sortCaptures(captures));
const summary = (record) => record.media.map((item) => `${item.sourceUrl.split('/').pop()}:${item.status}:${item.imageKey.split('\n')[0].slice(0, 9)}`);

describe('captures of one submission', () => {
  test('sorted oldest first by capture time, whatever order they came in; equal or missing times keep that order', () => {
    const list = [
      capture('a', '2025-03-01T10:00:00.000Z', []), capture('b', '2024-05-01T09:00:00.000Z', []),
      capture('c', '', []), capture('d', '2025-03-01T10:00:00.000Z', []), capture('e', 'not a time', []),
    ];
    assert.deepEqual(R.sortCaptures(list).map((c) => c.scope), ['c', 'e', 'b', 'a', 'd']);
    assert.equal(R.captureTime({ capturedAt: ' 2024-05-01T09:00:00.000Z ' }), Date.UTC(2024, 4, 1, 9));
    assert.equal(R.captureTime({}), -Infinity);
    // Only a written date or moment is a capture time: what the browser guesses from other text
    // ("Route 2099" as the year 2099) would put that capture before every real one.
    for (const [capturedAt, time] of [
      ['2025-03-04', Date.UTC(2025, 2, 4)], ['2025', Date.UTC(2025, 0, 1)], ['2025-03-04 10:00 UTC', Date.UTC(2025, 2, 4, 10)],
      ['Route 2099', -Infinity], ['x 2099', -Infinity], ['1 2 3', -Infinity], ['9', -Infinity], ['2025-02-30T10:00:00Z', -Infinity],
    ]) assert.equal(R.captureTime({ capturedAt }), time, capturedAt);
    assert.deepEqual(R.sortCaptures([capture('junk', 'Route 2099', []), capture('real', '2025-03-01T10:00:00.000Z', [])]).map((c) => c.scope),
      ['junk', 'real']);
  });

  test('the newest capture is shown, with every image an earlier capture verified', () => {
    for (const [what, captures, media, score] of [
      ['one capture', [capture('p1', '2025', [ok('a', 'a'), failed('b')])], ['a:downloaded:sha256:aa', 'b:fetch-failed:p1'], undefined],
      ['a newer capture that lost an image gets it back in place',
        [capture('p1', '2024', [ok('a', 'a'), ok('b', 'b', 'media/1/02.png')]), capture('p2', '2025', [ok('a', 'a'), failed('b')], { score: 'new' })],
        ['a:downloaded:sha256:aa', 'b:downloaded:sha256:bb'], 'new'],
      ['an older part picked later never replaces the newer capture',
        [capture('p2', '2025', [failed('a')], { score: 'new' }), capture('p1', '2024', [ok('a', 'a')], { score: 'old' })],
        ['a:downloaded:sha256:aa'], 'new'],
      ['an image the newer capture no longer lists is added after its own',
        [capture('p1', '2024', [ok('old', 'c')]), capture('p2', '2025', [ok('a', 'a')])], ['a:downloaded:sha256:aa', 'old:downloaded:sha256:cc'], undefined],
      ['the same image in two captures is listed once',
        [capture('p1', '2024', [ok('a', 'a')]), capture('p2', '2025', [ok('a2', 'a')])], ['a2:downloaded:sha256:aa'], undefined],
      ['a newer verified image of the same address is the one shown',
        [capture('p1', '2024', [ok('a', 'a')]), capture('p2', '2025', [ok('a', 'd')])], ['a:downloaded:sha256:dd'], undefined],
      ['failures of older captures are not listed',
        [capture('p1', '2024', [failed('gone')]), capture('p2', '2025', [ok('a', 'a')])], ['a:downloaded:sha256:aa'], undefined],
    ]) {
      const shown = shownOf(captures);
      assert.deepEqual(summary(shown), media, what);
      assert.equal(shown.score, score, what);
    }
  });

  test('an image is keyed by the SHA-256 this page verified, else by its path within its package', () => {
    for (const [item, key] of [
      [{ status: 'downloaded', path: 'media/1/01.png', sha256: HEX('A') }, `sha256:${HEX('a')}`],
      [{ status: 'downloaded', path: 'media/1/01.png' }, 'k7\nmedia/1/01.png'],
      [{ status: 'downloaded', path: 'media/1/01.png', sha256: 'abc' }, 'k7\nmedia/1/01.png'],
      // Shown without its hash checked (no Web Crypto): the hash it claims is not believed.
      [{ status: R.UNVERIFIED_STATUS, path: 'media/1/01.png', sha256: HEX('a'), [R.CHECKED_WITHOUT_HASH]: true }, 'k7\nmedia/1/01.png'],
    ]) assert.equal(R.imageKeyOf('k7', item), key, JSON.stringify(item));
  });

  test('what changed from one capture to the next', () => {
    const before = { score: '1000 points', points: 12.5, rank: 40, hardwareSummary: 'i7', media: [ok('a', 'a'), ok('b', 'b')] };
    for (const [after, changes] of [
      [{ ...before }, []],
      [{ ...before, score: '2000 points', media: [ok('a', 'a')] }, ['score 1000 points → 2000 points', 'images 2 → 1']],
      [{ ...before, points: 14, rank: 31, hardwareSummary: '' }, ['points 12.5 → 14', 'rank 40 → 31', 'hardware i7 → —']],
    ]) assert.deepEqual(R.captureChanges(before, after), changes);
  });
});
