'use strict';
// The kept library stays true to what the browser holds: two tabs on one library, a keep that
// runs out of space, images and whole libraries the browser lost between visits, figures that
// count each record, image and part once, and private windows. Chromium on a persistent
// profile, the page opened as a local file.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {
  startViewer, importFiles, toasts, text, isHidden, showView, rows, integrityBoxes,
  record, downloaded, packageBytes, writeFile, png,
} = require('./viewer-support.js');

const DB_NAME = 'q7vault.library';
const PRIVATE_NOTE = 'A private window forgets the library when it closes.';
const GONE = 'The library kept in this browser is gone; the browser may have cleared it for space. Import your parts again.';
const CHANGED = 'This library was changed in another tab.';
const MiB = 1024 * 1024;

const libraryExists = (page) => page.evaluate(async (name) => (await indexedDB.databases()).some((d) => d.name === name), DB_NAME);
/** The kept packages as the library gives them: "name: ids". */
const keptPackages = (page) => page.evaluate(async () => (await QorvaLibrary.load())
  .map((p) => `${p.row.name}: ${p.records.map((r) => r.id).join(' ')}`));
const libraryLines = (page) => page.$$eval('#libraryStatus p', (ps) => ps.map((p) => p.textContent));
const waitToast = (page, pattern) => page.waitForFunction((source) => new RegExp(source).test(document.getElementById('toast').textContent),
  pattern.source, { timeout: 60000 });

/** Chooses "Keep" on the banner and gives the toast that closes the keep. */
async function chooseKeep(page) {
  await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'));
  const shown = (await toasts(page)).length;
  await page.click('#keepLibrary');
  await page.waitForFunction((from) => window.__toasts.slice(from).some((t) => /^(Kept|This browser could not keep)/.test(t)),
    shown, { timeout: 60000 });
  return (await toasts(page)).slice(shown).find((t) => /^(Kept|This browser could not keep)/.test(t));
}

/** A ZIP part whose records each carry one image of `bytes` size (incompressible, so it takes that space). */
async function part(name, ids, bytes = 0) {
  const files = {};
  const records = ids.map((id) => {
    if (bytes === 0) return record(id);
    const image = bytes < 4096 ? png(16, 16, [id % 250, 90, 90], id % 7) : crypto.randomBytes(bytes);
    files[`media/${id}/01.png`] = image;
    return record(id, { media: [downloaded(`media/${id}/01.png`, image, { label: `Image ${id}` })] });
  });
  return writeFile(name, await packageBytes({ records, files }));
}

/** Every message the toast showed that speaks of keeping, each with the private-window caveat. */
function assertKeptCaveat(said) {
  const kept = said.filter((message) => /\bKept\b/.test(message));
  assert.ok(kept.length > 0, 'some message speaks of keeping');
  for (const message of kept) assert.ok(message.endsWith(PRIVATE_NOTE), message);
}

