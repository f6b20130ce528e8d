'use strict';
// A queue that always moves: pages that keep failing are tried after entries never tried,
// are flagged once they have failed in three runs, and three failures in a row, answered or
// not, make the run wait for the site and then go on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

// The settle pause and the page-load limit are not what these cases check.
// The product's pause after each page load is the suites' short one; only these limits change.
const CONSTANTS = { PAGE_LOAD_MS: 3000, SITE_WAIT_STEPS_MS: [500] };

function serveStatus(site, sub, status) {
  site.route('esports.hwbot.org', sub.path, (req, res) => {
    res.writeHead(status, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>Server Error</title><body><h1>Something went wrong</h1></body>');
  });
}

/** A page that sends its start and never finishes loading. */
function serveNeverLoading(site, sub) {
  site.route('esports.hwbot.org', sub.path, (req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.write(`<!doctype html><title>${sub.expected.pageTitle}</title><body><h2>Submission Details</h2>`);
    const timer = setTimeout(() => res.destroy(), 60_000);
    res.on('close', () => clearTimeout(timer));
  });
}

const runLines = async (page) => (await fx.logLines(page)).slice(page.runLogStart);
const opened = (lines) => lines.filter((l) => l.startsWith('Opening #')).map((l) => /^Opening #(\d+)/.exec(l)[1]);

test('pages that always answer 500 never hold the queue and are flagged after their third run', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const ids = fx.idRange(7910001, 6);
    const subs = fx.screenshotSubmissions(site, ids);
    for (const sub of subs.slice(0, 3)) serveStatus(site, sub, 500);
    const [bad, good, late] = [ids.slice(0, 3), ids.slice(3, 5), ids[5]];
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [...bad, ...good].map((id) => fx.queueEntry(id)), batch: 2, delay: 100 }));

    // First run: the three 500 pages are deferred, the run waits for the site, goes on when a
    // page loads and tries the three once more, which charges them no second attempt.
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.doneLeft(3));
    let lines = await runLines(page);
    assert.deepEqual(opened(lines), [...bad, ...good, ...bad]);
    for (const id of bad) {
      assert.equal(lines.filter((l) => l === `DEFERRED #${id}: The site answered HTTP 500; it stays queued for the next run.`).length, 2, lines.join('\n'));
    }
    assert.ok(lines.includes('The site answers again; the run goes on.'), lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith('STOP')), lines.join('\n'));
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.attempts]),
      [...bad.map((id) => [id, 'queued', 1]), ...good.map((id) => [id, 'saved', undefined])]);

    // An entry added now has never been tried: the second run opens it before the deferred ones.
    await page.fill('#urls', `https://esports.hwbot.org/submissions/${late}`);
    await page.click('#addUrls');
    await fx.waitForLog(page, 'Added 1 distinct submission IDs from pasted URLs.');
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.doneLeft(3));
    lines = await runLines(page);
    assert.deepEqual(opened(lines), [late, ...bad]);
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.attempts]), [...bad.map(() => ['queued', 2]), ['saved', undefined], ['saved', undefined], ['saved', undefined]]);

    // Third run: failed in three runs, they are flagged with the last reason.
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    lines = await runLines(page);
    for (const id of bad) assert.ok(lines.includes(`FLAGGED #${id}: The site answered HTTP 500; its page did not load in 3 runs.`), lines.join('\n'));
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue, e.attempts]), [
      ...bad.map((id) => [id, 'error', 'The site answered HTTP 500', undefined]),
      ...[...good, late].map((id) => [id, 'saved', '', undefined]),
    ]);
    // Batches of two: the first run's part holds the good entries, the second run's the late one.
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [good, [late]]);
    assert.equal(await page.isDisabled('#start'), true, 'nothing is left to run');

    // Re-adding a flagged address queues it again, with its count started afresh.
    await page.fill('#urls', `https://esports.hwbot.org/submissions/${bad[0]}`);
    await page.click('#addUrls');
    await fx.waitForLog(page, 'Queued 1 flagged submissions again for another try.');
    state = await fx.readState(page);
    assert.deepEqual([state.queue[0].status, state.queue[0].issue, state.queue[0].attempts], ['queued', '', undefined]);
  } finally {
    await world.close();
  }
});

