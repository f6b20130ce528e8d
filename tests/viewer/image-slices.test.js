'use strict';
// Images shown from the picked file itself: a stored member is verified and shown from a slice of
// the file, with no copy made, and still decodes and keeps its record's status as before; an
// inflated member is shown from what was inflated; a kept library holds its own copy, which
// outlives the file.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  NBSP, startViewer, importFiles, text, showView, integrityBoxes, openCard, closeDialog,
  record, downloaded, indexOf, writeFile, png, sha256,
} = require('./viewer-support.js');
const { buildZip } = require('../zip/helpers.js');

const stored = png(64, 48, [200, 40, 40], 1);
const inflated = png(80, 60, [40, 200, 40], 2);
const wrong = png(32, 24, [40, 40, 200], 3);

/** A part with a stored image, a deflated one, one whose hash differs and one missing. */
function partBytes() {
  const media = [
    downloaded('media/700/01.png', stored, { label: 'stored' }),
    downloaded('media/700/02.png', inflated, { label: 'deflated', width: 80, height: 60 }),
    downloaded('media/700/03.png', wrong, { label: 'altered', sha256: sha256(stored) }),
    downloaded('media/700/04.png', stored, { label: 'absent' }),
  ];
  return buildZip([
    { name: 'index.json', data: JSON.stringify(indexOf([record(700, { media })]), null, 2) },
    { name: 'media/700/01.png', data: stored },
    { name: 'media/700/02.png', data: inflated, method: 8 },
    { name: 'media/700/03.png', data: wrong },
  ]);
}

/** Statuses of the record's items, the gallery's decoded sizes and the integrity boxes. */
async function outcome(page) {
  await showView(page, 'gallery');
  // A kept image gets its address once it is read back from the library.
  await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.src && i.complete));
  return {
    card: await text(page, '#recentCards .bench-card .card-media'),
    gallery: await page.$$eval('#mediaGrid img', (imgs) => imgs.map((i) => [i.alt, i.naturalWidth, i.naturalHeight])),
    boxes: await integrityBoxes(page),
  };
}

const EXPECTED = {
  card: `▧ ${NBSP}2 files`,
  gallery: [['stored', 64, 48], ['deflated', 80, 60]],
  boxes: { 'IMPORTED PACKAGES': '1', 'VERIFIED IMAGE FILES': '2', 'UNRESOLVED MEDIA': '2' },
};

/**
 * The typed image blobs the browser holds (chrome://blob-internals), as [length, kind of their
 * one item ('data' for bytes in the blob store, 'file' for a piece of a file), its file path].
 */
async function imageBlobs(context) {
  const internals = await context.newPage();
  try {
    await internals.goto('chrome://blob-internals');
    const listing = await internals.evaluate(() => document.body.innerText);
    return listing.split(/\n(?=[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\n)/)
      .filter((block) => /Content Type: image\/png/.test(block))
      .map((block) => [
        Number((/Length: ([\d,]+)/.exec(block) || [, '0'])[1].replace(/,/g, '')),
        (/Type: (data|file)/.exec(block) || [, ''])[1],
        (/Path: (.*)/.exec(block) || [, ''])[1],
      ])
      .sort((x, y) => x[0] - y[0]);
  } finally {
    await internals.close();
  }
}

describe('images shown from slices of the picked file', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  test('a stored image is verified and shown from the file with the statuses of today; a kept library has its own copy', async () => {
    const file = writeFile('slices.zip', partBytes());
    const page = await env.open();
    await importFiles(page, [file]);
    assert.deepEqual(await outcome(page), EXPECTED);

    // The record dialog shows both images, and the dialog of the stored one decodes it.
    await showView(page, 'submissions');
    await openCard(page, '700');
    await page.waitForFunction(() => [...document.querySelectorAll('#modalBody img')].every((i) => i.complete));
    assert.deepEqual(await page.$$eval('#modalBody img', (imgs) => imgs.map((i) => [i.alt, i.naturalWidth])), [['stored', 64], ['deflated', 80]]);
    await closeDialog(page);

    // The stored image reads from the picked file, with no copy of its bytes; the inflated one
    // from what was inflated. The altered image was checked and is not shown.
    const real = fs.realpathSync(file);
    assert.deepEqual((await imageBlobs(env.context)).map(([length, kind, where]) => [length, kind, where === real ? 'the file' : where]),
      [[stored.length, 'file', 'the file'], [inflated.length, 'data', '']].sort((x, y) => x[0] - y[0]));

    // Kept, the library holds copies: with the file gone, a restarted browser shows the same.
    await page.click('#keepLibrary');
    await page.waitForFunction(() => /^Kept/.test(document.getElementById('toast').textContent));
    await page.close();
    fs.rmSync(file);
    await env.restart();
    const again = await env.open();
    assert.deepEqual(await outcome(again), EXPECTED);
    await again.close();
  });
});