describe('two tabs on one kept library', () => {
  let env;
  before(async () => { env = await startViewer({ mode: 'file', persistent: true }); });
  after(async () => { await env?.close(); });

  test('a forget in one tab is told to the other, which then writes nothing and whose stale "Forget" removes nothing else', async () => {
    const a = await env.open({ acceptDialogs: true });
    await importFiles(a, [await part('p1.zip', [11, 12], 600), await part('p2.zip', [21], 600)]);
    assertKeptCaveat([await chooseKeep(a)]);
    const b = await env.open({ acceptDialogs: true });
    assert.equal(await text(b, '#statSubmissions'), '3');
    assert.equal(await isHidden(b, '#changedNotice'), true);

    // A keep in one tab reaches the other.
    await importFiles(a, [await part('p3.zip', [31])]);
    await b.waitForFunction(() => !document.getElementById('changedNotice').classList.contains('hidden'));
    assert.equal((await text(b, '#changedNotice p')).trim(), `${CHANGED} Reload to see what it holds now.`);
    await Promise.all([b.waitForNavigation(), b.click('#reloadLibrary')]);
    await b.waitForFunction(() => document.getElementById('statSubmissions').textContent === '4');
    assert.equal(await isHidden(b, '#changedNotice'), true);

    await showView(a, 'integrity');
    await a.click('#forgetLibrary');
    await waitToast(a, /no longer keeps/);
    await b.waitForFunction(() => !document.getElementById('changedNotice').classList.contains('hidden'));

    // An import in the stale tab stays in that tab; no library is made behind the user's back.
    await importFiles(b, [await part('p4.zip', [41])]);
    await waitToast(b, /changed in another tab/);
    assert.equal(await libraryExists(b), false);
    assert.equal(await text(b, '#statSubmissions'), '5');

    // The first tab keeps anew, the same parts among others: the stale tab's "Forget" of a
    // package it showed names the same content, yet removes nothing from a library it did not open.
    await importFiles(a, [await part('p5.zip', [51])]);
    await showView(a, 'integrity');
    await a.click('#keepAgain');
    assertKeptCaveat([await chooseKeep(a)]);
    const keptAnew = ['p1.zip: 11 12', 'p2.zip: 21', 'p3.zip: 31', 'p5.zip: 51'];
    assert.deepEqual(await keptPackages(a), keptAnew);
    await showView(b, 'integrity');
    await b.click('#packageList .list-row:nth-child(1) .forget-package');
    await waitToast(b, /^Could not forget p1\.zip/);
    assert.equal(await text(b, '#toast'), `Could not forget p1.zip: ${CHANGED}`);
    assert.deepEqual(await keptPackages(a), keptAnew);
    assert.deepEqual(a.log.errors, []);
    assert.deepEqual(b.log.errors, []);
    await a.close();
    await b.close();

    // A new tab opens on what is kept now.
    const c = await env.open();
    assert.equal(await text(c, '#statSubmissions'), '5');
    await c.evaluate(() => QorvaLibrary.forgetAll());
    await c.close();
  });
});

describe('a keep that runs out of space', () => {
  test('keeps whole parts up to where space ran out, names the one that did not fit, and holds exactly those after a restart', async () => {
    const env = await startViewer({ mode: 'file', persistent: true });
    try {
      let page = await env.open();
      // The quota holds from the storage's first use, so it is set before the page keeps anything.
      const session = await env.context.newCDPSession(page);
      await session.send('Storage.overrideQuotaForOrigin', { origin: 'file://', quotaSize: 5 * MiB });
      await importFiles(page, [await part('part1.zip', [1], 2 * MiB), await part('part2.zip', [2], 2 * MiB), await part('part3.zip', [3], 2 * MiB)]);
      const said = await chooseKeep(page);
      assert.match(said, /^Kept 2 of 3 parts; part3\.zip \(2\.0 MB\) did not fit: free space or ask to keep persistently\. /);
      assertKeptCaveat([said]);
      await showView(page, 'integrity');
      await page.waitForFunction(() => /Space used/.test(document.getElementById('libraryStatus').textContent));
      const lines = await libraryLines(page);
      assert.equal(lines[0], `Kept in this browser: 2 records and 2 images from 2 packages. ${PRIVATE_NOTE}`);
      assert.equal(lines[1], 'part3.zip is not kept: it will be gone when this page closes.');
      // Space is what the library holds, not what the cut-short keep left behind.
      assert.match(lines[2], /^Space used: 4\.0 MB of the /);
      assert.equal(await page.$eval('#keepAgain', (b) => b.disabled || b.classList.contains('hidden')), false);
      assert.deepEqual(page.log.errors, []);
      await page.close();

      await env.restart();
      page = await env.open();
      assert.deepEqual(await keptPackages(page), ['part1.zip: 1', 'part2.zip: 2']);
      assert.equal(await text(page, '#statSubmissions'), '2');
      await showView(page, 'integrity');
      assert.deepEqual(await rows(page, '#packageList'), [['part1.zip', '1 records · CRC32 checked'], ['part2.zip', '1 records · CRC32 checked']]);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    } finally {
      await env.close();
    }
  });
});

