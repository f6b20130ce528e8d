'use strict';
// The collection as the page merges it, as tables: one more package merged into what is shown,
// the whole collection made from its packages (images from the page before the library), the
// items a damaged kept image marks, a submission's history, the ledger's parts and the batch's text.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const C = viewer().Q7ViewerCollection;

const HEX = (c) => c.repeat(64);
const ok = (name, sha) => ({ sourceUrl: `https://img.hwbot.org/${name}`, status: 'downloaded', path: `media/${name}.png`, sha256: HEX(sha) });
const failed = (name) => ({ sourceUrl: `https://img.hwbot.org/${name}`, status: 'fetch-failed', error: 'HTTP 404' });
const rec = (id, capturedAt, media = [], over = {}) => ({ id, benchmark: 'B', capturedAt, media, ...over });
/** A package of the page (blobs) or of the library (blobs null), holding every downloaded image its records list. */
const pkg = (scope, records, { kept = null, page = true } = {}) => ({
  keptId: kept, scope, row: { name: scope + '.zip' }, records, blobs: page ? new Map() : null,
  images: records.flatMap((r) => r.media.filter((m) => m.status === 'downloaded').map((m) => m.path)),
});
/** The collection after importing these packages one by one, as commitImport takes them. */
function importAll(packages) {
  let captures = new Map();
  let records = [];
  const steps = [];
  for (const entry of packages) {
    const merged = C.importedInto(captures, records, entry);
    captures = new Map([...captures, ...merged.captures]);
    records = merged.records;
    steps.push(merged);
  }
  return { captures, records, steps };
}
const keyShort = (key) => key.split('\n')[0].slice(0, 9);

describe('one more package merged into the collection', () => {
  test('records shown, their order, the older count and the images wanted and dropped', () => {
    for (const [what, packages, shown, older, images, dropped] of [
      ['a first package shows its records in order', [pkg('p1', [rec('1', '2024', [ok('a', 'a')]), rec('2', '2024')])],
        ['1:2024', '2:2024'], 0, ['sha256:aa'], []],
      ['a newer capture replaces the shown one in its place; its new image of the same address wanted, the old one dropped',
        [pkg('p1', [rec('1', '2024', [ok('a', 'a')]), rec('2', '2024')]), pkg('p2', [rec('1', '2025', [ok('a', 'b')])])],
        ['1:2025', '2:2024'], 0, ['sha256:bb'], ['sha256:aa']],
      ['an older capture imported later is counted, shows nothing new and drops nothing',
        [pkg('p2', [rec('1', '2025', [ok('a', 'a')])]), pkg('p1', [rec('1', '2024', [ok('a', 'a')]), rec('3', '2024')])],
        ['1:2025', '3:2024'], 1, ['sha256:aa'], []],
      ['an image a newer capture lost stays shown, not dropped; the package gives none of its own',
        [pkg('p1', [rec('1', '2024', [ok('a', 'a')])]), pkg('p2', [rec('1', '2025', [failed('a')])])],
        ['1:2025'], 0, [], []],
      ['an image replaced in one submission and still shown by another is not dropped',
        [pkg('p1', [rec('1', '2024', [ok('a', 'a')]), rec('2', '2024', [ok('b', 'a')])]), pkg('p2', [rec('1', '2025', [ok('a', 'c')])])],
        ['1:2025', '2:2024'], 0, ['sha256:cc'], []],
    ]) {
      const { records, steps } = importAll(packages);
      const last = steps[steps.length - 1];
      assert.deepEqual(records.map((r) => r.id + ':' + r.capturedAt), shown, what);
      assert.equal(last.older, older, what);
      assert.deepEqual(last.images.map(([key]) => keyShort(key)), images, what);
      assert.deepEqual(Array.from(last.dropped, keyShort), dropped, what);
    }
  });

  test('gives the sorted captures of the submissions it holds only, and leaves the collection given as it was', () => {
    const first = pkg('p2', [rec('1', '2025'), rec('2', '2025')]);
    const { captures, records } = importAll([first]);
    const before = captures.get('1');
    const merged = C.importedInto(captures, records, pkg('p1', [rec('1', '2024')]));
    assert.deepEqual(Array.from(merged.captures.keys()), ['1']);
    assert.deepEqual(merged.captures.get('1').map((c) => c.scope + ':' + c.part), ['p1:p1.zip', 'p2:p2.zip']);
    assert.equal(captures.get('1'), before);
    assert.equal(before.length, 1);
    assert.equal(records.length, 2);
  });

  test('a record without a verified image in the package keys it within the package, and only images the package holds are given', () => {
    const entry = pkg('p7', [rec('1', '2025', [{ ...ok('a', 'x'), sha256: 'short' }, ok('b', 'b')])]);
    entry.images = ['media/a.png'];
    assert.deepEqual(C.importedInto(new Map(), [], entry).images, [['p7\nmedia/a.png', 'media/a.png']]);
  });
});

