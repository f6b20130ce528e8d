'use strict';
// Which submissions a run archives: only the account's own, and only when the page says so.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

test('only the account\'s own submissions are archived; each page opened counts its place in the batch', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    // Set with surrounding spaces and other letter case than the pages use.
    const owner = ' Demo_User  ';
    const unrecognised = '7400001';
    site.page('esports.hwbot.org', `/submissions/${unrecognised}`,
      '<!doctype html><title>HWBOT gallery</title><body><p>Nothing to see here.</p></body>');
    const other = fx.serveSubmission(site, fx.submission({ id: '7400002', owner: 'other_overclocker' }));
    const ownerless = fx.serveSubmission(site, fx.submission({ id: '7400003', title: "'s SuperPi - 1M Score 8sec 1ms with Core i7 920 | HWBOT" }));
    const upper = fx.serveSubmission(site, fx.submission({ id: '7400004', owner: 'DEMO_USER', benchmark: 'Cinebench R23' }));
    const exact = fx.serveSubmission(site, fx.submission({ id: '7400005', owner: 'demo_user', benchmark: '3DMark 2001 SE' }));
    const ids = [unrecognised, other.id, ownerless.id, upper.id, exact.id];

    const page = await fx.openConsole(world.browser, fx.stateWith({ owner, queue: ids.map((id) => fx.queueEntry(id)) }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);

    const lines = await fx.logLines(page);
    const runLines = lines.slice(lines.findIndex((l) => l.startsWith('Starting collection')));
    const outcome = runLines.filter((l) => /^(Opening|FLAGGED|SKIPPED|Captured) /.test(l));
    assert.deepEqual(outcome, [
      `Opening #${unrecognised} (1/5 in this ZIP batch)`,
      `FLAGGED #${unrecognised}: Submission data was not recognized; page parser needs review`,
      `Opening #${other.id} (2/5 in this ZIP batch)`,
      `SKIPPED #${other.id}: belongs to other_overclocker, not ${owner}`,
      `Opening #${ownerless.id} (3/5 in this ZIP batch)`,
      `FLAGGED #${ownerless.id}: owner uncertain; refusing to associate result with ${owner}`,
      `Opening #${upper.id} (4/5 in this ZIP batch)`,
      `Captured #${upper.id}: Cinebench R23, 0 preserved files, 0 unresolved.`,
      `Opening #${exact.id} (5/5 in this ZIP batch)`,
      `Captured #${exact.id}: 3DMark 2001 SE, 0 preserved files, 0 unresolved.`,
    ]);

    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue]), [
      [unrecognised, 'error', 'Submission data was not recognized; page parser needs review'],
      [other.id, 'skipped', 'Belongs to other_overclocker'],
      [ownerless.id, 'error', 'Could not determine submission owner'],
      [upper.id, 'saved', ''],
      [exact.id, 'saved', ''],
    ]);
    assert.equal(state.parts, 1);
    assert.deepEqual(
      await page.evaluate(() => ['qCount', 'savedCount', 'errorCount', 'skippedCount', 'partCount'].map((id) => document.getElementById(id).textContent.trim())),
      ['0', '2', '2', '1', '1']);
    assert.equal(await page.textContent('#progressText'), '2 archived / 0 queued / 2 flagged / 1 skipped. 1 independent ZIP part(s).');

    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    assert.match(files[0], /^QorvaVault_Demo_User_part0001_\d{4}-\d\d-\d\d\.zip$/);
    const zip = fx.readZip(path.join(world.partsDir, files[0]));
    const index = JSON.parse(zip.index);
    assert.equal(index.owner, owner, 'the index keeps the account name as set');
    assert.deepEqual(index.records.map((r) => [r.id, r.owner]), [[upper.id, 'DEMO_USER'], [exact.id, 'demo_user']]);
    assert.equal(zip.readme.split('\n')[1], `Owner: ${owner}`);
  } finally {
    await world.close();
  }
});

test('a batch of only skipped entries writes no part and the run goes on to the next batch', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = [
      fx.serveSubmission(world.site, fx.submission({ id: '7410001', owner: 'someone' })),
      fx.serveSubmission(world.site, fx.submission({ id: '7410002', owner: 'someone' })),
      fx.serveSubmission(world.site, fx.submission({ id: '7410003' })),
    ];
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 2, parts: 9 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    assert.match(files[0], /_part0010_/);
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ['skipped', 'skipped', 'saved']);
    assert.equal(state.parts, 10);
    const lines = await fx.logLines(page);
    assert.ok(!lines.some((l) => l.startsWith('No completed records')), 'no endless-loop stop');
    assert.ok(lines.includes(`Opening #${subs[2].id} (1/1 in this ZIP batch)`));
  } finally {
    await world.close();
  }
});

test('a run does not start without the confirmation tick or without an account name', { timeout: 120_000 }, async () => {
  const world = await fx.startWorld();
  try {
    fx.serveSubmission(world.site, fx.submission({ id: '7420001' }));
    const page = await fx.openConsole(world.browser, fx.stateWith({ owner: '', queue: [fx.queueEntry('7420001')] }));
    await page.click('#start');
    await fx.waitForLog(page, 'Confirm the site permission checkbox before running automated capture.');
    await page.check('#permissionConfirm');
    await page.click('#start');
    await fx.waitForLog(page, 'Enter the account name used to verify submission ownership.');
    // A wrongly started run shows at once in the badge and the log; its first page request
    // follows within a fraction of a second, the pause after a page load being short here.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await fx.badge(page), 'READY');
    assert.deepEqual(world.site.requests.filter((r) => r.path.includes('/submissions/')), []);
    assert.ok(!(await fx.logLines(page)).some((l) => l.startsWith('Starting collection')));
    assert.equal((await fx.readState(page)).queue[0].status, 'queued');
  } finally {
    await world.close();
  }
});
