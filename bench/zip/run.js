#!/usr/bin/env node
'use strict';
// ZIP codec benchmark: Q7Zip (the shipped zip.js) against fflate, in Node and in headless
// Chromium, on the same ~256 MiB of members. Prints figures; asserts nothing.
//   node --expose-gc bench/zip/run.js [--mib 256] [--reps 3] [--node-only | --browser-only]
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const vm = require('node:vm');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '..', '..');
const CODEC = path.join(ROOT, 'qorva-vault-installer', 'assets', 'site', 'zip.js');
const FFLATE_UMD = path.join(ROOT, 'node_modules', 'fflate', 'umd', 'index.js');
const SUITE = path.join(__dirname, 'suite.js');
const MiB = 1024 * 1024;

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : Number(args[at + 1]);
};
const TOTAL_MIB = option('--mib', 256);
const REPS = option('--reps', 3);

// Byte-wise CRC-32 as the original table describes it, for scale.
const BYTEWISE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return (b) => {
    let c = -1;
    for (let i = 0; i < b.length; i++) c = t[(c ^ b[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
})();

/** Peak resident memory since reset, summed over processes, and a reset of that peak. */
function status(pid, field) {
  try {
    const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch { return 0; }
}
const resetPeak = (pids) => pids.forEach((pid) => { try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* not allowed */ } });
const sum = (pids, field) => pids.reduce((n, pid) => n + status(pid, field), 0);

const KINDS = ['stored', 'deflated'];
const LIBS = ['q7', 'fflate'];

/** Peak extra memory of each unzip over the archive size, each in a fresh Node process. */
function nodeMemory(archives) {
  const { execFileSync } = require('node:child_process');
  const out = {};
  for (const kind of KINDS) {
    for (const lib of LIBS) {
      const child = path.join(__dirname, 'memory-child.js');
      const r = JSON.parse(execFileSync(process.execPath, ['--expose-gc', child, archives[kind], lib]).toString());
      out[`${kind}/${lib}`] = r.peakExtra / r.archive;
    }
  }
  return out;
}

async function inNode(deflatedArchive, { timing = true } = {}) {
  const sandbox = globalThis;
  vm.runInThisContext(fs.readFileSync(CODEC, 'utf8'), { filename: CODEC });
  const Q7Zip = sandbox.Q7Zip;
  const fflate = require('fflate');
  const { create } = require(SUITE);
  const extraCrc = { bytewise: BYTEWISE };
  if (typeof zlib.crc32 === 'function') extraCrc['node zlib.crc32 (native)'] = (b) => zlib.crc32(b);
  const bench = create({ Q7Zip, fflate, extraCrc });
  const sizes = await bench.prepare({ totalMiB: TOTAL_MIB, deflatedArchive });
  if (!timing) return { sizes, deflated: bench.deflatedArchive(), stored: bench.state.stored };
  const figures = await bench.time(REPS);
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qv-zip-bench-'));
  try {
    const archives = { stored: path.join(dir, 'stored.zip'), deflated: path.join(dir, 'deflated.zip') };
    fs.writeFileSync(archives.stored, bench.state.stored);
    fs.writeFileSync(archives.deflated, bench.state.deflated);
    figures.memory = nodeMemory(archives);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return { sizes, figures, deflated: bench.deflatedArchive(), stored: bench.state.stored };
}

async function inChromium(deflatedArchive, storedArchive) {
  const { launch } = require(path.join(ROOT, 'tests', 'support', 'chromium.js'));
  const files = {
    '/': ['text/html', Buffer.from('<!doctype html><meta charset="utf-8"><title>zip bench</title>'
      + '<script src="/zip.js"></script><script src="/fflate.js"></script><script src="/suite.js"></script>')],
    '/zip.js': ['text/javascript', fs.readFileSync(CODEC)],
    '/fflate.js': ['text/javascript', fs.readFileSync(FFLATE_UMD)],
    '/suite.js': ['text/javascript', fs.readFileSync(SUITE)],
    '/deflated.zip': ['application/zip', Buffer.from(deflatedArchive.buffer, deflatedArchive.byteOffset, deflatedArchive.length)],
    '/stored.zip': ['application/zip', Buffer.from(storedArchive.buffer, storedArchive.byteOffset, storedArchive.length)],
  };
  const server = http.createServer((req, res) => {
    const file = files[req.url];
    if (!file) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': file[0], 'content-length': file[1].length });
    res.end(file[1]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = () => `http://127.0.0.1:${server.address().port}/`;
  let sizes;
  let figures;
  let version;
  // Whatever fails below, the server closes, so the benchmark can exit.
  try {
    const browser = await launch({ args: ['--js-flags=--expose-gc'] });
    version = browser.context.browser().version();
    try {
      const page = await browser.context.newPage();
      await page.goto(base());
      sizes = await page.evaluate(async (totalMiB) => {
        const read = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());
        window.bench = QvZipBench.create({ Q7Zip, fflate });
        return window.bench.prepare({ totalMiB, deflatedArchive: await read('/deflated.zip'), storedArchive: await read('/stored.zip') });
      }, TOTAL_MIB);
      figures = await page.evaluate((reps) => window.bench.time(reps), REPS);
    } finally {
      await browser.close();
    }
    // Each memory figure from a fresh browser, whose renderer holds only the archive beforehand.
    figures.memory = {};
    for (const kind of KINDS) {
      for (const lib of LIBS) {
        const fresh = await launch({ args: ['--js-flags=--expose-gc'] });
        try {
          const page = await fresh.context.newPage();
          await page.goto(base());
          const archiveSize = await page.evaluate(async (k) => {
            window.archive = new Uint8Array(await (await fetch(`/${k}.zip`)).arrayBuffer());
            return window.archive.length;
          }, kind);
          await page.evaluate(() => window.gc?.());
          await new Promise((r) => setTimeout(r, 300));
          const cdp = await fresh.context.browser().newBrowserCDPSession();
          const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
          const pids = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
          resetPeak(pids);
          const before = sum(pids, 'VmRSS');
          await page.evaluate(async (l) => {
            if (l === 'q7') {
              window.held = await Q7Zip.unzip(window.archive);
            } else {
              window.held = fflate.unzipSync(window.archive);
              const zip = new fflate.Zip(() => {});
              for (const [name, data] of Object.entries(window.held)) {
                const entry = new fflate.ZipPassThrough(name);
                zip.add(entry);
                entry.push(data, true);
              }
              zip.end();
            }
          }, lib);
          figures.memory[`${kind}/${lib}`] = (sum(pids, 'VmHWM') - before) / archiveSize;
        } finally {
          await fresh.close();
        }
      }
    }
  } finally {
    server.closeAllConnections?.();
    server.close();
  }
  return { sizes, figures, version };
}

function print(results) {
  const envs = Object.keys(results);
  const f = (x) => (typeof x === 'number' ? x.toFixed(x < 10 ? 2 : 0) : String(x));
  const rows = [];
  const add = (label, pick) => rows.push([label, ...envs.map((e) => {
    const v = pick(results[e].figures);
    return v === undefined ? '-' : f(v);
  })]);
  rows.push(['MiB/s of member data (best of ' + REPS + ')', ...envs]);
  add('crc32  Q7Zip (slicing-by-16)', (r) => r.crc32.q7);
  add('crc32  fflate (ZipPassThrough)', (r) => r.crc32.fflate);
  add('crc32  byte-wise table', (r) => r.crc32.bytewise);
  add('crc32  Node zlib (native)', (r) => r.crc32['node zlib.crc32 (native)']);
  add('zip    Q7Zip -> Blob', (r) => r.zip.q7);
  add('zip    Q7Zip -> Blob -> bytes', (r) => r.zip.q7ToBytes);
  add('zip    fflate zipSync level 0', (r) => r.zip.fflate);
  add('unzip stored    Q7Zip (CRC checked)', (r) => r.unzipStored.q7);
  add('unzip stored    fflate + CRC', (r) => r.unzipStored.fflate);
  add('unzip stored    fflate raw (no CRC)', (r) => r.unzipStored.fflateRaw);
  add('unzip deflated  Q7Zip (CRC checked)', (r) => r.unzipDeflated.q7);
  add('unzip deflated  fflate + CRC', (r) => r.unzipDeflated.fflate);
  add('unzip deflated  fflate raw (no CRC)', (r) => r.unzipDeflated.fflateRaw);
  add('stored members are views (no copy)', (r) => (r.storedViews ? 'yes' : 'NO'));
  rows.push(['peak extra memory / archive size', ...envs.map(() => '')]);
  for (const k of ['stored/q7', 'stored/fflate', 'deflated/q7', 'deflated/fflate']) {
    add(`  unzip ${k.replace('q7', 'Q7Zip')}`, (r) => r.memory[k]);
  }
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) console.log(r.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  '));
}

(async () => {
  const results = {};
  let deflated = null;
  let stored = null;
  console.log(`Preparing ${TOTAL_MIB} MiB of members; fflate deflates them once (level 6)...`);
  {
    const timing = !args.includes('--browser-only');
    const node = await inNode(null, { timing });
    ({ deflated, stored } = node);
    if (timing) results[`Node ${process.version}`] = node;
    console.log(`members ${node.sizes.members}, data ${(node.sizes.total / MiB).toFixed(1)} MiB, `
      + `stored archive ${(node.sizes.stored / MiB).toFixed(1)} MiB, deflated archive ${(node.sizes.deflated / MiB).toFixed(1)} MiB`);
  }
  if (!args.includes('--node-only')) {
    try {
      const chromium = await inChromium(deflated, stored);
      results[`Chromium ${chromium.version}`] = chromium;
    } catch (error) {
      console.error(`Chromium run failed: ${error.message.split('\n')[0]}`);
    }
  }
  print(results);
  // Figures from a busy machine mean little on their own; say how busy it was.
  console.log(`load average at the end: ${require('node:os').loadavg().map((x) => x.toFixed(1)).join(' ')} `
    + `on ${require('node:os').cpus().length} CPUs`);
  if (!global.gc) console.log('(run with node --expose-gc for steadier memory figures)');
})().catch((e) => { console.error(e); process.exitCode = 1; }).finally(() => process.exit());