test('three failed page loads in a row, answered or not, make the run wait for the site and then go on', { timeout: 300_000 }, async (t) => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const cases = [
      { name: 'pages that time out', first: 7920001, serve: serveNeverLoading, reason: 'Page timed out after 3 seconds' },
      { name: 'pages that answer HTTP 500', first: 7921001, serve: (site, sub) => serveStatus(site, sub, 500), reason: 'The site answered HTTP 500' },
      { name: 'pages that answer HTTP 503', first: 7922001, serve: (site, sub) => serveStatus(site, sub, 503), reason: 'The site answered HTTP 503' },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const ids = fx.idRange(c.first, 5);
        const subs = fx.screenshotSubmissions(world.site, ids);
        for (const sub of subs.slice(0, 3)) c.serve(world.site, sub);
        const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
        await fx.startRun(page);
        assert.equal(await fx.waitRunEnd(page), fx.doneLeft(3));
        const lines = await runLines(page);
        for (const id of ids.slice(0, 3)) assert.ok(lines.includes(`DEFERRED #${id}: ${c.reason}; it stays queued for the next run.`), lines.join('\n'));
        assert.equal(lines.filter((l) => /^Waiting for the site: next try at \d\d:\d\d, the 1st\.$/.test(l)).length, 1, lines.join('\n'));
        assert.ok(!lines.some((l) => l.startsWith('STOP')), lines.join('\n'));
        // The three are tried once more after the site answered again, and fail again.
        assert.deepEqual(opened(lines), [...ids, ...ids.slice(0, 3)]);
        const state = await fx.readState(page);
        assert.deepEqual(state.queue.map((e) => [e.status, e.attempts, e.loadFailures]),
          [...Array(3).fill(['queued', 1, 1]), ...Array(2).fill(['saved', undefined, undefined])]);
        await page.close();
      });
    }
  } finally {
    await world.close();
  }
});

test('an image the site refuses stops the first run; refused again in the next, it is a missing image and the entry is archived', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const ids = fx.idRange(7923001, 3);
    const [, ...rest] = fx.screenshotSubmissions(site, ids);
    // A refusal from the site itself stops the run the first time: it may be a ban. The same
    // address refused again in a later run while the pages load is a deleted file.
    const refused = 'https://www.hwbot.org/images/refused.png';
    fx.serveImage(site, refused, { status: 403, body: Buffer.from('Forbidden'), type: 'text/plain' });
    fx.serveSubmission(site, fx.submission({ id: ids[0], media: [{ url: refused, label: 'Refused' }] }));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
    const stop = `STOP: the site refused an image of #${ids[0]} with HTTP 403 (${refused}). No further requests. `
      + 'Refused again in a later run, that image is recorded as missing and the submission archived.';

    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    let lines = await runLines(page);
    assert.deepEqual(opened(lines), [ids[0]]);
    assert.ok(lines.includes(stop), lines.join('\n'));
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.attempts, e.refusedImages]),
      [['queued', 1, [refused]], ['queued', undefined, undefined], ['queued', undefined, undefined]]);

    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    lines = await runLines(page);
    assert.deepEqual(opened(lines), [...ids.slice(1), ids[0]]);
    assert.ok(lines.includes(`Captured #${ids[0]}: SuperPi - 1M, 0 preserved files, 1 unresolved.`), lines.join('\n'));
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue, e.attempts, e.refusedImages]),
      [['saved', 'unresolved media', undefined, undefined], ['saved', '', undefined, undefined], ['saved', '', undefined, undefined]]);
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[...rest.map((s) => s.id), ids[0]]]);
    const [part] = fx.partFiles(world.partsDir);
    const record = JSON.parse(fx.readZip(require('node:path').join(world.partsDir, part)).index).records[2];
    assert.deepEqual(record.media, [{ label: 'Refused', sourceUrl: refused, status: 'fetch-failed', error: 'HTTP 403' }]);
  } finally {
    await world.close();
  }
});
