'use strict';
// Inventory export into Downloads/QorvaVault, and the two actions that ask before they delete.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const CLEAR_QUESTION = 'Delete only unarchived and failed entries from the queue? Previously downloaded ZIPs remain untouched.';
const RESET_QUESTION = 'Reset all extension inventory, status, and settings? Downloaded ZIP files will NOT be deleted.';
const STARTED = 'Inventory JSON download started.';

function mixedQueue() {
  return [
    h.entry(3001, 'saved', 'first <saved> & kept'),
    h.entry(3002, 'queued', 'waiting'),
    h.entry(3003, 'error', '', 'Submission data was not recognized; page parser needs review'),
    h.entry(3004, 'saved', 'second saved', 'media on https://img.example.net not allowed'),
    h.entry(3005, 'skipped', '', 'Owner mismatch'),
    h.entry(3006, 'queued', ''),
  ];
}

/** Clicks `button`, answers the one confirm question with `accept`, and returns its text. */
async function answer(page, button, accept) {
  const asked = [];
  const handler = async (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    if (accept) await dialog.accept(); else await dialog.dismiss();
  };
  page.on('dialog', handler);
  try {
    await page.click(button);
    await h.waitFor(() => asked.length > 0, { ms: h.SLOW, what: `the question of ${button}` });
  } finally {
    page.off('dialog', handler);
  }
  return asked;
}

async function visibleState(page) {
  return page.evaluate(() => ({
    counters: ['qCount', 'savedCount', 'errorCount', 'partCount'].map((id) => document.getElementById(id).textContent),
    rows: [...document.querySelectorAll('#queueBody tr')].map((r) => r.textContent),
    owner: document.getElementById('owner').value,
    batch: document.getElementById('batch').value,
    delay: document.getElementById('delay').value,
  }));
}

