'use strict';
// Shared pieces of the capture-run suites: submission detail pages and images for the fake
// site, a console page driven through its own controls, and an independent ZIP reader.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');
const { launch, extensionIdFor, waitFor, tempDir } = require('./chromium');
const { startFakeSite } = require('./fakesite');
const { encodePng } = require('./png');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
// QV_EXTENSION_DIR points the suites at another copy of the extension (say, a deliberately broken one).
const EXTENSION_DIR = process.env.QV_EXTENSION_DIR || path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension');
const RESULTS = 'https://esports.hwbot.org';
const SAVE_DIALOG_DIR = path.join(__dirname, 'save-dialog');
/** Image host the extension is granted in every profile these suites launch. */
const IMAGE_HOST = 'img.hwbotcdn.test';
const IMAGE_ORIGIN = `https://${IMAGE_HOST}`;
/** Image hosts the extension is never granted. */
const BLOCKED_HOSTS = ['img.unlisted.test', 'img.unlisted2.test'];

const STATE_KEY = 'q7vault.state';
const DONE_READY = 'Queue pass completed. Check flagged results and gallery integrity.';
const DONE_PAUSED = 'Collection paused. Already downloaded ZIP parts are safe.';
/** The closing line of a pass that ended by itself with `left` entries still queued. */
const doneLeft = (left) => `Paused with ${left} still queued; start again to retry them. Already downloaded ZIP parts are safe.`;
const DONE_LEFT = /^Paused with \d+ still queued; start again to retry them\. Already downloaded ZIP parts are safe\.$/;
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

// ---------------------------------------------------------------- images

/** A real, decodable RGB PNG whose pixels (and so bytes) depend on `seed`. */
function png(width, height, seed) {
  const sample = (x, y, c) => (c === 0 ? seed * 37 + x : c === 1 ? seed * 11 + y : seed >> 8) & 255;
  return encodePng({ width, height, sample });
}

/** Bytes that no browser decodes as an image, `size` long, varying with `seed`. */
function opaqueBytes(size, seed) {
  const buf = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4096) buf[i] = (seed + i / 4096) & 255;
  buf.writeUInt32BE(seed >>> 0, 0);
  return buf;
}

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// ---------------------------------------------------------------- detail pages

function esc(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

function familyOf(benchmark) {
  const cut = String(benchmark || '').search(/ - |\s+\d{4}/);
  const family = cut >= 0 ? benchmark.slice(0, cut) : String(benchmark || '');
  return family === '' ? 'Other' : family;
}

function safeOwner(owner) {
  const s = String(owner || '').trim().replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 70);
  return s === '' ? 'User' : s;
}

/**
 * A submission detail page the way the site words it, plus the record fields a parser must
 * read from it. `media`: undefined or null for no Media section, else a list of
 * {url, label}; images carry their address in data-full and no src, so the tab itself never
 * requests them and every image request the site sees comes from the extension.
 */
