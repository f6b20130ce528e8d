'use strict';
// Viewer import and search figures, measured in headless Chromium on the real page.
//
//   node bench/viewer/run.js [--runs N] [--only media|records|zeros|repeat|library|list] [--dir FOLDER]
//
// With --dir the parts are kept in FOLDER and reused by the next run that names it.
//
// Builds, in a temporary folder (deleted afterwards unless --dir):
//   media part:   about 1 GiB, 10 records holding 200 PNG images between them
//   records part: 20000 records without media
// both with the shipped zip.js. For each part it reports, per import (file picked → closing toast,
// measured inside the page): MB/s; MB per CPU-second of all the browser's processes; the longest
// main-thread task; the ratio of that speed to the speed of CRC-32 plus SHA-256 over the same
// bytes in the same page; and the peak growth of the browser's memory against the part's size.
// Targets (from the viewer's requirements): 1 GiB part ≥ 300 MB/s, 20000-record part < 0.5 s,
// ≥ 250 MB per CPU-second, longest task < 100 ms, ratio ≥ 0.7, growth < 1.6 × part.
//
// The list at size (--only list runs this alone), with 20000 records and with 60000 (three parts of
// 20000): typing, deleting and changing filters, the time from each input to the next frame
// (median < 50 ms, worst < 100 ms) and the page's own script in it; the submissions list scrolled
// top to bottom, the time between frames (median < 20 ms, worst < 50 ms); and with a kept library
// of each size, start-up (overview drawn, longest main-thread task and longest frame gap, target
// < 100 ms; the renderer's peak memory) and the first opening of the submissions view after it
// (input to next frame, target < 100 ms).
//
// The library kept in the browser (--only library runs this alone): with a kept library of a part
// of 200 records holding 1 GiB of images, the time from page load to a drawn overview (target
// < 1 s) and the longest main-thread task until every view is drawn (target < 100 ms); the 1 GiB
// part imported with keeping on against keeping off (ratio of times,
// target < 1.3); and "Verify library" in MB/s beside SHA-256 alone over the same amount in the
// same page (target ≥ 0.8 × SHA-256 alone).
// Also: the renderer's peak memory for the 1 GiB stored part and for a 1.1 MB file holding one
// deflated member of 1099 MiB of zeros (target < 300 MiB), import speed against SHA-256 alone
// over the same members in the same page (target ≥ 0.6), and twenty imports in a row of an
// 80 MB stored part with each one's time (every one must finish). Each measurement has a time
// limit; one it cannot take in time is reported as such and the rest go on. At the end a table
// gathers the figures of this run beside their goals. Prints figures only; it asserts nothing, and
// it always exits.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const zlib = require('node:zlib');
const { pathToFileURL } = require('node:url');
const os = require('node:os');
// The browser support moves TMPDIR into a scratch folder removed at exit; fixtures may outlive it.
const FIXTURE_TMP = os.tmpdir();
const { launch } = require('../../tests/support/chromium.js');
const { SITE_DIR, zipCodec, crc32, indexOf } = require('../../tests/viewer/viewer-support.js');
const { buildZip } = require('../../tests/zip/helpers.js');

const args = process.argv.slice(2);
const RUNS = args.includes('--runs') ? Math.max(1, Number(args[args.indexOf('--runs') + 1]) || 1) : 3;
const DIR = args.includes('--dir') ? path.resolve(args[args.indexOf('--dir') + 1]) : '';
const ONLY = args.includes('--only') ? args[args.indexOf('--only') + 1] : ''; // media | records | zeros | repeat | library | list
// The longest a single import may take here before it is reported as not taken.
const IMPORT_LIMIT_MS = 600000;
const MiB = 1024 * 1024;

// ---------------------------------------------------------------- fixtures

/** A valid, incompressible PNG of about `bytes` (random RGB pixels, stored deflate). */
function noisePng(bytes, seed) {
  const width = 1024;
  const height = Math.max(1, Math.floor(bytes / (width * 3 + 1)));
  const raw = crypto.randomBytes((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) raw[y * (width * 3 + 1)] = 0;
  raw[1] = seed & 255; // distinct files even if the generator repeated itself
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 2;
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, { level: 0 })), chunk('IEND', Buffer.alloc(0)),
  ]);
  return { png, width, height };
}

function benchRecord(i, media = []) {
  const benches = ['SuperPi - 1M', 'SuperPi - 32M', 'Cinebench R23', 'Cinebench R15 - Multi Threaded', '3DMark Fire Strike',
    '3DMark Time Spy', '3DMark 2001 SE', 'CPU Frequency', 'Memory Frequency', 'Geekbench 6 - Multi Core', 'wPrime - 1024M', 'Y-Cruncher - 1b'];
  const cpus = ['Core i9 14900KS', 'Core i7 13700K', 'Ryzen 9 7950X', 'Ryzen 7 7800X3D', 'Core i5 12600K', 'Pentium G3258', 'Athlon 64 FX-57', 'Celeron 347'];
  const coolers = ['LN2', 'Dry ice', 'Water cooling', 'Air cooling', 'Chiller'];
  const benchmark = benches[i % benches.length];
  return {
    id: String(5000000 + i),
    source: `https://esports.hwbot.org/submissions/${5000000 + i}`,
    owner: 'benchrig',
    benchmark,
    score: `${(i * 7919) % 100000} points`,
    hardwareSummary: `${cpus[(i >> 2) % cpus.length]} · ${coolers[i % coolers.length]}`,
    date: `${2005 + (i % 21)}-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`,
    rawText: `Processor ${cpus[(i >> 2) % cpus.length]}\nMemory 2x16GB DDR5\nMotherboard Z790 ${i}`,
    mediaNote: media.length ? 'Media candidates detected; original-resolution availability must be verified' : 'No Media section detected',
    capturedAt: '2026-01-02T03:04:05.678Z',
    pageTitle: `benchrig's ${benchmark} score`,
    family: '',
    media,
  };
}

