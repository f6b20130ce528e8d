'use strict';
// Images lost for a reason that may pass (the connection, a time-out, the server's own trouble)
// are marked retryable on their item, and "Retry failed images" queues their submissions again
// for a new part, the way a grant of image hosts does; they count as archived all along.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

// The product's pause after each page load is the suites' short one; only these limits change.
const CONSTANTS = { MEDIA_FETCH_MS: 3000 };

/** Archived / queued / flagged counters as the console shows them. */
function counters(page) {
  return page.evaluate(() => ['savedCount', 'qCount', 'errorCount'].map((id) => document.getElementById(id).textContent));
}

/** The media items of record `id` in the part files. */
function itemsOf(world, id) {
  return fx.partFiles(world.partsDir).map((f) => JSON.parse(fx.readZip(`${world.partsDir}/${f}`).index).records)
    .map((records) => records.find((r) => r.id === id)).filter(Boolean).map((r) => r.media);
}

test('image failures that may pass are marked retryable; others are not', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const img = fx.IMAGE_ORIGIN;
    const cases = [
      // [path, how it fails, error, retryable]
      ['/r/dropped.png', (req) => req.socket.destroy(), null, true],
      ['/r/slow.png', { body: fx.png(2, 2, 1), hang: true }, null, true],
      ['/r/502.png', { status: 502 }, 'HTTP 502', true],
      ['/r/503.png', { status: 503 }, 'HTTP 503', true],
      ['/r/408.png', { status: 408 }, 'HTTP 408', true],
      ['/r/404.png', { status: 404 }, 'HTTP 404', false],
      ['/r/410.png', { status: 410 }, 'HTTP 410', false],
    ];
    for (const [p, how] of cases) {
      if (typeof how === 'function') site.route(fx.IMAGE_HOST, p, how);
      else fx.serveImage(site, `${img}${p}`, how);
    }
    const sub = fx.serveSubmission(site, fx.submission({ id: '7960001', media: cases.map(([p]) => ({ url: `${img}${p}`, label: p })) }));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(sub.id)], delay: 100 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const [items] = itemsOf(world, sub.id);
    assert.deepEqual(items.map((item) => [item.label, item.status, item.retryable === true]),
      cases.map(([p, , , retryable]) => [p, 'fetch-failed', retryable]));
    for (const [k, [, , error]] of cases.entries()) {
      if (error) assert.equal(items[k].error, error);
      // A retryable item says so last, after its error.
      if (items[k].retryable) assert.deepEqual(Object.keys(items[k]), ['label', 'sourceUrl', 'status', 'error', 'retryable']);
    }
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue, e.retryableImages]), [['saved', 'unresolved media', true]]);
    assert.equal(await page.isDisabled('#retryImages'), false);
  } finally {
    await world.close();
  }
});

test('"Retry failed images" archives an image that failed with a network error in a new part', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const ids = ['7961001', '7961002', '7961003'];
    const bytes = fx.png(6, 4, 9);
    // The first image drops the connection once, then works; the second server keeps failing
    // with 502, and that submission's page is gone by the time of the retry.
    let drops = 1;
    site.route(fx.IMAGE_HOST, '/w/flaky.png', (req, res) => {
      if (drops > 0) {
        drops -= 1;
        req.socket.destroy();
        return;
      }
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': String(bytes.length) });
      res.end(bytes);
    });
    fx.serveImage(site, `${fx.IMAGE_ORIGIN}/w/bad-gateway.png`, { status: 502 });
    const flaky = fx.serveSubmission(site, fx.submission({ id: ids[0], media: [{ url: `${fx.IMAGE_ORIGIN}/w/flaky.png`, label: 'Score' }] }));
    const gone = fx.serveSubmission(site, fx.submission({ id: ids[1], media: [{ url: `${fx.IMAGE_ORIGIN}/w/bad-gateway.png`, label: 'Rig' }] }));
    const [plain] = fx.screenshotSubmissions(site, [ids[2]]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
    assert.equal(await page.isDisabled('#retryImages'), true, 'nothing to retry yet');
    assert.equal(await page.textContent('#retryImages'), 'Retry failed images');

    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue, e.retryableImages]),
      [['saved', 'unresolved media', true], ['saved', 'unresolved media', true], ['saved', '', undefined]]);
    assert.deepEqual(await counters(page), ['3', '0', '0']);
    assert.equal(await page.isDisabled('#retryImages'), false);
    assert.match(await page.getAttribute('#retryImages', 'title'), /^2 archived submissions have images that failed/);

    await page.click('#retryImages');
    await fx.waitForLog(page, 'Requeued 2 submissions with failed images for a new recovery part. Previously downloaded ZIPs remain safe.');
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['queued', 'unresolved media'], ['queued', 'unresolved media'], ['saved', '']]);
    // Archived in part 1, they stay counted as archived while they wait, and only there: the
    // counters add up to the queue, and the line under the bar says they are queued again.
    assert.deepEqual(await counters(page), ['3', '0', '0']);
    assert.match(await page.textContent('#progressText'), / 2 archived queued again for their images\.$/);
    assert.equal(await page.isDisabled('#start'), false, 'a run can take them');

    site.route('esports.hwbot.org', gone.path, (req, res) => {
      res.writeHead(404, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>Not found</title><body><h1>Page not found</h1></body>');
    });
    await fx.startRun(page);
    await fx.waitForLog(page, `Opening #${ids[0]} (1/2 in this ZIP batch)`);
    assert.deepEqual((await counters(page))[0], '3', 'counted as archived during the retry');
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(lines.some((l) => l.startsWith(`RECOVERY FAILED #${ids[1]}: `) && l.endsWith('; it stays archived in an earlier part.')), lines.join('\n'));
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue, e.retryableImages]),
      [['saved', '', undefined], ['saved', 'unresolved media', true], ['saved', '', undefined]]);
    assert.deepEqual(await counters(page), ['3', '0', '0']);
    assert.equal(state.parts, 2);
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [ids, [ids[0]]]);
    const [first, second] = itemsOf(world, flaky.id);
    assert.equal(first[0].status, 'fetch-failed');
    assert.equal(first[0].retryable, true);
    assert.deepEqual(second, [fx.downloadedItem('Score', `${fx.IMAGE_ORIGIN}/w/flaky.png`, `media/${ids[0]}/01.png`, 'image/png', bytes, [6, 4])]);
    assert.ok(plain);
  } finally {
    await world.close();
  }
});