function submission(opts) {
  const id = String(opts.id);
  const owner = opts.owner ?? 'demo_user';
  const benchmark = opts.benchmark ?? 'SuperPi - 1M';
  const score = opts.score ?? '7sec 512ms';
  const hardware = opts.hardware ?? 'Core i7 920';
  const day = opts.day ?? 5;
  const month = opts.month ?? 3;
  const year = opts.year ?? 2019;
  const lines = opts.hardwareLines ?? [`Processor: ${hardware}`, `Memory: 2x ${id.slice(-2)} GB DDR3`];
  const title = opts.title ?? `${owner}'s ${benchmark} Score ${score} with ${hardware} | HWBOT`;
  const pagePath = opts.path ?? `/submissions/${id}`;
  const media = opts.media;
  let mediaHtml = '';
  if (media) {
    mediaHtml = '<h2>Media</h2><div class="gallery">'
      + media.map((m) => `<a href="${esc(m.url)}"><img data-full="${esc(m.url)}" alt="${esc(m.label ?? '')}"></a>`).join('')
      + '</div>';
  }
  const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${esc(title)}</title></head>
<body>
<header><a href="/">HWBOT</a></header>
${opts.top ?? ''}
<h1>${esc(benchmark)}</h1>
<h2>Submission Details</h2>
<p>Submitted ${day} ${MONTHS[month - 1]} ${year} by ${esc(owner)}</p>
${mediaHtml}
<h2>Hardware Details</h2>
<ul>${lines.map((l) => `<li>${esc(l)}</li>`).join('')}</ul>
<h2>Comments</h2>
<p>No comments yet.</p>
</body></html>`;
  const mediaNote = !media ? 'No Media section detected'
    : media.length ? 'Media candidates detected; original-resolution availability must be verified'
      : 'Media section exists but no usable URLs found';
  return {
    id,
    path: pagePath,
    url: RESULTS + pagePath,
    html,
    expected: {
      id,
      source: RESULTS + pagePath,
      owner,
      benchmark,
      score,
      hardwareSummary: hardware,
      date: `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`,
      rawText: lines.join('\n'),
      mediaNote,
      pageTitle: title,
      family: familyOf(benchmark),
    },
  };
}

function serveSubmission(site, sub) {
  site.page('esports.hwbot.org', sub.path, sub.html);
  return sub;
}

/**
 * Serves submissions of demo_user with one PNG screenshot each; gives each with the media items
 * and members its record must bring (`items`, `files`).
 */
function screenshotSubmissions(site, ids) {
  return ids.map((value) => {
    const id = String(value);
    const url = `${IMAGE_ORIGIN}/shots/${id}.png`;
    const bytes = png(4, 3, Number(id) % 997);
    serveImage(site, url, { body: bytes });
    const name = `media/${id}/01.png`;
    return {
      ...serveSubmission(site, submission({ id, media: [{ url, label: 'Score screenshot' }] })),
      items: [downloadedItem('Score screenshot', url, name, 'image/png', bytes, [4, 3])],
      files: [{ name, bytes }],
    };
  });
}

/**
 * Serves `sub`'s page only when the test says so, to act at a known point of a run: gives
 * `asked`, which resolves once the page is requested, and answer(), which sends it.
 */
function holdSubmission(site, sub) {
  let send = null;
  const asked = new Promise((resolve) => {
    site.route(new URL(sub.url).hostname, sub.path, (req, res) => {
      send = () => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(sub.html);
      };
      resolve();
    });
  });
  return { asked, answer: () => send() };
}

/** `n` consecutive submission ids from `first`, as text. */
function idRange(first, n) {
  return Array.from({ length: n }, (_, i) => String(first + i));
}

/**
 * Serves an image. opts: body (Buffer), type (Content-Type), status, length ('none' to send
 * the body chunked without Content-Length, or a number to announce), hang (send headers and
 * a first chunk, then never finish).
 */
function serveImage(site, url, opts = {}) {
  const u = new URL(url);
  site.route(u.hostname, u.pathname, (req, res) => {
    const status = opts.status ?? 200;
    const headers = {};
    if (opts.type !== null) headers['content-type'] = opts.type ?? 'image/png';
    const body = opts.body ?? Buffer.alloc(0);
    if (opts.hang) {
      if (opts.length !== undefined) headers['content-length'] = String(opts.length);
      res.writeHead(status, headers);
      res.write(body.subarray(0, Math.min(body.length, 1024)));
      const timer = setTimeout(() => res.destroy(), 90_000);
      res.on('close', () => clearTimeout(timer));
      return;
    }
    if (opts.length === 'none') {
      res.writeHead(status, headers);
      const step = 1 << 20;
      for (let i = 0; i < body.length; i += step) res.write(body.subarray(i, i + step));
      res.end();
      return;
    }
    headers['content-length'] = String(opts.length ?? body.length);
    res.writeHead(status, headers);
    res.end(body);
  });
}

/** Requests the extension (not a tab's own loading) made to `host`. */
function fetchesTo(site, host) {
  return site.requests.filter((r) => r.host === host && r.headers['sec-fetch-dest'] !== 'image');
}

// ---------------------------------------------------------------- browser and console

/** Origins the manifest's host permissions already cover; seeded grants keep them. */
const SITE_ORIGINS = ['https://esports.hwbot.org', 'https://hwbot.org', 'https://www.hwbot.org'];

/** Preferences that grant the unpacked extension access to the given origins. */
function grantedPreferences(origins, extensionDir = EXTENSION_DIR) {
  const patterns = [...SITE_ORIGINS, ...origins].map((o) => `${o}/*`);
  const id = extensionIdFor(extensionDir);
  return {
    extensions: {
      settings: {
        [id]: {
          granted_permissions: { explicit_host: patterns },
          active_permissions: { explicit_host: patterns },
        },
      },
    },
  };
}

/**
 * What these suites change in the extension unless a test asks otherwise: the pause after each
 * page load. Only a test of the pause itself needs the real one (`realPause: true`).
 */
const TEST_CONSTANTS = { SETTLE_MS: 100 };

/**
 * The extension folder a browser of these suites loads: options.extensionDir as given, else a
 * copy with TEST_CONSTANTS and options.constants applied, else (realPause without constants)
 * the extension itself.
 */
function extensionFor(options = {}) {
  if (options.extensionDir) return options.extensionDir;
  const constants = { ...(options.realPause ? {} : TEST_CONSTANTS), ...(options.constants || {}) };
  return Object.keys(constants).length ? extensionWith(constants) : EXTENSION_DIR;
}

/**
 * A browser with the extension pointed at `site`, granted `granted` origins. options:
 * constants (the extension's constants to change, see extensionWith), realPause (keep the
 * product's pause after each page load), extensionDir (load this folder as it is).
 */
function launchBrowser(site, options = {}) {
  const extensionDir = extensionFor(options);
  return launch({
    extensionDir,
    extraExtensions: options.saveDialog ? [SAVE_DIALOG_DIR] : [],
    hostRules: site.hostRules,
    downloadsDir: options.downloadsDir,
    profileDir: options.profileDir,
    preferences: grantedPreferences(options.granted || [IMAGE_ORIGIN], extensionDir),
  });
}

/**
 * A copy of the extension with some of its scripts' named constants changed, for tests that
 * must not wait out the product's real pauses and limits: `{ SETTLE_MS: 100 }`, say. Each name
 * must be declared as `const NAME = <value>;` in exactly one script of the extension, where it
 * is changed, so a renamed or moved constant fails loudly instead of leaving the copy
 * unchanged. Copies are cached per set of values.
 */
const extensionCopies = new Map();
function extensionWith(constants) {
  const key = JSON.stringify(Object.entries(constants).sort());
  if (extensionCopies.has(key)) return extensionCopies.get(key);
  const dir = tempDir('extension-');
  fs.cpSync(EXTENSION_DIR, dir, { recursive: true });
  const scripts = new Map(fs.readdirSync(dir).filter((name) => name.endsWith('.js'))
    .map((name) => [name, fs.readFileSync(path.join(dir, name), 'utf8')]));
  for (const [name, value] of Object.entries(constants)) {
    const declaration = new RegExp(`const ${name} = [^;]+;`);
    const holders = [...scripts.keys()].filter((script) => declaration.test(scripts.get(script)));
    assert.equal(holders.length, 1, `exactly one extension script declares const ${name}: ${holders.join(', ') || 'none'}`);
    const [holder] = holders;
    scripts.set(holder, scripts.get(holder).replace(declaration, `const ${name} = ${JSON.stringify(value)};`));
  }
  for (const [name, source] of scripts) fs.writeFileSync(path.join(dir, name), source);
  extensionCopies.set(key, dir);
  return dir;
}

/**
 * Opens the save-dialog stand-in (a second, test-only extension loaded with saveDialog: true):
 * from then on every download waits until the test answers it with the page's answer(name).
 */
async function openSaveDialog(browser) {
  const page = await browser.context.newPage();
  await page.goto(`chrome-extension://${extensionIdFor(SAVE_DIALOG_DIR)}/dialog.html`);
  await page.waitForFunction(() => typeof window.answer === 'function');
  return page;
}

/** A fake site (with the image hosts) and a browser with the real extension pointed at it. */
async function startWorld(options = {}) {
  const site = await startFakeSite({ hosts: [IMAGE_HOST, ...BLOCKED_HOSTS, ...(options.hosts || [])] });
  const browser = await launchBrowser(site, options);
  return {
    site,
    browser,
    partsDir: path.join(browser.downloadsDir, 'QorvaVault'),
    async close() {
      await this.browser.close().catch(() => {});
      await site.close();
    },
  };
}

function queueEntry(id, status = 'queued', issue = '', url) {
  return { id: String(id), url: url || `${RESULTS}/submissions/${id}`, summary: '', status, issue };
}

function stateWith(fields) {
  return { owner: 'demo_user', queue: [], parts: 0, missingOrigins: [], batch: 10, delay: 300, ...fields };
}

async function logText(page) {
  return page.evaluate(() => document.getElementById('log').textContent);
}

/** Log lines without their "[HH:MM:SS] " prefix; throws if a line lacks the prefix. */
async function logLines(page) {
  const text = await logText(page);
  return text.split('\n').filter((l) => l !== '').map((l) => {
    const m = /^\[(\d\d):(\d\d):(\d\d)\] (.*)$/s.exec(l);
    if (!m) throw new Error(`log line without time prefix: ${JSON.stringify(l)}`);
    return m[4];
  });
}

async function waitForLog(page, match, ms = 60_000) {
  const test = typeof match === 'string' ? (l) => l === match : match instanceof RegExp ? (l) => match.test(l) : match;
  return waitFor(async () => (await logLines(page)).find(test), { ms, every: 100, what: `log line ${match}` });
}

/** Opens a console page; with `state`, stores it first and reloads so the page starts from it. */
async function openConsole(browser, state) {
  const page = await browser.context.newPage();
  page.on('dialog', (d) => d.dismiss().catch(() => {}));
  await page.goto(browser.extensionUrl('capture.html'));
  if (state) {
    await page.evaluate(([key, value]) => chrome.storage.local.set({ [key]: value }), [STATE_KEY, state]);
    await page.reload();
  }
  await waitForLog(page, (l) => l.startsWith('Ready.') || l.startsWith('Initialization failed'), 30_000);
  return page;
}

/**
 * The console state as stored: the head under the state's key with the queue and the part files
 * put together from the pieces it names, read under the console's state lock; the older whole
 * form as it is.
 */
async function readState(page) {
  return page.evaluate(readStoredState, STATE_KEY);
}

// Runs in an extension page.
async function readStoredState(key) {
  return navigator.locks.request(key, async () => {
    const head = (await chrome.storage.local.get(key))[key];
    if (!head || !Array.isArray(head.queuePieces)) return head;
    const { queuePieces, partFilePieces = [], nextPiece, ...fields } = head;
    const names = [...queuePieces, ...partFilePieces];
    const pieces = names.length ? await chrome.storage.local.get(names) : {};
    const state = { ...fields, queue: queuePieces.flatMap((piece) => pieces[piece]) };
    const files = partFilePieces.flatMap((piece) => pieces[piece]);
    if (files.length) state.partFiles = Object.fromEntries(files.map((item) => [item.part, item.file]));
    return state;
  });
}

async function badge(page) {
  return (await page.textContent('#runState')).trim();
}

/** Ticks the confirmation and clicks start; remembers where this run's log lines begin. */
async function startRun(page) {
  page.runLogStart = (await logLines(page)).length;
  await page.check('#permissionConfirm');
  await page.click('#start');
}

/** Waits for the closing line of the run last started with startRun; gives it. */
async function waitRunEnd(page, ms = 240_000) {
  const from = page.runLogStart || 0;
  const line = await waitFor(async () => (await logLines(page)).slice(from).find((l) => l === DONE_READY || l === DONE_PAUSED || DONE_LEFT.test(l)),
    { ms, every: 100, what: 'the closing line of the run' });
  await waitFor(async () => (await badge(page)) !== 'RUNNING', { ms: 10_000, what: 'badge after run' });
  return line;
}

/** Tabs still showing a submission page (the run must close every tab it opens). */
function submissionTabs(browser) {
  return browser.context.pages().filter((p) => /\/submissions\//.test(p.url()));
}

// ---------------------------------------------------------------- ZIP parts, read by Python

const PY_READER = String.raw`
import sys, json, zipfile, hashlib
out = {}
with zipfile.ZipFile(sys.argv[1]) as z:
    out['bad'] = z.testzip()
    members = []
    for info in z.infolist():
        data = z.read(info)
        members.append({'name': info.filename, 'method': info.compress_type, 'size': info.file_size,
                        'crc': info.CRC, 'flags': info.flag_bits, 'sha256': hashlib.sha256(data).hexdigest()})
        if info.filename in ('index.json', 'README.txt'):
            out[info.filename] = data.decode('utf-8')
    out['members'] = members
print(json.dumps(out))
`;

/** Reads a ZIP part with Python's zipfile and checks it with Info-ZIP's unzip -t. */
function readZip(file) {
  const res = JSON.parse(execFileSync('python3', ['-c', PY_READER, file], { maxBuffer: 64 << 20 }).toString('utf8'));
  const test = execFileSync('unzip', ['-tq', file]).toString('utf8');
  return { ...res, unzipTest: test.trim(), index: res['index.json'], readme: res['README.txt'] };
}

function partFiles(dir) {
  return fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => f.endsWith('.zip')).sort() : [];
}

/** The record ids of every part in the folder, part by part, in part-number order. */
function recordIdsByPart(dir) {
  return partFiles(dir).map((f) => JSON.parse(readZip(path.join(dir, f)).index).records.map((r) => r.id));
}

const ISO_MS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

/** The eleven lines of a part's README.txt. */
function readmeText(owner, part, createdAt) {
  return ['QORVA VAULT - PERSONAL ARCHIVE', `Owner: ${owner}`, `Part: ${part}`, `Captured: ${createdAt}`, '',
    'index.json contains structured submission metadata.',
    'media/ contains downloaded verification images and photographs.',
    'Missing or inaccessible media is recorded in index.json with explicit status.', '',
    'This is a personal copy, not a HWBOT database export.',
    'Keep every ZIP part. Import them together into the Qorva Vault viewer.'].join('\n') + '\n';
}

/** A record as it must appear in index.json, fields in their written order. */
function expectedRecord(expected, capturedAt, media) {
  const e = expected;
  return {
    id: e.id, source: e.source, owner: e.owner, benchmark: e.benchmark, score: e.score,
    hardwareSummary: e.hardwareSummary, date: e.date, rawText: e.rawText, mediaNote: e.mediaNote,
    capturedAt, pageTitle: e.pageTitle, family: e.family, media,
  };
}

/** A "downloaded" media item in its written order. */
function downloadedItem(label, sourceUrl, pathName, mime, bytes, dims) {
  const item = { label, sourceUrl, status: 'downloaded', path: pathName, mime, sha256: sha256(bytes), size: bytes.length };
  if (dims) { item.width = dims[0]; item.height = dims[1]; }
  return item;
}

/**
 * Checks a part with independent readers against the submissions it must hold (each with
 * `expected`, `items` and `files`) and the members no record names (`orphans`);
 * `span.start` and `span.end` bound the times written. Gives facts for the log.
 */
function checkPart(file, partNumber, owner, subs, span, orphans = []) {
  const zip = readZip(file);
  assert.equal(zip.bad, null, 'zipfile CRC check');
  assert.match(zip.unzipTest, /^No errors detected/);
  const index = JSON.parse(zip.index);
  assert.match(index.createdAt, ISO_MS);
  assert.equal(path.basename(file), `QorvaVault_${safeOwner(owner)}_part${String(partNumber).padStart(4, '0')}_${index.createdAt.slice(0, 10)}.zip`);

  const stored = [...subs.flatMap((s) => s.files), ...orphans];
  const wantNames = ['index.json', 'README.txt', ...stored.map((f) => f.name)];
  assert.deepEqual(zip.members.map((m) => m.name), wantNames, 'member order');
  for (const m of zip.members) {
    assert.equal(m.method, 0, `${m.name} is stored`);
    assert.ok(m.flags & 0x800, `${m.name} has the UTF-8 flag`);
  }
  const byName = new Map(zip.members.map((m) => [m.name, m]));
  for (const f of stored) {
    assert.equal(byName.get(f.name).sha256, sha256(f.bytes), `${f.name} bytes`);
    assert.equal(byName.get(f.name).size, f.bytes.length, `${f.name} size`);
  }

  assert.deepEqual(index.records.map((r) => r.id), subs.map((s) => s.id), 'records in batch order');
  const records = subs.map((s, k) => {
    const capturedAt = index.records[k] && index.records[k].capturedAt;
    assert.match(String(capturedAt), ISO_MS);
    assert.ok(capturedAt >= span.start && capturedAt <= index.createdAt, `capturedAt ${capturedAt} within the run`);
    return expectedRecord(s.expected, capturedAt, s.items);
  });
  const want = {
    schema: 'q7vault.archive/1', version: 1, owner, createdAt: index.createdAt,
    producer: { name: 'Qorva Vault Capture', version: '0.2.0' }, records,
  };
  assert.deepEqual(index, want);
  // Same values, so any difference left is key order, indentation or a trailing line end.
  assert.equal(zip.index, JSON.stringify(want, null, 2));
  if (span.end) assert.ok(index.createdAt <= span.end, 'createdAt within the run');
  assert.equal(zip.readme, readmeText(owner, partNumber, index.createdAt));
  return { createdAt: index.createdAt, size: fs.statSync(file).size, images: wantNames.length - 2 };
}

module.exports = {
  checkPart,
  readStoredState, EXTENSION_DIR, RESULTS, IMAGE_HOST, IMAGE_ORIGIN, BLOCKED_HOSTS, STATE_KEY, DONE_READY, DONE_PAUSED, DONE_LEFT, doneLeft, ISO_MS,
  png, opaqueBytes, sha256, familyOf, safeOwner,
  submission, serveSubmission, screenshotSubmissions, holdSubmission, idRange, serveImage, fetchesTo,
  grantedPreferences, launchBrowser, extensionWith, extensionFor, TEST_CONSTANTS, openSaveDialog, startWorld, queueEntry, stateWith,
  logText, logLines, waitForLog, openConsole, readState, badge, startRun, waitRunEnd, submissionTabs,
  readZip, partFiles, recordIdsByPart, readmeText, expectedRecord, downloadedItem,
};
