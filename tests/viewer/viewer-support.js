'use strict';
// Shared helpers of the viewer suite: packages built with the shipped ZIP codec, the real
// page opened in headless Chromium (as a local file or over loopback HTTP), and small DOM
// readers. Everything is driven through the page as a user meets it.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const crypto = require('node:crypto');
const { pathToFileURL } = require('node:url');
// The browser driver is loaded by what drives a browser only: the package builders here also
// serve the viewer's tables run in Node, which need none.
const chromium = () => require('../support/chromium.js');
const waitFor = (...args) => chromium().waitFor(...args);
const tempDir = (...args) => chromium().tempDir(...args);
const { crc32, encodePng } = require('../support/png.js');
const { startStaticServer } = require('./static-server.js');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const SITE_DIR = path.join(ROOT, 'qorva-vault-installer', 'assets', 'site');
const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'viewer');
const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };
const NBSP = '\u00a0';

// ---------------------------------------------------------------- packages

let codec = null;
/** The shipped codec, run as the plain script it is; it publishes Q7Zip on the global object. */
function zipCodec() {
  if (!codec) {
    const file = path.join(SITE_DIR, 'zip.js');
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
    codec = globalThis.Q7Zip;
    if (!codec || typeof codec.zip !== 'function') throw new Error('zip.js did not define Q7Zip');
  }
  return codec;
}

