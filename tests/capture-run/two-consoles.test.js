'use strict';
// Two console tabs on one queue: the idle one follows the running one, its changes reach the
// run without undoing any of its progress, and only one of them can run at a time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

test('an idle second console follows a run and its changes never undo the run\'s progress', { timeout: 420_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const ids = Array.from({ length: 12 }, (_, i) => String(7850001 + i));
    const added = ['7850101', '7850102'];
    fx.screenshotSubmissions(world.site, [...ids, ...added]);
    const running = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 5, delay: 1500 }));
    const idle = await fx.openConsole(world.browser);
    await fx.startRun(running);
    await fx.waitForLog(running, (l) => l.startsWith(`Opening #${ids[1]} `));

    // A start in the idle tab is refused while the other runs.
    idle.runLogStart = (await fx.logLines(idle)).length;
    await idle.check('#permissionConfirm');
    await idle.click('#start');
    await fx.waitForLog(idle, 'Another console tab is running a capture already. Only one run can go on at a time.');
    assert.equal(await fx.badge(idle), 'READY');
    // So is clearing the queue under the run's feet.
    await idle.click('#clearQueue');
    await fx.waitForLog(idle, 'A capture run is going on in another console tab; wait for it to end, or stop it there, first.');

    // A bigger batch and two more links, from the idle tab: the run takes both up.
    await idle.selectOption('#batch', '10');
    await idle.fill('#urls', added.map((id) => `${fx.RESULTS}/submissions/${id}`).join('\n'));
    await idle.click('#addUrls');
    await fx.waitForLog(idle, 'Added 2 distinct submission IDs from pasted URLs.');

    assert.equal(await fx.waitRunEnd(running), fx.DONE_READY);
    const all = [...ids, ...added];
    const parts = fx.recordIdsByPart(world.partsDir);
    assert.deepEqual(parts, [ids.slice(0, 5), [...ids.slice(5), ...added]]);

    // The idle tab shows the run's outcome, and a setting saved there afterwards keeps it.
    await fx.waitForLog(idle, () => true);
    const shown = async () => [await idle.textContent('#savedCount'), await idle.textContent('#partCount')];
    const end = Date.now() + 20_000;
    while (JSON.stringify(await shown()) !== JSON.stringify(['14', '2']) && Date.now() < end) await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(await shown(), ['14', '2']);
    await idle.selectOption('#delay', '12000');
    const savedBy = Date.now() + 20_000;
    while ((await fx.readState(idle)).delay !== 12000 && Date.now() < savedBy) await new Promise((r) => setTimeout(r, 100));
    const state = await fx.readState(idle);
    assert.equal(state.parts, 2);
    assert.equal(state.batch, 10);
    assert.equal(state.delay, 12000);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status]), all.map((id) => [id, 'saved']));
    assert.equal(await running.textContent('#partCount'), '2');
  } finally {
    await world.close();
  }
});
