'use strict';
// A console that dies mid-run leaves no page to clear up after it: the extension's service
// worker notices within its watch interval, clears the toolbar badge and tells the user.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

const WATCH_MS = 2000;
const LOST_NOTICE = 'q7vault.run-lost';

/** What an extension page of the browser sees now: the toolbar badge and the notices shown. */
async function seen(page) {
  return page.evaluate(async () => ({
    badge: await chrome.action.getBadgeText({}),
    notices: Object.keys(await chrome.notifications.getAll()),
  }));
}

test('a console page that crashes mid-run is noticed within the watch: badge cleared and a notification', { timeout: 180_000 }, async () => {
  const world = await fx.startWorld({ constants: { RUN_WATCH_MS: WATCH_MS } });
  try {
    const { site } = world;
    const subs = fx.screenshotSubmissions(site, fx.idRange(7990001, 4));
    const held = fx.holdSubmission(site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
    await fx.startRun(page);
    await held.asked;
    const watcher = await world.browser.context.newPage();
    await watcher.goto(world.browser.extensionUrl('popup.html'));
    assert.match((await seen(watcher)).badge, /^\d+%$/, 'the running console shows its progress');

    const cdp = await world.browser.context.newCDPSession(page);
    const crashed = Date.now();
    cdp.send('Page.crash').catch(() => {});
    // The crash takes the extension's pages down with it: look again from a fresh one.
    const fresh = await waitFor(async () => {
      const probe = await world.browser.context.newPage();
      try {
        await probe.goto(world.browser.extensionUrl('popup.html'));
        const now = await seen(probe);
        if (now.badge === '' && now.notices.includes(LOST_NOTICE)) return now;
      } catch (_) {
        // The page went down with the crash; try again.
      } finally {
        await probe.close().catch(() => {});
      }
      return null;
    }, { ms: 60_000, every: 500, what: 'the lost run to be noticed' });
    const took = Date.now() - crashed;
    assert.ok(took < 5 * WATCH_MS + 5000, `noticed ${took} ms after the crash`);
    assert.deepEqual(fresh.notices, [LOST_NOTICE]);
    held.answer();
    // The next console reports the cut-off run as before.
    const next = await fx.openConsole(world.browser);
    await fx.waitForLog(next, (l) => /^The last run stopped unexpectedly during part 1; \d+ entries remain queued\. Start to continue\.$/.test(l));
  } finally {
    await world.close();
  }
});