async function writeZip(file, members) {
  const blob = await zipCodec().zip(members);
  const out = fs.createWriteStream(file);
  for await (const piece of blob.stream()) {
    if (!out.write(piece)) await new Promise((r) => out.once('drain', r));
  }
  await new Promise((r, j) => out.end((e) => (e ? j(e) : r())));
  return fs.statSync(file).size;
}

async function buildMediaPart(file) {
  const members = [];
  const records = [];
  const perImage = Math.floor((1024 * MiB) / 200);
  for (let r = 0; r < 10; r++) {
    const media = [];
    for (let n = 1; n <= 20; n++) {
      const { png, width, height } = noisePng(perImage, r * 20 + n);
      const p = `media/${5000000 + r}/${String(n).padStart(2, '0')}.png`;
      members.push({ name: p, data: png });
      media.push({
        label: `Screenshot ${n}`, sourceUrl: `https://img.hwbot.org/${r}/${n}.png`, status: 'downloaded', path: p,
        mime: 'image/png', sha256: crypto.createHash('sha256').update(png).digest('hex'), size: png.length, width, height,
      });
    }
    records.push(benchRecord(r, media));
  }
  members.unshift({ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) });
  return writeZip(file, members);
}

/** 200 records, each with one image of about 5 MiB: 1 GiB of images in all. */
async function buildLibraryPart(file) {
  const members = [];
  const records = [];
  const perImage = Math.floor((1024 * MiB) / 200);
  for (let r = 0; r < 200; r++) {
    const { png, width, height } = noisePng(perImage, r);
    const p = `media/${6000000 + r}/01.png`;
    members.push({ name: p, data: png });
    records.push(benchRecord(1000 + r, [{
      label: 'Screenshot', sourceUrl: `https://img.hwbot.org/${r}.png`, status: 'downloaded', path: p,
      mime: 'image/png', sha256: crypto.createHash('sha256').update(png).digest('hex'), size: png.length, width, height,
    }]));
  }
  members.unshift({ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) });
  return writeZip(file, members);
}

/** index.json and one deflated member of `mebibytes` MiB of zeros: about a kilobyte per MiB. */
async function buildZeroPart(file, mebibytes) {
  const block = zlib.deflateRawSync(Buffer.alloc(MiB), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const zeros = Buffer.alloc(MiB);
  let crc = 0;
  for (let i = 0; i < mebibytes; i++) crc = zlib.crc32(zeros, crc);
  const raw = Buffer.concat([...new Array(mebibytes).fill(block), Buffer.from([3, 0])]);
  fs.writeFileSync(file, buildZip([
    { name: 'index.json', data: JSON.stringify(indexOf([benchRecord(0)]), null, 2) },
    { name: 'zeros.bin', method: 8, raw: new Uint8Array(raw), size: mebibytes * MiB, crc },
  ]));
  return fs.statSync(file).size;
}

/** An 80 MB stored part: 4 records with 4 images of 5 MiB each. */
async function buildRepeatPart(file) {
  const members = [];
  const records = [];
  for (let r = 0; r < 4; r++) {
    const media = [];
    for (let n = 1; n <= 4; n++) {
      const { png, width, height } = noisePng(5 * MiB, 900 + r * 4 + n);
      const p = `media/${5000000 + r}/${String(n).padStart(2, '0')}.png`;
      members.push({ name: p, data: png });
      media.push({ label: `Screenshot ${n}`, status: 'downloaded', path: p, mime: 'image/png',
        sha256: crypto.createHash('sha256').update(png).digest('hex'), size: png.length, width, height });
    }
    records.push(benchRecord(r, media));
  }
  members.unshift({ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) });
  return writeZip(file, members);
}

/** 20000 records without media, numbered from `first` (three such parts make 60000 distinct records). */
async function buildRecordsPart(file, first = 0) {
  const records = Array.from({ length: 20000 }, (_, i) => benchRecord(first + i));
  return writeZip(file, [{ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) }]);
}

// ---------------------------------------------------------------- the browser's processes

function readProc(pid, file) {
  try { return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8'); } catch { return ''; }
}

/** Pids of the browser started with `profileDir` and all its descendants. */
function browserPids(profileDir) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  let root = null;
  for (const pid of all) {
    const stat = readProc(pid, 'stat');
    const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
    parent.set(pid, ppid);
    if (!root && readProc(pid, 'cmdline').split('\0').includes(`--user-data-dir=${profileDir}`)) root = pid;
  }
  if (!root) return [];
  return all.filter((pid) => {
    for (let p = pid, hops = 0; p && p !== '0' && hops < 64; p = parent.get(p), hops++) if (p === root) return true;
    return false;
  });
}

/** Resident memory of the processes, from statm (cheap enough to sample often, unlike PSS). */
function rssBytes(pids) {
  let pages = 0;
  for (const pid of pids) pages += Number(readProc(pid, 'statm').split(' ')[1]) || 0;
  return pages * 4096;
}

/** CPU seconds (user + system) spent so far by each kind of process (renderer, browser, …). */
function cpuSeconds(pids) {
  const out = {};
  for (const pid of pids) {
    const stat = readProc(pid, 'stat');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (f.length <= 13) continue;
    const type = (/--type=([\w-]+)/.exec(readProc(pid, 'cmdline').replace(/\0/g, ' ')) || [, 'browser'])[1];
    out[type] = (out[type] || 0) + (Number(f[11]) + Number(f[12])) / 100; // USER_HZ
  }
  return out;
}

function isRenderer(pid) {
  // Chromium rewrites its command line into one line, so the switches are found as text.
  return /--type=renderer(\s|\0|$)/.test(readProc(pid, 'cmdline'));
}

