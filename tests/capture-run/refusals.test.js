'use strict';
// Every way the site refuses the user stops the run, whatever the page's words: a refusal status
// on a submission page, a submission page that ends on a page of another kind, and pages the
// parser cannot read one after another. The entries stay queued and nothing more is asked for.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');

function serveStatus(status, body) {
  return (site, sub) => site.route('esports.hwbot.org', sub.path, (req, res) => {
    res.writeHead(status, { 'content-type': 'text/html; charset=utf-8' });
    res.end(body);
  });
}

function serveRedirect(location, page) {
  return (site, sub) => {
    site.route('esports.hwbot.org', sub.path, (req, res) => {
      res.writeHead(302, { location });
      res.end();
    });
    const u = new URL(location);
    site.page(u.hostname, u.pathname, page);
  };
}

const BLOCKED_PAGE = '<!doctype html><title>Attention Required!</title><body><h1>Sorry, you have been blocked</h1>' +
  '<p>This website is using a security service to protect itself from online attacks.</p></body>';
const NGINX_403 = '<html><head><title>403 Forbidden</title></head><body><center><h1>403 Forbidden</h1></center><hr><center>nginx</center></body></html>';
const SIGN_IN = '<!doctype html><title>Sign in</title><body><form>Sign in to continue</form></body>';
const MAINTENANCE = '<!doctype html><title>Down for maintenance</title><body><h1>We will be back shortly</h1></body>';
const ODD_PAGE = '<!doctype html><title>HWBOT</title><body><p>Please wait while we check your browser…</p></body>';

// [what, how the second entry's page answers, the stop line for it]
const REFUSALS = [
  ['a 403 page saying it blocked the user', serveStatus(403, BLOCKED_PAGE), (id) => `STOP: the site refused #${id} with HTTP 403. No further requests.`],
  ['an nginx 403 Forbidden', serveStatus(403, NGINX_403), (id) => `STOP: the site refused #${id} with HTTP 403. No further requests.`],
  ['a 401 page', serveStatus(401, '<!doctype html><title>Unauthorized</title><body>Log in</body>'),
    (id) => `STOP: the site refused #${id} with HTTP 401. No further requests.`],
  ['a redirect to a maintenance page', serveRedirect('https://esports.hwbot.org/maintenance?from=x', MAINTENANCE),
    (id) => `STOP: #${id} led to https://esports.hwbot.org/maintenance, not to its submission page (a sign-in, maintenance or error page). No further requests.`],
  // An expired sign-in: the browser's error for the other host names 4290001 and 1403, which are no refusal
  // codes; the redirect itself is what stops the run.
  ['a redirect to a sign-in page on another host', serveRedirect(`https://${fx.BLOCKED_HOSTS[0]}/signin?next=/submissions/4290001&tab=1403`, SIGN_IN),
    (id) => `STOP: #${id} led to https://${fx.BLOCKED_HOSTS[0]}/signin, not to its submission page (a sign-in, maintenance or error page). No further requests.`],
];

const runLines = async (page) => (await fx.logLines(page)).slice(page.runLogStart);
const pageRequests = (site) => site.requests.filter((r) => r.host === 'esports.hwbot.org' && r.path.includes('/submissions/')).map((r) => r.path);

test('each refusal of a submission page stops the run, keeps its entry queued and asks for nothing more', { timeout: 420_000 }, async (t) => {
  const world = await fx.startWorld();
  try {
    for (const [k, [what, serve, stopLine]] of REFUSALS.entries()) {
      await t.test(what, async () => {
        const { site } = world;
        const ids = fx.idRange(7960001 + k * 10, 3);
        const subs = fx.screenshotSubmissions(site, ids);
        serve(site, subs[1]);
        site.clearRequests();
        const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), delay: 100 }));
        await fx.startRun(page);
        assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
        const lines = await runLines(page);
        assert.ok(lines.includes(stopLine(ids[1])), lines.join('\n'));
        assert.equal(await fx.badge(page), 'PAUSED');
        assert.deepEqual(pageRequests(site), subs.slice(0, 2).map((s) => s.path), 'no page after the refused one');
        const state = await fx.readState(page);
        assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue]), [[ids[0], 'saved', ''], [ids[1], 'queued', ''], [ids[2], 'queued', '']]);
        assert.equal(fx.submissionTabs(world.browser).length, 0, 'the run closed its tabs');
        await page.close();
      });
    }
    assert.deepEqual(fx.recordIdsByPart(world.partsDir).flat().sort(), REFUSALS.map((_, k) => String(7960001 + k * 10)));
  } finally {
    await world.close();
  }
});

test('three pages in a row that cannot be read stop the run and all three stay queued; one alone is flagged', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const ids = fx.idRange(7970001, 7);
    const subs = fx.screenshotSubmissions(site, ids);
    // One odd page between readable ones is a broken submission; three in a row are the site's.
    for (const k of [1, 3, 4, 5]) site.page('esports.hwbot.org', subs[k].path, ODD_PAGE);
    site.clearRequests();
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: ids.map((id) => fx.queueEntry(id)), batch: 2, delay: 100 }));
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    const lines = await runLines(page);
    const stop = `STOP: 3 pages in a row could not be read (#${ids[3]}, #${ids[4]}, #${ids[5]}); the site answers pages that the console cannot read. They stay queued. No further requests.`;
    assert.ok(lines.includes(stop), lines.join('\n'));
    assert.deepEqual(pageRequests(site), subs.slice(0, 6).map((s) => s.path), 'nothing after the third unreadable page');
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => e.status), ['saved', 'error', 'saved', 'queued', 'queued', 'queued', 'queued']);
    assert.deepEqual(state.queue.map((e) => e.issue).slice(3), ['', '', '', '']);
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[ids[0]], [ids[2]]]);
  } finally {
    await world.close();
  }
});
