'use strict';
// What a batch's progress and its closing toast say, as tables: the time left, the line of the
// file being read or checked, and a cancelled batch's note.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const B = viewer().Q7ViewerBatch;

describe('a batch\'s progress', () => {
  test('the time left is said once a file has been read a while and is expected to take a while more', () => {
    for (const [elapsed, fraction, text] of [
      [1999, 0.1, ''], [2000, 0.01, ''], [3000, 0.5, ''], [2000, 0.2, 'about 8 s left'],
      [10000, 0.1, 'about 2 min left'], [10000, 0.2, 'about 40 s left'], [60000, 0.25, 'about 3 min left'],
    ]) assert.equal(B.timeLeftText(elapsed, fraction), text, `${elapsed} ms at ${fraction}`);
  });

  test('the line names the file, its place in the batch, and how far it is read or checked', () => {
    const file = { name: 'a.zip', size: 4096 };
    const started = 1000;
    for (const [what, progress, now, line] of [
      ['one file being read', { files: [file], at: 0, file, bytes: 2048, images: null, started }, 1500,
        { what: 'Reading a.zip: 2 KB of 4 KB', left: '', fraction: 0.5 }],
      ['the second of three, long enough for the time left', { files: [file, file, file], at: 1, file, bytes: 1024, images: null, started }, 5000,
        { what: 'Reading a.zip (2 of 3): 1 KB of 4 KB', left: 'about 12 s left', fraction: 0.25 }],
      ['its images being checked', { files: [file], at: 0, file, bytes: 4096, images: { done: 3, total: 4 }, started }, 9000,
        { what: 'Checking the images of a.zip: 3 of 4', left: '', fraction: 0.75 }],
      ['no images to check: still reading, no time left', { files: [file], at: 0, file, bytes: 4096, images: { done: 0, total: 0 }, started }, 9000,
        { what: 'Reading a.zip: 4 KB of 4 KB', left: '', fraction: 1 }],
      ['an empty file', { files: [{ name: 'e.zip', size: 0 }], at: 0, file: { name: 'e.zip', size: 0 }, bytes: 0, images: null, started }, 9000,
        { what: 'Reading e.zip: 0 KB of 0 KB', left: '', fraction: 0 }],
    ]) assert.deepEqual(B.progressOf(progress, now), line, what);
  });

  test('a cancelled batch names the file cancelled and counts the files after it', () => {
    const files = ['a.zip', 'b.zip', 'c.zip', 'd.zip'].map((name) => ({ name }));
    for (const [at, text] of [
      [-1, ''],
      [3, 'Import cancelled: d.zip was not imported.'],
      [2, 'Import cancelled: c.zip was not imported, nor the file after it.'],
      [0, 'Import cancelled: a.zip was not imported, nor the 3 files after it.'],
    ]) assert.equal(B.cancelText(files, at), text, String(at));
  });
});
