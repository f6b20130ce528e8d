'use strict';
// A part's download fails only when it stops moving: a slow download that keeps bringing bytes
// is waited for, one that stalls is given up after the stall limit, and a failed or cancelled
// download is tried once more from the spooled part before the batch is given up. The console's
// download is pointed at a response of the fake site where a test needs to control its pace.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const STALL_MS = 3000;
// The product's pause after each page load is the suites' short one; only these limits change.
const CONSTANTS = { DOWNLOAD_STALL_MS: STALL_MS };

/** Every ZIP under the downloads folder with its record ids. */
function zipsWithIds(downloadsDir) {
  return fs.readdirSync(downloadsDir, { recursive: true }).sort()
    .filter((name) => name.endsWith('.zip'))
    .map((name) => [name, JSON.parse(fx.readZip(path.join(downloadsDir, name)).index).records.map((r) => r.id)]);
}

/**
 * Replaces the console's download call: the calls listed in `plan` ('trickle', 'stall',
 * 'cancel') go to the fake site's paced response instead of the part; the others download the
 * part. Notes every download id.
 */
async function divertDownloads(page, plan) {
  await page.evaluate((steps) => {
    const download = chrome.downloads.download.bind(chrome.downloads);
    window.downloadIds = [];
    let call = 0;
    chrome.downloads.download = async (options) => {
      const step = steps[call];
      call += 1;
      const url = step ? `https://esports.hwbot.org/paced-part.zip?mode=${step}&call=${call}` : options.url;
      const id = await download({ ...options, url });
      window.downloadIds.push(id);
      // The user cancels it in the downloads list once it has started.
      if (step === 'cancel') setTimeout(() => chrome.downloads.cancel(id), 500);
      return id;
    };
  }, plan);
}

/** Serves the paced response: 'trickle' sends 1 kB a second for `seconds`, the others 1 kB and then nothing. */
function servePaced(site, seconds) {
  site.route('esports.hwbot.org', '/paced-part.zip', (req, res, url) => {
    const mode = url.searchParams.get('mode');
    const total = mode === 'trickle' ? seconds : 60;
    res.writeHead(200, { 'content-type': 'application/zip', 'content-length': String(1024 * total) });
    let sent = 0;
    const send = () => {
      res.write(Buffer.alloc(1024));
      sent += 1;
      if (sent === total) res.end();
    };
    send();
    const timer = mode === 'trickle' ? setInterval(() => { if (sent < total) send(); }, 1000) : null;
    const stop = setTimeout(() => res.destroy(), 120_000);
    res.on('close', () => { clearInterval(timer); clearTimeout(stop); });
  });
}

test('a download that keeps moving is waited for past the stall limit', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7950001, 2));
    // Three times the stall limit in all, but never more than a second without bytes.
    servePaced(world.site, (3 * STALL_MS) / 1000);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
    await divertDownloads(page, ['trickle']);
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.equal(lines.filter((l) => l.startsWith('DOWNLOAD VERIFIED: ')).length, 1, lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith('DOWNLOAD FAILED')), lines.join('\n'));
    const [id] = await page.evaluate(() => window.downloadIds);
    const [item] = await page.evaluate((i) => chrome.downloads.search({ id: i }), id);
    assert.equal(item.state, 'complete');
    assert.equal(item.bytesReceived, 1024 * (3 * STALL_MS) / 1000);
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved']);
  } finally {
    await world.close();
  }
});

test('a stalled download fails after the stall limit on both tries; one cancelled once lands on its second try', { timeout: 300_000 }, async (t) => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    servePaced(world.site, 1);
    await t.test('stalled twice', async () => {
      const subs = fx.screenshotSubmissions(world.site, fx.idRange(7951001, 2));
      const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
      await divertDownloads(page, ['stall', 'stall']);
      await fx.startRun(page);
      await fx.waitForLog(page, (l) => l.startsWith('Captured #7951002'));
      const capturedAt = Date.now();
      assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
      const took = Date.now() - capturedAt;
      assert.ok(took >= 2 * STALL_MS, `gave up after ${took} ms`);
      const lines = (await fx.logLines(page)).slice(page.runLogStart);
      assert.equal(lines.filter((l) => /^DOWNLOAD FAILED: QorvaVault_demo_user_part0001_\d{4}-\d\d-\d\d\.zip: Download timed out; trying once more\.$/.test(l)).length, 1, lines.join('\n'));
      assert.ok(lines.includes('ARCHIVE SAVE FAILED: Download timed out; entries remain queued for retry.'), lines.join('\n'));
      const ids = await page.evaluate(() => window.downloadIds);
      assert.equal(ids.length, 2);
      for (const id of ids) {
        const [item] = await page.evaluate((i) => chrome.downloads.search({ id: i }), id);
        assert.equal(item.state, 'interrupted', 'each stalled download was cancelled');
      }
      const state = await fx.readState(page);
      assert.equal(state.parts, 0);
      assert.deepEqual(state.queue.map((e) => e.status), ['queued', 'queued']);
      assert.deepEqual(zipsWithIds(world.browser.downloadsDir), []);
      await page.close();
    });
    await t.test('cancelled once', async () => {
      const subs = fx.screenshotSubmissions(world.site, fx.idRange(7952001, 3));
      const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
      await divertDownloads(page, ['cancel']);
      world.site.clearRequests();
      await fx.startRun(page);
      assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
      const lines = (await fx.logLines(page)).slice(page.runLogStart);
      assert.equal(lines.filter((l) => l.startsWith('DOWNLOAD FAILED: ')).length, 1, lines.join('\n'));
      assert.match(lines.find((l) => l.startsWith('DOWNLOAD FAILED: ')), /: USER_CANCELED; trying once more\.$/);
      assert.equal(lines.filter((l) => l.startsWith('DOWNLOAD VERIFIED: ')).length, 1, lines.join('\n'));
      // The second try came from the spool: no page or image was asked for again.
      for (const sub of subs) {
        assert.equal(world.site.requests.filter((r) => r.path === sub.path).length, 1, sub.path);
        assert.equal(world.site.requests.filter((r) => r.path === `/shots/${sub.id}.png`).length, 1);
      }
      const state = await fx.readState(page);
      assert.equal(state.parts, 1);
      assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved', 'saved']);
      // One part holds the records; none appears in two.
      const zips = zipsWithIds(world.browser.downloadsDir);
      assert.deepEqual(zips.map(([, ids]) => ids), [subs.map((s) => s.id)]);
      await page.close();
    });
  } finally {
    await world.close();
  }
});
