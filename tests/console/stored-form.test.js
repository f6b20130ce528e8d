'use strict';
// The console state in extension storage: a state kept in the older whole form is stored again
// in pieces with nothing lost, a save writes only the pieces it changed, a save cut off at any
// point leaves a whole state (the old or the new one) and its strays are cleared, a missing
// piece is reported and never written over, Reset leaves no piece behind, and two console tabs
// saving one after the other keep each other's changes.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const PIECE_ENTRIES = 250;
const PIECE = /^q7vault\.(?:queue|partFiles)\./;
const ADDED = 'Added 1 distinct submission IDs from pasted URLs.';

/**
 * 560 entries (three pieces) with every kind of stored field, 260 part files (two pieces), and
 * the state around them.
 */
function seededState() {
  const queue = Array.from({ length: 2 * PIECE_ENTRIES + 60 }, (_, k) => {
    const status = ['saved', 'queued', 'error', 'skipped'][k % 4];
    const e = h.entry(5000000 + k, status, `SuperPi - 1M ${k}`, status === 'error' ? 'Page timed out' : '');
    if (status === 'saved') Object.assign(e, { part: 1 + Math.floor(k / 10), capturedAt: '2026-05-01T10:00:00.000Z' });
    if (k % 9 === 1) Object.assign(e, { attempts: 2, loadFailures: 1 });
    if (k % 13 === 0 && status === 'saved') Object.assign(e, { missingOrigins: ['https://img.example.net'], retryableImages: true });
    return e;
  });
  const partFiles = Object.fromEntries(Array.from({ length: PIECE_ENTRIES + 10 }, (_, k) => [String(k + 41), `QorvaVault_demo_user_part${String(k + 41).padStart(4, '0')}_2026-05-01.zip`]));
  return h.state({
    owner: 'demo_user', queue, parts: 300, partFiles, missingOrigins: ['https://img.example.net'], batch: 20, delay: 12000,
    keepAwake: false, expectedTotal: 600, laterField: { kept: true },
  });
}

function storedItems(page) {
  return page.evaluate(() => chrome.storage.local.get(null));
}

/** The piece keys the head names, and every piece key in storage. */
async function pieces(page) {
  const items = await storedItems(page);
  const head = items[h.STORAGE_KEY];
  return { named: [...head.queuePieces, ...(head.partFilePieces || [])], stored: Object.keys(items).filter((key) => PIECE.test(key)).sort(), head };
}

async function paste(page, id) {
  await page.fill('#urls', `https://esports.hwbot.org/submissions/${id}`);
  await page.click('#addUrls');
}

const withAdded = (state, ...ids) => ({
  ...state, queue: [...state.queue, ...ids.map((id) => h.entry(id, 'queued', '', '', `https://esports.hwbot.org/submissions/${id}`))],
});