function sampler(profileDir) {
  let pids = browserPids(profileDir);
  let renderers = pids.filter(isRenderer);
  let peak = 0;
  let rendererPeak = 0;
  let ticks = 0;
  const timer = setInterval(() => {
    if (++ticks % 20 === 0) {
      pids = browserPids(profileDir);
      renderers = pids.filter(isRenderer);
    }
    peak = Math.max(peak, rssBytes(pids));
    rendererPeak = Math.max(rendererPeak, rssBytes(renderers));
  }, 25);
  return {
    stop() { clearInterval(timer); return peak; },
    rendererPeak: () => rendererPeak,
    rendererNow: () => rssBytes(renderers),
    now: () => rssBytes(pids = browserPids(profileDir)),
    cpu: () => cpuSeconds(pids = browserPids(profileDir)),
  };
}

/** What first touching fresh memory costs here, in CPU seconds per GiB (page faults, mostly in the kernel). */
function freshMemoryCost() {
  const t = process.cpuUsage();
  const block = Buffer.alloc(256 * MiB);
  for (let i = 0; i < block.length; i += 4096) block[i] = 1;
  const used = process.cpuUsage(t);
  return ((used.user + used.system) / 1e6) * 4;
}

// ---------------------------------------------------------------- measuring in the page

async function openViewer(context) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(pathToFileURL(path.join(SITE_DIR, 'index.html')).href);
  await page.waitForFunction(() => document.getElementById('statSubmissions').textContent !== '—');
  await page.evaluate(() => {
    window.__bench = { longest: 0, longTasks: 0 };
    window.addEventListener('change', (e) => {
      if (e.target.id === 'archiveFiles' && !window.__bench.start) window.__bench.start = performance.now();
    }, true);
    const toast = document.getElementById('toast');
    new MutationObserver(() => {
      // A batch's closing toast: what it imported, what it could not, or that the part is in the archive already.
      if (/^(Imported|Could not|\d+ records read)|is already in the archive\.$/.test(toast.textContent)) {
        window.__bench.end = performance.now();
        window.__bench.toast = toast.textContent;
      }
    }).observe(toast, { childList: true, characterData: true, subtree: true });
    // Tasks of 50 ms or more, as the browser reports them.
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) {
        const b = window.__bench;
        if (!b.start || b.end || task.startTime < b.start) continue;
        b.longTasks += 1;
        b.longest = Math.max(b.longest, task.duration);
      }
    }).observe({ type: 'longtask' });
  });
  return page;
}

async function measureImport(browser, file, size) {
  const page = await openViewer(browser.context);
  await new Promise((r) => setTimeout(r, 500));
  const memory = sampler(browser.profileDir);
  const baseline = memory.now();
  const rendererBaseline = memory.rendererNow();
  const cpuStart = memory.cpu();
  const wallStart = process.hrtime.bigint();
  await page.setInputFiles('#archiveFiles', file);
  try {
    await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: IMPORT_LIMIT_MS, polling: 20 });
  } catch (error) {
    memory.stop();
    await page.close().catch(() => {});
    throw new Error(`the import did not finish within ${IMPORT_LIMIT_MS / 1000} s`);
  }
  const wall = Number(process.hrtime.bigint() - wallStart) / 1e9;
  const rendererPeak = memory.rendererPeak();
  const peak = memory.stop();
  const cpuEnd = memory.cpu();
  const cpuByType = {};
  for (const [type, seconds] of Object.entries(cpuEnd)) cpuByType[type] = seconds - (cpuStart[type] || 0);
  const cpu = Object.values(cpuByType).reduce((a, b) => a + b, 0);
  const b = await page.evaluate(() => window.__bench);
  const seconds = (b.end - b.start) / 1000;
  return {
    page, toast: b.toast, seconds, wall, cpu, cpuByType, mbps: size / MiB / seconds, cpuMbps: size / MiB / cpu,
    longest: b.longest, longTasks: b.longTasks, baseline, peak, growth: peak - baseline, ratio: (peak - baseline) / size, rendererPeak, rendererBaseline,
  };
}

/** Every image of the gallery still reads from its object URL (a lost copy would not). */
async function imagesReadable(page) {
  return page.evaluate(async () => {
    let ok = 0;
    let broken = 0;
    for (const img of document.querySelectorAll('#mediaGrid img')) {
      try { await (await fetch(img.src)).arrayBuffer(); ok += 1; } catch { broken += 1; }
    }
    return { ok, broken };
  });
}

/**
 * The yardstick: CRC-32 of every byte of the part and SHA-256 of every member (one digest each,
 * one after another), timed in the same page on the same bytes. The import cannot be faster
 * than both of these done one after the other, unless it overlaps them.
 */
async function crcAndHashSeconds(page, file) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'benchFile';
    document.body.append(input);
  });
  await page.setInputFiles('#benchFile', file);
  return page.evaluate(async () => {
    const picked = document.getElementById('benchFile').files[0];
    const bytes = new Uint8Array(await picked.arrayBuffer());
    const members = [...(await Q7Zip.unzip(bytes)).values()];
    let t = performance.now();
    Q7Zip.crc32(bytes);
    const crc = performance.now() - t;
    t = performance.now();
    for (const member of members) await crypto.subtle.digest('SHA-256', member);
    const sha = performance.now() - t;
    document.getElementById('benchFile').remove();
    return { crc: crc / 1000, sha: sha / 1000 };
  });
}

