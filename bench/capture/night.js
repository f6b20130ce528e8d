'use strict';
// A night of capture: a long queue with the faults of a real history mixed in, run by the real
// extension (a copy with a short delay and short waits for the site) in headless Chromium
// against the fake site, started again after each pause as a person would in the morning.
// Faults: pages that always answer 500, slow pages, missing images, other owners' submissions,
// an outage with no answer at all, and a maintenance window of 503 with Retry-After.
// Prints the wall time, the runs needed, the parts, how many parts hold each owned submission
// (each must be exactly one), the images verified, the page requests while the site was down,
// and the browser's memory at the start and the end.
//
//   node bench/capture/night.js [--count 2000] [--outage-s 600] [--maintenance-s 300] [--retry-after-s 60]
const path = require('node:path');
const fx = require('../../tests/support/capture-fixtures');
const { option, browserMemory } = require('./bench-support');

const COUNT = option('count', 2000);
const OUTAGE_MS = option('outage-s', 600) * 1000;
const MAINTENANCE_MS = option('maintenance-s', 300) * 1000;
const RETRY_AFTER_S = option('retry-after-s', 60);
const FIRST_ID = 8100001;
const MiB = 1024 * 1024;
// The waits for the site, shortened like the delay: a night's hours become minutes.
const CONSTANTS = { PAGE_LOAD_MS: 5000, SITE_WAIT_STEPS_MS: [5000, 10000, 20000, 30000] };

/** Which entry gets which fault: a fixed pattern over the queue, so runs compare. */
function faultOf(k) {
  if (k % 97 === 13) return 'always500';
  if (k % 23 === 5) return 'otherOwner';
  if (k % 31 === 7) return 'slow';
  if (k % 19 === 3) return 'missingImage';
  return '';
}

function serveNight(site, ids) {
  const images = new Map();
  const outageAt = Math.floor(ids.length * 0.3);
  const maintenanceAt = Math.floor(ids.length * 0.6);
  const windows = { outage: null, maintenance: null };
  const asked = (k) => {
    if (k >= outageAt && !windows.outage) windows.outage = { from: Date.now(), to: Date.now() + OUTAGE_MS };
    if (k >= maintenanceAt && !windows.maintenance) windows.maintenance = { from: Date.now(), to: Date.now() + MAINTENANCE_MS };
  };
  const inside = (w) => w && Date.now() >= w.from && Date.now() < w.to;
  ids.forEach((id, k) => {
    const fault = faultOf(k);
    const imageUrl = `${fx.IMAGE_ORIGIN}/night/${id}.png`;
    const bytes = fx.png(3, 2, k % 991);
    if (fault === 'missingImage') fx.serveImage(site, imageUrl, { status: 404, body: Buffer.from('gone'), type: 'text/plain' });
    else fx.serveImage(site, imageUrl, { body: bytes });
    images.set(id, fault === 'missingImage' ? null : bytes);
    const sub = fx.submission({ id, owner: fault === 'otherOwner' ? 'teammate_rk' : 'demo_user', media: [{ url: imageUrl, label: 'Score screenshot' }] });
    site.route('esports.hwbot.org', sub.path, (req, res) => {
      asked(k);
      if (inside(windows.outage)) {
        req.socket.destroy();
        return;
      }
      if (inside(windows.maintenance)) {
        res.writeHead(503, { 'content-type': 'text/html; charset=utf-8', 'retry-after': String(RETRY_AFTER_S) });
        res.end('<!doctype html><title>Maintenance</title><body><h1>Back soon</h1></body>');
        return;
      }
      if (fault === 'always500') {
        res.writeHead(500, { 'content-type': 'text/html; charset=utf-8' });
        res.end('<!doctype html><title>Server Error</title><body>Something went wrong</body>');
        return;
      }
      const send = () => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(sub.html);
      };
      if (fault === 'slow') setTimeout(send, 2000);
      else send();
    });
  });
  return { images, windows };
}

async function main() {
  const world = await fx.startWorld({ constants: CONSTANTS });
  const { site, browser } = world;
  try {
    const ids = Array.from({ length: COUNT }, (_, i) => String(FIRST_ID + i));
    const { images, windows } = serveNight(site, ids);
    const page = await fx.openConsole(browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 20, delay: 50 }));
    const memoryStart = browserMemory(browser.profileDir);
    const started = Date.now();
    const runs = [];
    for (let run = 0; run < 30; run += 1) {
      await fx.startRun(page);
      const end = await fx.waitRunEnd(page, 6 * 3600_000);
      runs.push(end);
      const state = await fx.readState(page);
      if (!state.queue.some((e) => e.status === 'queued')) break;
    }
    const wall = (Date.now() - started) / 1000;
    const memoryEnd = browserMemory(browser.profileDir);

    const state = await fx.readState(page);
    const parts = fx.partFiles(world.partsDir);
    const partsOf = new Map();
    let verified = 0;
    let wrong = 0;
    for (const file of parts) {
      const zip = fx.readZip(path.join(world.partsDir, file));
      const byName = new Map(zip.members.map((m) => [m.name, m]));
      for (const record of JSON.parse(zip.index).records) {
        partsOf.set(record.id, (partsOf.get(record.id) || 0) + 1);
        for (const item of record.media.filter((m) => m.status === 'downloaded')) {
          const member = byName.get(item.path);
          const bytes = images.get(record.id);
          if (member && bytes && member.sha256 === fx.sha256(bytes) && member.sha256 === item.sha256) verified += 1;
          else wrong += 1;
        }
      }
    }
    const owned = ids.filter((id, k) => faultOf(k) !== 'otherOwner' && faultOf(k) !== 'always500');
    const histogram = new Map();
    for (const id of owned) histogram.set(partsOf.get(id) || 0, (histogram.get(partsOf.get(id) || 0) || 0) + 1);
    const during = (w) => (w ? site.requests.filter((r) => r.host === 'esports.hwbot.org' && r.time >= w.from && r.time < w.to).length : 0);
    const statuses = new Map();
    for (const e of state.queue) statuses.set(e.status, (statuses.get(e.status) || 0) + 1);

    console.log(`queue: ${COUNT} entries, ${owned.length} owned and readable; outage ${OUTAGE_MS / 1000} s, maintenance ${MAINTENANCE_MS / 1000} s (Retry-After ${RETRY_AFTER_S} s)`);
    console.log(`wall time: ${wall.toFixed(0)} s`);
    console.log(`runs needed: ${runs.length} (${runs.join(' | ')})`);
    console.log(`parts: ${parts.length}`);
    console.log(`owned submissions by number of parts holding them: ${[...histogram].sort((a, b) => a[0] - b[0]).map(([n, c]) => `${n} part(s): ${c}`).join(', ')}`);
    console.log(`images verified: ${verified}, wrong or missing: ${wrong}`);
    console.log(`page requests while the site was down: outage ${during(windows.outage)}, maintenance ${during(windows.maintenance)}`);
    console.log(`entries at the end: ${[...statuses].map(([s, c]) => `${s} ${c}`).join(', ')}`);
    console.log(`browser memory (all Chromium RSS): start ${(memoryStart / MiB).toFixed(0)} MiB, end ${(memoryEnd / MiB).toFixed(0)} MiB`);
  } finally {
    await world.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); process.exitCode = 1; }).finally(() => process.exit());
