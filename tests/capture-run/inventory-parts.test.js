'use strict';
// After a run, the inventory export says which part holds each archived submission and when it
// was captured, the file each part was saved as, with the profile's stated total beside the queue.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

test('an export after a run: every saved entry carries its part number and capture time, and the expected total', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = fx.idRange(7300001, 7).map((id) => fx.serveSubmission(world.site, fx.submission({ id })));
    // One entry of another account: skipped, so in no part.
    const other = fx.serveSubmission(world.site, fx.submission({ id: 7300100, owner: 'someone_else' }));
    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: [...subs.slice(0, 3), other, ...subs.slice(3)].map((s) => fx.queueEntry(s.id)), parts: 2, batch: 5, delay: 300, expectedTotal: 9,
    }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const parts = fx.partFiles(world.partsDir);
    assert.equal(parts.length, 2, `parts: ${parts}`);
    const records = new Map();
    parts.forEach((file, k) => {
      for (const record of JSON.parse(fx.readZip(path.join(world.partsDir, file)).index).records) records.set(record.id, { part: 3 + k, capturedAt: record.capturedAt });
    });

    await page.click('#exportInventory');
    await fx.waitForLog(page, 'Inventory JSON download started.');
    const file = path.join(world.partsDir, 'QorvaVault_demo_user_inventory.json');
    await waitFor(() => fs.existsSync(file), { ms: 30_000, what: 'the inventory file' });
    const inventory = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(inventory), ['schema', 'savedAt', 'owner', 'queue', 'parts', 'partFiles', 'missingOrigins', 'batch', 'delay', 'expectedTotal']);
    assert.equal(inventory.expectedTotal, 9);
    assert.equal(inventory.parts, 4);
    // Each part this run saved, by the name of its file; the parts saved before are not known by name.
    assert.deepEqual(inventory.partFiles, { 3: parts[0], 4: parts[1] });
    const saved = inventory.queue.filter((e) => e.status === 'saved');
    assert.deepEqual(saved.map((e) => e.id), subs.map((s) => s.id));
    for (const entry of saved) {
      assert.deepEqual(Object.keys(entry).slice(0, 7), ['id', 'url', 'summary', 'status', 'issue', 'part', 'capturedAt']);
      assert.deepEqual({ part: entry.part, capturedAt: entry.capturedAt }, records.get(entry.id), `#${entry.id}`);
    }
    assert.deepEqual(saved.map((e) => e.part), [3, 3, 3, 3, 4, 4, 4]);
    const skipped = inventory.queue.find((e) => e.id === other.id);
    assert.equal(skipped.status, 'skipped');
    assert.ok(!('part' in skipped) && !('capturedAt' in skipped), 'an entry in no part carries no part');
  } finally {
    await world.close();
  }
});

test('a part the browser saved under another name, beside a file of its own name, is known by the name it got', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const sub = fx.serveSubmission(world.site, fx.submission({ id: 7300201 }));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(sub.id)], delay: 100 }));
    const name = `QorvaVault_demo_user_part0001_${new Date().toISOString().slice(0, 10)}.zip`;
    fs.mkdirSync(world.partsDir, { recursive: true });
    fs.writeFileSync(path.join(world.partsDir, name), 'a file of the same name from elsewhere');
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const saved = name.replace(/\.zip$/, ' (1).zip');
    assert.ok(fs.existsSync(path.join(world.partsDir, saved)), `${saved} exists: ${fx.partFiles(world.partsDir)}`);
    // Stored with the progress, so a console opened later exports it too.
    await page.reload();
    await fx.waitForLog(page, (l) => l.startsWith('Ready.'));
    assert.deepEqual((await fx.readState(page)).partFiles, { 1: saved });
  } finally {
    await world.close();
  }
});
