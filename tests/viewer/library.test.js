'use strict';
// The library kept in the browser: choosing to keep a collection, opening it again after the
// browser restarts on the same profile, an import the browser cannot store, forgetting one
// package or all, verifying the kept images, and a newer viewer's library left untouched.
// Every case runs with the page opened as a local file and served over loopback HTTP.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {
  startViewer, importFiles, toasts, text, isHidden, cardIds, showView, rows, integrityBoxes,
  record, downloaded, indexOf, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

const DB_NAME = 'q7vault.library';
const KEEP_QUESTION = 'Keep this collection in this browser, so it is here next time?';
const PRIVATE_NOTE = 'A private window forgets the library when it closes.';
const json = (value) => Buffer.from(JSON.stringify(value, null, 2));

/** Whether the library's database exists in this browser's storage for the page's origin. */
const libraryExists = (page) => page.evaluate(async (name) => (await indexedDB.databases()).some((d) => d.name === name), DB_NAME);

/** The library's database as it is stored: version, and each store's keys and values (Blobs as size, type and SHA-256). */
function dumpLibrary(page) {
  return page.evaluate(async (name) => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const plain = async (value) => {
      if (value instanceof Blob) return { blob: value.size, type: value.type, sha256: hex(await crypto.subtle.digest('SHA-256', await value.arrayBuffer())) };
      if (Array.isArray(value)) return Promise.all(value.map(plain));
      if (value && typeof value === 'object') {
        const out = {};
        for (const key of Object.keys(value)) out[key] = await plain(value[key]);
        return out;
      }
      return value;
    };
    if (!(await indexedDB.databases()).some((d) => d.name === name)) return null;
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open(name);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const out = { version: db.version, stores: {} };
    for (const store of [...db.objectStoreNames]) {
      const [keys, values] = await new Promise((resolve, reject) => {
        const tx = db.transaction(store, 'readonly');
        const s = tx.objectStore(store);
        const k = s.getAllKeys();
        const v = s.getAll();
        tx.oncomplete = () => resolve([k.result, v.result]);
        tx.onerror = () => reject(tx.error);
      });
      out.stores[store] = await Promise.all(keys.map(async (key, at) => ({ key, value: await plain(values[at]) })));
    }
    db.close();
    return out;
  }, DB_NAME);
}

/** Scrolls every gallery tile into view and gives each shown image's alt text and the SHA-256 of its bytes. */
async function galleryImages(page) {
  await showView(page, 'gallery');
  const count = await page.$$eval('#mediaGrid .media-tile', (els) => els.length);
  for (let i = 0; i < count; i++) {
    await page.$eval(`#mediaGrid .media-tile[data-image="${i}"]`, (e) => e.scrollIntoView());
    await page.waitForFunction((at) => {
      const img = document.querySelector(`#mediaGrid .media-tile[data-image="${at}"] img`);
      return img && img.getAttribute('src') && img.complete;
    }, i, { timeout: 30000 });
  }
  return page.$$eval('#mediaGrid img', async (imgs) => Promise.all(imgs.map(async (img) => {
    const bytes = await (await fetch(img.src)).arrayBuffer();
    const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
    return `${img.alt} ${digest}`;
  })));
}

/** What a user sees of the collection in every view, with the bytes of every image shown. */
async function snapshot(page) {
  const out = {};
  await showView(page, 'overview');
  for (const id of ['statSubmissions', 'statMedia', 'statSpan', 'statHealth', 'healthSubtitle', 'sidebarOwner', 'sidebarStatus']) {
    out[id] = await text(page, `#${id}`);
  }
  out.recent = await cardIds(page, '#recentCards');
  out.families = await page.$eval('#familyBreakdown', (e) => e.innerHTML);
  await showView(page, 'submissions');
  out.resultCount = await text(page, '#resultCount');
  // A card's photo has an object URL of this page, or waits for one: not part of what was kept.
  out.submissions = (await page.$eval('#submissionCards', (e) => e.innerHTML)).replace(/ (src="blob:[^"]*"|data-kept="[^"]*")/g, '');
  out.galleryImages = await galleryImages(page);
  out.galleryCount = await text(page, '#galleryCount');
  await showView(page, 'integrity');
  out.boxes = await integrityBoxes(page);
  out.packages = await rows(page, '#packageList');
  out.missing = await rows(page, '#missingList');
  out.demoHidden = await isHidden(page, '#demoBanner');
  return out;
}

