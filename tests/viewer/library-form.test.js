'use strict';
// A library kept by the viewer before captures were kept in time order (the same
// q7vault.library/1 form: package rows of name, count and integrity, records as imported,
// images by member path) opens with nothing lost: every submission, its newest capture, every
// image any capture verified, and the same counts.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, toasts, text, showView, rows, integrityBoxes, openCard, closeDialog, record, downloaded, png, sha256,
  packageBytes, writeFile,
} = require('./viewer-support.js');

const PART1 = 'QorvaVault_rigmaster_part0001_2025-03-01.zip';
const PART2 = 'QorvaVault_rigmaster_part0002_2024-05-01.zip';

/** Keeps `packages` ({row, records, images: member paths, each holding `image`}) as the earlier viewer kept them. */
async function keepEarlierForm(page, packages, image) {
  await page.evaluate(async ({ packages, image }) => {
    const bytes = new Uint8Array(image);
    await QorvaLibrary.forgetAll();
    const kept = await QorvaLibrary.keep(packages.map((p) => ({
      row: p.row, records: p.records,
      images: new Map(p.images.map((path) => [path, new Blob([bytes], { type: 'image/png' })])),
    })));
    if (kept.error) throw new Error(String(kept.error.message || kept.error));
  }, { packages, image: [...image] });
}

describe('a library kept in the earlier form', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  test('opens with every submission, capture and image', async () => {
    const photo = png(24, 16, [220, 120, 40], 3);
    const newer = record(7600001, { score: '2000 points', capturedAt: '2025-03-01T10:00:00.000Z', media: [] });
    const older = record(7600001, { score: '1000 points', capturedAt: '2024-05-01T09:00:00.000Z',
      media: [downloaded('media/7600001/01.png', photo, { label: 'Setup' })] });
    const other = record(7600002, { capturedAt: '2024-05-01T09:00:05.000Z' });
    let page = await env.open();
    // Kept as the earlier viewer kept it, newest part first: rows without part, size or print.
    await keepEarlierForm(page, [
      { row: { name: PART1, count: 1, integrity: 'CRC32 checked' }, records: [newer], images: [] },
      { row: { name: PART2, count: 2, integrity: 'CRC32 checked' }, records: [older, other], images: ['media/7600001/01.png'] },
    ], photo);
    await page.close();
    await env.restart();

    page = await env.open();
    assert.equal(await text(page, '#statSubmissions'), '2');
    assert.equal(await text(page, '#statMedia'), '1');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    await showView(page, 'submissions');
    await openCard(page, '7600001');
    assert.match(await text(page, '#modalBody .modal-meta'), /2000 points/);
    assert.equal((await page.$$eval('#modalBody .capture-list li', (li) => li.length)), 2);
    await closeDialog(page);
    await showView(page, 'gallery');
    await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.getAttribute('src') && i.complete));
    const shown = await page.$$eval('#mediaGrid img', (imgs) => Promise.all(imgs.map(async (img) => {
      const data = await (await fetch(img.src)).arrayBuffer();
      return [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((x) => x.toString(16).padStart(2, '0')).join('');
    })));
    assert.deepEqual(shown, [sha256(photo)]);
    await showView(page, 'integrity');
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '2', 'VERIFIED IMAGE FILES': '1', 'UNRESOLVED MEDIA': '0' });
    assert.deepEqual((await rows(page, '#packageList')).map((r) => r[1]), ['1 records · CRC32 checked', '2 records · CRC32 checked']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a part imported again over it is not added twice, and a newer capture under the same name still is', async () => {
    const photo = png(24, 16, [40, 120, 220], 4);
    const image = downloaded('media/7600101/01.png', photo, { label: 'Setup' });
    const kept = [record(7600101, { score: '1000 points', capturedAt: '2024-05-01T09:00:00.000Z', media: [image] }),
      record(7600102, { capturedAt: '2024-05-01T09:00:05.000Z' })];
    let page = await env.open();
    await keepEarlierForm(page, [{ row: { name: PART2, count: 2, integrity: 'CRC32 checked' }, records: kept, images: [image.path] }], photo);
    await page.close();
    await env.restart();

    page = await env.open();
    await importFiles(page, [writeFile(PART2, await packageBytes({ records: kept, files: { [image.path]: photo } }))]);
    assert.equal((await toasts(page)).at(-1), 'part0002 is already in the archive.');
    await showView(page, 'integrity');
    assert.deepEqual(await rows(page, '#packageList'), [[PART2, '2 records · CRC32 checked']]);
    // The same name with a re-capture in it is another part: never dropped for its name.
    const recaptured = [record(7600101, { score: '2000 points', capturedAt: '2025-06-01T09:00:00.000Z' }), kept[1]];
    await importFiles(page, [writeFile(PART2, await packageBytes({ records: recaptured }))]);
    assert.deepEqual((await rows(page, '#packageList')).map((r) => r[0]), [PART2, PART2]);
    await showView(page, 'submissions');
    await openCard(page, '7600101');
    assert.match(await text(page, '#modalBody .modal-meta'), /2000 points/);
    assert.equal(await page.$$eval('#modalBody .capture-list li', (li) => li.length), 2);
    await closeDialog(page);
    assert.equal(await text(page, '#statSubmissions'), '2');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