describe('the console state in storage', () => {
  let browser;
  before(async () => { browser = await h.startBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('stores a state of the older whole form again in pieces as it opens, with nothing lost', async () => {
    const seeded = seededState();
    const page = await h.openConsole(browser, { state: seeded });
    const counts = (status) => String(seeded.queue.filter((e) => e.status === status).length);
    assert.deepEqual(await page.evaluate(() => ['qCount', 'savedCount', 'errorCount', 'skippedCount', 'partCount']
      .map((id) => document.getElementById(id).textContent)), [counts('queued'), counts('saved'), counts('error'), counts('skipped'), '300']);

    const { named, stored, head } = await pieces(page);
    assert.deepEqual([head.queuePieces.length, head.partFilePieces.length], [3, 2]);
    assert.deepEqual(stored, named.slice().sort(), 'only the pieces the head names are stored');
    assert.ok(!('queue' in head) && !('partFiles' in head), 'the head holds no list');
    assert.deepEqual(await h.readStored(page), seeded);

    // The export still gives the whole state, in its own form.
    await page.click('#exportInventory');
    const data = JSON.parse(await h.readDownload(browser, 'QorvaVault_demo_user_inventory.json'));
    assert.deepEqual(data, { schema: 'q7vault.inventory/1', savedAt: data.savedAt, ...seeded });

    // Opened again, the pieces are read as they are: nothing is written anew.
    await page.reload();
    await h.waitForReady(page);
    assert.deepEqual((await pieces(page)).stored, stored);
    assert.equal(await page.textContent('#savedCount'), counts('saved'));
    h.assertNoErrors(page);
  });

  it('writes on a save only the pieces whose entries changed, and drops the pieces it replaced', async () => {
    const seeded = seededState();
    const page = await h.openConsole(browser, { state: seeded });
    const first = await pieces(page);

    await paste(page, 5990001);
    await h.waitForLog(page, ADDED);
    const added = await pieces(page);
    assert.deepEqual(added.head.queuePieces.slice(0, 2), first.head.queuePieces.slice(0, 2));
    assert.notEqual(added.head.queuePieces[2], first.head.queuePieces[2]);
    assert.deepEqual(added.head.partFilePieces, first.head.partFilePieces);
    assert.deepEqual(added.stored, added.named.slice().sort());
    assert.deepEqual(await h.readStored(page), withAdded(seeded, 5990001));

    // A setting changes the head alone.
    await page.selectOption('#batch', '5');
    await h.waitFor(async () => (await h.readStored(page)).batch === 5, { what: 'the batch size stored' });
    assert.deepEqual((await pieces(page)).named, added.named);
    h.assertNoErrors(page);
  });

  it('a save cut off before its head is written leaves the old state whole; its pieces are cleared at the next start', async () => {
    const seeded = seededState();
    const page = await h.openConsole(browser, { state: seeded });
    const first = await pieces(page);
    await page.evaluate((key) => {
      const area = chrome.storage.local;
      const set = area.set.bind(area);
      // The pieces are written; the browser goes before the head is.
      area.set = (items) => (key in items ? Promise.reject(new Error('the browser quit')) : set(items));
    }, h.STORAGE_KEY);
    await paste(page, 5990002);
    await h.waitForLog(page, 'Could not store the console state: the browser quit');
    const cut = await pieces(page);
    assert.deepEqual(cut.named, first.named);
    assert.equal(cut.stored.length, first.stored.length + 1, 'the new piece is stored, named by no head');

    page.qvErrors.length = 0;
    await page.reload();
    await h.waitForReady(page);
    assert.deepEqual(await h.readStored(page), seeded);
    assert.deepEqual((await pieces(page)).stored, first.stored);
    // The next save goes through whole.
    await paste(page, 5990003);
    await h.waitForLog(page, ADDED);
    assert.deepEqual(await h.readStored(page), withAdded(seeded, 5990003));
    h.assertNoErrors(page);
  });

  it('a save cut off after its head is written holds the new state; the pieces it replaced are cleared at the next start', async () => {
    const seeded = seededState();
    const page = await h.openConsole(browser, { state: seeded });
    const first = await pieces(page);
    await page.evaluate(() => {
      chrome.storage.local.remove = () => Promise.reject(new Error('the browser quit'));
    });
    await paste(page, 5990004);
    await h.waitForLog(page, ADDED);
    const cut = await pieces(page);
    assert.ok(cut.stored.includes(first.head.queuePieces[2]), 'the replaced piece is still stored');

    await page.reload();
    await h.waitForReady(page);
    const state = await h.readStored(page);
    assert.deepEqual(state, withAdded(seeded, 5990004));
    assert.equal(state.queue.filter((e) => e.id === '5990004').length, 1);
    assert.deepEqual((await pieces(page)).stored, cut.named.slice().sort());
    h.assertNoErrors(page);
  });

  it('says so when a piece is missing, and writes nothing over the state', async () => {
    const page = await h.openConsole(browser, { state: seededState() });
    const first = await pieces(page);
    const gone = first.head.queuePieces[1];
    await page.evaluate((key) => chrome.storage.local.remove(key), gone);
    await page.reload();
    const missing = `a piece of the stored state is missing (${gone})`;
    await h.waitForLog(page, `Initialization failed: ${missing}`);
    await paste(page, 5990005);
    await h.waitForLog(page, `Could not store the console state: ${missing}`);
    const after = await pieces(page);
    assert.deepEqual(after.head, first.head);
    assert.deepEqual(after.stored, first.stored.filter((key) => key !== gone));

    // Reset still clears it all, and the console starts again.
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#resetAll');
    await h.waitForLog(page, 'Console reset. Downloaded ZIP archives remain in your Downloads folder.');
    assert.deepEqual((await pieces(page)).stored, []);
    await page.reload();
    await h.waitForReady(page);
    assert.deepEqual(await h.readStored(page), h.state());
  });

  it('Reset leaves no piece and no field of the state behind', async () => {
    const page = await h.openConsole(browser, { state: seededState() });
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#resetAll');
    await h.waitForLog(page, 'Console reset. Downloaded ZIP archives remain in your Downloads folder.');
    const items = await storedItems(page);
    assert.deepEqual(Object.keys(items).filter((key) => PIECE.test(key)), []);
    assert.deepEqual(await h.readStored(page), h.state());
    assert.equal(await page.textContent('#savedCount'), '0');
    h.assertNoErrors(page);
  });

  it('two console tabs that save one after the other keep each other\'s entries', async () => {
    const seeded = seededState();
    const one = await h.openConsole(browser, { state: seeded });
    const two = await h.openConsole(browser, { closeOthers: false });
    // openConsole clears storage: store the seeded state again and open both on it.
    await two.evaluate(async ([key, value]) => {
      await chrome.storage.local.clear();
      await chrome.storage.local.set({ [key]: value });
    }, [h.STORAGE_KEY, seeded]);
    for (const page of [one, two]) {
      await page.reload();
      await h.waitForReady(page);
    }
    const total = () => String(seeded.queue.filter((e) => e.status === 'queued').length + 2);
    await paste(one, 5990006);
    await h.waitForLog(one, ADDED);
    await paste(two, 5990007);
    await h.waitForLog(two, ADDED);
    for (const page of [one, two]) await h.waitFor(async () => (await page.textContent('#qCount')) === total(), { what: 'both added entries shown' });
    assert.deepEqual(await h.readStored(one), withAdded(seeded, 5990006, 5990007));
    const { named, stored } = await pieces(one);
    assert.deepEqual(stored, named.slice().sort());
    h.assertNoErrors(one);
    h.assertNoErrors(two);
  });
});
