'use strict';
// Starts Debian's Chromium headless through playwright-core, optionally with an unpacked
// extension loaded, a chosen downloads folder and host resolver rules for a fake site.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

// Each test process keeps Playwright's scratch files in a folder of its own, so a killed run
// cannot leave clutter that a later run trips over.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-test-'));
process.env.TMPDIR = scratch;
process.on('exit', () => { try { fs.rmSync(scratch, { recursive: true, force: true }); } catch { /* best effort */ } });

const { chromium } = require('playwright-core');

const CHROMIUM = process.env.QV_CHROMIUM || '/usr/bin/chromium';

const BASE_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--ignore-certificate-errors', '--disable-dev-shm-usage',
];

/** Chromium derives an unpacked extension's id from the real absolute path of its folder. */
function extensionIdFor(dir) {
  const real = fs.realpathSync(dir);
  const hex = crypto.createHash('sha256').update(real).digest('hex').slice(0, 32);
  return [...hex].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
}

function deepMerge(target, source) {
  for (const [k, v] of Object.entries(source || {})) {
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      target[k] = deepMerge(target[k] && typeof target[k] === 'object' ? target[k] : {}, v);
    } else {
      target[k] = v;
    }
  }
  return target;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(scratch, prefix));
}

/**
 * Launches a persistent Chromium context.
 * options.extensionDir  folder of an unpacked extension to load
 * options.extraExtensions further unpacked extension folders to load beside it
 * options.downloadsDir  where downloads land (created); defaults to a fresh temp folder
 * options.hostRules     value for --host-resolver-rules (see fakesite.js)
 * options.preferences   object merged into Default/Preferences before the first start
 * options.profileDir    reuse a profile folder (for restarts); a fresh one otherwise
 * options.contextOptions extra launchPersistentContext options (viewport, timezoneId, ...)
 */
async function launch(options = {}) {
  const profileDir = options.profileDir || tempDir('profile-');
  const downloadsDir = options.downloadsDir || tempDir('downloads-');
  fs.mkdirSync(downloadsDir, { recursive: true });

  const prefsFile = path.join(profileDir, 'Default', 'Preferences');
  fs.mkdirSync(path.dirname(prefsFile), { recursive: true });
  let prefs = {};
  if (fs.existsSync(prefsFile)) {
    try { prefs = JSON.parse(fs.readFileSync(prefsFile, 'utf8')); } catch { prefs = {}; }
  }
  deepMerge(prefs, { download: { default_directory: downloadsDir, prompt_for_download: false } });
  deepMerge(prefs, options.preferences || {});
  fs.writeFileSync(prefsFile, JSON.stringify(prefs));

  const args = [...BASE_ARGS];
  let extensionId = null;
  const extensions = [options.extensionDir, ...(options.extraExtensions || [])].filter(Boolean).map((d) => fs.realpathSync(d));
  if (extensions.length) {
    args.push(`--disable-extensions-except=${extensions.join(',')}`, `--load-extension=${extensions.join(',')}`);
  }
  if (options.extensionDir) extensionId = extensionIdFor(options.extensionDir);
  if (options.hostRules) args.push(`--host-resolver-rules=${options.hostRules}`);
  if (options.args) args.push(...options.args);

  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    args,
    ignoreDefaultArgs: extensions.length ? ['--disable-extensions'] : [],
    acceptDownloads: true,
    ...(options.contextOptions || {}),
  });

  // Hand downloads back to the browser's own handling so files keep their names.
  const browserSession = await context.browser()?.newBrowserCDPSession?.();
  if (browserSession) {
    await browserSession.send('Browser.setDownloadBehavior', { behavior: 'default' });
  } else {
    const page = context.pages()[0] || await context.newPage();
    const session = await context.newCDPSession(page);
    await session.send('Browser.setDownloadBehavior', { behavior: 'default' });
  }

  return {
    context,
    extensionId,
    profileDir,
    downloadsDir,
    extensionUrl: (file) => `chrome-extension://${extensionId}/${file}`,
    close: () => context.close(),
  };
}

