'use strict';
// Pages that do not load (a dropped connection, a site that is down) leave their entries queued
// for a later run; several in a row pause the run instead of flagging the rest of the queue.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

test('with waiting turned off, an outage pauses the run after three failed page loads, flags nothing, and a resume archives everything', { timeout: 420_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const ids = Array.from({ length: 20 }, (_, i) => String(7830001 + i));
    const subs = fx.screenshotSubmissions(site, ids);
    // Submissions 8 to 12 are unreachable while the outage lasts: the connection drops.
    let outage = true;
    for (const sub of subs.slice(7, 12)) {
      site.route('esports.hwbot.org', sub.path, (req, res) => {
        if (outage) {
          req.socket.destroy();
          return;
        }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(sub.html);
      });
    }
    // The user chose to pause the run when the site is down rather than wait for it.
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 5, delay: 100, siteWait: 0 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    assert.equal(await fx.badge(page), 'PAUSED');
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    const deferred = lines.filter((l) => l.startsWith('DEFERRED #'));
    assert.deepEqual(deferred.map((l) => l.slice(0, 18)), ids.slice(7, 10).map((id) => `DEFERRED #${id}:`));
    for (const line of deferred) assert.match(line, /; it stays queued for the next run\.$/);
    assert.ok(lines.includes('STOP: 3 page loads failed in a row; the connection or the site seems to be down. '
      + 'The entries stay queued: start again when the site is back.'), lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith('FLAGGED')), 'nothing is flagged for an outage');
    assert.ok(!lines.some((l) => l.startsWith(`Opening #${ids[10]}`)), 'no page after the third failure');
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), [...Array(7).fill('saved'), ...Array(13).fill('queued')]);
    assert.ok(state.queue.every((e) => e.issue === ''));
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [ids.slice(0, 5), ids.slice(5, 7)]);

    outage = false;
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    state = await fx.readState(page);
    assert.equal(state.parts, 5);
    assert.deepEqual(state.queue.map((e) => e.status), ids.map(() => 'saved'));
    const parts = fx.recordIdsByPart(world.partsDir);
    // Entries never tried come first; the three whose pages failed in the first run come last.
    assert.deepEqual(parts, [ids.slice(0, 5), ids.slice(5, 7), ids.slice(10, 15), ids.slice(15, 20), ids.slice(7, 10)]);
    assert.deepEqual(fx.partFiles(world.partsDir).map((f) => /_part(\d{4})_/.exec(f)[1]), ['0001', '0002', '0003', '0004', '0005']);
    assert.equal(fx.submissionTabs(world.browser).length, 0);
  } finally {
    await world.close();
  }
});
