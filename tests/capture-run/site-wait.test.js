'use strict';
// A site that is down or in maintenance is waited out: the run tries one page at growing
// intervals, never before the Retry-After the site sent, says so in the console and the tab's
// title, goes on by itself when a page loads, and ends the wait at once on Stop or when the
// user's limit has passed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

const STEPS = [1000, 2000, 3000];
const CONSTANTS = { PAGE_LOAD_MS: 3000, SITE_WAIT_STEPS_MS: STEPS };
const WAITING = /^Waiting for the site: next try at \d\d:\d\d, the (\d+)(st|nd|rd|th)\.$/;

const runLines = async (page) => (await fx.logLines(page)).slice(page.runLogStart);
const pageAsks = (site, ids) => site.requests.filter((r) => ids.some((id) => r.path.endsWith(`/submissions/${id}`)));

/** Pages that drop the connection while `down()` says so, and load otherwise. */
function serveUnlessDown(site, subs, down) {
  for (const sub of subs) {
    site.route('esports.hwbot.org', sub.path, (req, res) => {
      if (down()) {
        req.socket.destroy();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(sub.html);
    });
  }
}

test('a site down for some seconds is waited out at growing intervals and the run archives everything', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const ids = fx.idRange(7980001, 8);
    const subs = fx.screenshotSubmissions(site, ids);
    // Down from the third page on, for 6 seconds after its first refused connection.
    let downSince = 0;
    serveUnlessDown(site, subs.slice(2), () => {
      if (!downSince) downSince = Date.now();
      return Date.now() - downSince < 6000;
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 3, delay: 100 }));
    await fx.startRun(page);
    await fx.waitForLog(page, WAITING, 60_000);
    assert.equal(await page.title(), 'Waiting for the site · Qorva Vault capture');
    assert.match(await page.textContent('#timeLeft'), /^Waiting for the site: next try at \d\d:\d\d, the 1st$/);
    assert.equal(await fx.badge(page), 'RUNNING');
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);

    const lines = await runLines(page);
    const waits = lines.filter((l) => WAITING.test(l)).map((l) => Number(WAITING.exec(l)[1]));
    assert.ok(waits.length >= 2, lines.join('\n'));
    assert.deepEqual(waits, waits.map((_, k) => k + 1), 'each wait is the next try');
    assert.ok(lines.includes('The site answers again; the run goes on.'), lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith('STOP') || l.startsWith('FLAGGED')), lines.join('\n'));
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ids.map(() => 'saved'));
    assert.deepEqual(fx.recordIdsByPart(world.partsDir).flat().sort(), ids);
    // One page per try while the site is down, each after a longer wait than the one before.
    // The browser itself asks again at once for a page whose connection dropped: one load.
    const loads = [];
    for (const r of site.requests.filter((q) => q.host === 'esports.hwbot.org' && q.time >= downSince && q.time - downSince < 6000)) {
      const last = loads.at(-1);
      if (last && last.path === r.path && r.time - last.end < 1000) last.end = r.time;
      else loads.push({ path: r.path, time: r.time, end: r.time });
    }
    assert.equal(loads.length, 3 + waits.length - 1, `one page per try: ${loads.map((r) => r.path).join(' ')}`);
    loads.slice(3).forEach((load, k) => {
      const gap = load.time - loads[k + 2].end;
      assert.ok(gap >= STEPS[Math.min(k, STEPS.length - 1)], `try ${k + 1} came ${gap} ms after the one before`);
    });
    assert.equal(await page.title(), 'Qorva Vault — Capture Console');
  } finally {
    await world.close();
  }
});

test('a 503 window with Retry-After: no page is asked for before the time the site gave', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ constants: { ...CONSTANTS, SITE_WAIT_STEPS_MS: [500] } });
  try {
    const { site } = world;
    const ids = fx.idRange(7981001, 6);
    const subs = fx.screenshotSubmissions(site, ids);
    let windowEnd = 0;
    for (const sub of subs) {
      site.route('esports.hwbot.org', sub.path, (req, res) => {
        if (!windowEnd) windowEnd = Date.now() + 5000;
        if (Date.now() < windowEnd) {
          res.writeHead(503, { 'content-type': 'text/html; charset=utf-8', 'retry-after': '5' });
          res.end('<!doctype html><title>Maintenance</title><body><h1>Back soon</h1></body>');
          return;
        }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(sub.html);
      });
    }
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = await runLines(page);
    assert.ok(lines.some((l) => WAITING.test(l)), lines.join('\n'));
    const asks = pageAsks(site, ids);
    const third = asks.filter((r) => r.time < windowEnd)[2];
    const next = asks.find((r) => r.time > third.time);
    assert.ok(next.time - third.time >= 5000, `the next page came ${next.time - third.time} ms after the third 503`);
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ids.map(() => 'saved'));
    // The 503s of the window charged their entries one attempt at most, in this one run.
    assert.ok(state.queue.every((e) => e.attempts === undefined), JSON.stringify(state.queue));
  } finally {
    await world.close();
  }
});

test('Stop ends a wait for the site at once, and a wait longer than the user allows pauses the run', { timeout: 300_000 }, async (t) => {
  const world = await fx.startWorld({ constants: { ...CONSTANTS, SITE_WAIT_STEPS_MS: [60000] } });
  const limited = await fx.launchBrowser(world.site, { constants: { ...CONSTANTS, SITE_WAIT_STEPS_MS: [1000] } });
  try {
    const { site } = world;
    const ids = fx.idRange(7982001, 10);
    const subs = fx.screenshotSubmissions(site, ids);
    serveUnlessDown(site, subs, () => true);

    await t.test('Stop', async () => {
      const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
      await fx.startRun(page);
      await fx.waitForLog(page, WAITING, 60_000);
      const asked = site.requests.length;
      const stopped = Date.now();
      await page.click('#stop');
      assert.equal(await fx.waitRunEnd(page, 20_000), fx.DONE_PAUSED);
      assert.ok(Date.now() - stopped < 10_000, 'the wait ended at once');
      assert.equal(site.requests.length, asked, 'no page after Stop');
      const state = await fx.readState(page);
      assert.deepEqual(state.queue.map((e) => e.status), ids.map(() => 'queued'));
      await page.close();
    });

    await t.test('the limit', async () => {
      const page = await fx.openConsole(limited, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100, siteWait: 2500 }));
      await fx.startRun(page);
      assert.equal(await fx.waitRunEnd(page, 60_000), fx.DONE_PAUSED);
      const lines = await runLines(page);
      const waits = lines.filter((l) => WAITING.test(l)).length;
      assert.ok(waits >= 1 && waits <= 2, lines.join('\n'));
      assert.ok(lines.some((l) => /^STOP: the site did not answer in \d+ seconds of waiting\. The entries stay queued: start again when the site is back\.$/.test(l)),
        lines.join('\n'));
      const state = await fx.readState(page);
      assert.deepEqual(state.queue.map((e) => [e.status, e.attempts, e.loadFailures]),
        [...Array(3).fill(['queued', 1, 1]), ...Array(7).fill(['queued', undefined, undefined])]);
      await page.close();
    });
  } finally {
    await limited.close().catch(() => {});
    await world.close();
  }
});