// Browsers shared by the contexts of one test process, one per set of host resolver rules.
const sharedBrowsers = new Map();
// How long an unused shared browser stays open for the next context (a describe block's after
// hook closes its context just before the next block's before hook asks for one).
const SHARED_IDLE_MS = 250;

function releaseShared(hostRules, entry) {
  entry.users -= 1;
  if (entry.users > 0) return;
  entry.timer = setTimeout(() => {
    if (sharedBrowsers.get(hostRules) === entry) sharedBrowsers.delete(hostRules);
    entry.browser.then((b) => b.close()).catch(() => {});
  }, SHARED_IDLE_MS);
}

/**
 * A fresh browser context (its own storage, viewport, time zone and locale) on a Chromium that
 * the test process shares: far cheaper than a launch, for pages that need no extension and no
 * profile of their own. The browser closes shortly after its last context.
 * options.hostRules      value for --host-resolver-rules (one shared browser per value)
 * options.contextOptions newContext options (viewport, timezoneId, locale, ...)
 * options.downloadsDir   where downloads land under their own names; a fresh temp folder otherwise
 * Returns { context, downloadsDir, close() }.
 */
async function openContext(options = {}) {
  const hostRules = options.hostRules || '';
  let entry = sharedBrowsers.get(hostRules);
  if (!entry) {
    const args = [...BASE_ARGS, ...(hostRules ? [`--host-resolver-rules=${hostRules}`] : [])];
    entry = { users: 0, timer: null, browser: chromium.launch({ executablePath: CHROMIUM, headless: true, args }) };
    sharedBrowsers.set(hostRules, entry);
    // A browser that went away (a crash, say) is not handed out again: the next context gets a new one.
    const current = entry;
    const forget = () => { if (sharedBrowsers.get(hostRules) === current) sharedBrowsers.delete(hostRules); };
    entry.browser.then((b) => b.on('disconnected', forget), forget);
  }
  entry.users += 1;
  clearTimeout(entry.timer);
  try {
    const browser = await entry.browser;
    const context = await browser.newContext({ acceptDownloads: true, ...(options.contextOptions || {}) });
    const downloadsDir = options.downloadsDir || tempDir('downloads-');
    fs.mkdirSync(downloadsDir, { recursive: true });
    // Playwright would save downloads under made-up names and delete them on close: let the
    // browser write them where and as the page names them instead. The setting lasts as long
    // as the session that made it.
    const page = await context.newPage();
    const session = await context.newCDPSession(page);
    const { targetInfo } = await session.send('Target.getTargetInfo');
    await session.detach();
    await page.close();
    const browserSession = await browser.newBrowserCDPSession();
    await browserSession.send('Browser.setDownloadBehavior', {
      behavior: 'allow', browserContextId: targetInfo.browserContextId, downloadPath: downloadsDir,
    });
    let closed = false;
    return {
      context,
      downloadsDir,
      async close() {
        if (closed) return;
        closed = true;
        await context.close().catch(() => {});
        await browserSession.detach().catch(() => {});
        releaseShared(hostRules, entry);
      },
    };
  } catch (error) {
    releaseShared(hostRules, entry);
    throw error;
  }
}

/** Waits until `predicate()` is truthy, polling; throws with `what` after `ms`. */
async function waitFor(predicate, { ms = 10000, every = 50, what = 'condition' } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

/** Resident memory of the given processes, in bytes (Linux /proc); a process gone counts 0. */
function residentBytes(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) total += Number(m[1]) * 1024;
    } catch { /* process gone */ }
  }
  return total;
}

/**
 * Runs `fn` while sampling the resident memory of the browser's renderer processes (through a
 * browser CDP session); gives fn's result and the largest growth seen over the start.
 */
async function rendererGrowth(cdp, fn, everyMs = 5) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const pids = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
  const base = residentBytes(pids);
  let peak = 0;
  const timer = setInterval(() => { peak = Math.max(peak, residentBytes(pids) - base); }, everyMs);
  try {
    return { result: await fn(), peak };
  } finally {
    clearInterval(timer);
  }
}

module.exports = { launch, openContext, extensionIdFor, waitFor, tempDir, CHROMIUM, scratch, rendererGrowth };
