'use strict';
// The completeness ledger in the page: the console's inventory export picked beside the parts,
// the overview's tile and the integrity report's section naming what is missing.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, toasts, text, isHidden, showView, rows, record, packageBytes, writeFile,
} = require('./viewer-support.js');

const OWNER = 'rigmaster';
const partName = (n) => `QorvaVault_${OWNER}_part${String(n).padStart(4, '0')}_2025-01-0${n}.zip`;
const entry = (id, status, part, issue = '') => ({ id: String(id), url: `https://esports.hwbot.org/submissions/${id}`, summary: '', status, issue,
  ...(part ? { part, capturedAt: `2025-01-0${part}T00:00:00.000Z` } : {}) });

describe('completeness ledger', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  // The missing part is named by the file the console saved it as, when its inventory says so.
  for (const [what, partFiles, named] of [
    ['', undefined, `QorvaVault_${OWNER}_part0003_….zip`],
    [' by the file it was saved as', { 3: partName(3), 4: 'other.zip' }, partName(3)],
    [' (a saved name that is a path is not believed)', { 3: `..\\${partName(3)}` }, `QorvaVault_${OWNER}_part0003_….zip`],
  ]) test(`an inventory of 10, 8 archived in parts 1 to 4, parts 1, 2 and 4 imported: part 3 and its submissions are named${what}`, async () => {
    const inventory = {
      schema: 'q7vault.inventory/1', savedAt: '2025-02-01T00:00:00.000Z', owner: OWNER,
      queue: [entry(1, 'saved', 1), entry(2, 'saved', 1), entry(3, 'saved', 2), entry(4, 'saved', 2), entry(5, 'saved', 3),
        entry(6, 'saved', 3), entry(7, 'saved', 4), entry(8, 'saved', 4), entry(9, 'error', 0, 'Owner could not be determined'),
        entry(10, 'skipped', 0, 'Submission belongs to teammate_rk')],
      parts: 4, missingOrigins: [], batch: 2, delay: 8000, expectedTotal: 10, partFiles,
    };
    const parts = [];
    for (const [n, ids] of [[1, [1, 2]], [2, [3, 4]], [4, [7, 8]]]) {
      parts.push(writeFile(partName(n), await packageBytes({ records: ids.map((id) => record(id)) })));
    }
    const page = await env.open();
    assert.equal(await isHidden(page, '#ledgerTile'), true);
    await importFiles(page, [...parts, writeFile(`QorvaVault_${OWNER}_inventory.json`, Buffer.from(JSON.stringify(inventory, null, 2)))]);
    assert.equal((await toasts(page)).at(-1), `Imported 6 submission records from 4 selected file(s). Read the console's inventory QorvaVault_${OWNER}_inventory.json: 10 submissions known.`);
    assert.equal(await text(page, '#statSubmissions'), '6');
    assert.equal(await isHidden(page, '#ledgerTile'), false);
    assert.equal(await text(page, '#ledgerSummary'), '6 of 8 archived and imported (10 on the profile); 1 part not imported: part0003');
    await page.click('#ledgerTile [data-go="integrity"]');
    assert.equal(await isHidden(page, '#integrityView'), false);
    assert.deepEqual(await rows(page, '#ledgerList'), [
      ['Archived and imported', '6 of 8'],
      [`part0003 (${named}) is not imported`, '2 submissions: #5, #6'],
      ['#9', 'Owner could not be determined'],
      ['#10', 'Submission belongs to teammate_rk'],
    ]);
    assert.deepEqual(await page.$$eval('#ledgerList .list-heading', (hs) => hs.map((h) => h.textContent)),
      ['Flagged by the console (1)', 'Skipped as another owner\'s (1)']);
    // The inventory is no package.
    assert.equal((await rows(page, '#packageList')).length, 3);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('without an inventory, a gap in the numbering of the imported parts is shown', async () => {
    const page = await env.open();
    await importFiles(page, [writeFile(partName(1), await packageBytes({ records: [record(11)] })),
      writeFile(partName(3), await packageBytes({ records: [record(13)] }))]);
    assert.equal(await text(page, '#ledgerSummary'),
      'Missing from the numbering of your parts: part0002. Import the console\'s inventory export to see what they hold.');
    await showView(page, 'integrity');
    assert.deepEqual(await rows(page, '#ledgerList'), [['Missing from the numbering of your parts', 'part0002']]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('the inventory in the kept library', () => {
  let env;
  before(async () => { env = await startViewer({ persistent: true }); });
  after(async () => { await env?.close(); });

  const inventoryFile = (savedAt, queue) => writeFile(`QorvaVault_${OWNER}_inventory.json`, Buffer.from(JSON.stringify({
    schema: 'q7vault.inventory/1', savedAt, owner: OWNER, queue, parts: 2, missingOrigins: [], batch: 2, delay: 8000,
  })));
  const ledgerOf = async (page) => {
    if (await isHidden(page, '#ledgerTile')) return null;
    await showView(page, 'integrity');
    return { summary: await text(page, '#ledgerSummary'), rows: await rows(page, '#ledgerList') };
  };

  test('the inventory last picked is kept with the library and shown after a restart; forgetting the library forgets it', async () => {
    const parts = [writeFile(partName(1), await packageBytes({ records: [record(1), record(2)] }))];
    let page = await env.open({ acceptDialogs: true });
    // Picked before anything is kept: the first keep takes it.
    await importFiles(page, [...parts, inventoryFile('2025-02-01T00:00:00.000Z', [entry(1, 'saved', 1), entry(2, 'saved', 1), entry(3, 'saved', 2)])]);
    const first = await ledgerOf(page);
    assert.equal(first.summary, '2 of 3 archived and imported; 1 part not imported: part0002');
    await page.click('#keepLibrary');
    await page.waitForFunction(() => /^Kept /.test(document.getElementById('toast').textContent), null, { timeout: 60000 });
    await page.close();
    await env.restart();
    page = await env.open({ acceptDialogs: true });
    assert.deepEqual(await ledgerOf(page), first);

    // Picked into a kept library, a newer inventory takes the older one's place.
    await importFiles(page, [inventoryFile('2025-03-01T00:00:00.000Z', [entry(1, 'saved', 1), entry(2, 'saved', 1), entry(3, 'saved', 2),
      entry(4, 'error', 0, 'Owner could not be determined')])]);
    const second = await ledgerOf(page);
    assert.deepEqual(second.rows.at(-1), ['#4', 'Owner could not be determined']);
    await page.close();
    await env.restart();
    page = await env.open({ acceptDialogs: true });
    assert.deepEqual(await ledgerOf(page), second);

    await showView(page, 'integrity');
    await page.click('#forgetLibrary');
    await page.waitForFunction(() => /no longer keeps the library/.test(document.getElementById('toast').textContent));
    assert.deepEqual(page.log.errors, []);
    await page.close();
    await env.restart();
    page = await env.open();
    assert.equal(await ledgerOf(page), null);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
