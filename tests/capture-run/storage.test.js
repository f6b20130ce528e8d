'use strict';
// The console state of a long history: tens of thousands of entries fit, a storage read that
// failed at start-up never lets a later save wipe the queue, and a save that fails says so.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

/** Stores `count` saved entries of about 0.4 KB each, made in the page, then `extra` ones. */
async function seedHistory(page, count, extra, parts) {
  const result = await page.evaluate(async ([n, more, key, partCount]) => {
    const queue = [];
    for (let i = 0; i < n; i++) {
      const id = String(1000000 + i);
      queue.push({
        id,
        url: `https://esports.hwbot.org/benchmarks/superpi_1m/submissions/${id}`,
        summary: `demo_user SuperPi - 1M ${i % 30}sec ${i % 1000}ms Core i7 920 @ 4.2GHz, DDR3, air cooled rig number ${i} `.repeat(3).slice(0, 250),
        status: 'saved',
        issue: '',
      });
    }
    queue.push(...more);
    const state = { owner: 'demo_user', queue, parts: partCount, missingOrigins: [], batch: 10, delay: 100 };
    try {
      await chrome.storage.local.set({ [key]: state });
      return { bytes: JSON.stringify(state).length };
    } catch (error) {
      return { error: error.message };
    }
  }, [count, extra, fx.STATE_KEY, parts]);
  assert.equal(result.error, undefined, 'the history fits in extension storage');
  return result.bytes;
}

test('a history of 40,000 entries loads, runs and stays whole', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const ids = ['7860001', '7860002', '7860003', '7860004', '7860005'];
    fx.screenshotSubmissions(world.site, ids);
    const page = await fx.openConsole(world.browser);
    const bytes = await seedHistory(page, 40000, ids.map((id) => fx.queueEntry(id)), 4000);
    assert.ok(bytes > 10 * 1024 * 1024, `the seeded state is ${bytes} bytes, more than the 10 MB default quota`);
    await page.reload();
    await fx.waitForLog(page, (l) => l.startsWith('Ready.'), 60_000);
    assert.equal(await page.textContent('#savedCount'), '40000');
    assert.equal(await page.textContent('#qCount'), '5');

    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    assert.match(files[0], /_part4001_/);

    await page.reload();
    await fx.waitForLog(page, (l) => l.startsWith('Ready.'), 60_000);
    const state = await fx.readState(page);
    assert.equal(state.queue.length, 40005);
    assert.equal(state.parts, 4001);
    assert.ok(state.queue.every((e) => e.status === 'saved'));
    assert.equal(await page.textContent('#savedCount'), '40005');
  } finally {
    await world.close();
  }
});

test('after a failed start-up read, a save adds to the stored queue instead of replacing it', { timeout: 180_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const seeded = fx.stateWith({
      queue: [fx.queueEntry('7870001', 'saved'), fx.queueEntry('7870002', 'saved', 'unresolved media'), fx.queueEntry('7870003')],
      parts: 7,
      missingOrigins: ['https://img.unlisted.test'],
    });
    const page = await fx.openConsole(world.browser, seeded);
    // The next console page's first read of the stored state fails, as a damaged profile's would.
    await world.browser.context.addInitScript(() => {
      if (!location.search.includes('failFirstRead') || !globalThis.chrome || !chrome.storage) return;
      const area = chrome.storage.local;
      const read = area.get.bind(area);
      let failed = false;
      area.get = (...args) => {
        if (failed) return read(...args);
        failed = true;
        return Promise.reject(new Error('IO error: the storage backend is unavailable'));
      };
    });
    const second = await world.browser.context.newPage();
    await second.goto(world.browser.extensionUrl('capture.html?failFirstRead'));
    await fx.waitForLog(second, 'Initialization failed: IO error: the storage backend is unavailable');
    assert.equal(await second.textContent('#partCount'), '0');

    await second.fill('#urls', `${fx.RESULTS}/submissions/7870004`);
    await second.click('#addUrls');
    await fx.waitForLog(second, 'Added 1 distinct submission IDs from pasted URLs.');
    const state = await fx.readState(second);
    assert.deepEqual(state, { ...seeded, queue: [...seeded.queue, fx.queueEntry('7870004')] });
    // Having read the stored state to save, the page shows it.
    assert.equal(await second.textContent('#partCount'), '7');
    assert.equal(await second.textContent('#qCount'), '2');
    await page.close();
  } finally {
    await world.close();
  }
});

test('a part whose number cannot be stored as taken is not written; its entries stay queued', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const ids = ['7890001', '7890002'];
    const subs = fx.screenshotSubmissions(world.site, ids);
    const second = fx.holdSubmission(world.site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 2, delay: 100 }));
    await fx.startRun(page);
    await second.asked;
    await page.evaluate(() => {
      chrome.storage.local.set = () => Promise.reject(new Error('QUOTA_BYTES quota exceeded'));
    });
    second.answer();
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(!lines.some((l) => l.startsWith('DOWNLOAD VERIFIED: ')), lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith('ARCHIVE SAVE FAILED: ') && l.endsWith('entries remain queued for retry.')), lines.join('\n'));
    assert.equal(fx.partFiles(world.partsDir).length, 0, 'no part is written under a number nothing says is taken');
  } finally {
    await world.close();
  }
});

test('a state save that fails after a verified part says so and pauses the run', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const ids = ['7880001', '7880002', '7880003'];
    const subs = fx.screenshotSubmissions(world.site, ids);
    // The second page answers only once storage is broken, so the part's save meets the failure.
    const second = fx.holdSubmission(world.site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 2, delay: 100 }));
    await fx.startRun(page);
    await fx.waitForLog(page, (l) => l.startsWith(`Opening #${ids[1]} `));
    await second.asked;
    await page.evaluate(() => {
      // Storage breaks once the part's number is taken: the save after its download fails.
      const set = chrome.storage.local.set.bind(chrome.storage.local);
      chrome.storage.local.set = (items) => {
        const state = items['q7vault.state'];
        return state && !('reservedPart' in state) ? Promise.reject(new Error('QUOTA_BYTES quota exceeded')) : set(items);
      };
    });
    second.answer();
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    assert.equal(await fx.badge(page), 'PAUSED');
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(lines.some((l) => l.startsWith('DOWNLOAD VERIFIED: ')), lines.join('\n'));
    assert.ok(lines.includes('Could not store the console state: QUOTA_BYTES quota exceeded'), lines.join('\n'));
    assert.ok(!lines.some((l) => l.includes('remain queued')), 'a verified part is not said to be waiting for a retry');
    assert.ok(!lines.includes(fx.DONE_READY));
    assert.ok(!lines.some((l) => l.startsWith(`Opening #${ids[2]}`)), 'the run stops at the failed save');
    assert.equal(fx.partFiles(world.partsDir).length, 1);
    assert.deepEqual(JSON.parse(fx.readZip(path.join(world.partsDir, fx.partFiles(world.partsDir)[0])).index).records.map((r) => r.id), ids.slice(0, 2));
  } finally {
    await world.close();
  }
});
