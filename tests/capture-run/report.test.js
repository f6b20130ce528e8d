'use strict';
// The report of a mixed run: what was archived (new and again for its images), skipped,
// flagged with address and reason, still queued and the parts written; counters that add up
// to the queue, progress at 100 % when nothing is left to try, and "Queue these again"; the
// report kept across a reload of the console until the next run or Reset.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

const ODD_PAGE = '<!doctype html><title>HWBOT</title><body><p>Nothing of a submission here.</p></body>';

test('a mixed run reports each kind of outcome, its counters add up and its progress reaches 100 %', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const ids = fx.idRange(7995001, 6);
    const subs = fx.screenshotSubmissions(site, ids);
    fx.serveSubmission(site, fx.submission({ id: ids[2], owner: 'teammate_rk' }));
    site.page('esports.hwbot.org', subs[3].path, ODD_PAGE);
    const queue = [
      fx.queueEntry(ids[0]), fx.queueEntry(ids[1]), fx.queueEntry(ids[2]), fx.queueEntry(ids[3]),
      // Archived before and queued again for its images: archived again, not new.
      fx.queueEntry(ids[4], 'queued', 'unresolved media'),
      fx.queueEntry(ids[5], 'saved'),
    ];
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue, parts: 3, delay: 100 }));
    assert.equal(await page.isHidden('#report'), true, 'no report before a run');
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);

    const report = await page.evaluate(() => ({
      lines: [...document.querySelectorAll('#reportLines li')].map((li) => li.textContent),
      flagged: [...document.querySelectorAll('#reportFlagged li')].map((li) => [li.querySelector('a').href, li.textContent]),
      counters: ['qCount', 'savedCount', 'errorCount', 'skippedCount', 'partCount'].map((id) => Number(document.getElementById(id).textContent)),
      fill: document.getElementById('progressFill').style.width,
      timeLeft: document.getElementById('timeLeft').textContent,
      badge: document.getElementById('runState').textContent,
    }));
    const [part] = fx.partFiles(world.partsDir);
    assert.deepEqual(report.lines, [
      'Archived in this run: 3 (2 new, 1 again for their images).',
      "Skipped, another owner's: 1.",
      'Flagged: 1.',
      'Still queued: 0.',
      `Parts written: ${part}.`,
    ]);
    assert.deepEqual(report.flagged, [[subs[3].url, `#${ids[3]} Submission data was not recognized; page parser needs review`]]);
    const [waiting, saved, flagged, skipped, parts] = report.counters;
    assert.deepEqual(report.counters, [0, 4, 1, 1, 4]);
    assert.equal(waiting + saved + flagged + skipped, queue.length, 'the counters add up to the queue');
    assert.equal(parts, 4);
    assert.equal(report.fill, '100%');
    assert.equal(report.timeLeft, 'Done');
    assert.equal(report.badge, 'READY');

    // "Queue these again" puts the flagged entry back in the queue.
    await page.click('#requeueFlagged');
    await fx.waitForLog(page, 'Queued 1 flagged submissions again for another try.');
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [
      ['saved', ''], ['saved', ''], ['skipped', 'Belongs to teammate_rk'], ['queued', ''], ['saved', ''], ['saved', ''],
    ]);
    assert.equal(await page.isDisabled('#requeueFlagged'), true, 'nothing flagged is left');
    assert.equal(await page.textContent('#qCount'), '1');
  } finally {
    await world.close();
  }
});

/** The report panel as shown: null when hidden. */
async function shownReport(page) {
  return page.evaluate(() => (document.getElementById('report').hidden ? null : {
    lines: [...document.querySelectorAll('#reportLines li')].map((li) => li.textContent),
    flagged: [...document.querySelectorAll('#reportFlagged li')].map((li) => [li.querySelector('a').href, li.textContent]),
  }));
}

async function reload(page) {
  await page.reload();
  await fx.waitForLog(page, (l) => l.startsWith('Ready.'));
}

test('the last run\'s report is shown again after the console reloads; the next run replaces it and Reset clears it', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const ids = fx.idRange(7996001, 3);
    const subs = fx.screenshotSubmissions(site, ids);
    site.page('esports.hwbot.org', subs[1].path, ODD_PAGE);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const first = await shownReport(page);
    assert.deepEqual(first.flagged, [[subs[1].url, `#${ids[1]} Submission data was not recognized; page parser needs review`]]);
    await reload(page);
    assert.deepEqual(await shownReport(page), first);
    assert.equal(await page.isDisabled('#requeueFlagged'), false);

    // Queued again and flagged again: the second run's report replaces the first, after a reload too.
    await page.click('#requeueFlagged');
    await fx.waitForLog(page, 'Queued 1 flagged submissions again for another try.');
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const second = await shownReport(page);
    assert.equal(second.lines[0], 'Archived in this run: 0 (0 new, 0 again for their images).');
    assert.deepEqual(second.flagged, first.flagged);
    assert.notDeepEqual(second.lines, first.lines);
    await reload(page);
    assert.deepEqual(await shownReport(page), second);

    page.removeAllListeners('dialog');
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#resetAll');
    await fx.waitForLog(page, 'Console reset. Downloaded ZIP archives remain in your Downloads folder.');
    assert.equal(await shownReport(page), null);
    await reload(page);
    assert.equal(await shownReport(page), null);
  } finally {
    await world.close();
  }
});
