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

module.exports = { launch, extensionIdFor, waitFor, tempDir, CHROMIUM, scratch };
