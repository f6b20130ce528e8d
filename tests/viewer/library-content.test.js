'use strict';
// What the kept library stores, and how it reads it back: an image held by several kept
// packages is stored once and stays while any of them is kept; two packages' members of the
// same name keep their own bytes after a restart; a record's technical snapshot is read when
// its dialog opens, not when the library is.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, text, showView, openCard, closeDialog, record, downloaded, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

/** The stored images of the library, as { key: number of holders }, read straight from IndexedDB. */
const storedImages = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const req = indexedDB.open('q7vault.library');
  req.onsuccess = () => {
    const db = req.result;
    if (!db.objectStoreNames.contains('blobs')) {
      db.close();
      reject(new Error(`no store of images by content, only ${[...db.objectStoreNames].join(', ')}`));
      return;
    }
    const all = db.transaction('blobs', 'readonly').objectStore('blobs').getAll();
    all.onsuccess = () => {
      db.close();
      resolve(Object.fromEntries(all.result.map((entry) => [entry.key, entry.holders.length])));
    };
    all.onerror = () => reject(all.error);
  };
  req.onerror = () => reject(req.error);
}));

/** The SHA-256 of each image the open dialog shows, once every one has its address. */
async function dialogImages(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('#modalBody .modal-media img')].every((i) => i.getAttribute('src') && i.complete));
  return page.$$eval('#modalBody .modal-media img', (imgs) => Promise.all(imgs.map(async (img) => {
    const data = await (await fetch(img.src)).arrayBuffer();
    return [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((x) => x.toString(16).padStart(2, '0')).join('');
  })));
}

/** The images each record's dialog shows, by record id. */
async function imagesByRecord(page, ids) {
  await showView(page, 'submissions');
  const out = {};
  for (const id of ids) {
    await openCard(page, id);
    out[id] = await dialogImages(page);
    await closeDialog(page);
  }
  return out;
}

async function keep(page) {
  await page.click('#keepLibrary');
  await page.waitForFunction(() => /^Kept /.test(document.getElementById('toast').textContent), null, { timeout: 60000 });
}

async function forgetNamed(page, name) {
  await showView(page, 'integrity');
  const id = await page.$$eval('#packageList [data-forget]', (buttons, wanted) => {
    const button = buttons.find((b) => b.closest('.list-row, li, div').textContent.includes(wanted));
    return button ? button.getAttribute('data-forget') : null;
  }, name);
  assert.notEqual(id, null, name);
  await page.click(`#packageList [data-forget="${id}"]`);
  await page.waitForFunction((n) => document.getElementById('toast').textContent === `Forgot ${n} in this browser.`, name);
}

