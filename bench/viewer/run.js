'use strict';
// Viewer import and search figures, measured in headless Chromium on the real page.
//
//   node bench/viewer/run.js [--runs N] [--only media|records] [--dir FOLDER]
//
// With --dir the parts are kept in FOLDER and reused by the next run that names it.
//
// Builds, in a temporary folder (deleted afterwards unless --keep):
//   media part:   about 1 GiB, 10 records holding 200 PNG images between them
//   records part: 20000 records without media
// both with the shipped zip.js. For each part it reports the import time (file picked → success
// toast, measured inside the page) as MB/s, and the peak memory of the browser's processes
// (proportional set size, summed, sampled every 25 ms) against the part's size. With the 20000
// records loaded it types into the search box and reports the time from each keystroke to the
// redrawn list (script + layout, and to the next frame). Targets: ≥ 300 MB/s, peak < 2 × part,
// keystroke < 100 ms. Prints figures only; it asserts nothing.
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

const args = process.argv.slice(2);
const RUNS = args.includes('--runs') ? Math.max(1, Number(args[args.indexOf('--runs') + 1]) || 1) : 3;
const DIR = args.includes('--dir') ? path.resolve(args[args.indexOf('--dir') + 1]) : '';
const ONLY = args.includes('--only') ? args[args.indexOf('--only') + 1] : ''; // media | records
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

async function buildRecordsPart(file) {
  const records = Array.from({ length: 20000 }, (_, i) => benchRecord(i));
  return writeZip(file, [{ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) }]);
}

// ---------------------------------------------------------------- memory of the browser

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

function pssBytes(pids) {
  let kb = 0;
  for (const pid of pids) {
    const m = /^Pss:\s+(\d+) kB/m.exec(readProc(pid, 'smaps_rollup'));
    if (m) kb += Number(m[1]);
  }
  return kb * 1024;
}

/** CPU seconds (user + system) spent so far by the given processes. */
function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const stat = readProc(pid, 'stat');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (f.length > 13) ticks += Number(f[11]) + Number(f[12]);
  }
  return ticks / 100; // USER_HZ
}

function sampler(profileDir) {
  let pids = browserPids(profileDir);
  let peak = 0;
  let ticks = 0;
  const timer = setInterval(() => {
    if (++ticks % 20 === 0) pids = browserPids(profileDir);
    peak = Math.max(peak, pssBytes(pids));
  }, 25);
  return {
    stop() { clearInterval(timer); return peak; },
    now: () => pssBytes(pids = browserPids(profileDir)),
    cpu: () => cpuSeconds(pids),
  };
}

// ---------------------------------------------------------------- measuring in the page

async function openViewer(context) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(pathToFileURL(path.join(SITE_DIR, 'index.html')).href);
  await page.waitForFunction(() => document.getElementById('statSubmissions').textContent !== '—');
  await page.evaluate(() => {
    window.__bench = {};
    window.addEventListener('change', (e) => { if (e.target.id === 'archiveFiles') window.__bench.start = performance.now(); }, true);
    const toast = document.getElementById('toast');
    new MutationObserver(() => {
      if (/^(Imported|Could not)/.test(toast.textContent)) { window.__bench.end = performance.now(); window.__bench.toast = toast.textContent; }
    }).observe(toast, { childList: true, characterData: true, subtree: true });
  });
  return page;
}

async function measureImport(browser, file, size) {
  const page = await openViewer(browser.context);
  await new Promise((r) => setTimeout(r, 500));
  const memory = sampler(browser.profileDir);
  const baseline = memory.now();
  const cpuStart = memory.cpu();
  const wallStart = process.hrtime.bigint();
  await page.setInputFiles('#archiveFiles', file);
  await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 600000, polling: 20 });
  const wall = Number(process.hrtime.bigint() - wallStart) / 1e9;
  const peak = memory.stop();
  const cpu = memory.cpu() - cpuStart;
  const b = await page.evaluate(() => window.__bench);
  const seconds = (b.end - b.start) / 1000;
  return { page, toast: b.toast, seconds, wall, cpu, mbps: size / MiB / seconds, cpuMbps: size / MiB / cpu, baseline, peak, growth: peak - baseline, ratio: (peak - baseline) / size };
}