describe('console inventory, clear and reset', () => {
  let browser;
  before(async () => { browser = await h.startBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('exports the state with schema and savedAt first, in field order, two-space JSON, uniquely named', async () => {
    const queue = mixedQueue();
    const seeded = { ...h.state({ owner: ' Some Name/ü😀 ', queue, parts: 4, missingOrigins: ['https://img.example.net'], batch: 20, delay: 12000 }), laterField: { kept: true } };
    const page = await h.openConsole(browser, { state: seeded });
    const name = 'QorvaVault_Some_Name_____inventory.json';
    const copy = 'QorvaVault_Some_Name_____inventory (1).json';
    const before = Date.now();
    await page.click('#exportInventory');
    await h.waitForLog(page, STARTED);
    const text = await h.readDownload(browser, name);
    const after = Date.now();

    const data = JSON.parse(text);
    assert.deepEqual(Object.keys(data), ['schema', 'savedAt', 'owner', 'queue', 'parts', 'missingOrigins', 'batch', 'delay', 'laterField']);
    assert.equal(data.schema, 'q7vault.inventory/1');
    assert.match(data.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const saved = Date.parse(data.savedAt);
    assert.ok(saved >= before - 1000 && saved <= after + 1000, `savedAt ${data.savedAt} is not the time of the export`);
    const expected = { schema: 'q7vault.inventory/1', savedAt: data.savedAt, ...seeded };
    // The exact text: entries keep their field order too, and the writer indents by two spaces.
    const want = JSON.stringify(expected, null, 2);
    assert.ok(text === want || text === `${want}\n`, `inventory text differs:\n${text}`);

    // A second export with the file in place keeps the first and writes a uniquely named copy.
    await page.click('#exportInventory');
    await h.waitFor(async () => (await h.logLines(page)).filter((l) => l.endsWith(STARTED)).length === 2, { what: 'the second export' });
    const second = JSON.parse(await h.readDownload(browser, copy));
    assert.equal(second.schema, 'q7vault.inventory/1');
    assert.deepEqual(second.queue, queue);
    assert.equal(await h.readDownload(browser, name), text, 'the first file is not overwritten');
    h.assertNoErrors(page);
  });

  it('names the export by the safe form of the owner', async () => {
    const cases = [
      // [owner, file-name word]
      ['', 'User'],
      ['   ', 'User'],
      ['demo_user', 'demo_user'],
      ['a.b-c_d', 'a.b-c_d'],
      ['../..\\evil:name', '.._.._evil_name'],
      ['x'.repeat(75), 'x'.repeat(70)],
    ];
    for (const [owner, word] of cases) {
      const page = await h.openConsole(browser, { state: h.state({ owner }) });
      const name = `QorvaVault_${word}_inventory.json`;
      const existing = h.listDownloads(browser).filter((f) => f.startsWith(`QorvaVault_${word}_inventory`)).length;
      await page.click('#exportInventory');
      await h.waitForLog(page, STARTED);
      const file = existing === 0 ? name : `QorvaVault_${word}_inventory (${existing}).json`;
      const data = JSON.parse(await h.readDownload(browser, file));
      assert.equal(data.owner, owner, `owner "${owner}"`);
      h.assertNoErrors(page);
    }
    assert.ok(h.listDownloads(browser).every((f) => !f.includes('/') && !f.endsWith('.crdownload')));
  });

  it('clears only unarchived entries after a yes, and nothing after a no', async () => {
    const seeded = h.state({ owner: 'keeper', queue: mixedQueue(), parts: 3, missingOrigins: ['https://img.example.net'], batch: 5, delay: 20000 });
    const page = await h.openConsole(browser, { state: seeded });
    const shown = await visibleState(page);

    assert.deepEqual(await answer(page, '#clearQueue', false), [['confirm', CLEAR_QUESTION]]);
    // Give a wrongly ignored "no" the time to act before looking.
    await page.waitForTimeout(300);
    assert.deepEqual(await h.readStored(page), seeded);
    assert.deepEqual(await visibleState(page), shown);
    assert.ok(!(await h.logText(page)).includes('Unarchived queue cleared.'));

    assert.deepEqual(await answer(page, '#clearQueue', true), [['confirm', CLEAR_QUESTION]]);
    await h.waitForLog(page, 'Unarchived queue cleared.');
    const kept = seeded.queue.filter((e) => e.status === 'saved');
    assert.deepEqual(await h.readStored(page), { ...seeded, queue: kept });
    assert.deepEqual((await visibleState(page)).counters, ['0', '2', '0', '3']);
    assert.deepEqual((await h.queueRows(page)).map((r) => r.state), ['SAVED', 'SAVED']);
    assert.equal(await h.fillPercent(page), 100);
    h.assertNoErrors(page);
  });

  it('resets to the defaults after a yes, and changes nothing after a no', async () => {
    const seeded = { ...h.state({ owner: 'keeper', queue: mixedQueue(), parts: 3, missingOrigins: ['https://img.example.net'], batch: 5, delay: 20000 }), laterField: 1 };
    const page = await h.openConsole(browser, { state: seeded });
    const shown = await visibleState(page);

    assert.deepEqual(await answer(page, '#resetAll', false), [['confirm', RESET_QUESTION]]);
    await page.waitForTimeout(300);
    assert.deepEqual(await h.readStored(page), seeded);
    assert.deepEqual(await visibleState(page), shown);
    assert.ok(!(await h.logText(page)).includes('Console reset.'));

    assert.deepEqual(await answer(page, '#resetAll', true), [['confirm', RESET_QUESTION]]);
    await h.waitForLog(page, 'Console reset. Downloaded ZIP archives remain in your Downloads folder.');
    assert.deepEqual(await h.readStored(page), h.state());
    const reset = {
      counters: ['0', '0', '0', '0'], rows: ['No submissions queued.'], owner: '', batch: '10', delay: '8000',
    };
    assert.deepEqual(await visibleState(page), reset);
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('grantImages').disabled, document.getElementById('progressText').textContent]),
      [true, '0 archived / 0 queued / 0 flagged / 0 skipped. 0 independent ZIP part(s).'],
    );

    // The reset state is what a new console page starts from.
    await page.reload();
    await h.waitForReady(page);
    assert.deepEqual(await visibleState(page), reset);
    h.assertNoErrors(page);
  });
});
