'use strict';
// The whole road of a user's submissions, on the real artefacts: the built setup program
// installs under Wine into a clean profile; the extension it installed, loaded unpacked in
// headless Chromium, captures a listing's submissions with their images from the fake HWBOT;
// the viewer it installed, opened as a local file, imports the parts. Then the installed
// getting-started page leads to the viewer, and the release bundle served over HTTP hands out
// the setup program with a checksum that verifies. Screenshots of the viewer and the console
// go to test-artifacts/acceptance/, and with QV_UPDATE_DOCS=1 to docs/screenshots/ as well.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');

const { WineSession, winPath, htmlText, SETUP_EXE, BUILD_DIR, ROOT } = require('../support/wine');
const { launch, waitFor } = require('../support/chromium');
const { startFakeSite } = require('../support/fakesite');
const fx = require('../support/capture-fixtures');
const hwbot = require('../support/hwbot-site');
const { startStaticServer } = require('../viewer/static-server');
const { encodePng } = require('../support/png');

const SUITE_DIR = path.join(BUILD_DIR, 'tests', 'acceptance');
const ASSETS = path.join(ROOT, 'qorva-vault-installer', 'assets');
const RELEASE_SITE = path.join(BUILD_DIR, 'release', 'site');
const EXE_NAME = 'QorvaVault_Setup_v0.2.0.exe';
const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'acceptance');
const DOCS_SHOTS = path.join(ROOT, 'docs', 'screenshots');
const SLOW = 120_000;

// Every entry the payload installs below the install directory.
const ASSET_TABLE = [
  'GET_STARTED.html', 'README_QORVA_VAULT.txt',
  'extension/', 'extension/capture-browser.js', 'extension/capture-listing-rules.js', 'extension/capture-rules.js',
  'extension/capture-run.js', 'extension/capture-store-rules.js', 'extension/capture-store.js', 'extension/capture-texts.js',
  'extension/capture-walk.js', 'extension/capture.css',
  'extension/capture.html', 'extension/capture.js',
  'extension/icon128.png', 'extension/manifest.json', 'extension/parser.js', 'extension/popup.html', 'extension/popup.js',
  'extension/run-watch.js',
  'extension/zip.js',
  'site/', 'site/app.js', 'site/favicon.svg', 'site/index.html', 'site/library.js', 'site/styles.css', 'site/viewer-batch.js',
  'site/viewer-chart.js', 'site/viewer-collection.js', 'site/viewer-dialog.js', 'site/viewer-images.js', 'site/viewer-import.js',
  'site/viewer-keeping.js', 'site/viewer-list.js', 'site/viewer-listing.js', 'site/viewer-rules.js', 'site/viewer-views.js', 'site/zip.js',
];
// What the setup program writes besides the payload.
const SETUP_FILES = ['Open_Qorva_Vault.cmd', 'QorvaVault.ico', 'Setup_HWBOT_Capture.cmd', 'installed-version.txt'];

const OWNER = 'demo_user';
const TEAMMATE = 'teammate_rk';
const LISTING_PATH = `/users/${OWNER}/submissions`;
const LISTING_TITLE = `${OWNER} - Submissions | HWBOT`;
const BATCH = 5;
const DELAY_MS = 300;

const wine = new WineSession({ dir: SUITE_DIR });
// Shared along the road; each step checks that the one before it got this far.
const road = { started: 0, stages: [] };
let installDir = null;
let windowsDir = null;
let site = null;
let browser = null;
let parts = [];
let subs = [];

function stage(name, since) {
  road.stages.push(`${name} ${((Date.now() - since) / 1000).toFixed(1)} s`);
}

function successText(dir) {
  return `Qorva Vault v0.2.0 installed successfully!\n\nLocation: ${dir}\n\nThe archive viewer and browser ` +
    'capture files are ready. A browser extension requires one-time user approval (see the getting-started ' +
    'page). No HWBOT capture has started.';
}

/** Entries below `dir`, folders with a trailing slash, names in byte order. */
function tree(dir, rel = '') {
  const out = [];
  const names = fs.readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  for (const name of names) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isDirectory()) out.push(`${rel}${name}/`, ...tree(full, `${rel}${name}/`));
    else out.push(`${rel}${name}`);
  }
  return out;
}

/** The pause after each page load, as the capture rules at `file` declare it. */
function settlePause(file) {
  const m = /const SETTLE_MS = (\d+);/.exec(fs.readFileSync(file, 'utf8'));
  assert.ok(m, `${file} declares SETTLE_MS`);
  return Number(m[1]);
}

