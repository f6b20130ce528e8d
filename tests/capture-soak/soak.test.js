'use strict';
// A long capture with the faults of a real history mixed in: an outage, dead image links, the
// site refusing an image, teammates' submissions, and a second console tab used during the run.
// However often the run pauses and resumes, every submission of the account ends up in exactly
// one part, and the parts are numbered without gaps.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const COUNT = 150;
const FIRST_ID = 7950001;

/** The fake site's submissions, with switches that turn the faults on and off. */
function serveHistory(site, ids) {
  const faults = { outage: true, refusal: true };
  const outageIds = new Set(ids.slice(40, 45));
  const refusalId = ids[91];
  const teammates = new Set(ids.filter((_, i) => i % 17 === 5));
  for (const [i, id] of ids.entries()) {
    const media = [];
    if (id === refusalId) {
      // The site refuses its own image once: the run stops there and the next one takes it.
      const url = `https://www.hwbot.org/image/${id}.png`;
      media.push({ url, label: 'Site image' });
      const bytes = fx.png(3, 3, 999);
      site.route('www.hwbot.org', `/image/${id}.png`, (req, res) => {
        if (faults.refusal) {
          faults.refusal = false;
          res.writeHead(403, { 'content-type': 'text/plain' });
          res.end('Forbidden');
          return;
        }
        res.writeHead(200, { 'content-type': 'image/png', 'content-length': String(bytes.length) });
        res.end(bytes);
      });
    }
    const shot = `${fx.IMAGE_ORIGIN}/soak/${id}.png`;
    fx.serveImage(site, shot, { body: fx.png(2 + (i % 4), 2, i + 1) });
    media.push({ url: shot, label: 'Screenshot' });
    if (i % 7 === 3) {
      // A dead link on an image host elsewhere: that file is lost, which is no reason to stop.
      const gone = `${fx.IMAGE_ORIGIN}/gone/${id}.jpg`;
      fx.serveImage(site, gone, { status: 403, body: Buffer.from('AccessDenied'), type: 'application/xml' });
      media.push({ url: gone, label: 'Deleted photo' });
    }
    const sub = fx.submission({ id, owner: teammates.has(id) ? 'team_mate' : 'demo_user', media });
    site.route('esports.hwbot.org', sub.path, (req, res) => {
      if (faults.outage && outageIds.has(id)) {
        req.socket.destroy();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(sub.html);
    });
  }
  return { faults, teammates };
}

test('a long run with faults mixed in archives every own submission exactly once', { timeout: 1_500_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const ids = Array.from({ length: COUNT }, (_, i) => String(FIRST_ID + i));
    const later = Array.from({ length: 5 }, (_, i) => String(FIRST_ID + 500 + i));
    const { faults, teammates } = serveHistory(world.site, [...ids, ...later]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 20, delay: 50, siteWait: 0 }));
    const other = await fx.openConsole(world.browser);

    const runs = [];
    let secondTabUsed = false;
    for (let attempt = 0; attempt < 12; attempt += 1) {
      await fx.startRun(page);
      if (!secondTabUsed) {
        // Midway through the first run, the second tab adds links, changes a setting and
        // tries a start of its own.
        secondTabUsed = true;
        await fx.waitForLog(page, (l) => l.startsWith(`Opening #${ids[25]} `), 300_000);
        await other.fill('#urls', later.map((id) => `${fx.RESULTS}/submissions/${id}`).join(' '));
        await other.click('#addUrls');
        await fx.waitForLog(other, 'Added 5 distinct submission IDs from pasted URLs.');
        await other.selectOption('#batch', '10');
        await other.check('#permissionConfirm');
        await other.click('#start');
        await fx.waitForLog(other, 'Another console tab is running a capture already. Only one run can go on at a time.');
      }
      const end = await fx.waitRunEnd(page, 900_000);
      runs.push(end);
      const lines = (await fx.logLines(page)).slice(page.runLogStart);
      if (lines.some((l) => l.startsWith('STOP: 3 page loads failed'))) faults.outage = false;
      const state = await fx.readState(page);
      if (end === fx.DONE_READY && !state.queue.some((e) => e.status === 'queued')) break;
    }
    assert.equal(runs.at(-1), fx.DONE_READY, `runs: ${runs.join(' | ')}`);
    const stops = (await fx.logLines(page)).filter((l) => /^(STOP|DEFERRED|Access restriction|ARCHIVE SAVE FAILED|Collection stopped)/.test(l));
    assert.ok(runs.filter((r) => r === fx.DONE_PAUSED).length >= 2, `the outage and the refusal each pause a run: ${stops.join(' | ')}`);

    const state = await fx.readState(page);
    const own = [...ids, ...later].filter((id) => !teammates.has(id));
    for (const entry of state.queue) {
      assert.equal(entry.status, teammates.has(entry.id) ? 'skipped' : 'saved', `#${entry.id}: ${entry.status} ${entry.issue}`);
    }
    assert.equal(state.queue.length, COUNT + later.length);

    const files = fx.partFiles(world.partsDir);
    assert.deepEqual(files.map((f) => Number(/_part(\d+)_/.exec(f)[1])), files.map((_, k) => k + 1), 'part numbers without gaps');
    assert.equal(state.parts, files.length);
    const seen = new Map();
    const digests = new Set();
    for (const file of files) {
      const full = path.join(world.partsDir, file);
      const digest = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
      assert.ok(!digests.has(digest), `${file} repeats another part`);
      digests.add(digest);
      const zip = fx.readZip(full);
      assert.equal(zip.bad, null);
      const names = zip.members.map((m) => m.name);
      assert.equal(new Set(names).size, names.length, `${file} names a member twice`);
      for (const name of names.filter((n) => n.startsWith('media/'))) {
        assert.ok(!seen.has(name), `${name} is in ${seen.get(name)} and ${file}`);
        seen.set(name, file);
      }
      for (const record of JSON.parse(zip.index).records) {
        assert.ok(!seen.has(record.id), `#${record.id} is in ${seen.get(record.id)} and ${file}`);
        seen.set(record.id, file);
      }
    }
    assert.deepEqual([...seen.keys()].filter((k) => !k.startsWith('media/')).sort(), own.sort(), 'every own submission is archived exactly once');
  } finally {
    await world.close();
  }
});