/** A viewer page in a browser that keeps no library (whatever an earlier case left behind). */
async function freshPage(env, options) {
  const clean = await env.open();
  await clean.evaluate(() => QorvaLibrary.forgetAll());
  await clean.close();
  const page = await env.open(options);
  assert.equal(await text(page, '#statHealth'), 'DEMO');
  return page;
}

async function chooseKeep(page) {
  await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'));
  assert.equal((await text(page, '#keepBanner p')).trim(), KEEP_QUESTION);
  await page.click('#keepLibrary');
  await page.waitForFunction(() => document.getElementById('keepBanner').classList.contains('hidden'));
  await page.waitForFunction(() => /^Kept /.test(document.getElementById('toast').textContent), null, { timeout: 60000 });
}

/** The kept packages, read through the page's own library API: names and record ids. */
const keptPackages = (page) => page.evaluate(async () => (await QorvaLibrary.load())
  .map((p) => `${p.row.name}: ${p.records.map((r) => r.id).join(' ')}`));

const random = (bytes, seed) => {
  const out = crypto.randomBytes(bytes);
  out[0] = seed;
  return out;
};

// Three parts: two ZIP parts that share submission 102 (the second replaces it) and a JSON file.
// Statuses of every kind are present, so the restart must bring each back as it was.
async function threeParts() {
  const a1 = png(40, 30, [200, 90, 60], 1);
  const a2 = png(40, 30, [90, 200, 60], 2);
  const b1 = png(40, 30, [60, 90, 200], 3);
  const b2 = png(40, 30, [200, 200, 60], 4);
  const p1 = writeFile('part1.zip', await packageBytes({
    records: [
      record(101, { date: '2019-02-03', media: [downloaded('media/101/01.png', a1, { label: 'Board' })] }),
      record(102, { date: '2020-05-06', score: '8sec 1ms', media: [downloaded('media/102/01.png', a2, { label: 'Old shot' }),
        downloaded('media/102/02.png', a2, { label: 'Bad hash', sha256: '0'.repeat(64) })] }),
      record(103, { benchmark: '3DMark Fire Strike', family: '3DMark', mediaNote: 'No Media section detected', score: '41 233 marks' }),
    ],
    files: { 'media/101/01.png': a1, 'media/102/01.png': a2, 'media/102/02.png': a2 },
  }));
  const p2 = writeFile('part2.zip', await packageBytes({
    records: [
      record(102, { date: '2020-05-06', score: '7sec 999ms', media: [downloaded('media/102/01.png', b1, { label: 'New shot' })] }),
      record(201, { date: '2022-07-08', benchmark: 'Memory Frequency', family: 'Memory', score: '4 012 MHz',
        media: [downloaded('media/201/01.png', b2, { label: 'Memory' }), downloaded('media/201/02.svg', b2, { mime: 'image/svg+xml' })] }),
    ],
    files: { 'media/102/01.png': b1, 'media/201/01.png': b2, 'media/201/02.svg': b2 },
  }));
  const p3 = writeFile('part3.json', json(indexOf([
    record(301, { date: '2023-01-01', media: [downloaded('media/301/01.png', a1)] }),
    record(302, { date: '', benchmark: 'Cinebench R23', family: 'Cinebench', score: '' }),
  ])));
  return [p1, p2, p3];
}