async function screenshot(page, name, options = {}) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name);
  await page.screenshot({ path: file, ...options });
  if (process.env.QV_UPDATE_DOCS === '1') {
    fs.mkdirSync(DOCS_SHOTS, { recursive: true });
    fs.copyFileSync(file, path.join(DOCS_SHOTS, name));
  }
}

// ---------------------------------------------------------------- the fake HWBOT's content

/**
 * A result screenshot stand-in that reads as a picture in the gallery: a dark panel with a bar
 * chart whose bars (and so bytes) depend on `seed`.
 */
function chartPng(width, height, seed) {
  const palette = [[0x6b, 0xd7, 0xcc], [0xd9, 0xbd, 0x82], [0x5a, 0x8d, 0xd8]];
  let s = seed * 2654435761 >>> 0;
  const bars = Array.from({ length: 9 }, () => {
    s = (s * 1103515245 + 12345) >>> 0;
    return 0.25 + (s >>> 8) / (1 << 24) * 0.65;
  });
  const color = palette[seed % palette.length];
  const slotWidth = Math.ceil(width / bars.length);
  return encodePng({
    width, height, sample: (x, y, c) => {
      const inBar = x % slotWidth > 4 && (height - y) / height < bars[Math.floor(x / (width / bars.length))];
      return (inBar ? color : y % 40 === 0 ? [0x22, 0x30, 0x3c] : [0x0d, 0x16, 0x20])[c];
    },
  });
}

const BENCHMARKS = [
  ['SuperPi - 1M', '7sec 281ms', 'Core i7 2600K'], ['3DMark Vantage', '41 233 marks', 'GeForce GTX 580'],
  ['Cinebench R15 - Multi Threaded', '1 734 cb', 'Ryzen 7 2700X'], ['wPrime 1024m', '1min 12sec 300ms', 'Core i9 9900K'],
  ['Geekbench 4 Multi Core', '29 871 points', 'Core i9 7980XE'], ['GPUPI 1B', '1min 2sec 5ms', 'Radeon VII'],
  ['Cinebench R23', '38 120 cb', 'Ryzen 9 7950X'], ['SuperPi - 32M', '5min 1sec 10ms', 'Core i9 13900K'],
  ['3DMark Fire Strike', '24 410 marks', 'GeForce RTX 3080'], ['Aquamark', '512 000 points', 'Radeon HD 5870'],
  ['PCMark 10', '9 001 points', 'Core i5 12600K'], ['Memory Frequency', '4 012 MHz', 'Core i7 4770K'],
];

/**
 * Serves a listing of the user's submissions (one of them, as in the site's activity feed, a
 * teammate's) and every submission page with its images. Gives the user's submissions in
 * listing order, each with the media items and archive members it must produce.
 */
function serveHistory(fakeSite) {
  const mine = [];
  const rows = [];
  BENCHMARKS.forEach(([benchmark, score, hardware], i) => {
    const id = String(5300101 + i * 7);
    const media = [];
    const items = [];
    const files = [];
    const shots = i % 3 === 0 ? ['CPU-Z validation', 'Setup photo'] : ['Result screenshot'];
    shots.forEach((label, k) => {
      const url = hwbot.mediaUrl(id, k + 1);
      const bytes = chartPng(320, 200, i * 2 + k + 1);
      fx.serveImage(fakeSite, url, { body: bytes, type: 'image/png' });
      media.push({ url, label });
      const name = `media/${id}/${String(k + 1).padStart(2, '0')}.png`;
      items.push(fx.downloadedItem(label, url, name, 'image/png', bytes, [320, 200]));
      files.push({ name, bytes });
    });
    const sub = fx.serveSubmission(fakeSite, fx.submission({
      id, owner: OWNER, benchmark, score, hardware, day: 2 + i * 2, month: 1 + (i * 5) % 12, year: 2012 + i, media,
    }));
    mine.push({ ...sub, items, files });
    rows.push(`<tr><td><a href="/submissions/${id}">${benchmark}</a></td><td>${score}</td><td>${hardware}</td></tr>`);
  });
  const theirs = fx.serveSubmission(fakeSite, fx.submission({
    id: '5300200', owner: TEAMMATE, benchmark: 'SuperPi - 1M', media: [{ url: hwbot.mediaUrl('5300200', 1), label: 'x' }],
  }));
  // The teammate's result sits sixth in document order, so it takes a place in the second batch.
  rows.splice(5, 0, `<tr class="feed"><td><a href="${theirs.url}">Team activity: ${TEAMMATE}</a></td><td></td><td></td></tr>`);
  fakeSite.page('esports.hwbot.org', LISTING_PATH, `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${LISTING_TITLE}</title></head>
<body><header><a href="/">HWBOT</a> <a href="/benchmarks">Benchmarks</a></header>
<h1>${OWNER}</h1><h2>Submissions</h2>
<table class="submissions"><tbody>
${rows.join('\n')}
</tbody></table></body></html>`);
  return mine;
}

