'use strict';
// Memory a capture batch holds: one batch of 20 submissions with 30 distinct 2 MiB images each
// (1200 MiB of image bytes) captured by the real extension in headless Chromium against the
// fake site. Samples the console page's JS heap (CDP Performance.getMetrics) and the resident
// memory of the console's renderer and of the browser process, and prints the figures.
//
//   node bench/capture/batch-memory.js [--records 20] [--images 30] [--mib 2]
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../../tests/support/capture-fixtures');
const { option, rss, chromiumProcesses } = require('./bench-support');

const RECORDS = option('records', 20);
const IMAGES = option('images', 30);
const IMAGE_BYTES = option('mib', 2) * 1024 * 1024;
const MiB = 1024 * 1024;

async function main() {
  const world = await fx.startWorld();
  const { site, browser } = world;
  try {
    // Image bytes are made per request so the bench process itself stays small.
    site.fallback((req, res, url) => {
      const m = /^\/bench\/(\d+)\/(\d+)\.jpg$/.exec(url.pathname);
      if (!m || url.hostname !== fx.IMAGE_HOST) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'content-type': 'image/jpeg', 'content-length': String(IMAGE_BYTES) });
      res.end(fx.opaqueBytes(IMAGE_BYTES, Number(m[1]) * 1000 + Number(m[2])));
    });
    const ids = [];
    for (let r = 0; r < RECORDS; r++) {
      const id = String(7900001 + r);
      ids.push(id);
      const media = Array.from({ length: IMAGES }, (_, k) => ({ url: `${fx.IMAGE_ORIGIN}/bench/${r}/${k}.jpg`, label: `Photo ${k + 1}` }));
      fx.serveSubmission(site, fx.submission({ id, media }));
    }

    const page = await fx.openConsole(browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 20, delay: 300 }));
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const sample = async () => {
      const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      const now = chromiumProcesses(browser.profileDir);
      return {
        heap: metrics.JSHeapUsedSize,
        renderer: now.extension.reduce((s, p) => s + rss(p), 0),
        browser: now.browser.reduce((s, p) => s + rss(p), 0),
        all: now.all.reduce((s, p) => s + rss(p), 0),
      };
    };

    await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
    const base = await sample();
    const samples = [];
    let phase = 'capture';
    const marks = {};
    const timer = setInterval(async () => {
      try {
        const s = await sample();
        s.phase = phase;
        samples.push(s);
      } catch { /* page busy or closing */ }
    }, 250);
    const t0 = Date.now();
    await fx.startRun(page);
    await fx.waitForLog(page, (l) => l.startsWith(`Captured #${ids.at(-1)}`), 900_000);
    marks.captured = (Date.now() - t0) / 1000;
    phase = 'zip+download';
    const end = await fx.waitRunEnd(page, 900_000);
    marks.done = (Date.now() - t0) / 1000;
    clearInterval(timer);
    await new Promise((r) => setTimeout(r, 300));
    await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
    await new Promise((r) => setTimeout(r, 16_000)); // the part's object URL is released after 15 s
    const after = await sample();

    const lines = await fx.logLines(page);
    const verified = lines.find((l) => l.startsWith('DOWNLOAD VERIFIED')) || '(no part verified)';
    const part = fx.partFiles(world.partsDir)[0];
    const peak = (key, ph) => Math.max(...samples.filter((s) => !ph || s.phase === ph).map((s) => s[key]));
    const fmt = (b) => `${(b / MiB).toFixed(0)} MiB`;
    const held = RECORDS * IMAGES * IMAGE_BYTES;
    console.log(`batch: ${RECORDS} submissions x ${IMAGES} images x ${(IMAGE_BYTES / MiB).toFixed(1)} MiB = ${fmt(held)} of image bytes`);
    console.log(`run: ${end}`);
    console.log(`part: ${verified}${part ? ` (${fmt(fs.statSync(path.join(world.partsDir, part)).size)} on disk)` : ''}`);
    console.log(`time: capture ${marks.captured.toFixed(1)} s, zip + download ${(marks.done - marks.captured).toFixed(1)} s, ${samples.length} samples`);
    console.log('                         before   peak(capture)   peak(zip+download)   after');
    for (const [key, label] of [['heap', 'console JS heap used'], ['renderer', 'console renderer RSS'], ['browser', 'browser process RSS'], ['all', 'all Chromium RSS']]) {
      console.log(`${label.padEnd(24)} ${fmt(base[key]).padStart(8)} ${fmt(peak(key, 'capture')).padStart(15)} ${fmt(peak(key, 'zip+download')).padStart(20)} ${fmt(after[key]).padStart(8)}`);
    }
    const partBytes = part ? fs.statSync(path.join(world.partsDir, part)).size : held;
    const ratio = (bytes) => (bytes / partBytes).toFixed(2);
    const rendererGrowth = peak('renderer') - base.renderer;
    const allGrowth = peak('all') - base.all;
    console.log(`console renderer peak growth: ${fmt(rendererGrowth)} = ${ratio(rendererGrowth)} x the part`);
    console.log(`all Chromium peak growth:     ${fmt(allGrowth)} = ${ratio(allGrowth)} x the part`);
  } finally {
    await world.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); process.exitCode = 1; }).finally(() => process.exit());
