'use strict';
// What enters a part is exactly the queued submissions of the run's account: a page that turns
// out to be another submission stays out, and renaming the account mid-run changes nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

test('entries whose page redirects to another submission are flagged and leave nothing in the part', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const [target, kept] = fx.screenshotSubmissions(site, ['7890009', '7890003']);
    // Two merged submissions that now both lead to the same page.
    for (const id of ['7890001', '7890002']) {
      site.route('esports.hwbot.org', `/submissions/${id}`, (req, res) => {
        res.writeHead(301, { location: target.path });
        res.end();
      });
    }
    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: ['7890001', '7890002', '7890003'].map((id) => fx.queueEntry(id)), delay: 100,
    }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = await fx.logLines(page);
    for (const id of ['7890001', '7890002']) {
      assert.ok(lines.includes(`FLAGGED #${id}: The page showed submission #7890009, not #${id}`), lines.join('\n'));
    }
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [
      ['error', 'The page showed submission #7890009, not #7890001'],
      ['error', 'The page showed submission #7890009, not #7890002'],
      ['saved', ''],
    ]);
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    fx.checkPart(path.join(world.partsDir, files[0]), 1, 'demo_user', [kept], { start });
    assert.deepEqual(fx.fetchesTo(site, fx.IMAGE_HOST).map((r) => r.path), ['/shots/7890003.png'], 'the other page\'s images are never fetched');
  } finally {
    await world.close();
  }
});

test('the account name is fixed when a run starts; an edit applies to the next run', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7891001, 4));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 2, delay: 800 }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    await fx.waitForLog(page, (l) => l.startsWith(`Opening #${subs[1].id} `));
    await page.fill('#owner', 'someone_else');
    await page.press('#owner', 'Tab');
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(!lines.some((l) => l.startsWith('SKIPPED')), lines.join('\n'));
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 2);
    fx.checkPart(path.join(world.partsDir, files[0]), 1, 'demo_user', subs.slice(0, 2), { start });
    fx.checkPart(path.join(world.partsDir, files[1]), 2, 'demo_user', subs.slice(2), { start });
    const state = await fx.readState(page);
    assert.equal(state.owner, 'someone_else');
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved', 'saved', 'saved']);
  } finally {
    await world.close();
  }
});
