'use strict';
// Parts the viewer always opens: a batch closes before a submission whose images would take the
// part past the size cap, and that submission opens the next part. A test copy of the extension
// has a cap of a few hundred kilobytes instead of 1 GiB; every part must import in the viewer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');
const v = require('../viewer/viewer-support');

const CAP = 150_000;
const IMAGE_BYTES = 60_000;
// The product's pause after each page load is the suites' short one; only these limits change.
const CONSTANTS = { PART_CAP_BYTES: CAP };

/** Submissions with one 60 kB image each (bytes no browser decodes, sent as image/png). */
function largeImageSubmissions(site, ids) {
  return ids.map((id, k) => {
    const url = `${fx.IMAGE_ORIGIN}/large/${id}.png`;
    fx.serveImage(site, url, { body: fx.opaqueBytes(IMAGE_BYTES, k + 1) });
    return fx.serveSubmission(site, fx.submission({ id, media: [{ url, label: 'Score screenshot' }] }));
  });
}

test('a batch over the part cap splits into parts under it, all of which the viewer imports', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  let viewer = null;
  try {
    const ids = fx.idRange(7940001, 5);
    largeImageSubmissions(world.site, ids);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 10, delay: 100 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    // Two records and their images fit under the cap, a third would pass it.
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [ids.slice(0, 2), ids.slice(2, 4), ids.slice(4)]);
    const files = fx.partFiles(world.partsDir).map((f) => path.join(world.partsDir, f));
    for (const file of files) assert.ok(fs.statSync(file).size <= CAP, `${path.basename(file)}: ${fs.statSync(file).size} bytes`);
    for (const file of files) assert.equal(fx.readZip(file).members.filter((m) => m.name.startsWith('media/')).length, JSON.parse(fx.readZip(file).index).records.length);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    // The record that opens the next part is not fetched again.
    assert.equal(lines.filter((l) => l.startsWith('Opening #')).length, 5, lines.join('\n'));
    assert.equal(world.site.requests.filter((r) => r.path.startsWith('/large/')).length, 5);
    const state = await fx.readState(page);
    assert.equal(state.parts, 3);
    assert.deepEqual(state.queue.map((e) => e.status), ids.map(() => 'saved'));

    viewer = await v.startViewer();
    const view = await viewer.open();
    await v.importFiles(view, files);
    assert.equal((await v.text(view, '#statSubmissions')).trim(), '5');
    assert.equal((await v.text(view, '#statMedia')).trim(), '5');
    assert.deepEqual(view.log.errors, []);
  } finally {
    if (viewer) await viewer.close();
    await world.close();
  }
});
