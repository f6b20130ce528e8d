'use strict';
// How a run stops: on a sign of access restriction, on the user's request, and how it goes on
// past a page that never loads. Whatever was captured before a stop is written, nothing after.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const siteRequests = (site) => site.requests.filter((r) => r.path.includes('/submissions/') || r.host === fx.IMAGE_HOST || r.path.endsWith('.png'));

// A refusal from the site itself, or a rate limit from anyone, stops the run; a host elsewhere
// that refuses one file (a dead link, hot-link protection) only loses that file.
const REFUSALS = [
  { status: 429, host: fx.IMAGE_HOST, stops: true },
  { status: 403, host: 'www.hwbot.org', stops: true },
  { status: 403, host: fx.IMAGE_HOST, stops: false },
];

for (const [k, refusal] of REFUSALS.entries()) {
  const what = `an image answered ${refusal.status} by ${refusal.host} on the fourth entry`;
  test(`${what} ${refusal.stops ? 'stops the run after writing the three before it' : 'is recorded as failed and the run goes on'}`, { timeout: 300_000 }, async () => {
    const world = await fx.startWorld();
    try {
      const { site } = world;
      const firstId = 7600001 + k * 10;
      const subs = fx.screenshotSubmissions(site, fx.idRange(firstId, 6));
      // The fourth page: one image stored, then the refusal, then one more.
      const fourth = subs[3];
      const keptUrl = `${fx.IMAGE_ORIGIN}/s/${fourth.id}-first.png`;
      const kept = fx.png(6, 2, k + 1);
      const refusedUrl = `https://${refusal.host}/s/${fourth.id}-refused.png`;
      const laterUrl = `${fx.IMAGE_ORIGIN}/s/${fourth.id}-later.png`;
      const later = fx.png(2, 2, 9);
      fx.serveImage(site, keptUrl, { body: kept });
      fx.serveImage(site, refusedUrl, { status: refusal.status, body: Buffer.from('Forbidden'), type: 'text/plain' });
      fx.serveImage(site, laterUrl, { body: later });
      fx.serveSubmission(site, fx.submission({ id: fourth.id, media: [
        { url: keptUrl, label: 'First' }, { url: refusedUrl, label: 'Refused' }, { url: laterUrl, label: 'Later' },
      ] }));

      const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), parts: 1 }));
      const start = new Date().toISOString();
      await fx.startRun(page);
      const files = () => fx.partFiles(world.partsDir);
      const state = async () => (await fx.readState(page));
      if (!refusal.stops) {
        assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
        const lines = await fx.logLines(page);
        assert.ok(lines.includes(`Captured #${fourth.id}: SuperPi - 1M, 2 preserved files, 1 unresolved.`), lines.join('\n'));
        assert.equal(files().length, 1);
        const first = `media/${fourth.id}/01.png`;
        const second = `media/${fourth.id}/02.png`;
        fx.checkPart(path.join(world.partsDir, files()[0]), 2, 'demo_user', [...subs.slice(0, 3), {
          ...fourth,
          items: [
            fx.downloadedItem('First', keptUrl, first, 'image/png', kept, [6, 2]),
            { label: 'Refused', sourceUrl: refusedUrl, status: 'fetch-failed', error: 'HTTP 403' },
            fx.downloadedItem('Later', laterUrl, second, 'image/png', later, [2, 2]),
          ],
          files: [{ name: first, bytes: kept }, { name: second, bytes: later }],
        }, ...subs.slice(4)], { start });
        assert.deepEqual((await state()).queue.map((e) => [e.status, e.issue]),
          [['saved', ''], ['saved', ''], ['saved', ''], ['saved', 'unresolved media'], ['saved', ''], ['saved', '']]);
        return;
      }

      assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
      assert.equal(await fx.badge(page), 'PAUSED');
      const lines = await fx.logLines(page);
      const stop = refusal.status === 403
        ? `STOP: the site refused an image of #${fourth.id} with HTTP 403 (${refusedUrl}). No further requests. `
          + 'Refused again in a later run, that image is recorded as missing and the submission archived.'
        : `STOP: site restriction while reading #${fourth.id}. No further requests.`;
      assert.ok(lines.includes(stop), lines.join('\n'));
      assert.ok(!lines.some((l) => l.startsWith(`Captured #${fourth.id}`)));

      assert.equal(files().length, 1);
      // The image stored for the cut-short record stays in the part, named by no record.
      fx.checkPart(path.join(world.partsDir, files()[0]), 2, 'demo_user', subs.slice(0, 3), { start },
        [{ name: `media/${fourth.id}/01.png`, bytes: kept }]);
      const after = await state();
      assert.equal(after.parts, 2);
      assert.deepEqual(after.queue.map((e) => [e.status, e.issue]),
        [['saved', ''], ['saved', ''], ['saved', ''], ['queued', ''], ['queued', ''], ['queued', '']]);

      // Time for a straggling request to arrive: pages here follow each other within a second.
      await new Promise((r) => setTimeout(r, 1000));
      const reqs = siteRequests(site);
      const refusedAt = reqs.findIndex((r) => r.path.endsWith('-refused.png'));
      assert.ok(refusedAt >= 0);
      assert.deepEqual(reqs.slice(refusedAt + 1).map((r) => r.host + r.path), [], 'no request after the refusal');
      assert.equal(fx.submissionTabs(world.browser).length, 0);
    } finally {
      await world.close();
    }
  });
}