async function keystrokes(page) {
  await page.click('.nav-item[data-view="submissions"]');
  await page.click('#searchBox');
  await page.evaluate(() => {
    window.__keys = [];
    const list = document.getElementById('submissionCards');
    window.addEventListener('keydown', () => { window.__keyStart = performance.now(); }, true);
    new MutationObserver(() => {
      const start = window.__keyStart;
      if (start === undefined) return;
      window.__keyStart = undefined;
      void list.offsetHeight; // force style and layout of the new list
      const laid = performance.now();
      requestAnimationFrame(() => setTimeout(() => {
        window.__keys.push({ laid: laid - start, frame: performance.now() - start, count: document.getElementById('resultCount').textContent });
      }, 0));
    }).observe(list, { childList: true });
  });
  const steps = [['c', 'type'], ['o', 'type'], ['r', 'type'], ['e', 'type'], [' ', 'type'], ['i', 'type'], ['9', 'type'],
    ['Backspace', 'press'], ['Backspace', 'press'], ['Backspace', 'press'], ['Backspace', 'press'], ['Backspace', 'press'],
    ['Backspace', 'press'], ['Backspace', 'press'], ['5', 'type'], ['0', 'type'], ['1', 'type'], ['9', 'type'], ['9', 'type'], ['9', 'type'], ['9', 'type']];
  const results = [];
  for (const [key, how] of steps) {
    const before = await page.evaluate(() => window.__keys.length);
    if (how === 'type') await page.keyboard.type(key); else await page.keyboard.press(key);
    await page.waitForFunction((n) => window.__keys.length > n, before, { timeout: 60000 });
    const last = await page.evaluate(() => window.__keys.at(-1));
    const query = await page.$eval('#searchBox', (i) => i.value);
    results.push({ key: how === 'press' ? key : JSON.stringify(key), query, ...last });
  }
  return results;
}

// ---------------------------------------------------------------- main

const mb = (bytes) => `${(bytes / MiB).toFixed(0)} MiB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const dir = DIR || fs.mkdtempSync(path.join(FIXTURE_TMP, 'qv-viewer-bench-'));
  fs.mkdirSync(dir, { recursive: true });
  console.log(`Viewer benchmark (headless Chromium, ${os.cpus().length} CPUs, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}), fixtures in ${dir}`);
  try {
    const mediaFile = path.join(dir, 'QorvaVault_benchrig_part0001_2026-01-02.zip');
    const recordsFile = path.join(dir, 'QorvaVault_benchrig_part0002_2026-01-02.zip');
    let t = Date.now();
    const reuse = (file) => (DIR && fs.existsSync(file) ? fs.statSync(file).size : 0);
    const mediaSize = ONLY === 'records' ? 0 : reuse(mediaFile) || await buildMediaPart(mediaFile);
    if (mediaSize) console.log(`built media part: ${mb(mediaSize)} (${mediaSize} bytes), 10 records, 200 images, in ${((Date.now() - t) / 1000).toFixed(1)} s`);
    t = Date.now();
    const recordsSize = reuse(recordsFile) || await buildRecordsPart(recordsFile);
    console.log(`built records part: ${mb(recordsSize)} (${recordsSize} bytes), 20000 records, in ${((Date.now() - t) / 1000).toFixed(1)} s`);

    const browser = await launch({ contextOptions: { viewport: { width: 1280, height: 900 }, locale: 'en-US' } });
    try {
      const parts = [['media part (200 images, 10 records)', mediaFile, mediaSize], ['records part (20000 records)', recordsFile, recordsSize]];
      for (const [label, file, size] of parts.filter(([l]) => !ONLY || l.startsWith(ONLY))) {
        const runs = [];
        for (let i = 0; i < RUNS; i++) {
          const r = await measureImport(browser, file, size);
          runs.push(r);
          console.log(`  ${label} run ${i + 1}: ${r.seconds.toFixed(2)} s in page (${r.wall.toFixed(2)} s wall), ${r.mbps.toFixed(0)} MB/s; browser CPU ${r.cpu.toFixed(2)} s = ${r.cpuMbps.toFixed(0)} MB per CPU-second; `
            + `browser PSS ${mb(r.baseline)} → peak ${mb(r.peak)} (+${mb(r.growth)} = ${r.ratio.toFixed(2)} × part; whole browser ${(r.peak / size).toFixed(2)} × part); toast: ${r.toast}`);
          if (label.startsWith('records') && i === RUNS - 1) {
            const keys = await keystrokes(r.page);
            console.log('  search keystrokes with 20000 records (keydown → list rebuilt and laid out / → next frame):');
            for (const k of keys) console.log(`    ${k.key.padEnd(10)} query ${JSON.stringify(k.query).padEnd(12)} ${k.count.padEnd(14)} ${k.laid.toFixed(1).padStart(7)} ms  ${k.frame.toFixed(1).padStart(7)} ms`);
            const worst = Math.max(...keys.map((k) => k.frame));
            console.log(`  keystroke: median ${median(keys.map((k) => k.frame)).toFixed(1)} ms, worst ${worst.toFixed(1)} ms to the next frame (target < 100 ms)`);
          }
          await r.page.close();
        }
        const med = median(runs.map((r) => r.mbps));
        const worstRatio = Math.max(...runs.map((r) => r.ratio));
        const perRecord = label.startsWith('records') ? `, ${(20000 / median(runs.map((r) => r.seconds))).toFixed(0)} records/s` : '';
        console.log(`${label}: median ${med.toFixed(0)} MB/s${perRecord} (target ≥ 300 MB/s), worst peak growth ${worstRatio.toFixed(2)} × part size (target < 2)`);
      }
    } finally {
      await browser.close();
    }
  } finally {
    if (DIR) console.log(`parts kept in ${dir}`);
    else fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exitCode = 1; });
