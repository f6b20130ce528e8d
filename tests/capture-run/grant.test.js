'use strict';
// "Allow flagged image hosts": the permission request, the requeue it leads to, and the
// recovery part a later run writes once the host is reachable. Headless Chromium cannot answer
// the real prompt, so the request is replaced in the page by a stand-in for those cases.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startFakeSite } = require('../support/fakesite');
const fx = require('../support/capture-fixtures');

const ORIGINS = Array.from({ length: 15 }, (_, k) => `https://img${k + 1}.example.test`);

const SEEDED = fx.stateWith({
  queue: [
    fx.queueEntry('7700001', 'saved', 'unresolved media'),
    fx.queueEntry('7700002', 'saved', ''),
    fx.queueEntry('7700003', 'queued', ''),
    fx.queueEntry('7700004', 'error', 'Page timed out after 45 seconds'),
    fx.queueEntry('7700005', 'saved', 'unresolved media'),
    fx.queueEntry('7700006', 'skipped', 'Belongs to someone'),
  ],
  parts: 2,
  missingOrigins: ORIGINS,
});

/** Replaces the page's permission request by one that answers `mode` and notes each call. */
async function standIn(page, mode) {
  await page.evaluate((answer) => {
    window.permissionCalls = [];
    chrome.permissions.request = (request, callback) => {
      window.permissionCalls.push({
        request: JSON.parse(JSON.stringify(request)),
        insideClick: window.insideClick === true,
        logBefore: document.getElementById('log').textContent,
      });
      const outcome = answer === 'reject'
        ? Promise.reject(new Error('Only permissions specified in the manifest may be requested.'))
        : Promise.resolve(answer === 'grant');
      if (typeof callback === 'function') { outcome.then(callback, () => callback()); return undefined; }
      return outcome;
    };
  }, mode);
}

/** Clicks the button the way a user's click runs: the request must happen before the click returns. */
async function clickGrant(page) {
  await page.evaluate(() => {
    window.insideClick = true;
    try { document.getElementById('grantImages').click(); } finally { window.insideClick = false; }
  });
}

test('Allow flagged image hosts', { timeout: 240_000 }, async (t) => {
  const world = await fx.startWorld();
  try {
    const cases = [
      {
        mode: 'grant',
        message: 'Image host access granted. Requeued 2 submissions with unresolved media for a new recovery part. Previously downloaded ZIPs remain safe.',
        // Saved before hosts were recorded per entry, both may gain; queued again, they still
        // carry their issue, the mark of an entry that an earlier part holds.
        queue: [['queued', 'unresolved media'], ['saved', ''], ['queued', ''], ['error', 'Page timed out after 45 seconds'], ['queued', 'unresolved media'], ['skipped', 'Belongs to someone']],
        missing: ORIGINS.slice(12),
      },
      { mode: 'decline', message: 'Image host access was declined; links remain recorded in ZIP metadata.' },
      { mode: 'reject', message: 'Permission request failed: Only permissions specified in the manifest may be requested.' },
    ];
    for (const c of cases) {
      await t.test(c.mode, async () => {
        const page = await fx.openConsole(world.browser, SEEDED);
        assert.equal(await page.isDisabled('#grantImages'), false);
        assert.equal(await page.getAttribute('#grantImages', 'title'), ORIGINS.join(', '));
        await standIn(page, c.mode);
        const logBefore = await fx.logText(page);
        await clickGrant(page);
        await fx.waitForLog(page, c.message, 20_000);

        const calls = await page.evaluate(() => window.permissionCalls);
        assert.equal(calls.length, 1);
        assert.deepEqual(calls[0].request.origins, ORIGINS.slice(0, 12).map((o) => `${o}/*`));
        assert.equal(calls[0].insideClick, true, 'the request is made before the click handler first waits');
        assert.equal(calls[0].logBefore, logBefore, 'nothing is done before the request');

        const state = await fx.readState(page);
        if (c.mode === 'grant') {
          assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), c.queue);
          assert.deepEqual(state.missingOrigins, c.missing);
          assert.equal(state.parts, 2);
          // The two requeued for their images count as archived only, so the counters add up.
          assert.equal(await page.textContent('#qCount'), '1');
          assert.match(await page.textContent('#progressText'), / 2 archived queued again for their images\.$/);
          assert.equal(await page.isDisabled('#grantImages'), false, 'origins beyond the first 12 wait for another click');
          assert.equal(await page.getAttribute('#grantImages', 'title'), c.missing.join(', '));
        } else {
          assert.deepEqual(state, SEEDED);
          assert.equal(await page.textContent('#qCount'), '1');
        }
        const after = await fx.logLines(page);
        assert.equal(after.at(-1), c.message);
        await page.close();
      });
    }
  } finally {
    await world.close();
  }
});

