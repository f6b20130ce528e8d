'use strict';
// Images are shown from the picked file itself: when that file changes or goes after the import,
// the page says so instead of showing blank images under a health that reads ZIP OK.
const fs = require('node:fs');
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startViewer, importFiles, showView, toasts, record, downloaded, packageBytes, writeFile, png } = require('./viewer-support.js');

describe('an image whose file is no longer readable', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('the page tells once that images can no longer be read from the file picked', async () => {
    // Large enough to be shown from a slice of the file.
    const files = {};
    const records = [1, 2].map((n) => {
      const path = `media/${8000 + n}/01.png`;
      files[path] = Buffer.concat([png(64, 48, [n * 40, 90, 90], n), Buffer.alloc(300 * 1024, n)]);
      return record(8000 + n, { media: [downloaded(path, files[path], { mime: 'image/png' })] });
    });
    const file = writeFile('slices.zip', await packageBytes({ records, files }));
    const page = await env.open();
    await importFiles(page, [file]);
    fs.writeFileSync(file, Buffer.alloc(fs.statSync(file).size));
    await showView(page, 'gallery');
    await page.waitForFunction(() => window.__toasts.some((t) => /can no longer be read/.test(t)), null, { timeout: 15000 })
      .catch(() => {});
    const said = (await toasts(page)).filter((t) => /can no longer be read/.test(t));
    assert.deepEqual(said, ['Images can no longer be read from the file they were imported from (it was changed, moved or deleted): import it again.']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
  test('an image address let go after a newer import is no sign of an unreadable file', async () => {
    const part = async (name, n, capturedAt) => {
      const path = 'media/8100/01.png';
      const files = { [path]: Buffer.concat([png(64, 48, [n * 40, 90, 90], n), Buffer.alloc(300 * 1024, n)]) };
      const records = [record(8100, { capturedAt, media: [downloaded(path, files[path], { mime: 'image/png' })] })];
      return writeFile(name, await packageBytes({ records, files }));
    };
    const page = await env.open();
    await importFiles(page, [await part('older.zip', 1, '2025-01-01T00:00:00.000Z')]);
    await showView(page, 'gallery');
    const oldURL = await page.evaluate(() => document.querySelector('img[src^="blob:"]').src);
    await importFiles(page, [await part('newer.zip', 2, '2026-01-01T00:00:00.000Z')]);
    // A card drawn before the newer import still asks for the address the page let go.
    await page.evaluate((src) => new Promise((done) => {
      const img = document.createElement('img');
      img.addEventListener('error', () => setTimeout(done, 200));
      img.addEventListener('load', done);
      img.src = src;
      document.body.append(img);
    }), oldURL);
    const said = (await toasts(page)).filter((t) => /can no longer be read/.test(t));
    assert.deepEqual(said, []);
    await page.close();
  });
});
