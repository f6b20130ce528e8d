'use strict';
// Reading a picked file, run in Node over the shipped scripts: each media item's check as a
// table, and whole parts written by the shipped codec read into what the collection takes.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { viewer } = require('./helpers.js');
const { record, downloaded, indexOf, png } = require('../viewer/viewer-support.js');
const { buildZip } = require('../zip/helpers.js');

const { Q7Zip, Q7ViewerRules: R, Q7ViewerImport: I } = viewer();

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const picture = png(8, 6, [217, 186, 121], 3);
const other = png(8, 6, [99, 215, 204], 4);

/** A part as the capture writes it: index.json first, then the members. */
async function part(records, files, name = 'part.zip') {
  const members = [{ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records))) }];
  for (const [path, data] of Object.entries(files)) members.push({ name: path, data });
  return new File([await Q7Zip.zip(members)], name);
}

/** Imports a file as the page does, with lanes of its own; gives what the collection would take. */
async function imported(file, hashing = true) {
  const lanes = I.memberLanes(hashing);
  try {
    return await I.importOne(file, lanes, () => {});
  } finally {
    lanes.close();
  }
}

describe('one media item checked against the part', () => {
  const members = new Map([['media/a.png', picture], ['media/big.png', new Blob([new Uint8Array(I.MAX_IMAGE_BYTES + 1)])]]);
  const prepared = async (path) => ({ sha256: sha256(members.get(path)), blob: new Blob([members.get(path)]) });
  // [item over `downloaded('media/a.png')`, hashing, status after, the type of the image that comes back or null]
  const CASES = [
    [{}, true, 'downloaded', 'image/png'],
    [{ sha256: sha256(picture).toUpperCase() }, true, 'downloaded', 'image/png'],
    [{ sha256: '' }, true, 'downloaded', 'image/png'],
    [{ sha256: sha256(other) }, true, 'hash-mismatch', null],
    [{ path: 'media/gone.png' }, true, 'missing-from-package', null],
    [{ path: 'media/big.png' }, true, I.TOO_LARGE_STATUS, null],
    [{ mime: 'text/html' }, true, 'unsupported-media-type', null],
    [{ mime: 'IMAGE/PNG' }, true, 'downloaded', 'image/png'],
    [{ mime: '' }, true, 'downloaded', 'image/jpeg'],
    [{}, false, R.UNVERIFIED_STATUS, 'image/png'],
    [{ sha256: '' }, false, 'downloaded', 'image/png'],
    [{ status: 'fetch-failed' }, true, 'fetch-failed', null],
    [{ path: '' }, true, 'downloaded', null],
  ];
  for (const [over, hashing, status, type] of CASES) {
    test(`${JSON.stringify(over)}${hashing ? '' : ' without hashing'}: ${status}`, async () => {
      const item = downloaded('media/a.png', picture, over);
      const image = await I.verifyMedia(item, members, prepared, hashing);
      assert.equal(item.status, status);
      assert.equal(image === null ? null : image.type, type);
      if (image !== null) assert.deepEqual(new Uint8Array(await image.arrayBuffer()), new Uint8Array(picture));
      assert.equal(item[R.CHECKED_WITHOUT_HASH] === true, status === R.UNVERIFIED_STATUS);
    });
  }
  test('a JSON-only package has no members: every downloaded item is missing from it', async () => {
    const item = downloaded('media/a.png', picture);
    assert.equal(await I.verifyMedia(item, null, prepared, true), null);
    assert.equal(item.status, 'missing-from-package');
  });
});