test('a restriction page on the first entry writes nothing and pauses the run', { timeout: 180_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const subs = fx.screenshotSubmissions(site, fx.idRange(7610001, 2));
    site.route('esports.hwbot.org', `/submissions/${subs[0].id}`, (req, res) => {
      res.writeHead(429, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>Slow down</title><body><h1>Too Many Requests</h1><p>Try again later.</p></body>');
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), parts: 3 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    assert.equal(await fx.badge(page), 'PAUSED');
    const lines = await fx.logLines(page);
    assert.ok(lines.includes('Access restriction detected. Stopping collection.'), lines.join('\n'));
    assert.equal(lines.at(-1), fx.DONE_PAUSED);
    assert.deepEqual(fx.partFiles(world.partsDir), []);
    const state = await fx.readState(page);
    assert.equal(state.parts, 3);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['queued', ''], ['queued', '']]);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(siteRequests(site).map((r) => r.path), [`/submissions/${subs[0].id}`]);
  } finally {
    await world.close();
  }
});

test('the stop button finishes the current page and writes the smaller part', { timeout: 180_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const subs = fx.screenshotSubmissions(site, fx.idRange(7620001, 5));
    // The second page answers only once the test lets it: the click lands while it loads.
    const second = fx.holdSubmission(site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), batch: 5 }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    await fx.waitForLog(page, `Opening #${subs[1].id} (2/5 in this ZIP batch)`);
    await second.asked;
    await page.click('#stop');
    await fx.waitForLog(page, 'Stop requested. Finishing the current page and saving any completed batch before stopping.');
    // The click is taken at once: the badge says so and Stop cannot be pressed again.
    assert.equal(await fx.badge(page), 'STOPPING');
    assert.equal(await page.isDisabled('#stop'), true);
    second.answer();
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    assert.equal(await fx.badge(page), 'PAUSED');

    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    fx.checkPart(path.join(world.partsDir, files[0]), 1, 'demo_user', subs.slice(0, 2), { start });
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'saved', 'queued', 'queued', 'queued']);
    assert.ok(!siteRequests(site).some((r) => r.path === `/submissions/${subs[2].id}`), 'the third page was never opened');
    assert.equal(await page.isDisabled('#start'), false, 'a paused run can be resumed');
  } finally {
    await world.close();
  }
});

test('a page that never finishes loading is given up after 45 seconds, stays queued, and the run goes on', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const [slow, next] = fx.screenshotSubmissions(site, fx.idRange(7630001, 2));
    site.route('esports.hwbot.org', slow.path, (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write(`<!doctype html><title>${slow.expected.pageTitle}</title><body><h2>Submission Details</h2>`);
      const timer = setTimeout(() => res.destroy(), 180_000);
      res.on('close', () => clearTimeout(timer));
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(slow.id), fx.queueEntry(next.id)] }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    await fx.waitForLog(page, `Opening #${slow.id} (1/2 in this ZIP batch)`);
    const opened = Date.now();
    await fx.waitForLog(page, `DEFERRED #${slow.id}: Page timed out after 45 seconds; it stays queued for the next run.`, 120_000);
    const waited = (Date.now() - opened) / 1000;
    assert.ok(waited > 43 && waited < 75, `flagged after ${waited} s`);
    assert.equal(await fx.waitRunEnd(page), fx.doneLeft(1));
    const lines = await fx.logLines(page);
    assert.ok(lines.includes(`Opening #${next.id} (2/2 in this ZIP batch)`));
    assert.ok(lines.includes('1 submission could not be loaded and stays queued; start again to retry it.'), lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith('FLAGGED')));
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['queued', ''], ['saved', '']]);
    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    fx.checkPart(path.join(world.partsDir, files[0]), 1, 'demo_user', [next], { start });
    assert.equal(fx.submissionTabs(world.browser).length, 0, 'the stalled tab was closed too');
  } finally {
    await world.close();
  }
});