/** Time from each input (key or filter choice) to the next frame, over a list of steps. */
async function keystrokes(page) {
  await page.click('.nav-item[data-view="submissions"]');
  await page.click('#searchBox');
  await page.evaluate(() => {
    window.__keys = [];
    const start = () => { if (window.__inputAt === undefined) window.__inputAt = performance.now(); };
    document.addEventListener('keydown', start, true);
    document.addEventListener('change', start, true);
    // After the page's own handlers (they sit on the elements), wait for the next frame.
    const settle = () => {
      const at = window.__inputAt;
      window.__inputAt = undefined;
      if (at === undefined) return;
      // The page's own handlers have run by now (they sit on the elements, this on the window);
      // then style and layout on the page's thread; the rest until the frame is painting.
      const script = performance.now() - at;
      void document.getElementById('submissionCards').offsetHeight;
      const laid = performance.now() - at;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          window.__keys.push({ script, laid, frame: performance.now() - at, count: document.getElementById('resultCount').textContent });
        };
        channel.port2.postMessage(null);
      });
    };
    window.addEventListener('input', settle);
    window.addEventListener('change', settle);
  });
  const steps = [['type', 'c'], ['type', 'o'], ['type', 'r'], ['type', 'e'], ['type', ' '], ['type', 'i'], ['type', '9'],
    ['select', '#yearFilter', '2012'], ['press', 'Backspace'], ['press', 'Backspace'], ['press', 'Backspace'],
    ['select', '#familyFilter', 'SuperPi'], ['press', 'Backspace'], ['press', 'Backspace'], ['press', 'Backspace'],
    ['press', 'Backspace'], ['select', '#yearFilter', ''], ['select', '#familyFilter', ''], ['type', '5'], ['type', '0'],
    ['type', '1'], ['type', '9'], ['type', '9'], ['type', '9'], ['press', 'Backspace'], ['press', 'Backspace']];
  const results = [];
  for (const [how, what, value] of steps) {
    const before = await page.evaluate(() => window.__keys.length);
    if (how === 'type') await page.keyboard.type(what);
    else if (how === 'press') await page.keyboard.press(what);
    else {
      await page.selectOption(what, value);
      await page.focus('#searchBox');
    }
    await page.waitForFunction((n) => window.__keys.length > n, before, { timeout: 60000 });
    const last = await page.evaluate(() => window.__keys.at(-1));
    const query = await page.$eval('#searchBox', (i) => i.value);
    const filters = await page.evaluate(() => `${document.getElementById('yearFilter').value || 'all'}/${document.getElementById('familyFilter').value || 'all'}`);
    const label = how === 'select' ? `${what.slice(1)}=${value || 'all'}` : how === 'press' ? what : JSON.stringify(what);
    results.push({ label, query, filters, ...last });
  }
  return results;
}

// ---------------------------------------------------------------- the kept library

/** Picks `file` in a viewer page and waits for the batch to end (the keep question may follow). */
async function importIn(page, file) {
  await page.setInputFiles('#archiveFiles', file);
  await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 1800000, polling: 50 });
}

/** A fresh viewer page that keeps what `files` hold (one file or a list), then closes. */
async function keepLibraryOf(context, files) {
  await forgetLibrary(context);
  const page = await openViewer(context);
  await importIn(page, files);
  await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'), null, { timeout: 120000 });
  await page.click('#keepLibrary');
  await page.waitForFunction(() => /^(Kept|This browser could not)/.test(document.getElementById('toast').textContent), null, { timeout: 1800000, polling: 100 });
  const toast = await page.$eval('#toast', (e) => e.textContent);
  await page.close();
  return toast;
}

/** The number a text shows, digit grouping and words aside ("60,000 results" → 60000). */
const shownNumber = (value) => Number(String(value || '').replace(/[^\d]/g, '')) || 0;

/**
 * Opens the viewer on a kept library and times, from the start of navigation: the overview drawn
 * with the kept records, and the submissions list drawn (its count shows every record); the
 * longest main-thread task and the longest gap between frames until a second after that; and the
 * renderer's peak memory meanwhile.
 */
async function measureStart(browser, records) {
  const page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript((count) => {
    const start = { longest: 0, longTasks: 0, gap: 0 };
    window.__start = start;
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) {
        if (start.done) continue;
        start.longTasks += 1;
        start.longest = Math.max(start.longest, task.duration);
      }
    }).observe({ type: 'longtask', buffered: true });
    // Frames, as the page gets them: a gap is a task, microtasks or rendering that held the thread.
    let last = 0;
    const frame = (at) => {
      if (start.done) return;
      if (last !== 0) start.gap = Math.max(start.gap, at - last);
      last = at;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const number = (value) => Number(String(value || '').replace(/[^\d]/g, '')) || 0;
    const watch = () => {
      const stat = document.getElementById('statSubmissions');
      const listed = document.getElementById('resultCount');
      if (!start.overview && stat && number(stat.textContent) === count) start.overview = performance.now();
      if (!start.drawn && listed && number(listed.textContent) === count) {
        start.drawn = performance.now();
        // Work the page still does just after drawing counts too.
        setTimeout(() => { start.done = performance.now(); }, 1000);
      }
    };
    new MutationObserver(watch).observe(document, { childList: true, subtree: true, characterData: true });
  }, records);
  const memory = sampler(browser.profileDir);
  await page.goto(pathToFileURL(path.join(SITE_DIR, 'index.html')).href);
  await page.waitForFunction(() => window.__start.done, null, { timeout: 600000, polling: 50 });
  // Tasks end before they are reported.
  await new Promise((r) => setTimeout(r, 300));
  const rendererPeak = memory.rendererPeak();
  memory.stop();
  const figures = await page.evaluate(() => window.__start);
  return { page, rendererPeak, ...figures };
}

/**
 * The first opening of the submissions view in a page: from the click to the next frame, the
 * longest task meanwhile, and the cards the list then holds in the page.
 */
async function measureFirstOpen(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const figures = { longest: 0 };
    const observer = new PerformanceObserver((list) => {
      for (const task of list.getEntries()) figures.longest = Math.max(figures.longest, task.duration);
    });
    observer.observe({ type: 'longtask' });
    const at = performance.now();
    document.querySelector('.nav-item[data-view="submissions"]').click();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        figures.frame = performance.now() - at;
        figures.cards = document.querySelectorAll('#submissionCards [data-record]').length;
        setTimeout(() => { observer.disconnect(); resolve(figures); }, 300);
      };
      channel.port2.postMessage(null);
    });
  }));
}

/**
 * Scrolls the whole submissions list from top to bottom in `frames` equal steps, one per frame,
 * and gives the time between frames, and which card sits at the bottom of the window at the end.
 */