test('a granted image host is fetched by the next run and stored in a recovery part', { timeout: 300_000 }, async () => {
  const lateHost = 'img.granted.test';
  const site = await startFakeSite({ hosts: [fx.IMAGE_HOST, lateHost] });
  let browser = await fx.launchBrowser(site, { granted: [fx.IMAGE_ORIGIN] });
  try {
    const partsDir = path.join(browser.downloadsDir, 'QorvaVault');
    const shotUrl = `${fx.IMAGE_ORIGIN}/r/cpuz.png`;
    const shot = fx.png(6, 4, 1);
    const lateUrl = `https://${lateHost}/photos/rig.png`;
    const late = fx.png(9, 5, 2);
    fx.serveImage(site, shotUrl, { body: shot });
    fx.serveImage(site, lateUrl, { body: late });
    const sub = fx.serveSubmission(site, fx.submission({ id: '7710001', media: [
      { url: shotUrl, label: 'CPU-Z' }, { url: lateUrl, label: 'Rig photo' },
    ] }));

    // First run: the photo's host is not allowed yet.
    let page = await fx.openConsole(browser, fx.stateWith({ queue: [fx.queueEntry(sub.id)] }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['saved', 'unresolved media']]);
    assert.deepEqual(state.missingOrigins, [`https://${lateHost}`]);
    assert.deepEqual(fx.fetchesTo(site, lateHost), []);
    const first = fx.partFiles(partsDir);
    assert.equal(first.length, 1);
    const firstIndex = JSON.parse(fx.readZip(path.join(partsDir, first[0])).index);
    assert.deepEqual(firstIndex.records[0].media.map((m) => m.status), ['downloaded', 'permission-required']);

    await standIn(page, 'grant');
    await clickGrant(page);
    await fx.waitForLog(page, /^Image host access granted\. Requeued 1 submissions/);
    const profileDir = browser.profileDir;
    const downloadsDir = browser.downloadsDir;
    await browser.close();

    // The user's grant, as the browser keeps it in the profile.
    browser = await fx.launchBrowser(site, { granted: [fx.IMAGE_ORIGIN, `https://${lateHost}`], profileDir, downloadsDir });
    page = await fx.openConsole(browser);
    const start = new Date().toISOString();
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['saved', '']]);
    assert.equal(state.parts, 2);
    assert.deepEqual(state.missingOrigins, []);
    const files = fx.partFiles(partsDir);
    assert.equal(files.length, 2);
    fx.checkPart(path.join(partsDir, files[1]), 2, 'demo_user', [{
      ...sub,
      items: [
        fx.downloadedItem('CPU-Z', shotUrl, `media/${sub.id}/01.png`, 'image/png', shot, [6, 4]),
        fx.downloadedItem('Rig photo', lateUrl, `media/${sub.id}/02.png`, 'image/png', late, [9, 5]),
      ],
      files: [{ name: `media/${sub.id}/01.png`, bytes: shot }, { name: `media/${sub.id}/02.png`, bytes: late }],
    }], { start });
    assert.equal(fx.fetchesTo(site, lateHost).length, 1);
  } finally {
    await browser.close().catch(() => {});
    await site.close();
  }
});

