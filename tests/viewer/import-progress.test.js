'use strict';
// A large part shows how its import goes while it is read (which file, how far), and Cancel
// during it leaves the collection exactly as the files before it made it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, showView, cardIds, rows, text, toasts, record, downloaded, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

const MiB = 1024 * 1024;

/** A large part, as the capture writes one: stored images of 24 MiB, 576 MiB in all. */
async function largePart() {
  const files = {};
  const media = [];
  for (let n = 0; n < 24; n++) {
    const bytes = Buffer.alloc(24 * MiB, n + 1);
    const at = `media/6100/${String(n + 1).padStart(2, '0')}.bin`;
    files[at] = bytes;
    media.push(downloaded(at, bytes, { mime: 'image/png', sha256: sha256(bytes) }));
  }
  return writeFile('large.zip', await packageBytes({ records: [record(6100, { media })], files }));
}

describe('import progress', () => {
  let env;
  let small;
  let large;
  before(async () => {
    env = await startViewer();
    const pic = png(32, 24, [99, 215, 204], 1);
    small = writeFile('small.zip', await packageBytes({
      records: [record(6001, { media: [downloaded('media/6001/01.png', pic)] })], files: { 'media/6001/01.png': pic },
    }));
    large = await largePart();
  });
  after(async () => { await env?.close(); });

  test('a large part shows which file and how far while it is read; Cancel leaves the files before it imported', { timeout: 300_000 }, async () => {
    const page = await env.open();
    // The moment the progress of the large part shows, it is read and Cancel is pressed, in the
    // same turn of the page: the import is still going on then (the file input empties only at
    // the end of the batch), however fast this machine reads.
    await page.evaluate(() => {
      const panel = document.getElementById('importProgress');
      const watch = new MutationObserver(() => {
        if (panel.hidden || !/large\.zip/.test(panel.textContent) || !(parseFloat(document.getElementById('importFill').style.width) > 0)) return;
        watch.disconnect();
        window.__during = { what: document.getElementById('importWhat').textContent, busy: document.getElementById('archiveFiles').files.length > 0 };
        document.getElementById('importCancel').click();
      });
      watch.observe(panel, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    await page.setInputFiles('#archiveFiles', [small, large]);
    await page.waitForFunction(() => window.__during !== undefined, null, { timeout: 120_000 });
    const during = await page.evaluate(() => window.__during);
    assert.equal(during.busy, true, 'the progress shows before the import ends');
    assert.match(during.what, /^(Reading large\.zip \(2 of 2\): [\d.]+ (KB|MB) of 576\.0 MB|Checking the images of large\.zip \(2 of 2\): \d+ of 24)$/);
    await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 60_000 });
    assert.equal(await page.$eval('#importProgress', (p) => p.hidden), true);

    // As the small part alone made it.
    await showView(page, 'submissions');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['6001']);
    await showView(page, 'integrity');
    assert.deepEqual((await rows(page, '#packageList')).map((r) => r[0]), ['small.zip']);
    assert.ok((await toasts(page)).some((t) => t.startsWith('Import cancelled: large.zip was not imported.')), JSON.stringify(await toasts(page)));
    assert.equal(await text(page, '#statSubmissions'), '1');

    // The cancelled file imports whole when picked again.
    await importFiles(page, [large], { ms: 240_000 });
    await showView(page, 'integrity');
    assert.deepEqual((await rows(page, '#packageList')).map((r) => r[0]), ['small.zip', 'large.zip']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
