'use strict';
// Pace of a capture run whose console tab is hidden behind another tab, against one whose
// console stays in front. Chromium with a visible window (under Xvfb: timers of hidden tabs are
// throttled only there) runs the real extension against the fake site at the 8-second delay;
// the hidden run brings another tab to the front after its first page and keeps it there for
// the rest of the run (more than five minutes, when chained timers would be slowed to one a
// minute). Prints the median and worst gap between page requests for each run. Asserts nothing.
//
//   node bench/capture/background-pace.js [--hidden 40] [--visible 15] [--delay 8000]
// Without a display it starts itself again under xvfb-run.
const { spawnSync } = require('node:child_process');

if (!process.env.DISPLAY) {
  const again = spawnSync('xvfb-run', ['-a', process.execPath, __filename, ...process.argv.slice(2)], { stdio: 'inherit' });
  process.exit(again.status === null ? 1 : again.status);
}

const fx = require('../../tests/support/capture-fixtures');
const { launch } = require('../../tests/support/chromium');
const { startFakeSite } = require('../../tests/support/fakesite');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

const HIDDEN = option('hidden', 40);
const VISIBLE = option('visible', 15);
const DELAY = option('delay', 8000);
// The whole bench ends by this time whatever happens: each page gets four times its due.
const LIMIT_MS = (HIDDEN + VISIBLE) * (DELAY + 3000) * 4 + 120_000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const sec = (ms) => (Number.isFinite(ms) ? (ms / 1000).toFixed(2) + ' s' : 'n/a');

/** Times at which the site was asked for the given submission pages, in order. */
function pageTimes(site, ids) {
  const wanted = new Set(ids.map((id) => `/submissions/${id}`));
  return site.requests.filter((r) => r.host === 'esports.hwbot.org' && wanted.has(r.path)).map((r) => r.time);
}

function gaps(times) {
  return times.slice(1).map((t, i) => t - times[i]);
}

const results = {};

function report() {
  console.log(`delay ${DELAY / 1000} s; gaps between successive page requests`);
  console.log('run                      pages   median     worst   hidden for');
  for (const [name, r] of Object.entries(results)) {
    const g = gaps(r.times);
    console.log(`${name.padEnd(24)} ${String(r.times.length).padStart(5)} ${sec(median(g)).padStart(9)} ${sec(Math.max(...g)).padStart(9)}   ${r.hiddenFor || ''}`);
    if (r.late) {
      const late = gaps(r.late);
      console.log(`${'  after 5 min hidden'.padEnd(24)} ${String(r.late.length).padStart(5)} ${sec(median(late)).padStart(9)} ${sec(Math.max(...late)).padStart(9)}`);
    }
    if (r.end) console.log(`${''.padEnd(24)} run: ${r.end}; console visibility while hidden: ${r.visibility || 'n/a'}`);
  }
  const v = results.visible && median(gaps(results.visible.times));
  const h = results.hidden && median(gaps(results.hidden.times));
  if (Number.isFinite(v) && Number.isFinite(h)) console.log(`hidden median - visible median: ${sec(h - v)}`);
}

async function runOnce(browser, site, name, ids, hide) {
  site.clearRequests();
  const page = await fx.openConsole(browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 10, delay: DELAY }));
  await page.bringToFront();
  const result = { times: [] };
  results[name] = result;
  await fx.startRun(page);
  let front = null;
  let hiddenAt = 0;
  if (hide) {
    await fx.waitForLog(page, (l) => l.startsWith(`Captured #${ids[0]}`) || l.startsWith('FLAGGED') || l.startsWith('DEFERRED'), 120_000);
    // A page Playwright opens gets a window of its own, where the console would stay visible:
    // the front tab opens in the console's own window instead.
    const opened = browser.context.waitForEvent('page');
    await page.evaluate(async () => {
      const here = await chrome.tabs.getCurrent();
      await chrome.tabs.create({ windowId: here.windowId, url: 'https://esports.hwbot.org/', active: true });
    });
    front = await opened;
    await front.bringToFront();
    hiddenAt = Date.now();
    await new Promise((r) => setTimeout(r, 1500));
    result.visibility = await page.evaluate(async () => {
      const here = await chrome.tabs.getCurrent();
      const [active] = await chrome.tabs.query({ active: true, windowId: here.windowId });
      return document.visibilityState + (active && active.id === here.id ? ' (the active tab)' : ' (behind tab ' + (active && active.url) + ')');
    });
  }
  result.end = await fx.waitRunEnd(page, LIMIT_MS);
  result.times = pageTimes(site, ids);
  if (hide) {
    result.hiddenFor = `${((Date.now() - hiddenAt) / 60000).toFixed(1)} min`;
    result.late = result.times.filter((t) => t >= hiddenAt + 5 * 60_000);
    // Gaps only among the pages read while the console was hidden.
    result.times = result.times.filter((t) => t >= hiddenAt - DELAY * 2);
    await front.close();
  }
  await page.close();
}

async function main() {
  const site = await startFakeSite({ hosts: [fx.IMAGE_HOST] });
  site.page('esports.hwbot.org', '/', '<!doctype html><title>HWBOT</title><p>Front tab');
  const browser = await launch({
    extensionDir: fx.EXTENSION_DIR,
    hostRules: site.hostRules,
    preferences: fx.grantedPreferences([fx.IMAGE_ORIGIN]),
    contextOptions: {
      headless: false,
      viewport: null,
      // Playwright's own defaults keep every tab running at full pace: the browser's are measured.
      ignoreDefaultArgs: ['--disable-extensions', '--disable-background-timer-throttling',
        '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding'],
    },
  });
  const stop = setTimeout(() => {
    console.log('time limit reached; figures so far:');
    report();
    process.exit(0);
  }, LIMIT_MS);
  try {
    const visibleIds = fx.idRange(7950001, VISIBLE);
    const hiddenIds = fx.idRange(7960001, HIDDEN);
    for (const id of [...visibleIds, ...hiddenIds]) fx.serveSubmission(site, fx.submission({ id }));
    await runOnce(browser, site, 'visible', visibleIds, false);
    await runOnce(browser, site, 'hidden', hiddenIds, true);
    report();
  } finally {
    clearTimeout(stop);
    await browser.close().catch(() => {});
    await site.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); report(); process.exitCode = 1; }).finally(() => process.exit());
