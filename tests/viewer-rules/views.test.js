'use strict';
// The pieces of the views made from values, in Node: what the integrity report says of the
// kept library, and markup in which no value of a package becomes markup.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');
const { record, downloaded, png } = require('../viewer/viewer-support.js');

const V = viewer().Q7ViewerViews;

const MiB = 1024 * 1024;
const shown = (path) => ({ status: 'downloaded', path });
// A package row of the page: its records (each id showing the images listed after a colon) and its kept image paths.
const entry = (name, keptId, ids, images) => ({
  keptId, row: { name }, images,
  records: ids.map((spec) => {
    const [id, ...paths] = spec.split(':');
    return { id, media: paths.map(shown) };
  }),
});
const library = (over) => ({ status: 'none', reason: '', packages: [], usage: null, held: null, quota: null, persisted: null, progress: '', report: null, ...over });
const PRIVATE_NOTE = 'A private window forgets the library when it closes.';

describe('the library block of the integrity report', () => {
  test('lines for each state of the library', () => {
    const kept = [entry('a.zip', 1, ['r1:m/1.png', 'r2'], ['m/1.png']), entry('b.zip', 2, ['r2'], []), entry('c.zip', null, ['r3:m/3.png'], ['m/3.png'])];
    for (const [lib, sample, lines] of [
      [library({}), true, ['Not kept. After an import, choose “Keep” to find your collection here next time.']],
      [library({}), false, ['Not kept: this collection lives in this page only and will be gone when it closes.']],
      [library({ status: 'unavailable', reason: 'IndexedDB is not available in this browser.' }), false,
        ['Not kept: IndexedDB is not available in this browser.']],
      [library({ status: 'newer' }), false,
        ['A library made by a newer version of Qorva Vault is kept in this browser. This viewer leaves it untouched.']],
      [library({ status: 'kept', packages: kept.slice(0, 1) }), false, [`Kept in this browser: 2 records and 1 image from 1 package. ${PRIVATE_NOTE}`]],
      // The space is what the library holds, not what the browser counts for the whole origin.
      [library({ status: 'kept', packages: kept, usage: 9 * MiB, held: 3 * MiB, quota: 2048 * MiB, persisted: false }), false, [
        `Kept in this browser: 2 records and 1 image from 2 packages. ${PRIVATE_NOTE}`,
        'c.zip is not kept: it will be gone when this page closes.',
        'Space used: 3.0 MB of the 2.00 GB this browser allows. Persistent storage: no; the browser may clear it when space runs low.',
      ]],
      [library({ status: 'kept', packages: [entry('d.zip', null, [], []), entry('e.zip', null, [], [])], quota: MiB, usage: 5, held: 0, persisted: true }), false, [
        `Kept in this browser: 0 records and 0 images from 0 packages. ${PRIVATE_NOTE}`,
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
    const failed = V.libraryReport(library({ report: { checked: 3, bytes: 0, unchecked: 2, failures: [{ name: 'a.zip', path: 'm/<x>.png', kind: 'mismatch', reason: 'changed' }] } }));
    assert.equal(failed, '<p class="library-summary">3 kept images checked (0 KB); 1 does not match its record. 2 had no SHA-256 in its record to check against.</p>'
      + '<div class="list-row failed"><span>a.zip — m/&lt;x&gt;.png</span><strong>changed</strong></div>');
    // A file the browser lost is missing, told apart from one whose bytes differ.
    const failure = (kind, path) => ({ name: 'b.zip', path, kind, reason: kind === 'missing' ? 'missing' : 'SHA-256 differs from its record' });
    for (const [failures, summary] of [
      [[failure('missing', 'm/1.png')], '1 is missing.'],
      [[failure('missing', 'm/1.png'), failure('missing', 'm/2.png'), failure('mismatch', 'm/3.png')], '2 are missing; 1 does not match its record.'],
    ]) {
      const markup = V.libraryReport(library({ report: { checked: 4, bytes: 0, unchecked: 0, failures } }));
      assert.ok(markup.startsWith(`<p class="library-summary">4 kept images checked (0 KB); ${summary}</p>`), markup);
    }
  });
});

describe('markup from hostile values', () => {
  const evil = `"><img src=x onerror=alert(1)>'&`;
  const escaped = '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;&#39;&amp;';
  const attribute = (name, shown) => `${name}="blob:${shown.path.length}"`;
  const picture = png(4, 4);
  const hostile = record(evil, {
    benchmark: evil, hardwareSummary: evil, owner: evil, capturedAt: evil, rawText: evil, score: evil, date: evil,
    source: `https://esports.hwbot.org/${evil}`,
  });
  const item = downloaded(evil, picture, { label: evil, width: evil, height: 3 });
  const pieces = {
    record: V.recordMarkup(hostile, [item], attribute, [{ capturedAt: evil, part: evil, changes: [evil] }, { capturedAt: "", part: "p", changes: [] }]),
    image: V.imageMarkup(hostile, item, attribute),
    tile: V.galleryTile(hostile, item, 0, attribute),
    bars: V.familyBars([[evil, 2], ['b', 1]]),
    picker: V.pickerOptions([{ family: evil, benchmark: evil }, { family: evil, benchmark: 'b' }, { family: 'z', benchmark: evil }]),
    row: V.packageLine({ name: evil, count: 1, integrity: evil }, 7),
    plainRow: V.packageLine({ name: evil, count: 1, integrity: 'x' }, null),
    empty: V.empty(evil, evil),
    ledger: V.ledgerMarkup({ known: 1, expectedTotal: null, archived: 1, archivedImported: 0, missingParts: [{ part: 3, label: 'part0003', ids: [evil] }],
      unplaced: [evil], gaps: [2], flagged: [{ id: evil, issue: evil }], neverArchived: [], skipped: [] }, { name: evil, owner: evil, savedAt: evil }),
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

describe('the record dialog', () => {
  test('a capture time of white space only reads as not recorded, in the fields and in the captures', () => {
    for (const blank of ['', '   ', '\t']) {
      const markup = V.recordMarkup(record('7', { capturedAt: blank }), [], () => '', [
        { capturedAt: '2025-03-04', part: 'p2', changes: [] }, { capturedAt: blank, part: 'p1', changes: [] },
      ]);
      assert.match(markup, /<li><strong>Capture time not recorded<\/strong> · p1<\/li>/, JSON.stringify(blank));
      assert.doesNotMatch(markup, /UNKNOWN DATE|<span>Captured<\/span>/, JSON.stringify(blank));
    }
  });
});
