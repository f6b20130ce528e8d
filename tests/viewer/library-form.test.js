'use strict';
// A library kept by the viewer before captures were kept in time order (the same
// q7vault.library/1 form: package rows of name, count and integrity, records as imported,
// images by member path) opens with nothing lost: every submission, its newest capture, every
// image any capture verified, and the same counts.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startViewer, text, showView, rows, integrityBoxes, openCard, closeDialog, record, downloaded, png, sha256 } = require('./viewer-support.js');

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
    await page.evaluate(async ({ packages, image }) => {
      const bytes = new Uint8Array(image);
      const kept = await QorvaLibrary.keep(packages.map((p) => ({
        row: p.row, records: p.records,
        images: new Map(p.images.map((path) => [path, new Blob([bytes], { type: 'image/png' })])),
      })));
      if (kept.error) throw new Error(String(kept.error.message || kept.error));
    }, {
      packages: [
        { row: { name: 'QorvaVault_rigmaster_part0001_2025-03-01.zip', count: 1, integrity: 'CRC32 checked' }, records: [newer], images: [] },
        { row: { name: 'QorvaVault_rigmaster_part0002_2024-05-01.zip', count: 2, integrity: 'CRC32 checked' }, records: [older, other],
          images: ['media/7600001/01.png'] },
      ],
      image: [...photo],
    });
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
});