for (const mode of ['file', 'http']) {
  describe(`library kept in the browser (${mode})`, () => {
    let env;
    before(async () => { env = await startViewer({ mode, persistent: true }); });
    after(async () => { await env?.close(); });

    test('a kept collection comes back after a browser restart exactly as it was, its images read as they are shown', async () => {
      const parts = await threeParts();
      let page = await env.open();
      assert.equal(await isHidden(page, '#keepBanner'), true, 'no question before an import');
      await importFiles(page, parts);
      assert.equal(await libraryExists(page), false, 'nothing is stored before the choice');
      await chooseKeep(page);
      assert.equal(await text(page, '#toast'), `Kept 6 submission records in this browser. ${PRIVATE_NOTE}`);
      const before = await snapshot(page);
      assert.equal(before.statSubmissions, '6');
      assert.equal(before.galleryImages.length, 3);
      assert.deepEqual(before.packages, [
        ['part1.zip', '3 records · CRC32 checked'], ['part2.zip', '2 records · CRC32 checked'], ['part3.json', '2 records · JSON only'],
      ]);
      assert.deepEqual(await page.$$eval('#packageList .forget-package', (els) => els.map((e) => e.textContent)), ['Forget', 'Forget', 'Forget']);
      assert.deepEqual(page.log.errors, []);
      await page.close();

      await env.restart();
      // Counts the object URLs the page makes, from before its own scripts run.
      await env.context.addInitScript(() => {
        window.__urls = 0;
        const make = URL.createObjectURL;
        URL.createObjectURL = function (blob) { window.__urls += 1; return make.call(URL, blob); };
      });
      page = await env.open();
      assert.equal(await isHidden(page, '#overviewView'), false);
      assert.equal(await isHidden(page, '#keepBanner'), true, 'a kept library is not offered again');
      // Only the photos of the recent cards are shown at first: only theirs are read.
      const photos = await page.$$eval('#recentCards .card-photo', (els) => els.length);
      assert.ok(photos > 0);
      await page.waitForFunction((n) => window.__urls >= n, photos);
      assert.equal(await page.evaluate(() => window.__urls), photos, 'no image URL is made before its image is shown');
      const after = await snapshot(page);
      assert.deepEqual(after, before);
      // Each image shown got one URL, and none was made for an image not shown.
      assert.equal(await page.evaluate(() => window.__urls), await page.evaluate(() => new Set([...document.querySelectorAll('img')]
        .map((i) => i.getAttribute('src')).filter((src) => src && src.startsWith('blob:'))).size));
      assert.deepEqual(await toasts(page), []);
      assert.equal(await page.$eval('#archiveFiles', (i) => i.files.length), 0);
      // Every later import of a kept library is kept as it happens, without asking.
      await importFiles(page, [writeFile('part4.json', json(indexOf([record(401)])))]);
      assert.equal(await isHidden(page, '#keepBanner'), true);
      assert.deepEqual(await keptPackages(page), ['part1.zip: 101 102 103', 'part2.zip: 102 201', 'part3.json: 301 302', 'part4.json: 401']);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('"Not now" keeps nothing: no question again in this page, and a reload is in sample mode', async () => {
      const page = await freshPage(env);
      await importFiles(page, [writeFile('one.json', json(indexOf([record(501)])))]);
      await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'));
      await page.click('#declineKeep');
      assert.equal(await isHidden(page, '#keepBanner'), true);
      await importFiles(page, [writeFile('two.json', json(indexOf([record(502)])))]);
      assert.equal(await isHidden(page, '#keepBanner'), true, '"Not now" holds for the life of the page');
      assert.equal(await text(page, '#statSubmissions'), '2');
      assert.equal(await libraryExists(page), false);
      await page.reload();
      await page.waitForFunction(() => document.getElementById('statHealth').textContent === 'DEMO');
      assert.equal(await isHidden(page, '#demoBanner'), false);
      assert.equal(await text(page, '#statSubmissions'), '6');
      assert.equal(await libraryExists(page), false);
      await page.close();
    });

    test('an import the browser cannot store leaves the kept library as it was; the page still has it and says so', async () => {
      // A browser of its own: the quota set through the browser's storage controls holds from the storage's first use.
      const own = await startViewer({ mode, persistent: true });
      try {
        let page = await own.open();
        const origin = mode === 'file' ? 'file://' : new URL(own.url).origin;
        const session = await own.context.newCDPSession(page);
        await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 1024 * 1024 });
        const small = png(20, 20, [10, 200, 10], 5);
        await importFiles(page, [writeFile('small.zip', await packageBytes({
          records: [record(601, { media: [downloaded('media/601/01.png', small)] })], files: { 'media/601/01.png': small },
        }))]);
        await chooseKeep(page);
        const kept = await dumpLibrary(page);

        const big = random(3 * 1024 * 1024, 7);
        await importFiles(page, [writeFile('big.zip', await packageBytes({
          records: [record(602, { media: [downloaded('media/602/01.png', big)] }), record(601, { score: 'replaced' })],
          files: { 'media/602/01.png': big },
        }))]);
        const said = await toasts(page);
        assert.equal(said.at(-1), 'Imported, but this browser could not keep it: there is not enough storage space left for it. '
          + 'It will be gone when this page closes.');
        // The page has the package; the library is as it was before it. 601's new capture lists
        // no image, so the one its kept capture verified stays beside 602's.
        assert.equal(await text(page, '#statSubmissions'), '2');
        assert.equal(await text(page, '#statMedia'), '2');
        await showView(page, 'integrity');
        assert.deepEqual(await rows(page, '#packageList'), [['small.zip', '1 records · CRC32 checked'], ['big.zip', '2 records · CRC32 checked']]);
        assert.deepEqual(await page.$$eval('#packageList .list-row', (els) => els.map((e) => Boolean(e.querySelector('.forget-package')))), [true, false]);
        assert.match(await text(page, '#libraryStatus'), /big\.zip is not kept/);
        assert.deepEqual(await dumpLibrary(page), kept);
        assert.deepEqual(page.log.errors, []);
        await page.close();

        page = await own.open();
        assert.equal(await text(page, '#statSubmissions'), '1');
        await showView(page, 'submissions');
        assert.deepEqual(await cardIds(page, '#submissionCards'), ['601']);
        assert.equal(await text(page, '#submissionCards .card-score'), '7sec 123ms');
        assert.deepEqual(page.log.errors, []);
        await page.close();
      } finally {
        await own.close();
      }
    });

    test('"Forget" on one of two packages that share a submission gives it back its other copy; "Forget this library" removes all', async () => {
      let page = await freshPage(env, { acceptDialogs: true });
      const first = png(30, 30, [250, 10, 10], 8);
      const second = png(30, 30, [10, 10, 250], 9);
      const flat = (id, over) => record(id, { date: '2020-01-01', ...over });
      await importFiles(page, [
        writeFile('a.zip', await packageBytes({
          records: [flat(701, { score: 'A score', media: [downloaded('media/701/01.png', first, { label: 'first copy' })] }), flat(702)],
          files: { 'media/701/01.png': first },
        })),
        writeFile('b.zip', await packageBytes({
          records: [flat(703), flat(701, { score: 'B score', media: [downloaded('media/701/01.png', second, { label: 'second copy' })] })],
          files: { 'media/701/01.png': second },
        })),
      ]);
      await chooseKeep(page);
      await showView(page, 'submissions');
      assert.deepEqual(await cardIds(page, '#submissionCards'), ['701', '702', '703']);
      assert.deepEqual(await galleryImages(page), [`second copy ${sha256(second)}`]);

      // A question answered no changes nothing.
      const careful = await env.open();
      await showView(careful, 'integrity');
      await careful.click('#packageList .list-row:nth-child(2) .forget-package');
      assert.equal(careful.log.dialogs.length, 1);
      assert.match(careful.log.dialogs[0], /b\.zip/);
      assert.deepEqual(await keptPackages(careful), ['a.zip: 701 702', 'b.zip: 703 701']);
      await careful.close();

      await showView(page, 'integrity');
      await page.click('#packageList .list-row:nth-child(2) .forget-package');
      await page.waitForFunction(() => document.querySelectorAll('#packageList .list-row').length === 1);
      const expectForgotten = async (p) => {
        assert.deepEqual(await rows(p, '#packageList'), [['a.zip', '2 records · CRC32 checked']]);
        assert.equal(await text(p, '#statSubmissions'), '2');
        await showView(p, 'submissions');
        assert.deepEqual(await cardIds(p, '#submissionCards'), ['701', '702']);
        assert.equal(await text(p, '#submissionCards .bench-card[data-record="701"] .card-score'), 'A score');
        assert.deepEqual(await galleryImages(p), [`first copy ${sha256(first)}`]);
      };
      await expectForgotten(page);
      assert.deepEqual(await keptPackages(page), ['a.zip: 701 702']);
      await page.reload();
      await page.waitForFunction(() => document.getElementById('statSubmissions').textContent === '2');
      await expectForgotten(page);

      await showView(page, 'integrity');
      await page.click('#forgetLibrary');
      assert.match(page.log.dialogs.at(-1), /Forget/);
      await page.waitForFunction(() => document.getElementById('toast').textContent
        === 'This browser no longer keeps the library. The next visit starts in sample mode.');
      assert.equal(await libraryExists(page), false);
      // The page keeps what it shows until it closes; the next visit is in sample mode.
      assert.equal(await text(page, '#statSubmissions'), '2');
      assert.match(await text(page, '#libraryStatus'), /Not kept/);
      await page.close();
      page = await env.open();
      assert.equal(await text(page, '#statHealth'), 'DEMO');
      assert.equal(await isHidden(page, '#demoBanner'), false);
      assert.equal(await libraryExists(page), false);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('"Verify library" lists exactly the kept image that no longer matches its record', async () => {
      const page = await freshPage(env);
      const images = [1, 2, 3].map((n) => png(24, 24, [n * 60, 100, 100], n));
      await importFiles(page, [writeFile('v.zip', await packageBytes({
        records: [record(801, { media: images.map((bytes, n) => downloaded(`media/801/0${n + 1}.png`, bytes)) })],
        files: Object.fromEntries(images.map((bytes, n) => [`media/801/0${n + 1}.png`, bytes])),
      }))]);
      await chooseKeep(page);
      await showView(page, 'integrity');
      await page.waitForFunction(() => /Space used/.test(document.getElementById('libraryStatus').textContent));
      assert.deepEqual(await page.$$eval('#libraryStatus p', (ps) => ps.map((p) => p.textContent.replace(/[\d.]+ (KB|MB|GB)/g, 'N $1'))), [
        `Kept in this browser: 1 record and 3 images from 1 package. ${PRIVATE_NOTE}`,
        'Space used: N KB of the N GB this browser allows. Persistent storage: no; the browser may clear it when space runs low.',
      ]);
      // "Keep persistently" asks the browser, and the block says what it answered.
      await page.click('#persistLibrary');
      await page.waitForFunction(() => /persistently/.test(document.getElementById('toast').textContent));
      const granted = await page.evaluate(() => navigator.storage.persisted());
      assert.equal(await text(page, '#toast'), granted ? 'This browser now keeps the library persistently.'
        : 'This browser did not agree to keep the library persistently; it may clear it when space runs low.');
      await page.waitForFunction((yes) => document.getElementById('libraryStatus').textContent.includes(yes ? 'Persistent storage: yes.' : 'Persistent storage: no;'), granted);
      assert.equal(await page.$eval('#persistLibrary', (b) => b.disabled), granted);
      await page.click('#verifyLibrary');
      await page.waitForFunction(() => /checked/.test(document.getElementById('libraryReport').textContent), null, { timeout: 60000 });
      assert.match(await text(page, '#libraryReport'), /^3 kept images checked \(\d+ KB\); every one matches its record\.$/);

      // The test alters one stored image behind the page's back.
      await page.evaluate(() => new Promise((resolve, reject) => {
        const req = indexedDB.open('q7vault.library');
        req.onsuccess = () => {
          const tx = req.result.transaction(['packages', 'blobs'], 'readwrite');
          const store = tx.objectStore('blobs');
          tx.objectStore('packages').getAll().onsuccess = (event) => {
            const row = event.target.result.find((r) => r.images.includes('media/801/02.png'));
            store.get(row.keys[row.images.indexOf('media/801/02.png')]).onsuccess = (found) => {
              const entry = found.target.result;
              entry.blob = new Blob([new Uint8Array([1, 2, 3])], { type: entry.blob.type });
              store.put(entry);
            };
          };
          tx.oncomplete = () => { req.result.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
      }));
      await page.click('#verifyLibrary');
      await page.waitForFunction(() => /checked/.test(document.getElementById('libraryReport').textContent), null, { timeout: 60000 });
      assert.match(await text(page, '#libraryReport .library-summary'), /^3 kept images checked \(\d+ KB\); 1 does not match its record\.$/);
      assert.deepEqual(await rows(page, '#libraryReport'), [['v.zip — media/801/02.png', 'SHA-256 differs from its record']]);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });

    test('a library of a newer, unknown version is neither read nor overwritten', async () => {
      const cases = [
        { what: 'a newer database version', version: 3, schema: 'q7vault.library/3' },
        { what: 'a newer stored form in the same database version', version: 2, schema: 'q7vault.library/3' },
        { what: 'another stored form in the earlier database version', version: 1, schema: 'q7vault.library/3' },
      ];
      for (const { what, version, schema } of cases) {
        // Another page of the same origin, so that no viewer holds the database while it is seeded.
        const seeder = await env.context.newPage();
        await seeder.goto(env.url.replace(/index\.html$/, 'favicon.svg'));
        await seeder.evaluate((name) => new Promise((resolve) => { const r = indexedDB.deleteDatabase(name); r.onsuccess = resolve; r.onerror = resolve; }), DB_NAME);
        await seeder.evaluate(({ name, version, schema }) => new Promise((resolve, reject) => {
          const req = indexedDB.open(name, version);
          req.onupgradeneeded = () => {
            const db = req.result;
            db.createObjectStore('meta');
            db.createObjectStore('packages', { keyPath: 'id', autoIncrement: true });
            db.createObjectStore('records', { keyPath: ['package', 'chunk'] });
            db.createObjectStore('images', { keyPath: ['package', 'path'] });
            const tx = req.transaction;
            tx.objectStore('meta').put({ schema, note: 'from the future' }, 'library');
            tx.objectStore('packages').put({ id: 1, row: { name: 'future.zip', count: 1, integrity: 'CRC32 checked' }, chunks: 1, images: [] });
            tx.objectStore('records').put({ package: 1, chunk: 0, records: [{ id: '999', benchmark: 'From the future' }] });
          };
          req.onsuccess = () => { req.result.close(); resolve(); };
          req.onerror = () => reject(req.error);
        }), { name: DB_NAME, version, schema });
        const stored = await dumpLibrary(seeder);
        await seeder.close();

        const page = await env.open({ acceptDialogs: true });
        assert.equal(await isHidden(page, '#libraryNotice'), false, what);
        assert.match(await text(page, '#libraryNotice p'), /made by a newer version of Qorva Vault/);
        assert.equal(await text(page, '#statHealth'), 'DEMO', what);
        await importFiles(page, [writeFile('now.json', json(indexOf([record(901)])))]);
        assert.equal(await isHidden(page, '#keepBanner'), true, `${what}: keeping is not offered`);
        await showView(page, 'integrity');
        assert.match(await text(page, '#libraryStatus'), /newer version/);
        assert.equal(await page.$eval('#forgetLibrary', (b) => b.disabled), true, what);
        assert.equal(await page.$eval('#verifyLibrary', (b) => b.disabled), true, what);
        await page.click('#openWithout');
        assert.equal(await isHidden(page, '#libraryNotice'), true);
        assert.deepEqual(await dumpLibrary(page), stored, what);
        assert.deepEqual(page.log.errors, [], what);
        await page.close();
      }
      // Leaves the browser with no library for any later case.
      const page = await env.open();
      await page.evaluate((name) => new Promise((resolve) => { const r = indexedDB.deleteDatabase(name); r.onsuccess = resolve; r.onerror = resolve; }), DB_NAME);
      await page.close();
    });
  });
}

describe('library kept by a page with no SHA-256 (plain HTTP from another host)', () => {
  let env;
  before(async () => { env = await startViewer({ mode: 'http', host: 'vault.example', persistent: true }); });
  after(async () => { await env?.close(); });

  test('the library is kept and opened again, and "Verify library" says it cannot check here instead of failing every image', async () => {
    let page = await env.open();
    assert.equal(await page.evaluate(() => Boolean(crypto.subtle)), false);
    const pic = png(24, 24, [120, 60, 200], 3);
    await importFiles(page, [writeFile('plain.zip', await packageBytes({
      records: [record(1001, { media: [downloaded('media/1001/01.png', pic)] })], files: { 'media/1001/01.png': pic },
    }))]);
    await chooseKeep(page);
    await page.close();
    page = await env.open();
    assert.equal(await text(page, '#statSubmissions'), '1');
    assert.equal(await text(page, '#statMedia'), '1');
    await showView(page, 'integrity');
    await page.click('#verifyLibrary');
    await page.waitForFunction(() => /^Could not verify/.test(document.getElementById('toast').textContent));
    assert.equal(await text(page, '#toast'), 'Could not verify the library: This page has no SHA-256 (browsers offer it only to pages '
      + 'opened from a file, over HTTPS or from this computer), so the library cannot be verified here.');
    assert.deepEqual(await rows(page, '#libraryReport'), []);
    assert.equal(await page.$eval('#verifyLibrary', (b) => b.disabled), false);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