async function scrolling(page, frames) {
  await page.click('.nav-item[data-view="submissions"]');
  if (await page.$eval('#searchBox', (i) => i.value) !== '') await page.fill('#searchBox', '');
  for (const filter of ['#yearFilter', '#familyFilter']) {
    if (await page.$eval(filter, (s) => s.value) !== '') await page.selectOption(filter, '');
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await new Promise((r) => setTimeout(r, 500));
  return page.evaluate((steps) => new Promise((resolve) => {
    const gaps = [];
    let last = 0;
    let step = 0;
    const bottom = () => document.scrollingElement.scrollHeight - window.innerHeight;
    const frame = (at) => {
      if (last !== 0) gaps.push(at - last);
      last = at;
      if (step > steps) {
        const cards = document.querySelectorAll('#submissionCards [data-record]');
        const lastCard = cards[cards.length - 1];
        resolve({
          gaps, height: document.scrollingElement.scrollHeight, cards: cards.length,
          lastShown: lastCard ? lastCard.getAttribute('data-record') : '',
          lastOnScreen: lastCard ? lastCard.getBoundingClientRect().top < window.innerHeight : false,
        });
        return;
      }
      // The list's height may change as it is drawn: each step aims at its share of the height now.
      window.scrollTo(0, (bottom() * step) / steps);
      step += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }), frames);
}

/** Times "Verify library" in the integrity view, and SHA-256 alone over as many bytes in the same page. */
async function measureVerify(page) {
  await page.click('.nav-item[data-view="integrity"]');
  const t0 = Date.now();
  await page.click('#verifyLibrary');
  await page.waitForFunction(() => /checked/.test(document.getElementById('libraryReport').textContent), null, { timeout: 1800000, polling: 100 });
  const seconds = (Date.now() - t0) / 1000;
  const report = await page.$eval('#libraryReport .library-summary', (e) => e.textContent);
  const bytes = await page.evaluate(async () => (await QorvaLibrary.load()).reduce((n, p) => n + p.images.length, 0));
  const alone = await page.evaluate(async () => {
    const piece = new Uint8Array(5 * 1024 * 1024);
    crypto.getRandomValues(piece.subarray(0, 65536));
    const t = performance.now();
    for (let i = 0; i < 50; i++) await crypto.subtle.digest('SHA-256', piece);
    return { bytes: piece.length * 50, seconds: (performance.now() - t) / 1000 };
  });
  return { seconds, report, images: bytes, alone };
}

/** Start-up runs with the library kept now: each one's figures, and the median and worst of them. */
async function startFigures(browser, label, count) {
  const starts = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await measureStart(browser, count);
    r.open = await measureFirstOpen(r.page);
    starts.push(r);
    console.log(`  start-up with a kept library of ${label}, run ${i + 1} (load ${load()}): overview drawn ${ms(r.overview)} after navigation, `
      + `list drawn ${ms(r.drawn)}; longest task ${longTask(r.longest)} (${r.longTasks} of 50 ms or more), longest frame gap ${ms(r.gap)}; `
      + `renderer peak ${mb(r.rendererPeak)}; first opening of the submissions view: ${ms(r.open.frame)} to the next frame, `
      + `longest task ${longTask(r.open.longest)}, ${r.open.cards} cards in the page`);
    await r.page.close();
  }
  const worst = (pick) => Math.max(...starts.map(pick));
  const figures = {
    overview: median(starts.map((r) => r.overview)), longest: worst((r) => r.longest), gap: worst((r) => r.gap),
    renderer: worst((r) => r.rendererPeak), open: worst((r) => Math.max(r.open.frame, r.open.longest)),
  };
  console.log(`start-up with a kept library of ${label}: median overview ${ms(figures.overview)} (target < 1000: ${verdict(figures.overview < 1000)}); `
    + `longest main-thread task ${longTask(figures.longest)} and frame gap ${ms(figures.gap)} (target < 100: ${verdict(Math.max(figures.longest, figures.gap) < 100)}); `
    + `renderer peak ${mb(figures.renderer)}; first opening of the submissions view, worst ${ms(figures.open)} (target < 100: ${verdict(figures.open < 100)})`);
  return figures;
}

async function libraryFigures(browser, libraryFile, librarySize) {
  const longest = (r) => longTask(r.longest);
  {
    const label = '200 records with 1 GiB of images';
    console.log(`  kept ${label}: ${await keepLibraryOf(browser.context, libraryFile)}`);
    await startFigures(browser, label, 200);
  }

  // Keeping on against keeping off, importing the same 1 GiB part.
  const off = [];
  const on = [];
  for (let i = 0; i < RUNS; i++) {
    await forgetLibrary(browser.context);
    const plain = await measureImport(browser, libraryFile, librarySize);
    off.push(plain.seconds);
    await plain.page.close();
    // A library is kept (the small records part), so this import is kept as it happens.
    await keepLibraryOf(browser.context, path.join(path.dirname(libraryFile), 'keep-small.json'));
    const keeping = await measureImport(browser, libraryFile, librarySize);
    on.push(keeping.seconds);
    console.log(`  1 GiB part, run ${i + 1} (load ${load()}): keeping off ${plain.seconds.toFixed(2)} s (longest task ${longest(plain)}), `
      + `keeping on ${keeping.seconds.toFixed(2)} s (longest task ${longest(keeping)}); toast: ${keeping.toast}`);
    if (i === RUNS - 1) {
      const v = await measureVerify(keeping.page);
      const verifyMbps = librarySize / MiB / v.seconds;
      const shaMbps = v.alone.bytes / MiB / v.alone.seconds;
      console.log(`"Verify library" over the kept 1 GiB part (${v.images} images): ${v.seconds.toFixed(2)} s = about ${verifyMbps.toFixed(0)} MB/s `
        + `(report: ${v.report}); SHA-256 alone in the same page: ${shaMbps.toFixed(0)} MB/s; verify / SHA-256 = ${(verifyMbps / shaMbps).toFixed(2)} `
        + `(target ≥ 0.8: ${verdict(verifyMbps / shaMbps >= 0.8)})`);
      table.set('"Verify library" / SHA-256 alone in the same page', 'kept 1 GiB', `${(verifyMbps / shaMbps).toFixed(2)} (${verifyMbps.toFixed(0)} / ${shaMbps.toFixed(0)} MB/s)`);
    }
    await keeping.page.close();
  }
  const ratio = median(on) / median(off);
  console.log(`cost of keeping the 1 GiB part: median ${median(on).toFixed(2)} s with keeping on / ${median(off).toFixed(2)} s off = ${ratio.toFixed(2)} `
    + `(target < 1.3: ${verdict(ratio < 1.3)})`);
  await forgetLibrary(browser.context);
}

async function forgetLibrary(context) {
  const page = await openViewer(context);
  await page.evaluate(() => QorvaLibrary.forgetAll());
  await page.close();
}

// ---------------------------------------------------------------- the list at size

// Steps of the scroll from the top of the list to its bottom, one per frame.
const SCROLL_FRAMES = 200;

/**
 * With 20000 records and with 60000 (the parts imported together): keystrokes and filters,
 * scrolling top to bottom, and start-up from a kept library of as many with the first opening of
 * the submissions view after it.
 */
async function listFigures(browser, recordsFiles) {
  for (const files of [recordsFiles.slice(0, 1), recordsFiles]) {
    const count = files.length * 20000;
    const label = `${NUMBER.format(count)} records`;
    // The size before left its library kept; this page starts empty, so its parts are all new.
    await forgetLibrary(browser.context);
    const page = await openViewer(browser.context);
    const t = Date.now();
    await importIn(page, files);
    console.log(`  ${label} imported in one page in ${((Date.now() - t) / 1000).toFixed(1)} s (load ${load()}): ${await page.evaluate(() => window.__bench.toast)}`);

    const keys = await keystrokes(page);
    console.log(`  search with ${label}, input → the page's own script done / list laid out / next frame:`);
    for (const k of keys) {
      console.log(`    ${k.label.padEnd(20)} query ${JSON.stringify(k.query).padEnd(10)} ${k.filters.padEnd(16)} ${k.count.padEnd(14)} `
        + `${k.script.toFixed(1).padStart(7)} ms ${k.laid.toFixed(1).padStart(7)} ms ${k.frame.toFixed(1).padStart(7)} ms`);
    }
    const frames = keys.map((k) => k.frame);
    const keyMedian = median(frames);
    const keyWorst = Math.max(...frames);
    const scriptWorst = Math.max(...keys.map((k) => k.script));
    console.log(`  keystroke with ${label}: median ${keyMedian.toFixed(1)} ms (target < 50: ${verdict(keyMedian < 50)}), worst ${keyWorst.toFixed(1)} ms `
      + `(target < 100: ${verdict(keyWorst < 100)}) over ${keys.length} inputs; the page's own script: median ${median(keys.map((k) => k.script)).toFixed(1)} ms, `
      + `worst ${scriptWorst.toFixed(1)} ms; with style and layout: worst ${Math.max(...keys.map((k) => k.laid)).toFixed(1)} ms`);
    table.set('search keystroke to the next frame, median / worst', label, `${keyMedian.toFixed(0)} / ${keyWorst.toFixed(0)} ms`);
    table.set("the page's own script per keystroke, worst", label, `${scriptWorst.toFixed(0)} ms`);

    const scroll = await scrolling(page, SCROLL_FRAMES);
    const gapMedian = median(scroll.gaps);
    const gapWorst = Math.max(...scroll.gaps);
    console.log(`  scrolling the list of ${label} top to bottom (${(scroll.height / 1e6).toFixed(2)} million px) in ${SCROLL_FRAMES} frames: `
      + `time between frames median ${gapMedian.toFixed(1)} ms (target < 20: ${verdict(gapMedian < 20)}), worst ${gapWorst.toFixed(1)} ms `
      + `(target < 50: ${verdict(gapWorst < 50)}), ${(scroll.gaps.reduce((a, b) => a + b, 0) / 1000).toFixed(1)} s in all; `
      + `${scroll.cards} cards in the page, the last #${scroll.lastShown}${scroll.lastOnScreen ? ' on screen' : ' off screen'}`);
    table.set('scrolling the submissions list, time between frames, median / worst', label, `${gapMedian.toFixed(0)} / ${gapWorst.toFixed(0)} ms`);
    await page.close();

    console.log(`  kept ${label}: ${await keepLibraryOf(browser.context, files)}`);
    const start = await startFigures(browser, label, count);
    table.set('start-up from a kept library: longest task / longest frame gap', label, `${longTask(start.longest)} / ${ms(start.gap)}`);
    table.set("start-up from a kept library: the renderer's peak memory", label, mb(start.renderer));
    table.set('first opening of the submissions view after that start-up', label, ms(start.open));
  }
  await forgetLibrary(browser.context);
}

// ---------------------------------------------------------------- the figures beside their goals

const GOALS = new Map([
  ['search keystroke to the next frame, median / worst', 'under 50 / under 100 ms'],
  ["the page's own script per keystroke, worst", ''],
  ['scrolling the submissions list, time between frames, median / worst', 'under 20 / under 50 ms'],
  ['start-up from a kept library: longest task / longest frame gap', 'under 100 ms'],
  ["start-up from a kept library: the renderer's peak memory", ''],
  ['first opening of the submissions view after that start-up', 'under 100 ms'],
  ['import / SHA-256 alone over the same members in the same page', '0.6 or more'],
  ['"Verify library" / SHA-256 alone in the same page', '0.8 or more'],
  ['longest main-thread task during an import', 'under 100 ms'],
]);

/** Figures of this run by measure and column (a size or a part), printed as one table at the end. */
const table = {
  rows: new Map(),
  set(measure, column, value) {
    if (!this.rows.has(measure)) this.rows.set(measure, new Map());
    this.rows.get(measure).set(column, value);
  },
  print() {
    if (this.rows.size === 0) return;
    const columns = [];
    for (const cells of this.rows.values()) for (const column of cells.keys()) if (!columns.includes(column)) columns.push(column);
    const lines = [['measure', ...columns, 'goal']];
    const measures = [...GOALS.keys()].filter((m) => this.rows.has(m)).concat([...this.rows.keys()].filter((m) => !GOALS.has(m)));
    for (const measure of measures) lines.push([measure, ...columns.map((c) => this.rows.get(measure).get(c) || ''), GOALS.get(measure) || '']);
    const widths = lines[0].map((_, i) => Math.max(...lines.map((l) => l[i].length)));
    console.log(`\nThis run's figures beside their goals (load average ${load()}):`);
    for (const line of lines) console.log(`  ${line.map((cell, i) => cell.padEnd(widths[i])).join(' | ')}`);
  },
};

// ---------------------------------------------------------------- main

const mb = (bytes) => `${(bytes / MiB).toFixed(0)} MiB`;
const ms = (x) => `${x.toFixed(0)} ms`;
// Tasks under 50 ms are not reported by the browser.
const longTask = (x) => (x ? ms(x) : 'under 50 ms');
const NUMBER = new Intl.NumberFormat('en-US');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');
const verdict = (ok) => (ok ? 'meets' : 'MISSES');

async function main() {
  const dir = DIR || fs.mkdtempSync(path.join(FIXTURE_TMP, 'qv-viewer-bench-'));
  fs.mkdirSync(dir, { recursive: true });
  console.log(`Viewer benchmark (headless Chromium, ${os.cpus().length} CPUs, load average ${load()}), fixtures in ${dir}`);
  const fresh = freshMemoryCost();
  console.log(`first touch of fresh memory here: ${fresh.toFixed(2)} CPU-s per GiB (each copy of a part into new memory costs that much)`);
  try {
    const mediaFile = path.join(dir, 'QorvaVault_benchrig_part0001_2026-01-02.zip');
    const recordsFile = path.join(dir, 'QorvaVault_benchrig_part0002_2026-01-02.zip');
    let t = Date.now();
    const reuse = (file) => (DIR && fs.existsSync(file) ? fs.statSync(file).size : 0);
    const mediaSize = ONLY && ONLY !== 'media' ? 0 : reuse(mediaFile) || await buildMediaPart(mediaFile);
    if (mediaSize) console.log(`built media part: ${mb(mediaSize)} (${mediaSize} bytes), 10 records, 200 images, in ${((Date.now() - t) / 1000).toFixed(1)} s`);
    t = Date.now();
    const recordsSize = ONLY && ONLY !== 'records' && ONLY !== 'list' ? 0 : reuse(recordsFile) || await buildRecordsPart(recordsFile);
    if (recordsSize) console.log(`built records part: ${mb(recordsSize)} (${recordsSize} bytes), 20000 records, in ${((Date.now() - t) / 1000).toFixed(1)} s`);
    // Two more parts of 20000 records each, with ids of their own: 60000 records with the first.
    const moreRecordsFiles = [];
    if (!ONLY || ONLY === 'list') {
      t = Date.now();
      for (const [n, first] of [[4, 20000], [5, 40000]]) {
        const file = path.join(dir, `QorvaVault_benchrig_part000${n}_2026-01-02.zip`);
        if (!reuse(file)) await buildRecordsPart(file, first);
        moreRecordsFiles.push(file);
      }
      console.log(`built or reused two more records parts of 20000 records each, in ${((Date.now() - t) / 1000).toFixed(1)} s`);
    }
    const libraryFile = path.join(dir, 'QorvaVault_benchrig_part0003_2026-01-02.zip');
    t = Date.now();
    const librarySize = ONLY && ONLY !== 'library' ? 0 : reuse(libraryFile) || await buildLibraryPart(libraryFile);
    if (librarySize) {
      console.log(`built library part: ${mb(librarySize)} (${librarySize} bytes), 200 records, 200 images, in ${((Date.now() - t) / 1000).toFixed(1)} s`);
      fs.writeFileSync(path.join(dir, 'keep-small.json'), JSON.stringify(indexOf([benchRecord(999999)])));
    }

    const browser = await launch({ contextOptions: { viewport: { width: 1280, height: 900 }, locale: 'en-US' } });
    try {
      const parts = [['media', '1 GiB part (200 images, 10 records)', mediaFile, mediaSize], ['records', '20000-record part', recordsFile, recordsSize]];
      for (const [kind, label, file, size] of parts.filter(([k]) => !ONLY || k === ONLY)) {
        try {
          await measurePart(browser, kind, label, file, size);
        } catch (error) {
          console.log(`${label}: could not be measured: ${error.message}`);
        }
      }
      if (!ONLY || ONLY === 'zeros') {
        try {
          await measureZeros(browser, dir);
        } catch (error) {
          console.log(`1.1 MB file of 1099 MiB of zeros: could not be measured: ${error.message}`);
        }
      }
      if (!ONLY || ONLY === 'repeat') {
        try {
          await measureRepeats(browser, dir);
        } catch (error) {
          console.log(`twenty imports in a row: could not be measured: ${error.message}`);
        }
      }
      if (!ONLY || ONLY === 'list') {
        try {
          await listFigures(browser, [recordsFile, ...moreRecordsFiles]);
        } catch (error) {
          console.log(`the list at 20000 and 60000 records: could not be measured: ${error && error.message}`);
        }
      }
      if (!ONLY || ONLY === 'library') {
        try {
          await libraryFigures(browser, libraryFile, librarySize);
        } catch (error) {
          console.log(`library figures failed: ${error && error.message}`);
        }
      }
    } finally {
      await browser.close();
    }
    table.print();
  } finally {
    if (DIR) console.log(`parts kept in ${dir}`);
    else fs.rmSync(dir, { recursive: true, force: true });
    console.log(`load average at the end: ${load()} on ${os.cpus().length} CPUs`);
  }
}

/** Renderer peak memory for a 1.1 MB file that unpacks to 1099 MiB of zeros. */
async function measureZeros(browser, dir) {
  const file = path.join(dir, 'QorvaVault_zeros.zip');
  const size = await buildZeroPart(file, 1099);
  const r = await measureImport(browser, file, size);
  console.log(`1.1 MB file of 1099 MiB of zeros (${size} bytes): ${r.seconds.toFixed(2)} s; renderer ${mb(r.rendererBaseline)} → peak ${mb(r.rendererPeak)} `
    + `(target < 300 MiB: ${verdict(r.rendererPeak < 300 * MiB)}); longest task ${r.longest ? `${r.longest.toFixed(0)} ms` : 'under 50 ms'}; toast: ${r.toast}`);
  await r.page.close();
}

/** Twenty imports in a row of an 80 MB stored part in one page (read and checked whole each time), each one's time; every one must finish. */
async function measureRepeats(browser, dir) {
  const file = path.join(dir, 'QorvaVault_repeat.zip');
  const size = await buildRepeatPart(file);
  const page = await openViewer(browser.context);
  const times = [];
  let finished = 0;
  try {
    for (let i = 0; i < 20; i++) {
      await page.evaluate(() => { window.__bench.start = undefined; window.__bench.end = undefined; });
      const t = Date.now();
      await page.setInputFiles('#archiveFiles', file);
      try {
        await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 120000, polling: 20 });
      } catch (error) {
        times.push('did not finish in 120 s');
        break;
      }
      const toast = await page.evaluate(() => window.__bench.toast || '');
      // After the first, the same part is read and checked whole again, then found in the archive already.
      times.push(`${((Date.now() - t) / 1000).toFixed(2)} s${/^Imported|is already in the archive\.$/.test(toast) ? '' : ` (${toast})`}`);
      finished += 1;
    }
  } finally {
    await page.close().catch(() => {});
  }
  console.log(`twenty imports in a row of an 80 MB stored part (${mb(size)}): ${finished} of 20 finished; ${times.join(', ')}`);
}