/** Member list [{name, data}] → Buffer of a ZIP part written by the shipped codec. */
async function zipBytes(members) {
  const blob = await zipCodec().zip(members.map((m) => ({
    name: m.name,
    data: typeof m.data === 'string' ? new TextEncoder().encode(m.data) : m.data,
  })));
  return Buffer.from(await blob.arrayBuffer());
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

/** A small but real PNG (RGB, diagonal stripes in the given colour), so screenshots show it. */
function png(width, height, rgb = [99, 215, 204], seed = 0) {
  return encodePng({
    width, height,
    sample: (x, y, c) => (((x + y + seed) >> 3) & 1 ? rgb[c] : 20 + seed % 40),
  });
}

/** A submission record as the capture writes it, with `over` applied on top. */
function record(id, over = {}) {
  return {
    id: String(id),
    source: `https://${SITE.resultsHost}/submissions/${id}`,
    owner: 'rigmaster',
    benchmark: 'SuperPi - 1M',
    score: '7sec 123ms',
    hardwareSummary: 'Intel Core i9 · Z790',
    date: '2021-03-04',
    rawText: `CPU: Intel Core i9\nSubmission ${id}`,
    mediaNote: 'Media candidates detected; original-resolution availability must be verified',
    capturedAt: '2026-01-02T03:04:05.678Z',
    pageTitle: `rigmaster's SuperPi - 1M score: 7sec 123ms with a Intel Core i9`,
    family: 'SuperPi',
    media: [],
    ...over,
  };
}

/** A "downloaded" media item that matches `bytes` stored at `memberPath`. */
function downloaded(memberPath, bytes, over = {}) {
  return {
    label: 'Verification screenshot',
    sourceUrl: `https://img.${SITE.domain}/${memberPath}`,
    status: 'downloaded',
    path: memberPath,
    mime: 'image/png',
    sha256: sha256(bytes),
    size: bytes.length,
    width: 64,
    height: 48,
    ...over,
  };
}

function indexOf(records, over = {}) {
  return {
    schema: 'q7vault.archive/1',
    version: 1,
    owner: 'rigmaster',
    createdAt: '2026-01-02T03:04:05.678Z',
    producer: { name: 'Qorva Vault Capture', version: '0.2.0' },
    records,
    ...over,
  };
}

/**
 * A ZIP part: index.json (or the member named `indexName`), README.txt, then `files`
 * ({memberPath: bytes}) in order, then `extra` members as given.
 */
async function packageBytes({ records = [], files = {}, index, indexName = 'index.json', extra = [] } = {}) {
  const members = [];
  if (indexName) members.push({ name: indexName, data: JSON.stringify(index || indexOf(records), null, 2) });
  members.push({ name: 'README.txt', data: 'QORVA VAULT - PERSONAL ARCHIVE\n' });
  for (const [name, data] of Object.entries(files)) members.push({ name, data });
  members.push(...extra);
  return zipBytes(members);
}

/** Writes `bytes` under `name` into a fresh folder of its own and returns the full path. */
function writeFile(name, bytes) {
  const dir = tempDir('pkg-');
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// ---------------------------------------------------------------- browser

/**
 * Opens a browser context for the viewer. mode 'file' opens index.html as a local file, 'http'
 * through a loopback server, under the name `host` when one is given (the browser resolves it
 * to the loopback address, but the page is then no secure context). With `persistent` or a
 * `profileDir`, the browser is the test's own, on that profile folder or a fresh one. Returns
 * {mode, context, url, profileDir, open(), restart(), close()}; restart() closes the test's own
 * browser and starts it again on the same profile, with the same server.
 */
async function startViewer({ mode = 'file', host = '', timezoneId = 'UTC', viewport = { width: 1280, height: 900 }, persistent = false, profileDir } = {}) {
  const options = { contextOptions: { viewport, timezoneId, locale: 'en-US' }, hostRules: host ? `MAP ${host} 127.0.0.1` : '', profileDir };
  // Most tests need no profile of their own and take a fresh context on the test file's one
  // browser; a test of what the page keeps between visits gets a browser of its own on a profile
  // folder that restart() starts it on again.
  const ownBrowser = persistent || Boolean(profileDir);
  let browser = ownBrowser ? await chromium().launch(options) : await chromium().openContext(options);
  if (ownBrowser) options.profileDir = browser.profileDir;
  let server = null;
  let url;
  if (mode === 'http') {
    server = await startStaticServer(SITE_DIR);
    url = host ? `http://${host}:${server.port}/index.html` : `${server.origin}/index.html`;
  } else {
    url = pathToFileURL(path.join(SITE_DIR, 'index.html')).href;
  }
  const env = {
    mode,
    url,
    server,
    context: browser.context,
    downloadsDir: browser.downloadsDir,
    profileDir: browser.profileDir,
    /**
     * Opens a fresh viewer page; records page errors, console errors, dialogs and toasts.
     * Questions the page asks are answered no, or yes with `acceptDialogs`.
     */
    async open(options = {}) {
      const page = await env.context.newPage();
      if (options.viewport) await page.setViewportSize(options.viewport);
      const log = { errors: [], consoleErrors: [], dialogs: [], requests: [] };
      page.on('pageerror', (e) => log.errors.push(String(e && e.stack || e)));
      page.on('console', (m) => { if (m.type() === 'error') log.consoleErrors.push(m.text()); });
      page.on('dialog', (d) => { log.dialogs.push(d.message()); (options.acceptDialogs ? d.accept() : d.dismiss()).catch(() => {}); });
      page.on('request', (r) => log.requests.push(r.url()));
      page.log = log;
      await page.goto(url);
      await page.waitForFunction(() => {
        const s = document.getElementById('statSubmissions');
        return s && s.textContent.trim() !== '—';
      }, null, { timeout: 30000 });
      await page.evaluate(() => {
        // Every text the toast shows, in order, so a batch's sequence of messages can be read.
        window.__toasts = [];
        const toast = document.getElementById('toast');
        // One entry per change record: two texts set within one task are both kept.
        new MutationObserver((changes) => {
          for (const c of changes) {
            if (c.type === 'characterData') window.__toasts.push(c.target.data);
            else if (c.addedNodes.length) window.__toasts.push([...c.addedNodes].map((n) => n.textContent).join(''));
          }
        }).observe(toast, { childList: true, characterData: true, subtree: true });
      });
      return page;
    },
    async restart() {
      if (!ownBrowser) throw new Error('restart() needs a viewer started with { persistent: true }');
      await browser.close();
      browser = await chromium().launch(options);
      env.context = browser.context;
    },
    async close() {
      await browser.close();
      if (server) await server.close();
    },
  };
  return env;
}

/** Picks files in the viewer's file input and waits until the batch has finished. */
async function importFiles(page, files, { ms = 120000 } = {}) {
  await page.setInputFiles('#archiveFiles', files);
  await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0,
    null, { timeout: ms });
}

const toasts = (page) => page.evaluate(() => window.__toasts.slice());
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const isHidden = (page, sel) => page.$eval(sel, (e) => e.classList.contains('hidden') || getComputedStyle(e).display === 'none');
const cardIds = (page, listSel) => page.$$eval(`${listSel} .bench-card`, (els) => els.map((e) => e.getAttribute('data-record')));

/**
 * In the page: scrolls from the top to the end in steps shorter than a screen and calls
 * `collect()` at each step, so a windowed list shows every card it holds on the way.
 */
function scrollCollect(collect) {
  const step = Math.floor(window.innerHeight * 0.8);
  for (let y = 0; ; y += step) {
    window.scrollTo(0, y);
    // The list draws on scroll events: the browser's own comes at the next frame, this one at once.
    window.dispatchEvent(new Event('scroll'));
    collect();
    if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1) break;
  }
}