describe('a whole part', () => {
  test('records with their checked images; a record without id or benchmark is left out; no status the page alone may give is believed', async () => {
    const records = [
      record('r1', { media: [downloaded('media/r1/01.png', picture), downloaded('media/r1/02.png', other, { sha256: sha256(picture) })] }),
      record('r2', { media: [{ ...downloaded('media/r2/01.png', picture), status: R.UNVERIFIED_STATUS, [R.CHECKED_WITHOUT_HASH]: true }] }),
      record('', { benchmark: 'No id' }),
      record('r3', { benchmark: '' }),
      record('x'.repeat(100), { media: 'none' }),
    ];
    const file = await part(records, { 'media/r1/01.png': picture, 'media/r1/02.png': other, 'media/r2/01.png': picture });
    const result = await imported(file);
    assert.equal(result.name, 'part.zip');
    assert.equal(result.integrity, 'CRC32 checked');
    assert.deepEqual(result.records.map((r) => r.id), ['r1', 'r2', 'x'.repeat(80)]);
    assert.deepEqual(result.records[0].media.map((m) => m.status), ['downloaded', 'hash-mismatch']);
    assert.deepEqual(result.records[1].media.map((m) => [m.status, R.CHECKED_WITHOUT_HASH in m]), [[R.UNVERIFIED_STATUS, false]]);
    assert.deepEqual(result.records[2].media, []);
    assert.deepEqual([...result.images.keys()], ['media/r1/01.png']);
    assert.equal(result.images.get('media/r1/01.png').type, 'image/png');
    assert.deepEqual(new Uint8Array(await result.images.get('media/r1/01.png').arrayBuffer()), new Uint8Array(picture));
    // The page's own record of what it checked is never in the package's records.
    assert.equal(records[1].media[0][R.CHECKED_WITHOUT_HASH], true);
  });

  test('at most 200 media items of a record are read', async () => {
    const media = Array.from({ length: 205 }, (_, at) => ({ label: String(at), status: 'fetch-failed' }));
    const result = await imported(await part([record('m', { media })], {}));
    assert.equal(result.records[0].media.length, 200);
  });

  test('a JSON package: its records, no images', async () => {
    const json = new File([JSON.stringify(indexOf([record('j1', { media: [downloaded('media/j1.png', picture)] })]))], 'export.JSON');
    const result = await imported(json);
    assert.equal(result.integrity, 'JSON only');
    assert.deepEqual(result.records[0].media.map((m) => m.status), ['missing-from-package']);
    assert.equal(result.images.size, 0);
  });

  test('files that cannot be imported fail with the sentence the toast shows', async () => {
    const cases = [
      [new File([JSON.stringify({ schema: 'other', records: [] })], 'a.json'), R.MESSAGE.badSchema],
      [new File([await Q7Zip.zip([{ name: 'README.txt', data: new Uint8Array(1) }])], 'b.zip'), R.MESSAGE.noIndex],
      [new File(['not json'], 'c.json'), /JSON/],
      [{ name: 'd.zip', size: 1100 * 1024 * 1024 + 1 }, R.MESSAGE.tooLarge],
      // A few bytes whose sizes carry the ZIP64 markers: named as such, not as too large.
      [new File([buildZip([{ name: 'index.json', data: '{}' }, { name: 'media/1.png', data: 'x', size: 0xffffffff }])], 'e.zip'),
        'ZIP64 archives are not supported.'],
    ];
    for (const [file, message] of cases) {
      await assert.rejects(imported(file), typeof message === 'string' ? { message } : message, file.name);
    }
    assert.equal(I.failureText(new Error('ZIP content too large: 2 GiB')), "ZIP content too large: 2 GiB (1100 MiB unpacked is the viewer's limit)");
    assert.equal(I.failureText(new Error(R.MESSAGE.noIndex)), R.MESSAGE.noIndex);
    assert.equal(I.failureText(new Error('ZIP64 archives are not supported.')), 'ZIP64 archives are not supported.');
  });

  test('namedMembers: the downloaded images the index names, the only members hashed and copied', () => {
    const parsed = indexOf([
      record('a', { media: [downloaded('m/1.png', picture), { status: 'fetch-failed', path: 'm/2.png' }, { status: 'downloaded', path: 7 }] }),
      record('b', { media: [downloaded('m/1.png', picture), downloaded('m/3.png', other)] }),
      'junk',
    ]);
    assert.deepEqual([...I.namedMembers(parsed)], ['m/1.png', 'm/3.png']);
  });
});

test('workQueue runs jobs in order, at most `lanes` at once, and stop() drops those not begun', async () => {
  const queue = I.workQueue(2);
  const log = [];
  let running = 0;
  let most = 0;
  const job = (name) => async () => {
    running += 1;
    most = Math.max(most, running);
    log.push(name);
    await new Promise((resolve) => setTimeout(resolve, 5));
    running -= 1;
    return name;
  };
  const results = ['a', 'b', 'c', 'd'].map((name) => queue.add(job(name)));
  assert.deepEqual(await Promise.all(results), ['a', 'b', 'c', 'd']);
  assert.deepEqual(log, ['a', 'b', 'c', 'd']);
  assert.equal(most, 2);
  const first = queue.add(job('e'));
  const second = queue.add(job('f'));
  const dropped = queue.add(job('g'));
  queue.stop();
  assert.deepEqual(await Promise.all([first, second, dropped]), ['e', 'f', null]);
});
