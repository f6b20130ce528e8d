'use strict';
// Parts saved under "Ask where to save each file": the browser asks for every part, and the user
// may take a while to answer or pick another folder. A test-only second extension stands in for
// the dialog: it holds each download until the test names it (the browser waits at most 15
// seconds for such an answer). The extension runs as a copy whose download limit is 3 seconds
// instead of two minutes, so that an answer can come after the limit has passed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const LIMIT_MS = 3000;

/** Every file under the downloads folder, wherever the user put it; a ZIP with its record ids. */
function downloadedFiles(downloadsDir) {
  const found = [];
  for (const name of fs.readdirSync(downloadsDir, { recursive: true }).sort()) {
    const file = path.join(downloadsDir, name);
    if (!fs.statSync(file).isFile()) continue;
    const ids = file.endsWith('.zip') ? JSON.parse(fx.readZip(file).index).records.map((r) => r.id) : null;
    found.push([name, ids]);
  }
  return found;
}

/** Waits until the stand-in has been asked `count` times. */
async function waitAsked(dialog, count) {
  const end = Date.now() + 120_000;
  while ((await dialog.evaluate(() => window.asked.length)) < count) {
    if (Date.now() > end) throw new Error('the part was never offered for saving');
    await new Promise((r) => setTimeout(r, 100));
  }
  return dialog.evaluate(() => window.asked.at(-1));
}

async function startDialogWorld() {
  return fx.startWorld({ saveDialog: true, constants: { DOWNLOAD_STALL_MS: LIMIT_MS } });
}

test('a part named after the limit has passed is confirmed, and a place the user chose is logged', { timeout: 240_000 }, async () => {
  const world = await startDialogWorld();
  try {
    const subs = fx.screenshotSubmissions(world.site, fx.idRange(7810001, 3));
    const dialog = await fx.openSaveDialog(world.browser);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
    await fx.startRun(page);
    const asked = await waitAsked(dialog, 1);
    await new Promise((r) => setTimeout(r, LIMIT_MS + 3000));
    assert.ok(!(await fx.logLines(page)).some((l) => l.startsWith('ARCHIVE SAVE FAILED')), 'an open dialog does not count against the limit');
    assert.equal(await fx.badge(page), 'RUNNING');
    // The user answers with a folder of their own.
    assert.equal(await dialog.evaluate(() => window.answer('Archive/my-part.zip')), true);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    assert.ok(Date.now() - asked.at > LIMIT_MS);

    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.equal(lines.filter((l) => l.startsWith('DOWNLOAD VERIFIED: ')).length, 1, lines.join('\n'));
    const where = path.join(world.browser.downloadsDir, 'Archive', 'my-part.zip');
    assert.ok(lines.includes(`SAVED ELSEWHERE: part 1 is at ${where}, not in Downloads/QorvaVault. Keep it with your other parts.`), lines.join('\n'));
    const state = await fx.readState(page);
    assert.equal(state.parts, 1);
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved', 'saved']);
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(downloadedFiles(world.browser.downloadsDir), [[path.join('Archive', 'my-part.zip'), subs.map((s) => s.id)]]);
  } finally {
    await world.close();
  }
});

test('a named part that does not finish within the limit is cancelled, so it never lands beside its retry', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: { DOWNLOAD_STALL_MS: LIMIT_MS } });
  try {
    const { site } = world;
    const subs = fx.screenshotSubmissions(site, fx.idRange(7820001, 3));
    // A part that gets its name and then stops short, as on a network share that stops
    // answering: the console's download is pointed at a response that sends a first chunk and
    // then waits until the test lets it finish.
    let finish = null;
    site.route('esports.hwbot.org', '/stalled-part.zip', (req, res) => {
      res.writeHead(200, { 'content-type': 'application/zip', 'content-length': '4096' });
      res.write(Buffer.alloc(1024));
      finish = () => res.end(Buffer.alloc(3072));
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
    await page.evaluate(() => {
      const download = chrome.downloads.download.bind(chrome.downloads);
      window.realDownload = download;
      window.downloadIds = [];
      chrome.downloads.download = async (options) => {
        const id = await download({ ...options, url: 'https://esports.hwbot.org/stalled-part.zip' });
        window.downloadIds.push(id);
        return id;
      };
    });
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(lines.includes('ARCHIVE SAVE FAILED: Download timed out; entries remain queued for retry.'), lines.join('\n'));
    const [id] = await page.evaluate(() => window.downloadIds);
    let item = (await page.evaluate((i) => chrome.downloads.search({ id: i }), id))[0];
    assert.equal(item.state, 'interrupted', 'the timed-out download was cancelled');
    assert.equal(item.error, 'USER_CANCELED');

    // The stalled transfer finishing later, or the user resuming it, brings nothing back.
    finish();
    await page.evaluate((i) => chrome.downloads.resume(i).catch(() => {}), id);
    await new Promise((r) => setTimeout(r, 3000));
    item = (await page.evaluate((i) => chrome.downloads.search({ id: i }), id))[0];
    assert.equal(item.state, 'interrupted');
    assert.deepEqual(downloadedFiles(world.browser.downloadsDir), []);
    let state = await fx.readState(page);
    assert.equal(state.parts, 0);
    assert.deepEqual(state.queue.map((e) => e.status), subs.map(() => 'queued'));

    // The retry writes the one and only copy of these records.
    await page.evaluate(() => { chrome.downloads.download = window.realDownload; });
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    state = await fx.readState(page);
    assert.equal(state.parts, 1);
    assert.deepEqual(state.queue.map((e) => e.status), subs.map(() => 'saved'));
    const files = downloadedFiles(world.browser.downloadsDir);
    assert.equal(files.length, 1);
    assert.match(files[0][0], /^QorvaVault\/QorvaVault_demo_user_part0001_\d{4}-\d\d-\d\d\.zip$/);
    assert.deepEqual(files[0][1], subs.map((s) => s.id));
  } finally {
    await world.close();
  }
});
