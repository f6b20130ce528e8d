'use strict';
// Pace of a capture run whose console tab is hidden behind another tab, against one whose
// console stays in front. Chromium with a visible window (under Xvfb: timers of hidden tabs are
// throttled only there) runs the real extension against the fake site at the 8-second delay;
// the hidden run brings another tab to the front after its first page and keeps it there for
// the rest of the run (more than five minutes, when chained timers would be slowed to one a
// minute). Prints the median and worst gap between page requests for each run. Asserts nothing.
//
//   node bench/capture/background-pace.js [--hidden 40] [--visible 15] [--delay 8000]
//
// Without a display it starts itself again under xvfb-run. A page driven through the DevTools
// protocol stays "visible" whatever tab is in front, so the console is never attached to: a
// driver tab (the extension's popup page) reaches it as one of the extension's own views.
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

if (!process.env.DISPLAY) {
  const again = spawnSync('xvfb-run', ['-a', process.execPath, __filename, ...process.argv.slice(2)], { stdio: 'inherit' });
  process.exit(again.status === null ? 1 : again.status);
}

const fx = require('../../tests/support/capture-fixtures');
const { option } = require('./bench-support');
const { extensionIdFor, tempDir, CHROMIUM } = require('../../tests/support/chromium');
const { startFakeSite } = require('../../tests/support/fakesite');

const HIDDEN = option('hidden', 40);
const VISIBLE = option('visible', 15);
const DELAY = option('delay', 8000);
// The whole bench ends by this time whatever happens: each page gets four times its due.
const LIMIT_MS = (HIDDEN + VISIBLE) * (DELAY + 3000) * 4 + 120_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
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

const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);

const results = {};

function report() {
  console.log(`delay ${DELAY / 1000} s; gaps between successive page requests`);
  console.log('run                      pages    median     worst   console hidden for');
  for (const [name, r] of Object.entries(results)) {
    const g = gaps(r.times);
    console.log(`${name.padEnd(24)} ${String(r.times.length).padStart(5)} ${sec(median(g)).padStart(9)} ${sec(g.length ? Math.max(...g) : NaN).padStart(9)}   ${r.hiddenFor || ''}`);
    if (r.late) {
      const late = gaps(r.late);
      console.log(`${'  after 5 min hidden'.padEnd(24)} ${String(r.late.length).padStart(5)} ${sec(median(late)).padStart(9)} ${sec(late.length ? Math.max(...late) : NaN).padStart(9)}`);
    }
    console.log(`${''.padEnd(24)} ${r.end || 'run did not end'}; console visibility: ${(r.visibility || []).join(', ')}`);
  }
  const v = results.visible && median(gaps(results.visible.times));
  const h = results.hidden && median(gaps(results.hidden.times));
  if (Number.isFinite(v) && Number.isFinite(h)) console.log(`hidden median - visible median: ${sec(h - v)}`);
}

/** The DevTools protocol over Chromium's pipe: the browser, and sessions of attached tabs. */
function pipeClient(child) {
  const waiting = new Map();
  let next = 1;
  let buffer = '';
  child.stdio[4].on('data', (chunk) => {
    buffer += chunk.toString('utf8');
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const pending = message.id && waiting.get(message.id);
      if (!pending) continue;
      waiting.delete(message.id);
      if (message.error) pending.reject(new Error(message.error.message));
      else pending.resolve(message.result);
    }
  });
  return (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, { resolve, reject });
    child.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
}

async function launchDriver(site) {
  const profileDir = tempDir('profile-');
  const downloadsDir = tempDir('downloads-');
  const extensionDir = fs.realpathSync(fx.EXTENSION_DIR);
  fs.mkdirSync(path.join(profileDir, 'Default'), { recursive: true });
  const preferences = fx.grantedPreferences([fx.IMAGE_ORIGIN]);
  preferences.download = { default_directory: downloadsDir, prompt_for_download: false };
  fs.writeFileSync(path.join(profileDir, 'Default', 'Preferences'), JSON.stringify(preferences));
  const id = extensionIdFor(extensionDir);
  const child = spawn(CHROMIUM, [
    `--user-data-dir=${profileDir}`, '--remote-debugging-pipe',
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--ignore-certificate-errors', '--disable-dev-shm-usage', '--password-store=basic',
    `--disable-extensions-except=${extensionDir}`, `--load-extension=${extensionDir}`,
    `--host-resolver-rules=${site.hostRules}`, '--window-size=1200,800', 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const send = pipeClient(child);
  // The extension loads a moment after the browser: wait until its popup page answers.
  let sessionId = null;
  for (let tries = 0; tries < 120 && !sessionId; tries += 1) {
    const { targetInfos } = await send('Target.getTargets');
    const blank = targetInfos.find((t) => t.type === 'page');
    if (blank) ({ sessionId } = await send('Target.attachToTarget', { targetId: blank.targetId, flatten: true }));
    else await sleep(500);
  }
  const evaluate = async (source) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression: source, awaitPromise: true, returnByValue: true }, sessionId);
    if (exceptionDetails) throw new Error(exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text);
    return result.value;
  };
  for (let tries = 0; ; tries += 1) {
    await send('Page.navigate', { url: `chrome-extension://${id}/popup.html` }, sessionId).catch(() => {});
    await sleep(1000);
    if (await evaluate('typeof chrome !== "undefined" && !!chrome.extension').catch(() => false)) break;
    if (tries > 60) throw new Error('the extension did not load');
  }
  return {
    evaluate,
    close() {
      child.kill('SIGKILL');
    },
  };
}