// ---------------------------------------------------------------- the road

before(() => {
  for (const f of [SETUP_EXE, path.join(RELEASE_SITE, 'downloads', EXE_NAME)]) {
    assert.ok(fs.existsSync(f), `${f} is built`);
  }
  road.started = Date.now();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (site) await site.close().catch(() => {});
  wine.shutdown();
  if (road.stages.length) {
    const whole = road.toViewer ? `${(road.toViewer / 1000).toFixed(1)} s` : 'not completed';
    console.log(`whole road, clean prefix to the viewer showing the parts: ${whole} (${road.stages.join('; ')}); ` +
      `suite with the release bundle check: ${((Date.now() - road.started) / 1000).toFixed(1)} s`);
  }
});

test('the setup program installs the payload into a clean profile under Wine', { timeout: 600_000 }, async () => {
  let since = Date.now();
  await wine.boot({ relay: true });
  stage('fresh Wine prefix', since);

  // A user name with an apostrophe and a non-ASCII letter, as many real ones have.
  const local = path.join(wine.work, 'Users', "Zoë O'Neil", 'AppData', 'Local');
  fs.mkdirSync(local, { recursive: true });
  windowsDir = `${winPath(local)}\\QorvaVault`;
  since = Date.now();
  const run = await wine.runSetup({ env: { LOCALAPPDATA: winPath(local) } });
  stage('install', since);

  assert.equal(run.status, 0);
  assert.equal(run.box.exitCode, 0);
  assert.deepEqual(run.box.boxes.map((b) => [b.caption, b.text.replaceAll('\r\n', '\n')]),
    [['Qorva Vault - Ready for launch', successText(windowsDir)]]);
  assert.deepEqual(run.styles, [0x40], 'an information box');
  assert.equal(run.powershell.length, 1, 'the shortcuts were made through PowerShell once');
  assert.deepEqual(run.explorer.map((c) => c.argv), [[`${windowsDir}\\GET_STARTED.html`]]);

  installDir = path.join(local, 'QorvaVault');
  assert.equal(wine.unixPath(windowsDir), installDir);
  assert.deepEqual(tree(installDir), [...ASSET_TABLE, ...SETUP_FILES].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
  for (const rel of ASSET_TABLE.filter((p) => !p.endsWith('/'))) {
    let want = fs.readFileSync(path.join(ASSETS, rel));
    if (rel === 'GET_STARTED.html') {
      want = Buffer.from(want.toString('utf8').replaceAll('{{EXTENSION_PATH}}', htmlText(`${windowsDir}\\extension`)));
    }
    assert.ok(fs.readFileSync(path.join(installDir, rel)).equals(want),
      `${rel} installed byte for byte (a setup program built before the last change to assets/ fails here: rebuild)`);
  }
  const page = fs.readFileSync(path.join(installDir, 'GET_STARTED.html'), 'utf8');
  assert.ok(!page.includes('{{EXTENSION_PATH}}'));
  assert.ok(page.includes('Zoë O&#39;Neil\\AppData\\Local\\QorvaVault\\extension</code>'));
});

test('the installed extension captures a dozen submissions from a listing page', { timeout: 900_000 }, async () => {
  assert.ok(installDir, 'the install step got this far');
  const since = Date.now();
  site = await startFakeSite();
  subs = serveHistory(site);
  const downloadsDir = path.join(wine.work, 'Downloads');
  browser = await launch({
    extensionDir: path.join(installDir, 'extension'), hostRules: site.hostRules, downloadsDir,
    contextOptions: { viewport: { width: 1280, height: 800 } },
  });
  const partsDir = path.join(downloadsDir, 'QorvaVault');

  const listing = await browser.context.newPage();
  await listing.goto(`${hwbot.RESULTS_ORIGIN}${LISTING_PATH}`);
  // Settings seeded, not chosen: the page offers no delay under 8 s, and any settings change
  // there puts the drop-down's shown choice into the state. The account name stays empty: the
  // listing's address fills it in.
  const console_ = await fx.openConsole(browser, fx.stateWith({ owner: '', queue: [], batch: BATCH, delay: DELAY_MS }));
  await console_.click('#refreshTabs');
  const tabValue = await waitFor(() => console_.$$eval('#tabs option', (opts, title) =>
    (opts.find((o) => o.textContent === title) || {}).value, LISTING_TITLE), { ms: SLOW, what: 'the listing tab in the chooser' });
  await console_.selectOption('#tabs', tabValue);
  await console_.click('#captureListing');
  await fx.waitForLog(console_, `Inventory: 13 new submission links from ${LISTING_TITLE}. Total links found on page: 13.`, SLOW);
  assert.ok((await fx.logLines(console_)).includes(`Detected profile username: ${OWNER}`));
  assert.equal(await console_.inputValue('#owner'), OWNER);

  const start = new Date().toISOString();
  await fx.startRun(console_);
  assert.equal(await fx.waitRunEnd(console_, 600_000), fx.DONE_READY);
  const end = new Date().toISOString();
  stage(`capture of ${subs.length} submissions`, since);

  // The extension waits out its pause after each page load before it reads the page: no image
  // of a page is asked for sooner than that after the page itself.
  const settleMs = settlePause(path.join(installDir, 'extension', 'capture-rules.js'));
  for (const sub of subs) {
    const pageAt = site.requests.find((r) => r.host === 'esports.hwbot.org' && r.path === sub.path).time;
    const imageAt = site.requests.find((r) => r.path.startsWith(`/uploads/${sub.id}/`)).time;
    assert.ok(imageAt - pageAt >= settleMs, `#${sub.id}: first image ${imageAt - pageAt} ms after its page, under the ${settleMs} ms pause`);
  }

  const lines = await fx.logLines(console_);
  assert.ok(lines.includes(`Starting collection of 13 queued results for ${OWNER}; minimum ${DELAY_MS / 1000}s between pages.`), lines.join('\n'));
  assert.ok(lines.includes(`SKIPPED #5300200: belongs to ${TEAMMATE}, not ${OWNER}`), lines.join('\n'));
  parts = fx.partFiles(partsDir).map((f) => path.join(partsDir, f));
  assert.equal(parts.length, 3, `parts written: ${parts}`);
  // Batches of five queue entries; the teammate's entry takes a place in the second.
  const groups = [subs.slice(0, 5), subs.slice(5, 9), subs.slice(9)];
  parts.forEach((file, k) => fx.checkPart(file, k + 1, OWNER, groups[k], { start, end }));
  const state = await fx.readState(console_);
  assert.equal(state.parts, 3);
  assert.deepEqual(state.queue.map((e) => e.status).sort(), [...Array(12).fill('saved'), 'skipped'].sort());
  // Queued, archived, flagged, skipped (the teammate's), parts: the four first add up to the queue.
  assert.deepEqual(await console_.$$eval('.counter-num', (els) => els.map((e) => e.textContent)), ['0', '12', '0', '1', '3']);
  // From the run panel to the log: what a run leaves behind, kept to a modest file size (and
  // clear of the settings, whose delay drop-down shows blank for the seeded test delay).
  const top = await console_.$eval('.panel.wide', (el) => el.getBoundingClientRect().top + window.scrollY);
  const bottom = await console_.$$eval('.panel.lower', (els) => Math.max(...els.map((el) => el.getBoundingClientRect().bottom + window.scrollY)));
  await screenshot(console_, 'console.png', { fullPage: true, clip: { x: 0, y: top - 12, width: 1280, height: bottom - top + 24 } });
  await console_.close();
  await listing.close();
});

test('the installed viewer, opened as a file, imports the parts and verifies them', { timeout: 300_000 }, async () => {
  assert.ok(parts.length, 'the capture step got this far');
  const since = Date.now();
  const page = await browser.context.newPage();
  await page.goto(pathToFileURL(path.join(installDir, 'site', 'index.html')).href);
  await page.setInputFiles('#archiveFiles', parts);
  await waitFor(async () => (await page.textContent('#toast')) === 'Imported 12 submission records from 3 selected file(s).',
    { ms: SLOW, what: 'the import toast' });
  stage('import', since);

  const images = subs.flatMap((s) => s.files);
  const stat = async (id) => (await page.textContent(`#${id}`)).trim();
  assert.equal(await stat('statSubmissions'), '12');
  assert.equal(await stat('statMedia'), String(images.length));
  assert.equal(await stat('statSpan'), '2012–2023');
  assert.equal(await stat('statHealth'), 'ZIP OK');
  assert.equal(await stat('sidebarOwner'), OWNER);
  assert.ok(await page.isHidden('#demoBanner'));
  // The toast is gone before the picture is taken, so the overview shows as a user sees it later.
  await page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
  await screenshot(page, 'viewer-overview.png');

  await page.click('.nav-item[data-view="gallery"]');
  assert.equal(await stat('galleryCount'), `${images.length} preserved originals`);
  // Every tile shows a decoded picture whose bytes are the ones the site served.
  const shown = await waitFor(() => page.$$eval('#mediaGrid img', async (imgs) => {
    await Promise.all(imgs.map((img) => { img.loading = 'eager'; return img.decode().catch(() => {}); }));
    if (!imgs.every((img) => img.complete && img.naturalWidth === 320)) return null;
    return Promise.all(imgs.map(async (img) => {
      const digest = await crypto.subtle.digest('SHA-256', await (await fetch(img.src)).arrayBuffer());
      return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    }));
  }), { ms: SLOW, what: 'every gallery image decoded' });
  assert.deepEqual(shown.sort(), images.map((f) => fx.sha256(f.bytes)).sort());
  await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, 'viewer-gallery.png');

  await page.click('.nav-item[data-view="integrity"]');
  assert.deepEqual(await page.$$eval('#integritySummary .integrity-box', (boxes) =>
    boxes.map((b) => [b.querySelector('span').textContent, b.querySelector('strong').textContent])),
  [['IMPORTED PACKAGES', '3'], ['VERIFIED IMAGE FILES', String(images.length)], ['UNRESOLVED MEDIA', '0']]);
  assert.deepEqual(await page.$$eval('#packageList .list-row', (rows) => rows.map((r) => r.textContent)),
    parts.map((f, k) => `${path.basename(f)}${[5, 4, 3][k]} records · CRC32 checked`));
  await page.close();
  road.imported = true;
});