describe('the collection made from its packages', () => {
  test('merges as imports do, whatever the order, and takes each image from the page before the library', () => {
    const library = pkg('k1', [rec('1', '2025', [ok('a', 'a'), ok('b', 'b')]), rec('2', '2024', [ok('c', 'c')])], { kept: 1, page: false });
    const library2 = pkg('k2', [rec('2', '2023', [ok('c2', 'c')])], { kept: 2, page: false });
    const page = pkg('p1', [rec('1', '2024', [ok('b', 'b')])]);
    const made = C.collectionOf([library, library2, page]);
    assert.deepEqual(made.records.map((r) => r.id + ':' + r.capturedAt), ['1:2025', '2:2024']);
    assert.deepEqual(made.captures.get('1').map((c) => c.scope), ['p1', 'k1']);
    assert.deepEqual(made.captures.get('2').map((c) => c.scope), ['k2', 'k1']);
    assert.deepEqual(Array.from(made.fromPage, ([key, { entry, path }]) => [keyShort(key), entry.scope, path]), [['sha256:bb', 'p1', 'media/b.png']]);
    assert.deepEqual(Array.from(made.fromLibrary, ([key, held]) => [keyShort(key), held.keptId, held.path]),
      [['sha256:aa', 1, 'media/a.png'], ['sha256:cc', 1, 'media/c.png']]);
    assert.deepEqual(C.collectionOf([]), { captures: new Map(), records: [], fromPage: new Map(), fromLibrary: new Map() });
  });

  test('gives the same records as importing the packages one by one', () => {
    const packages = [pkg('p1', [rec('1', '2024', [ok('a', 'a')]), rec('2', '2024')]), pkg('p2', [rec('1', '2025'), rec('3', '2023')]),
      pkg('p3', [rec('2', '2022', [ok('b', 'b')])])];
    assert.deepEqual(C.collectionOf(packages).records, importAll(packages).records);
  });
});

describe('what the collection says of itself', () => {
  test('items showing a damaged kept image are those of that package and path only', () => {
    const a = ok('a', 'a');
    const sameInOther = ok('a', 'a');
    const packages = [pkg('k1', [rec('1', '2025', [a, ok('b', 'b'), failed('a')])], { kept: 1 }), pkg('k2', [rec('2', '2025', [sameInOther])], { kept: 2 })];
    const found = C.damagedItems(packages, [{ packageId: 1, path: 'media/a.png', status: 'hash-mismatch' }, { packageId: 9, path: 'media/b.png', status: 'x' }]);
    assert.equal(found.length, 1);
    assert.equal(found[0].item, a);
    assert.equal(found[0].status, 'hash-mismatch');
  });

  test('a history lists captures newest first with what changed from the one before', () => {
    const list = [{ record: rec('1', '2024', [], { score: '1' }), part: 'a.zip' }, { record: rec('1', '2025', [ok('a', 'a')], { score: '2' }), part: 'b.zip' }];
    assert.deepEqual(C.captureHistory(list), [
      { capturedAt: '2025', part: 'b.zip', changes: ['score 1 → 2', 'images 0 → 1'] },
      { capturedAt: '2024', part: 'a.zip', changes: [] },
    ]);
    assert.deepEqual(C.captureHistory([]), []);
  });

  test('the ledger takes each row\'s part number, or the one its name gives', () => {
    for (const [what, rows, gaps] of [
      ['numbers from rows and names', [{ part: 1, name: 'x.zip' }, { part: null, name: 'QorvaVault_part0004.zip' }], [2, 3]],
      ['a row with neither counts no part', [{ part: null, name: 'mine.zip' }, { part: 3, name: 'y.zip' }], [1, 2]],
      ['no rows', [], []],
    ]) {
      assert.deepEqual(C.collectionLedger(null, new Set(), rows).gaps, gaps, what);
    }
  });

  test('a package is held already when a row has its print and its size or name, or, kept without a print, its name and captures', () => {
    const records = [{ id: '7', capturedAt: '2025-01-01T00:00:00Z' }];
    const packages = [{ row: { name: 'a.zip', size: 10, print: 'p' }, records: [] }, { row: { name: 'b.zip', size: 20 }, records: [] },
      { row: { name: 'old.zip', count: 1 }, records }];
    for (const [found, held] of [
      [{ name: 'c.zip', size: 10, print: 'p', records: [] }, true], [{ name: 'a.zip', size: 11, print: 'p', records: [] }, true],
      [{ name: 'c.zip', size: 11, print: 'p', records: [] }, false], [{ name: 'b.zip', size: 20, print: undefined, records: [] }, false],
      [{ name: 'old.zip', size: 5, print: 'q', records: [{ id: '7', capturedAt: '2025-01-01T00:00:00Z' }] }, true],
      [{ name: 'old.zip', size: 5, print: 'q', records: [{ id: '7', capturedAt: '2025-02-01T00:00:00Z' }] }, false],
    ]) assert.equal(C.heldAlready(packages, found), held, JSON.stringify(found));
  });

  test('a batch\'s text counts records, and submissions when they differ or some were held before', () => {
    for (const [records, files, brought, known, text] of [
      [2, 1, ['1', '2'], [], 'Imported 2 submission records from 1 selected file(s).'],
      [3, 2, ['1', '2'], [], '3 records read from 2 selected file(s): 2 submissions, 0 of them already in the archive.'],
      [1, 1, ['1'], ['1'], '1 records read from 1 selected file(s): 1 submission, 1 of them already in the archive.'],
    ]) assert.equal(C.readText(records, files, new Set(brought), new Set(known)), text);
  });
});
