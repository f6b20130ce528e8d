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

// The viewer's library.js of database version 1, run as it was: the library it keeps is the one
// a user of that viewer has in their browser.
const EARLIER_LIBRARY = require('node:fs').readFileSync(require('node:path').join(__dirname, 'earlier', 'library-v1.js'), 'utf8');

/** Every store of the library's database, each as [key, value] with Blobs as the SHA-256 of their bytes. */
function storedLibrary(page) {
  return page.evaluate(async () => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open('q7vault.library');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const out = { version: db.version, stores: {} };
    for (const name of [...db.objectStoreNames]) {
      const tx = db.transaction(name, 'readonly');
      const [keys, values] = await Promise.all(['getAllKeys', 'getAll'].map((call) => new Promise((resolve) => {
        tx.objectStore(name)[call]().onsuccess = (event) => resolve(event.target.result);
      })));
      out.stores[name] = await Promise.all(keys.map(async (key, at) => {
        const value = values[at];
        return [key, value && value.blob instanceof Blob ? { ...value, blob: hex(await crypto.subtle.digest('SHA-256', await value.blob.arrayBuffer())) } : value];
      }));
    }
    db.close();
    return out;
  });
}

/** The SHA-256 of each image the open dialog shows. */
const dialogImages = (page) => page.$$eval('#modalBody .modal-media img', (imgs) => Promise.all(imgs.map(async (img) => {
  const data = await (await fetch(img.src)).arrayBuffer();
  return [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((x) => x.toString(16).padStart(2, '0')).join('');
})));

describe('a library kept by the viewer of database version 1', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  test('opens with every submission, image, count and snapshot, each image stored once by its content', async () => {
    const shared = png(24, 16, [40, 160, 220], 1);
    const mine = png(20, 20, [90, 90, 90], 6);
    const theirs = png(20, 20, [250, 120, 0], 7);
    const unhashed = png(18, 18, [10, 200, 90], 8);
    const snapshot = Array.from({ length: 120 }, (_, i) => `Line ${i}: CPU-Z validation <b>${'x'.repeat(30)}</b>`).join('\n');
    const one = {
      row: { name: 'QorvaVault_rigmaster_part0001_2024-05-01.zip', count: 2, integrity: 'CRC32 checked', part: 1 },
      records: [
        record(7700001, { rawText: snapshot, media: [downloaded('media/7700001/01.png', shared, { label: 'Shared' })] }),
        record(7700002, { media: [downloaded('media/7700002/01.png', mine, { label: 'Mine' })] }),
      ],
      images: { 'media/7700001/01.png': shared, 'media/7700002/01.png': mine },
    };
    const two = {
      row: { name: 'QorvaVault_rigmaster_part0002_2024-06-01.zip', count: 3, integrity: 'CRC32 checked', part: 2 },
      records: [
        record(7700003, { media: [downloaded('media/7700003/01.png', shared, { label: 'Shared again' })] }),
        // Another package's member path, with other bytes.
        record(7700004, { media: [downloaded('media/7700002/01.png', theirs, { label: 'Theirs' })] }),
        // An image whose record gives no hash (kept by a page that could not hash).
        record(7700005, { media: [{ ...downloaded('media/7700005/01.png', unhashed, { label: 'Unhashed' }),
          status: 'unverified-no-crypto', checkedWithoutHash: true, sha256: '' }] }),
      ],
      images: { 'media/7700002/01.png': theirs, 'media/7700003/01.png': shared, 'media/7700005/01.png': unhashed },
    };
    // Another page of the same origin keeps the library with the earlier library.js.
    const seeder = await env.context.newPage();
    await seeder.goto(env.url.replace(/index\.html$/, 'favicon.svg'));
    await seeder.evaluate((source) => (0, eval)(source), EARLIER_LIBRARY);
    await seeder.evaluate(async (packages) => {
      const kept = await QorvaLibrary.keep(packages.map((p) => ({
        row: p.row, records: p.records,
        images: new Map(Object.entries(p.images).map(([path, bytes]) => [path, new Blob([new Uint8Array(bytes)], { type: 'image/png' })])),
      })));
      if (kept.error) throw new Error(String(kept.error.message || kept.error));
    }, [one, two].map((p) => ({ ...p, images: Object.fromEntries(Object.entries(p.images).map(([k, v]) => [k, [...v]])) })));
    const before = await storedLibrary(seeder);
    assert.equal(before.version, 1);
    assert.deepEqual(Object.keys(before.stores).sort(), ['images', 'meta', 'packages', 'records']);
    await seeder.close();
    await env.restart();

    let page = await env.open();
    const expectPage = async (what) => {
      assert.equal(await text(page, '#statSubmissions'), '5', what);
      assert.equal(await text(page, '#statMedia'), '5', what);
      await showView(page, 'submissions');
      for (const [id, bytes] of [['7700001', shared], ['7700002', mine], ['7700003', shared], ['7700004', theirs], ['7700005', unhashed]]) {
        await openCard(page, id);
        await page.waitForFunction(() => [...document.querySelectorAll('#modalBody .modal-media img')].every((i) => i.getAttribute('src') && i.complete));
        assert.deepEqual(await dialogImages(page), [sha256(bytes)], `${what}: ${id}`);
        if (id === '7700001') {
          await page.waitForFunction(() => !document.querySelector('#modalBody .modal-raw[data-kept-text]'));
          assert.equal(await page.$eval('#modalBody .modal-raw', (e) => e.textContent), snapshot, what);
        } else {
          assert.equal(await text(page, '#modalBody .modal-raw'), `CPU: Intel Core i9\nSubmission ${id}`, `${what}: ${id}`);
        }
        await closeDialog(page);
      }
      await showView(page, 'integrity');
      // The image no hash checked counts as unresolved, as it did before.
      assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '2', 'VERIFIED IMAGE FILES': '4', 'UNRESOLVED MEDIA': '1' }, what);
      assert.deepEqual((await rows(page, '#packageList')).map((r) => r[1]), ['2 records · CRC32 checked', '3 records · CRC32 checked'], what);
    };
    await expectPage('migrated');
    const after = await storedLibrary(page);
    assert.equal(after.version, 2);
    assert.deepEqual(Object.keys(after.stores).sort(), ['blobs', 'meta', 'packages', 'records', 'texts']);
    // Each image once: the shared one held by both packages.
    const ids = after.stores.packages.map(([key]) => key);
    assert.deepEqual(after.stores.blobs.map(([, value]) => value.blob).sort(), [shared, mine, theirs, unhashed].map(sha256).sort());
    assert.deepEqual(after.stores.blobs.find(([key]) => key === sha256(shared))[1].holders.sort(), ids.slice().sort());
    // Records come without their snapshots, which are kept apart, each as it was.
    const loaded = await page.evaluate(async () => (await QorvaLibrary.load()).flatMap((p) => p.records));
    assert.deepEqual(loaded.filter((r) => 'rawText' in r), []);
    assert.equal(loaded.filter((r) => r.rawTextKept === true).length, 5);
    assert.deepEqual(after.stores.texts.map(([, value]) => value.rawText).sort(),
      [snapshot, ...['7700002', '7700003', '7700004', '7700005'].map((id) => `CPU: Intel Core i9\nSubmission ${id}`)].sort());
    await page.click('#verifyLibrary');
    await page.waitForFunction(() => /checked/.test(document.getElementById('libraryReport').textContent), null, { timeout: 60000 });
    assert.match(await text(page, '#libraryReport'), /^4 kept images checked \(\d+ KB\)/);
    assert.deepEqual(await rows(page, '#libraryReport'), []);
    assert.deepEqual(page.log.errors, []);
    await page.close();

    // Opened again, the migrated library is read as it is.
    await env.restart();
    page = await env.open();
    await expectPage('reopened');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