test('the installed getting-started page names the loaded extension folder and leads to the viewer', { timeout: 120_000 }, async () => {
  assert.ok(browser, 'the capture step got this far');
  const page = await browser.context.newPage();
  await page.goto(pathToFileURL(path.join(installDir, 'GET_STARTED.html')).href);
  const shownPath = await page.textContent('#extensionPath');
  assert.equal(shownPath, `${windowsDir}\\extension`);
  // The folder the page tells the user to load is the very folder the browser loaded.
  assert.equal(fs.realpathSync(wine.unixPath(shownPath)), fs.realpathSync(path.join(installDir, 'extension')));
  const link = page.locator('a', { hasText: 'Open my archive viewer' });
  // Relative, so it works wherever the kit was installed.
  assert.equal(await link.getAttribute('href'), 'site/index.html');
  await Promise.all([page.waitForURL(/\/site\/index\.html$/, { timeout: SLOW }), link.click()]);
  assert.equal(page.url(), pathToFileURL(path.join(installDir, 'site', 'index.html')).href);
  await page.waitForSelector('#statSubmissions');
  assert.equal(await page.title(), 'Qorva Vault — Preserve the MHz');
  assert.equal((await page.textContent('#statHealth')).trim(), 'DEMO', 'a fresh viewer page starts in preview mode');
  await page.close();
  if (road.imported) road.toViewer = Date.now() - road.started;
});