async function measurePart(browser, kind, label, file, size) {
  const runs = [];
  let yardstick = null;
  for (let i = 0; i < RUNS; i++) {
    const r = await measureImport(browser, file, size);
    runs.push(r);
    const split = Object.entries(r.cpuByType).filter(([, s]) => s >= 0.05).map(([type, s]) => `${type} ${s.toFixed(2)}`).join(', ');
    console.log(`  ${label} run ${i + 1} (load ${load()}): ${r.seconds.toFixed(2)} s in page (${r.wall.toFixed(2)} s wall), ${r.mbps.toFixed(0)} MB/s; `
      + `browser CPU ${r.cpu.toFixed(2)} s (${split}) = ${r.cpuMbps.toFixed(0)} MB per CPU-second; longest task ${r.longest ? `${r.longest.toFixed(0)} ms` : 'under 50 ms'} `
      + `(${r.longTasks} of 50 ms or more); memory ${mb(r.baseline)} → peak ${mb(r.peak)} (+${mb(r.growth)} = ${r.ratio.toFixed(2)} × part); toast: ${r.toast}`);
    if (kind === 'media' && i === 0) {
      const { ok, broken } = await imagesReadable(r.page);
      console.log(`  images readable after import: ${ok} of ${ok + broken}`);
    }
    if (i === RUNS - 1) yardstick = await crcAndHashSeconds(r.page, file);
    await r.page.close();
  }
  const seconds = median(runs.map((r) => r.seconds));
  const mbps = size / MiB / seconds;
  const cpuMbps = median(runs.map((r) => r.cpuMbps));
  const longest = Math.max(...runs.map((r) => r.longest));
  const growth = Math.max(...runs.map((r) => r.ratio));
  const reference = yardstick.crc + yardstick.sha;
  const ratio = reference / seconds;
  console.log(`${label}: median ${seconds.toFixed(2)} s = ${mbps.toFixed(0)} MB/s `
    + (kind === 'media' ? `(target ≥ 300 MB/s: ${verdict(mbps >= 300)})` : `(target < 0.5 s: ${verdict(seconds < 0.5)})`));
  console.log(`  ${cpuMbps.toFixed(0)} MB per browser CPU-second (target ≥ 250: ${verdict(cpuMbps >= 250)}); `
    + `longest main-thread task ${longest ? `${longest.toFixed(0)} ms` : 'under 50 ms'} (target < 100: ${verdict(longest < 100)})`);
  console.log(`  same page, same bytes: CRC-32 ${yardstick.crc.toFixed(2)} s + SHA-256 ${yardstick.sha.toFixed(2)} s = ${(size / MiB / reference).toFixed(0)} MB/s; `
    + `import / that = ${ratio.toFixed(2)} (target ≥ 0.7: ${verdict(ratio >= 0.7)})`);
  console.log(`  peak memory growth ${growth.toFixed(2)} × part (target < 1.6: ${verdict(growth < 1.6)})`);
  const shaRatio = yardstick.sha / seconds;
  table.set('import / SHA-256 alone over the same members in the same page', label, `${shaRatio.toFixed(2)} (${mbps.toFixed(0)} / ${(size / MiB / yardstick.sha).toFixed(0)} MB/s)`);
  table.set('longest main-thread task during an import', label, longTask(longest));
  console.log(`  import / SHA-256 alone over the same members (${(size / MiB / yardstick.sha).toFixed(0)} MB/s) = ${shaRatio.toFixed(2)} `
    + `(target ≥ 0.6: ${verdict(shaRatio >= 0.6)}); renderer ${mb(runs[0].rendererBaseline)} → peak ${mb(Math.max(...runs.map((r) => r.rendererPeak)))}`
    + (kind === 'media' ? `; longest main-thread task ${longest ? `${longest.toFixed(0)} ms` : 'under 50 ms'} (target ≤ 100: ${verdict(longest <= 100)})` : ''));
}

main().catch((e) => { console.error(e); process.exitCode = 1; }).finally(() => process.exit());