// Runs in the driver tab: the console's window object, found among the extension's views.
const CONSOLE = `chrome.extension.getViews({ type: 'tab' }).find((v) => v.location.pathname === '/capture.html')`;

async function consoleLog(driver) {
  return driver.evaluate(`(() => { const c = ${CONSOLE}; const box = c && c.document.getElementById('log'); return box ? box.textContent : ''; })()`);
}

async function waitLog(driver, test, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const line = (await consoleLog(driver)).split('\n').map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, '')).find(test);
    if (line) return line;
    if (Date.now() > end) throw new Error('timed out waiting for the console log');
    await sleep(500);
  }
}

async function runOnce(driver, site, name, ids, hide) {
  site.clearRequests();
  const result = { times: [], visibility: [] };
  results[name] = result;
  const state = fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 10, delay: DELAY });
  await driver.evaluate(`(async () => {
    for (const c of chrome.extension.getViews({ type: 'tab' })) if (c.location.pathname === '/capture.html') c.close();
    await chrome.storage.local.clear();
    await chrome.storage.local.set({ 'q7vault.state': ${JSON.stringify(state)} });
    const here = await chrome.tabs.getCurrent();
    await chrome.tabs.create({ windowId: here.windowId, url: chrome.runtime.getURL('capture.html'), active: true });
  })()`);
  await waitLog(driver, (l) => l.startsWith('Ready.'), 60_000);
  const visibility = () => driver.evaluate(`(${CONSOLE}).document.visibilityState`);
  await driver.evaluate(`(() => { const c = ${CONSOLE}; c.document.getElementById('permissionConfirm').checked = true; c.document.getElementById('start').click(); })()`);
  let hiddenAt = 0;
  if (hide) {
    await waitLog(driver, (l) => l.startsWith(`Opening #${ids[1]}`), 120_000);
    await driver.evaluate(`(async () => {
      const here = await chrome.tabs.getCurrent();
      await chrome.tabs.create({ windowId: here.windowId, url: 'https://esports.hwbot.org/', active: true });
    })()`);
    hiddenAt = Date.now();
  }
  const end = Date.now() + LIMIT_MS;
  const closing = (l) => l.startsWith('Queue pass completed.') || l.startsWith('Collection paused.');
  while (Date.now() < end) {
    const seen = await visibility().catch(() => 'gone');
    if (!result.visibility.includes(seen)) result.visibility.push(seen);
    const line = (await consoleLog(driver)).split('\n').map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, '')).find(closing);
    if (line) {
      result.end = line;
      break;
    }
    result.times = pageTimes(site, ids);
    await sleep(2000);
  }
  result.times = pageTimes(site, ids);
  if (hide) {
    result.hiddenFor = `${((Date.now() - hiddenAt) / 60000).toFixed(1)} min`;
    result.late = result.times.filter((t) => t >= hiddenAt + 5 * 60_000);
    // Gaps among the pages read while the console was hidden.
    result.times = result.times.filter((t) => t >= hiddenAt);
  }
}

async function main() {
  const site = await startFakeSite({ hosts: [fx.IMAGE_HOST] });
  site.page('esports.hwbot.org', '/', '<!doctype html><title>HWBOT</title><p>Front tab');
  const stop = setTimeout(() => {
    console.log('time limit reached; figures so far:');
    report();
    process.exit(0);
  }, LIMIT_MS + 60_000);
  let driver = null;
  try {
    driver = await launchDriver(site);
    const visibleIds = fx.idRange(7950001, VISIBLE);
    const hiddenIds = fx.idRange(7960001, HIDDEN);
    for (const id of [...visibleIds, ...hiddenIds]) fx.serveSubmission(site, fx.submission({ id }));
    await runOnce(driver, site, 'visible', visibleIds, false);
    await runOnce(driver, site, 'hidden', hiddenIds, true);
    report();
  } finally {
    clearTimeout(stop);
    if (driver) driver.close();
    await site.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); report(); process.exitCode = 1; }).finally(() => process.exit());