describe('what the browser lost between two visits', () => {
  let env;
  before(async () => { env = await startViewer({ mode: 'file', persistent: true }); });
  after(async () => { await env?.close(); });

  const idbDir = (suffix) => path.join(env.profileDir, 'Default', 'IndexedDB', `file__0.indexeddb.${suffix}`);
  const blobFiles = () => {
    const out = [];
    const walk = (dir) => {
      for (const name of fs.readdirSync(dir)) {
        const full = path.join(dir, name);
        if (fs.statSync(full).isDirectory()) walk(full);
        else out.push(full);
      }
    };
    walk(idbDir('blob'));
    return out;
  };

  test('a kept image whose file is gone shows as missing, turns the health to REVIEW, and "Verify library" says it is missing', async () => {
    let page = await env.open();
    await importFiles(page, [await part('lost.zip', [61, 62, 63], 300)]);
    await chooseKeep(page);
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    await page.close();
    await env.restart();
    const files = blobFiles();
    assert.equal(files.length, 3);
    fs.rmSync(files[1]);

    page = await env.open();
    await page.waitForFunction(() => document.getElementById('statHealth').textContent === 'REVIEW', null, { timeout: 30000 });
    assert.equal(await text(page, '#statMedia'), '2');
    assert.equal(await text(page, '#healthSubtitle'), '1 file to review');
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '2 preserved originals');
    await showView(page, 'integrity');
    const missing = await rows(page, '#missingList');
    assert.equal(missing.length, 1);
    assert.equal(missing[0][1], 'Lost from the library in this browser. Import its part again.');
    const lostId = missing[0][0].match(/^#(\d+) /)[1];
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '1', 'VERIFIED IMAGE FILES': '2', 'UNRESOLVED MEDIA': '1' });

    await page.click('#verifyLibrary');
    await page.waitForFunction(() => /checked/.test(document.getElementById('libraryReport').textContent), null, { timeout: 60000 });
    assert.match(await text(page, '#libraryReport .library-summary'), /^3 kept images checked \(\d+ KB\); 1 is missing\.$/);
    assert.deepEqual(await rows(page, '#libraryReport'), [[`lost.zip — media/${lostId}/01.png`, 'missing']]);
    assert.equal(await text(page, '#statHealth'), 'REVIEW');
    assert.deepEqual(page.log.errors, []);
    await page.evaluate(() => QorvaLibrary.forgetAll());
    await page.close();
  });

  test('a library whose database the browser removed is announced on the next visit, once dismissed no more', async () => {
    let page = await env.open();
    await importFiles(page, [await part('evicted.zip', [71])]);
    await chooseKeep(page);
    await page.close();
    await env.restart();
    fs.rmSync(idbDir('leveldb'), { recursive: true, force: true });
    fs.rmSync(idbDir('blob'), { recursive: true, force: true });

    page = await env.open();
    assert.equal(await isHidden(page, '#goneNotice'), false);
    assert.equal((await text(page, '#goneNotice p')).trim(), GONE);
    assert.equal(await text(page, '#statHealth'), 'DEMO');
    await page.click('#dismissGone');
    assert.equal(await isHidden(page, '#goneNotice'), true);
    await page.reload();
    await page.waitForFunction(() => document.getElementById('statHealth').textContent === 'DEMO');
    assert.equal(await isHidden(page, '#goneNotice'), true);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('"Forget this library" is no loss: the next visit starts in sample mode without the notice', async () => {
    let page = await env.open({ acceptDialogs: true });
    await importFiles(page, [await part('forgotten.zip', [81])]);
    await chooseKeep(page);
    await showView(page, 'integrity');
    await page.click('#forgetLibrary');
    await waitToast(page, /no longer keeps/);
    await page.close();
    page = await env.open();
    assert.equal(await text(page, '#statHealth'), 'DEMO');
    assert.equal(await isHidden(page, '#goneNotice'), true);
    await page.close();
  });
});