test('the release bundle, served over HTTP, hands out the setup program with a checksum that verifies', { timeout: 300_000 }, async () => {
  const server = await startStaticServer(RELEASE_SITE);
  const own = browser ? null : await launch({ downloadsDir: path.join(SUITE_DIR, 'release-downloads') });
  const b = browser || own;
  const into = fs.mkdtempSync(path.join(SUITE_DIR, 'release-check-'));
  try {
    const page = await b.context.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('#getDesktopApp');
    const target = path.join(b.downloadsDir, EXE_NAME);
    fs.rmSync(target, { force: true });
    await page.click('#getDesktopApp');
    await waitFor(() => fs.existsSync(target) && fs.statSync(target).size === fs.statSync(SETUP_EXE).size,
      { ms: SLOW, what: `${EXE_NAME} downloaded` });
    assert.ok(server.requests.includes(`/downloads/${EXE_NAME}`));
    assert.ok(fs.readFileSync(target).equals(fs.readFileSync(SETUP_EXE)), 'the link hands out the built setup program');

    // The checksum as a user fetches it, checked by the usual tool beside the downloaded file.
    const sums = await (await fetch(`${server.origin}/downloads/${EXE_NAME}.sha256`)).text();
    fs.copyFileSync(target, path.join(into, EXE_NAME));
    fs.writeFileSync(path.join(into, `${EXE_NAME}.sha256`), sums);
    const out = execFileSync('sha256sum', ['-c', `${EXE_NAME}.sha256`], { cwd: into }).toString();
    assert.equal(out, `${EXE_NAME}: OK\n`);
    await page.close();
  } finally {
    fs.rmSync(into, { recursive: true, force: true });
    if (own) await own.close();
    await server.close();
  }
});