describe('images stored by their content', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  async function freshPage(options) {
    const clean = await env.open();
    await clean.evaluate(() => QorvaLibrary.forgetAll());
    await clean.close();
    return env.open(options);
  }

  test('the same image in two kept packages is stored once; it stays while either is kept', async () => {
    const photo = png(26, 18, [30, 140, 210], 2);
    const a = writeFile('a.zip', await packageBytes({
      records: [record(8100001, { media: [downloaded('media/8100001/01.png', photo, { label: 'Rig' })] })], files: { 'media/8100001/01.png': photo },
    }));
    const b = writeFile('b.zip', await packageBytes({
      records: [record(8100002, { media: [downloaded('media/8100002/01.png', photo, { label: 'Rig again' })] })], files: { 'media/8100002/01.png': photo },
    }));
    let page = await freshPage({ acceptDialogs: true });
    await importFiles(page, [a, b]);
    await keep(page);
    assert.deepEqual(await storedImages(page), { [sha256(photo)]: 2 });
    await page.close();

    await env.restart();
    page = await env.open({ acceptDialogs: true });
    assert.deepEqual(await imagesByRecord(page, ['8100001', '8100002']), { 8100001: [sha256(photo)], 8100002: [sha256(photo)] });
    await forgetNamed(page, 'a.zip');
    assert.deepEqual(await storedImages(page), { [sha256(photo)]: 1 });
    await page.close();

    await env.restart();
    page = await env.open({ acceptDialogs: true });
    assert.equal(await text(page, '#statSubmissions'), '1');
    assert.deepEqual(await imagesByRecord(page, ['8100002']), { 8100002: [sha256(photo)] });
    await forgetNamed(page, 'b.zip');
    assert.deepEqual(await storedImages(page), {});
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('two kept packages whose records name the same member path with different bytes each show their own after a restart', async () => {
    const [mine, theirs] = [png(20, 20, [90, 90, 90], 6), png(20, 20, [250, 120, 0], 7)];
    const one = writeFile('one.zip', await packageBytes({
      records: [record(901, { media: [downloaded('media/901/01.png', mine, { label: 'Mine' })] })], files: { 'media/901/01.png': mine },
    }));
    const two = writeFile('two.zip', await packageBytes({
      records: [record(902, { media: [downloaded('media/901/01.png', theirs, { label: 'Theirs' })] })], files: { 'media/901/01.png': theirs },
    }));
    let page = await freshPage();
    await importFiles(page, [one, two]);
    const expected = { 901: [sha256(mine)], 902: [sha256(theirs)] };
    assert.deepEqual(await imagesByRecord(page, ['901', '902']), expected);
    await keep(page);
    assert.deepEqual(await storedImages(page), { [sha256(mine)]: 1, [sha256(theirs)]: 1 });
    await page.close();

    await env.restart();
    page = await env.open();
    assert.deepEqual(await imagesByRecord(page, ['901', '902']), expected);
    assert.equal(await text(page, '#statMedia'), '2');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('snapshots read when a dialog opens', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  test('a kept library gives records without their snapshots; the dialog reads each, and says when it cannot', async () => {
    const long = Array.from({ length: 400 }, (_, i) => `Line ${i}: memory timings <i>${'9'.repeat(40)}</i>`).join('\n');
    const part = writeFile('snap.zip', await packageBytes({
      records: [record(8200001, { rawText: long }), record(8200002, { rawText: 'CPU-Z 2.09 <script>x</script>' }), record(8200003, { rawText: '' })],
    }));
    let page = await env.open();
    await importFiles(page, [part]);
    await keep(page);
    await page.close();
    await env.restart();

    page = await env.open();
    const loaded = await page.evaluate(async () => (await QorvaLibrary.load())[0].records.map((r) => [r.id, 'rawText' in r, r.rawTextKept === true]));
    assert.deepEqual(loaded, [['8200001', false, true], ['8200002', false, true], ['8200003', false, false]]);
    await showView(page, 'submissions');
    const snapshotOf = async (id) => {
      await openCard(page, id);
      await page.waitForFunction(() => !document.querySelector('#modalBody [data-kept-text]'));
      const shown = await page.$$eval('#modalBody .modal-raw', (pres) => pres.map((p) => p.textContent));
      await closeDialog(page);
      return shown;
    };
    // As long as the dialog shows.
    assert.deepEqual(await snapshotOf('8200001'), [long.slice(0, 15000)]);
    assert.deepEqual(await snapshotOf('8200002'), ['CPU-Z 2.09 <script>x</script>']);
    assert.deepEqual(await snapshotOf('8200003'), []);
    // The browser lost one snapshot behind the page's back.
    await page.evaluate(() => new Promise((resolve, reject) => {
      const req = indexedDB.open('q7vault.library');
      req.onsuccess = () => {
        if (!req.result.objectStoreNames.contains('texts')) {
          reject(new Error('no store of snapshots'));
          return;
        }
        const tx = req.result.transaction('texts', 'readwrite');
        tx.objectStore('texts').clear();
        tx.oncomplete = () => { req.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    }));
    assert.deepEqual(await snapshotOf('8200002'), ['The technical snapshot could not be read from the library kept in this browser.']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