test('a grant requeues only entries that lack an image of a granted host, and a failed retry keeps them archived', { timeout: 300_000 }, async () => {
  const lateHost = 'img.later.test';
  const world = await fx.startWorld({ hosts: [lateHost] });
  try {
    const { site } = world;
    const deadUrl = `${fx.IMAGE_ORIGIN}/gone/photo.png`;
    fx.serveImage(site, deadUrl, { status: 404, body: Buffer.from('gone'), type: 'text/plain' });
    const pageUrl = `${fx.IMAGE_ORIGIN}/page/photo.png`;
    fx.serveImage(site, pageUrl, { body: Buffer.from('<html></html>'), type: 'text/html' });
    const lateUrl = `https://${lateHost}/photos/rig.png`;
    fx.serveImage(site, lateUrl, { body: fx.png(5, 5, 3) });
    const okUrl = `${fx.IMAGE_ORIGIN}/ok/cpuz.png`;
    fx.serveImage(site, okUrl, { body: fx.png(4, 4, 4) });
    const subs = [
      fx.submission({ id: '7720001', media: [{ url: okUrl, label: 'CPU-Z' }, { url: deadUrl, label: 'Dead link' }] }),
      fx.submission({ id: '7720002', media: [{ url: okUrl, label: 'CPU-Z' }, { url: lateUrl, label: 'Rig' }] }),
      fx.submission({ id: '7720003', media: [{ url: pageUrl, label: 'Not a picture' }] }),
      fx.submission({ id: '7720004', media: [{ url: okUrl, label: 'CPU-Z' }] }),
    ].map((sub) => fx.serveSubmission(site, sub));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((sub) => fx.queueEntry(sub.id)), delay: 100 }));
    page.removeAllListeners('dialog');
    page.on('dialog', (d) => d.accept().catch(() => {}));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    let state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue, e.missingOrigins]), [
      ['7720001', 'saved', 'unresolved media', []],
      ['7720002', 'saved', 'unresolved media', [`https://${lateHost}`]],
      ['7720003', 'saved', 'unresolved media', []],
      ['7720004', 'saved', '', []],
    ]);
    assert.deepEqual(state.missingOrigins, [`https://${lateHost}`]);

    await standIn(page, 'grant');
    await clickGrant(page);
    await fx.waitForLog(page, 'Image host access granted. Requeued 1 submissions with unresolved media for a new recovery part. Previously downloaded ZIPs remain safe.');
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]),
      [['saved', 'unresolved media'], ['queued', 'unresolved media'], ['saved', 'unresolved media'], ['saved', '']]);

    // Queued again, it is still archived: clearing the unarchived queue keeps it.
    await page.click('#clearQueue');
    await fx.waitForLog(page, 'Unarchived queue cleared.');
    assert.equal((await fx.readState(page)).queue.length, 4);

    // The retry cannot read the page this time: the entry goes back to what its part holds.
    site.page('esports.hwbot.org', subs[1].path, '<!doctype html><title>Maintenance</title><body><p>Back soon.</p></body>');
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = (await fx.logLines(page)).slice(page.runLogStart);
    assert.ok(lines.includes('RECOVERY FAILED #7720002: Submission data was not recognized; page parser needs review; it stays archived in an earlier part.'), lines.join('\n'));
    state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.issue]),
      [['saved', 'unresolved media'], ['saved', 'unresolved media'], ['saved', 'unresolved media'], ['saved', '']]);
    assert.equal(await page.textContent('#savedCount'), '4');
    assert.equal(await page.textContent('#errorCount'), '0');
    assert.equal(fx.partFiles(world.partsDir).length, 1, 'a failed retry writes no part');
  } finally {
    await world.close();
  }
});