describe('figures of the kept library', () => {
  let env;
  before(async () => { env = await startViewer({ mode: 'file', persistent: true }); });
  after(async () => { await env?.close(); });

  test('the same part imported twice is kept once, and records and images are counted once each', async () => {
    const page = await env.open({ acceptDialogs: true });
    const shared = png(20, 20, [30, 60, 90], 2);
    const first = await part('first.zip', [91, 92], 300);
    // The second part holds submission 91 again with the same image: one record, one image.
    const second = writeFile('second.zip', await packageBytes({
      records: [record(91, { score: 'newer', media: [downloaded('media/91/01.png', shared)] }), record(93)],
      files: { 'media/91/01.png': shared },
    }));
    await importFiles(page, [first, second]);
    await chooseKeep(page);
    const held = async () => {
      await showView(page, 'integrity');
      await page.waitForFunction(() => /Space used/.test(document.getElementById('libraryStatus').textContent));
      return (await libraryLines(page)).find((line) => line.startsWith('Space used'));
    };
    const space = await held();
    await importFiles(page, [first]);
    assert.deepEqual(await keptPackages(page), ['first.zip: 91 92', 'second.zip: 91 93']);
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '2 preserved originals');
    assert.equal(await held(), space);
    assert.equal((await libraryLines(page))[0], `Kept in this browser: 3 records and 2 images from 2 packages. ${PRIVATE_NOTE}`);
    assertKeptCaveat(await toasts(page));
    // Both imports of the part are listed; one Forget removes the one kept package.
    await page.click('#packageList .list-row:nth-child(1) .forget-package');
    await waitToast(page, /^Forgot first\.zip/);
    assert.deepEqual(await keptPackages(page), ['second.zip: 91 93']);
    assert.deepEqual(await rows(page, '#packageList'), [['second.zip', '2 records · CRC32 checked']]);
    assert.deepEqual(page.log.errors, []);
    await page.evaluate(() => QorvaLibrary.forgetAll());
    await page.close();
  });

  test('after "Forget this library", keeping again takes only the parts whose images the page still has', async () => {
    let page = await env.open({ acceptDialogs: true });
    await importFiles(page, [await part('old.zip', [85], 300)]);
    await chooseKeep(page);
    await page.close();
    // Opened from the library, its image is read only when shown: after the forget it is gone.
    page = await env.open({ acceptDialogs: true });
    await showView(page, 'integrity');
    await page.click('#forgetLibrary');
    await waitToast(page, /no longer keeps/);
    await importFiles(page, [await part('new.zip', [86], 300)]);
    await showView(page, 'integrity');
    await page.click('#keepAgain');
    assertKeptCaveat([await chooseKeep(page)]);
    assert.deepEqual(await keptPackages(page), ['new.zip: 86']);
    assert.equal((await libraryLines(page))[1], 'old.zip is not kept: it will be gone when this page closes.');
    assert.equal(await isHidden(page, '#keepAgain'), true);
    assert.deepEqual(page.log.errors, []);
    await page.evaluate(() => QorvaLibrary.forgetAll());
    await page.close();
  });

  test('after "Not now", "Keep in this browser" in the library block brings the question back', async () => {
    const page = await env.open();
    await importFiles(page, [await part('later.zip', [95])]);
    await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'));
    await page.click('#declineKeep');
    await showView(page, 'integrity');
    await page.click('#keepAgain');
    assertKeptCaveat([await chooseKeep(page)]);
    assert.deepEqual(await keptPackages(page), ['later.zip: 95']);
    await page.waitForFunction(() => document.getElementById('keepAgain').classList.contains('hidden'));
    await page.evaluate(() => QorvaLibrary.forgetAll());
    await page.close();
  });
});

describe('an off-the-record window', () => {
  let env;
  // A context of its own with no profile on disk, as a private window has.
  before(async () => { env = await startViewer({ mode: 'file' }); });
  after(async () => { await env?.close(); });

  test('no message says "Kept" without saying that a private window forgets the library', async () => {
    const page = await env.open();
    await importFiles(page, [await part('private.zip', [99], 300)]);
    await chooseKeep(page);
    await importFiles(page, [await part('private2.zip', [98])]);
    assertKeptCaveat(await toasts(page));
    await showView(page, 'integrity');
    assert.ok((await libraryLines(page))[0].endsWith(PRIVATE_NOTE));
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
