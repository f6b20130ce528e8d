'use strict';
// A console closed in the middle of a run: while the run goes, closing asks first; the next
// console says where the run stopped, closes the tab the run left open, empties the spool of
// images, and part numbers go on without a number written twice.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

const RUN_KEY = 'q7vault.run';

/** Files left in the console's spool of batch images. */
function spoolFiles(page) {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    let folder;
    try {
      folder = await root.getDirectoryHandle('q7vault.batch');
    } catch {
      return [];
    }
    const names = [];
    for await (const name of folder.keys()) names.push(name);
    return names;
  });
}

/** Tabs showing or loading a submission page, as the browser lists them to `page`. */
function submissionTabs(page) {
  return page.evaluate(async () => (await chrome.tabs.query({}))
    .filter((t) => /\/submissions\//.test(t.url || '') || /\/submissions\//.test(t.pendingUrl || '')).map((t) => t.id));
}

function stored(page, key) {
  return page.evaluate(async (k) => (await chrome.storage.local.get(k))[k], key);
}

/** A page route that answers only when released (or after two minutes). */
function heldPage(site, sub) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  site.route('esports.hwbot.org', sub.path, async (req, res) => {
    await Promise.race([released, new Promise((r) => setTimeout(r, 120_000).unref())]);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(sub.html);
  });
  return release;
}

test('a console closed mid-batch: asked first, then the next console reports, closes the tab, empties the spool, and numbering goes on', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7970001, 4));
    const release = heldPage(world.site, subs[3]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 2, delay: 100 }));
    const dialogs = [];
    page.on('dialog', (d) => dialogs.push(d.type()));
    await fx.startRun(page);
    await fx.waitForLog(page, (l) => l.startsWith('DOWNLOAD VERIFIED: ') && l.includes('_part0001_'));
    await fx.waitForLog(page, `Opening #${subs[3].id} (2/2 in this ZIP batch)`);
    await waitFor(async () => (await submissionTabs(page)).length === 1, { what: 'the held submission tab' });
    assert.ok((await spoolFiles(page)).length > 0, 'the batch has spooled images');

    // Closing during a run asks first; the fixture's answer (stay) keeps the page.
    await page.close({ runBeforeUnload: true });
    await waitFor(() => dialogs.includes('beforeunload'), { what: 'the question before closing' });
    assert.equal(page.isClosed(), false);
    assert.equal(await fx.badge(page), 'RUNNING');
    await page.close();

    const next = await fx.openConsole(world.browser);
    await fx.waitForLog(next, 'The last run stopped unexpectedly during part 2; 2 entries remain queued. Start to continue.');
    await waitFor(async () => (await submissionTabs(next)).length === 0, { what: 'the leftover tab to close' });
    assert.deepEqual(await spoolFiles(next), []);
    assert.equal(await stored(next, RUN_KEY), undefined);
    // Told once: a further console has nothing to report.
    const third = await fx.openConsole(world.browser);
    assert.ok(!(await fx.logLines(third)).some((l) => l.startsWith('The last run stopped unexpectedly')));
    await third.close();

    release();
    await fx.startRun(next);
    assert.equal(await fx.waitRunEnd(next), fx.DONE_READY);
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[subs[0].id, subs[1].id], [subs[2].id, subs[3].id]]);
    assert.match(fx.partFiles(world.partsDir)[1], /_part0002_/);
    assert.equal(await stored(next, RUN_KEY), undefined, 'a run that ends clears its note');

    // Idle, the console closes without a question.
    const before = dialogs.length;
    next.on('dialog', (d) => dialogs.push(d.type()));
    const closed = new Promise((resolve) => next.once('close', resolve));
    await next.close({ runBeforeUnload: true });
    await closed;
    assert.equal(dialogs.length, before);
  } finally {
    await world.close();
  }
});

test('a console closed while its part downloads: the number stays taken and the next part gets the next one', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ saveDialog: true });
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7980001, 2));
    const dialog = await fx.openSaveDialog(world.browser);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), parts: 4, delay: 100 }));
    await fx.startRun(page);
    await waitFor(async () => (await dialog.evaluate(() => window.asked.length)) === 1, { ms: 60_000, what: 'the part offered for saving' });
    const state = await fx.readState(page);
    assert.equal(state.parts, 4);
    assert.equal(state.reservedPart, 5, 'the number is stored as taken before the download starts');
    await page.close();
    await dialog.close();

    const next = await fx.openConsole(world.browser);
    await fx.waitForLog(next, 'The last run stopped unexpectedly during part 5; 2 entries remain queued. Start to continue.');
    await fx.startRun(next);
    assert.equal(await fx.waitRunEnd(next), fx.DONE_READY);
    const verified = (await fx.logLines(next)).filter((l) => l.startsWith('DOWNLOAD VERIFIED: '));
    assert.equal(verified.length, 1);
    assert.match(verified[0], /_part0006_/);
    const after = await fx.readState(next);
    assert.equal(after.parts, 6);
    assert.equal(after.reservedPart, undefined, 'no number is left outstanding');
    assert.deepEqual(after.queue.map((e) => e.status), ['saved', 'saved']);
    // Whatever became of the cut-off download, no part number names two files.
    const numbers = fx.partFiles(world.partsDir).map((f) => /_part(\d{4})_/.exec(f)[1]);
    assert.equal(new Set(numbers).size, numbers.length, numbers.join(', '));
  } finally {
    await world.close();
  }
});

test('a console that was already open when the running one closed reports and clears that run when it starts', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7990001, 3));
    const release = heldPage(world.site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 5, delay: 100 }));
    const other = await fx.openConsole(world.browser);
    await fx.startRun(page);
    await fx.waitForLog(page, `Opening #${subs[1].id} (2/3 in this ZIP batch)`);
    await waitFor(async () => (await submissionTabs(page)).length === 1, { what: 'the held submission tab' });
    await page.close();

    // The other console opened before the run was cut off: it learns of it when it starts.
    assert.ok(!(await fx.logLines(other)).some((l) => l.startsWith('The last run stopped unexpectedly')));
    release();
    await fx.startRun(other);
    await fx.waitForLog(other, 'The last run stopped unexpectedly during part 1; 3 entries remain queued. Start to continue.');
    assert.equal(await fx.waitRunEnd(other), fx.DONE_READY);
    assert.deepEqual(await submissionTabs(other), [], 'the cut-off run\'s tab is closed');
    assert.deepEqual(await spoolFiles(other), []);
    assert.equal(await stored(other, RUN_KEY), undefined);
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [subs.map((s) => s.id)]);
  } finally {
    await world.close();
  }
});