/** Runs `fn(scrollCollect, arg)` in the page and gives what it gives. */
const evaluateScrolling = (page, fn, arg) => page.evaluate(`(${fn})(${scrollCollect}, ${JSON.stringify(arg)})`);

/**
 * Every card of a windowed list (it keeps only the cards around the window in the page), in list
 * order, found by scrolling it from top to bottom: [{ id, place, size, markup }], `place` and
 * `size` from the card's "Submission {place} of {size}" and `markup` its own without that text.
 * Throws when two cards claim one place. Leaves the page scrolled to the top.
 */
const listedCards = (page, listSel = '#submissionCards') => evaluateScrolling(page, async (scrollCollect, sel) => {
  const list = document.querySelector(sel);
  const seen = new Map();
  const collect = () => {
    for (const card of list.querySelectorAll('.bench-card')) {
      const [, place, size] = /(\d+) of (\d+)$/.exec(card.getAttribute('aria-description') || '') || [];
      const copy = card.cloneNode(true);
      copy.removeAttribute('aria-description');
      const entry = { id: card.getAttribute('data-record'), place: Number(place), size: Number(size), markup: copy.outerHTML };
      const known = seen.get(entry.place);
      if (known && known.id !== entry.id) throw new Error(`place ${place} shows both ${known.id} and ${entry.id}`);
      seen.set(entry.place, entry);
    }
  };
  scrollCollect(collect);
  window.scrollTo(0, 0);
  window.dispatchEvent(new Event('scroll'));
  return [...seen.values()].sort((a, b) => a.place - b.place);
}, listSel);

async function showView(page, view) {
  await page.click(`.nav-item[data-view="${view}"]`);
  await page.waitForFunction((v) => !document.getElementById(`${v}View`).classList.contains('hidden'), view);
}

/** Rows of a list of class list-row as [left text, right text]. */
const rows = (page, listSel) => page.$$eval(`${listSel} .list-row`, (els) => els.map((e) => {
  const parts = [...e.children].map((c) => c.textContent.trim());
  return parts.length >= 2 ? [parts[0], parts[parts.length - 1]] : [e.textContent.trim(), ''];
}));

/** The labels and numbers of the integrity boxes, as {LABEL: 'number'}. */
const integrityBoxes = (page) => page.$$eval('#integritySummary .integrity-box', (els) => Object.fromEntries(els.map((e) => {
  const parts = [...e.querySelectorAll('*')].filter((c) => c.children.length === 0).map((c) => c.textContent.trim()).filter(Boolean);
  return [parts[0], parts[parts.length - 1]];
})));

async function openCard(page, id, listSel = '#submissionCards') {
  await page.click(`${listSel} .bench-card[data-record="${id}"] .card-title`);
  await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
}

async function closeDialog(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('recordModal').classList.contains('hidden'));
}

module.exports = {
  ROOT, SITE_DIR, ARTIFACTS, SITE, NBSP,
  zipCodec, zipBytes, sha256, crc32, png, record, downloaded, indexOf, packageBytes, writeFile,
  startViewer, importFiles, toasts, text, texts, isHidden, cardIds, evaluateScrolling, listedCards, showView, rows, integrityBoxes,
  openCard, closeDialog, waitFor, tempDir,
};
