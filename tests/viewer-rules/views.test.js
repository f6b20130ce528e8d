'use strict';
// The pieces of the views made from values, in Node: what the integrity report says of the
// kept library, and markup in which no value of a package becomes markup.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');
const { record, downloaded, png } = require('../viewer/viewer-support.js');

const V = viewer().Q7ViewerViews;

const MiB = 1024 * 1024;
const entry = (name, keptId, ids, images) => ({ keptId, row: { name }, records: ids.map((id) => ({ id })), images });
const library = (over) => ({ status: 'none', reason: '', packages: [], usage: null, quota: null, persisted: null, progress: '', report: null, ...over });

describe('the library block of the integrity report', () => {
  test('lines for each state of the library', () => {
    const kept = [entry('a.zip', 1, ['r1', 'r2'], ['m/1.png']), entry('b.zip', 2, ['r2'], []), entry('c.zip', null, ['r3'], ['m/3.png'])];
    for (const [lib, sample, lines] of [
      [library({}), true, ['Not kept. After an import, choose “Keep” to find your collection here next time.']],
      [library({}), false, ['Not kept: this collection lives in this page only and will be gone when it closes.']],
      [library({ status: 'unavailable', reason: 'IndexedDB is not available in this browser.' }), false,
        ['Not kept: IndexedDB is not available in this browser.']],
      [library({ status: 'newer' }), false,
        ['A library made by a newer version of Qorva Vault is kept in this browser. This viewer leaves it untouched.']],
      [library({ status: 'kept', packages: kept.slice(0, 1) }), false, ['Kept in this browser: 2 records and 1 image from 1 package.']],
      [library({ status: 'kept', packages: kept, usage: 3 * MiB, quota: 2048 * MiB, persisted: false }), false, [
        'Kept in this browser: 2 records and 1 image from 2 packages.',
        'c.zip is not kept: it will be gone when this page closes.',
        'Space used: 3.0 MB of the 2.00 GB this browser allows. Persistent storage: no; the browser may clear it when space runs low.',
      ]],
      [library({ status: 'kept', packages: [entry('d.zip', null, [], []), entry('e.zip', null, [], [])], quota: MiB, usage: 0, persisted: true }), false, [
        'Kept in this browser: 0 records and 0 images from 0 packages.',
        'd.zip, e.zip are not kept: they will be gone when this page closes.',
        'Space used: 0 KB of the 1.0 MB this browser allows. Persistent storage: yes.',
      ]],
    ]) assert.deepEqual(V.libraryLines(lib, sample), lines, `${lib.status} ${sample}`);
  });

  test('the report of "Verify library": progress, or what was checked and what failed', () => {
    assert.equal(V.libraryReport(library({})), '');
    assert.equal(V.libraryReport(library({ progress: 'Verifying <1>' })), '<p class="library-summary">Verifying &lt;1&gt;</p>');
    assert.equal(V.libraryReport(library({ report: { checked: 1, bytes: 2048, unchecked: 0, failures: [] } })),
      '<p class="library-summary">1 kept image checked (2 KB); every one matches its record.</p>');
    const failed = V.libraryReport(library({ report: { checked: 3, bytes: 0, unchecked: 2, failures: [{ name: 'a.zip', path: 'm/<x>.png', reason: 'changed' }] } }));
    assert.equal(failed, '<p class="library-summary">3 kept images checked (0 KB); 1 does not match its record. 2 had no SHA-256 in its record to check against.</p>'
      + '<div class="list-row failed"><span>a.zip — m/&lt;x&gt;.png</span><strong>changed</strong></div>');
  });
});

describe('markup from hostile values', () => {
  const evil = `"><img src=x onerror=alert(1)>'&`;
  const escaped = '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;&#39;&amp;';
  const attribute = (name, path) => `${name}="blob:${path.length}"`;
  const picture = png(4, 4);
  const hostile = record(evil, {
    benchmark: evil, hardwareSummary: evil, owner: evil, capturedAt: evil, rawText: evil, score: evil, date: evil,
    source: `https://esports.hwbot.org/${evil}`,
  });
  const item = downloaded(evil, picture, { label: evil, width: evil, height: 3 });
  const pieces = {
    record: V.recordMarkup(hostile, [item], attribute),
    image: V.imageMarkup(hostile, item, attribute),
    tile: V.galleryTile(hostile, item, 0, attribute),
    bars: V.familyBars([[evil, 2], ['b', 1]]),
    picker: V.pickerOptions([{ family: evil, benchmark: evil }, { family: evil, benchmark: 'b' }, { family: 'z', benchmark: evil }]),
    row: V.packageLine({ name: evil, count: 1, integrity: evil }, 7),
    plainRow: V.packageLine({ name: evil, count: 1, integrity: 'x' }, null),
    empty: V.empty(evil, evil),
  };
  for (const [name, markup] of Object.entries(pieces)) {
    test(`${name}: every value escaped`, () => {
      assert.ok(markup.includes(escaped), markup);
      assert.doesNotMatch(markup, /<img src=x/);
      assert.doesNotMatch(markup, /onerror=alert\(1\)>|'&[^a#]/);
    });
  }
  test('the picker groups benchmarks under their families', () => {
    assert.equal(pieces.picker.match(/<optgroup/g).length, 2);
    assert.equal(pieces.picker.match(/<\/optgroup>/g).length, 2);
  });
  test('a kept row has its Forget button, a row that is not has none', () => {
    assert.match(pieces.row, /<button class="forget-package" type="button" data-forget="7"/);
    assert.doesNotMatch(pieces.plainRow, /button/);
  });
});
