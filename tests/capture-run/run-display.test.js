'use strict';
// What a long run shows outside its log: the time left under the progress bar, the percentage
// in the tab's title and on the toolbar badge, a system notification when the run ends, and
// the computer kept awake for the run when the setting asks for it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

const PAGE_TITLE = 'Qorva Vault — Capture Console';
const NOTICE_ID = 'q7vault.run-end';

/** Records the console's notifications and power requests while passing them on. */
function recordSystemCalls(context) {
  return context.addInitScript(() => {
    if (!globalThis.chrome || !chrome.notifications || !chrome.power) return;
    window.qvNotices = [];
    window.qvPower = [];
    const create = chrome.notifications.create.bind(chrome.notifications);
    chrome.notifications.create = (id, options) => {
      window.qvNotices.push({ id, title: options.title, message: options.message, type: options.type });
      return create(id, options);
    };
    const request = chrome.power.requestKeepAwake.bind(chrome.power);
    const release = chrome.power.releaseKeepAwake.bind(chrome.power);
    chrome.power.requestKeepAwake = (level) => { window.qvPower.push('hold ' + level); return request(level); };
    chrome.power.releaseKeepAwake = () => { window.qvPower.push('release'); return release(); };
  });
}

/** What the run shows now: time-left line, title, badge, badge state. */
function shown(page) {
  return page.evaluate(async () => ({
    timeLeft: document.getElementById('timeLeft').textContent,
    title: document.title,
    badge: await chrome.action.getBadgeText({}),
    state: document.getElementById('runState').textContent.trim(),
  }));
}

/** Samples what the page shows until the run ends; gives every sample taken while it ran. */
async function sampleRun(page) {
  await waitFor(async () => (await fx.badge(page)) === 'RUNNING', { what: 'the run to start' });
  const samples = [];
  await waitFor(async () => {
    const now = await shown(page);
    if (now.state !== 'RUNNING') return true;
    samples.push(now);
    return false;
  }, { ms: 240_000, every: 100, what: 'the run to end' });
  return samples;
}

/** Power calls after the last hold: the run must end on a release. */
function heldAtEnd(calls) {
  const lastHold = calls.map((c) => c.startsWith('hold')).lastIndexOf(true);
  return lastHold >= 0 && !calls.slice(lastHold).includes('release');
}

test('a short run: time left, title and badge while it runs; Done, a notification and the computer released at the end', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    await recordSystemCalls(world.browser.context);
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7990001, 8));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 5, delay: 300 }));
    assert.equal(await page.isChecked('#keepAwake'), true, 'kept awake by default');
    assert.deepEqual(await shown(page), { timeLeft: '', title: PAGE_TITLE, badge: '', state: 'READY' });

    await fx.startRun(page);
    const samples = await sampleRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    assert.ok(samples.length > 0);
    for (const s of samples) {
      assert.match(s.title, /^\d{1,3}% · Qorva Vault capture$/);
      if (s.badge) assert.match(s.badge, /^\d{1,3}%$/);
      assert.match(s.timeLeft, /^(|About \d+ min left at \d+ submissions per hour)$/);
    }
    assert.ok(samples.some((s) => s.timeLeft !== ''), 'the time left shows once a few pages are done');
    assert.equal(samples[0].timeLeft, '', 'not before');
    assert.ok(samples.some((s) => s.badge !== ''), 'the badge shows the percentage');
    const percents = samples.map((s) => Number.parseInt(s.title, 10));
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), 'the percentage only grows');
    assert.ok(percents.at(-1) > percents[0], percents.join(' '));

    await waitFor(async () => (await shown(page)).badge === '', { what: 'the badge to clear' });
    assert.deepEqual(await shown(page), { timeLeft: 'Done', title: PAGE_TITLE, badge: '', state: 'READY' });
    assert.deepEqual(await page.evaluate(() => window.qvNotices), [{
      id: NOTICE_ID, type: 'basic', title: 'Qorva Vault: capture run finished',
      message: 'The queue pass is complete. 8 submissions archived in this run.',
    }]);
    assert.ok(NOTICE_ID in await page.evaluate(() => chrome.notifications.getAll()));
    const power = await page.evaluate(() => window.qvPower);
    assert.equal(power[0], 'hold system');
    assert.equal(heldAtEnd(power), false, power.join(', '));

    // The setting is stored only when turned off.
    await page.uncheck('#keepAwake');
    await waitFor(async () => (await fx.readState(page)).keepAwake === false, { what: 'the setting stored' });
    await page.check('#keepAwake');
    await waitFor(async () => !('keepAwake' in await fx.readState(page)), { what: 'the setting back to its default' });
  } finally {
    await world.close();
  }
});

test('a long queue stopped by the user: hours left, Paused with the number left, a notification that says why, and no power held with the setting off', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    await recordSystemCalls(world.browser.context);
    // Thousands queued; the run is stopped long before it reaches the addresses the site lacks.
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(8000001, 6));
    const queue = [...subs.map((s) => fx.queueEntry(s.id)), ...fx.idRange(8010001, 8000).map((id) => fx.queueEntry(id))];
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue, batch: 20, delay: 300, keepAwake: false }));
    assert.equal(await page.isChecked('#keepAwake'), false);

    await fx.startRun(page);
    const line = await waitFor(async () => {
      const now = await shown(page);
      return /^About \d+ h \d+ min left at \d+ submissions per hour$/.test(now.timeLeft) && now.timeLeft;
    }, { ms: 120_000, every: 100, what: 'the time left in hours' });
    const [, hours, minutes, perHour] = /^About (\d+) h (\d+) min left at (\d+) submissions per hour$/.exec(line).map(Number);
    assert.ok(minutes < 60);
    // The remaining 8,000-odd pages at the pace given.
    const expected = ((queue.length - 3) / perHour) * 60;
    assert.ok(Math.abs(hours * 60 + minutes - expected) <= expected * 0.1 + 2, `${line} for ${queue.length} entries`);

    await page.click('#stop');
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    const captured = (await fx.logLines(page)).filter((l) => l.startsWith('Captured #')).length;
    assert.ok(captured > 0);
    // Captured and saved are the same here: the stop writes the part of the current batch.
    const left = queue.length - captured;
    assert.equal((await shown(page)).timeLeft, `Paused with ${left} still queued`);
    assert.deepEqual(await page.evaluate(() => window.qvNotices), [{
      id: NOTICE_ID, type: 'basic', title: 'Qorva Vault: capture run paused',
      message: `You stopped the run. Paused with ${left} still queued. ${captured} submissions archived in this run.`,
    }]);
    assert.equal(heldAtEnd(await page.evaluate(() => window.qvPower)), false);
    assert.ok(!(await page.evaluate(() => window.qvPower)).some((c) => c.startsWith('hold')), 'nothing held with the setting off');
  } finally {
    await world.close();
  }
});
