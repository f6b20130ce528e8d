'use strict';
// Capture runs end to end: queued submissions become verified ZIP parts, checked by Python's
// zipfile and Info-ZIP rather than by the extension's own codec.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const BENCHMARKS = ['SuperPi - 1M', '3DMark 2001 SE', 'Cinebench R15 - Multi Threaded', 'Cinebench R23', 'wPrime 1024m'];

/**
 * Serves n submissions of demo_user with a spread of media: none, an empty Media section,
 * one decodable PNG, or a PNG plus bytes announced as JPEG that no browser can decode.
 * Gives, per submission, its page and the media items and members it must produce.
 */
function serveBatchOfSubmissions(site, n, firstId) {
  const subs = [];
  for (let i = 0; i < n; i++) {
    const id = String(firstId + i);
    const kind = i % 4;
    const media = kind === 0 ? null : [];
    const items = [];
    const files = [];
    if (kind >= 2) {
      const url = `${fx.IMAGE_ORIGIN}/shots/${id}-cpuz.png`;
      const bytes = fx.png(3 + (i % 5), 2 + (i % 3), i + 1);
      fx.serveImage(site, url, { body: bytes, type: 'image/png' });
      media.push({ url, label: `CPU-Z  validation\t${id}` });
      const name = `media/${id}/01.png`;
      items.push(fx.downloadedItem(`CPU-Z validation ${id}`, url, name, 'image/png', bytes, [3 + (i % 5), 2 + (i % 3)]));
      files.push({ name, bytes });
    }
    if (kind === 3) {
      const url = `${fx.IMAGE_ORIGIN}/photos/${id}/setup.jpg?size=orig`;
      const bytes = fx.opaqueBytes(5000 + i, i + 1000);
      fx.serveImage(site, url, { body: bytes, type: 'image/jpeg' });
      media.push({ url, label: '' });
      const name = `media/${id}/02.jpg`;
      items.push(fx.downloadedItem('Original media', url, name, 'image/jpeg', bytes));
      files.push({ name, bytes });
    }
    const sub = fx.serveSubmission(site, fx.submission({
      id, benchmark: BENCHMARKS[i % BENCHMARKS.length], score: `${1000 + i} points`,
      hardware: i % 2 ? 'Core i9 13900K' : 'Ryzen 9 7950X', day: 1 + (i % 28), month: 1 + (i % 12), year: 2015 + (i % 8), media,
    }));
    subs.push({ ...sub, items, files });
  }
  return subs;
}

test('25 queued submissions in batches of 10 become parts 5, 6 and 7 of 10, 10 and 5 records', { timeout: 600_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = serveBatchOfSubmissions(world.site, 25, 7100001);
    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: subs.map((s) => fx.queueEntry(s.id)), parts: 4, batch: 10, delay: 300,
    }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page, 480_000), fx.DONE_READY);
    const end = new Date().toISOString();
    assert.equal(await fx.badge(page), 'READY');

    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 3, `parts written: ${files}`);
    const groups = [subs.slice(0, 10), subs.slice(10, 20), subs.slice(20)];
    const facts = files.map((f, k) => fx.checkPart(path.join(world.partsDir, f), 5 + k, 'demo_user', groups[k], { start, end }));

    const state = await fx.readState(page);
    assert.equal(state.parts, 7);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue]), subs.map((s) => [s.id, 'saved', '']));
    assert.deepEqual(state.missingOrigins, []);

    const lines = await fx.logLines(page);
    assert.ok(lines.includes('Starting collection of 25 queued results for demo_user; minimum 0.3s between pages.'), lines.join('\n'));
    const opening = lines.filter((l) => l.startsWith('Opening #'));
    const wantOpening = subs.map((s, i) => {
      const n = i < 20 ? 10 : 5;
      return `Opening #${s.id} (${(i % 10) + 1}/${n} in this ZIP batch)`;
    });
    assert.deepEqual(opening, wantOpening);
    for (const s of subs) {
      assert.ok(lines.includes(`Captured #${s.id}: ${s.expected.benchmark}, ${s.items.length} preserved file${s.items.length === 1 ? '' : 's'}, 0 unresolved.`), `captured line of ${s.id}`);
    }
    const verified = lines.filter((l) => l.startsWith('DOWNLOAD VERIFIED:'));
    assert.deepEqual(verified, files.map((f, k) => {
      const count = groups[k].length;
      const images = facts[k].images;
      return `DOWNLOAD VERIFIED: ${f} (${count} submissions, ${images} image${images === 1 ? '' : 's'}, ${(facts[k].size / 1048576).toFixed(1)} MiB)`;
    }));
    assert.equal(lines.at(-1), fx.DONE_READY);
    assert.equal(fx.submissionTabs(world.browser).length, 0, 'every submission tab was closed');
  } finally {
    await world.close();
  }
});

test('a download the browser interrupts keeps the batch queued, and the next run writes the part', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = serveBatchOfSubmissions(world.site, 3, 7200001);
    // A plain file where the parts folder belongs makes every download of a part fail.
    fs.writeFileSync(world.partsDir, 'not a folder');
    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: subs.map((s) => fx.queueEntry(s.id)), parts: 2,
    }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    assert.equal(await fx.badge(page), 'PAUSED');
    const lines = await fx.logLines(page);
    const failed = lines.filter((l) => l.startsWith('ARCHIVE SAVE FAILED: '));
    assert.deepEqual(failed, ['ARCHIVE SAVE FAILED: FILE_FAILED; entries remain queued for retry.']);
    assert.ok(!lines.some((l) => l.startsWith('DOWNLOAD VERIFIED')));
    let state = await fx.readState(page);
    assert.equal(state.parts, 2);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), subs.map(() => ['queued', '']));

    fs.rmSync(world.partsDir);
    const start = new Date().toISOString();
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    fx.checkPart(path.join(world.partsDir, files[0]), 3, 'demo_user', subs, { start, end: new Date().toISOString() });
    state = await fx.readState(page);
    assert.equal(state.parts, 3);
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved', 'saved']);
  } finally {
    await world.close();
  }
});

test('closing the console mid-batch leaves that batch queued for the next console page', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const subs = serveBatchOfSubmissions(world.site, 5, 7300001);
    // The third submission belongs to someone else: its "skipped" must not outlive the page.
    fx.serveSubmission(world.site, fx.submission({ id: subs[2].id, owner: 'someone_else' }));
    // The fourth page never answers: the console is closed while it loads.
    const fourth = fx.holdSubmission(world.site, subs[3]);
    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: subs.map((s) => fx.queueEntry(s.id)), batch: 2, delay: 300,
    }));
    await fx.startRun(page);
    await fx.waitForLog(page, `SKIPPED #${subs[2].id}: belongs to someone_else, not demo_user`, 120_000);
    await fx.waitForLog(page, (l) => l.startsWith(`Opening #${subs[3].id} `), 60_000);
    await fourth.asked;
    await page.close();

    const again = await fx.openConsole(world.browser);
    const state = await fx.readState(again);
    assert.equal(state.parts, 1);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue]), [
      [subs[0].id, 'saved', ''], [subs[1].id, 'saved', ''],
      [subs[2].id, 'queued', ''], [subs[3].id, 'queued', ''], [subs[4].id, 'queued', ''],
    ]);
    assert.equal(await fx.badge(again), 'READY');
    assert.equal(await again.textContent('#qCount'), '3');
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    assert.deepEqual(JSON.parse(fx.readZip(path.join(world.partsDir, files[0])).index).records.map((r) => r.id), [subs[0].id, subs[1].id]);
  } finally {
    await world.close();
  }
});
