'use strict';
// Every wait of a page visit has a limit: a page whose own script hangs after loading, a tab
// closed while it loads, and a site answering HTTP 429, which stops the run at once. A page
// that loads is seen to load, however late the console hears of its tab.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

const READ_LIMIT_MS = 4000;
// The settle pause is not what these cases check; the read limit is shortened to keep them quick.
// The product's pause after each page load is the suites' short one; only these limits change.
const CONSTANTS = { PAGE_READ_MS: READ_LIMIT_MS };

const runLines = async (page) => (await fx.logLines(page)).slice(page.runLogStart);
const sitePages = (site) => site.requests.filter((r) => r.host === 'esports.hwbot.org' && r.path.startsWith('/submissions/'));

test('a page that hangs after loading is deferred within the read limit, its tab closed, and Stop ends the run at once', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const [hung, next] = fx.screenshotSubmissions(site, fx.idRange(7930001, 2));
    // The page loads, then its script never yields again: nothing can run in the tab.
    const busy = '<script>addEventListener("load", () => setTimeout(() => { for (;;) {} }, 20));</script>';
    site.page('esports.hwbot.org', hung.path, hung.html.replace('</body>', `${busy}</body>`));
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(hung.id), fx.queueEntry(next.id)], delay: 100 }));
    await fx.startRun(page);
    await fx.waitForLog(page, `Opening #${hung.id} (1/2 in this ZIP batch)`);
    const openedAt = Date.now();
    // Stop once the hung page has been served, while it is loaded and read: the run must not wait on the page.
    await waitFor(() => world.site.requests.some((r) => r.path === hung.path), { what: 'the hung page served' });
    await page.click('#stop');
    assert.equal(await fx.waitRunEnd(page, 60_000), fx.DONE_PAUSED);
    const took = (Date.now() - openedAt) / 1000;
    assert.ok(took < READ_LIMIT_MS / 1000 + 10, `the run ended ${took} s after the page opened`);
    const lines = await runLines(page);
    assert.ok(lines.includes(`DEFERRED #${hung.id}: The page did not answer within 4 seconds; it stays queued for the next run.`), lines.join('\n'));
    assert.ok(!lines.some((l) => l.startsWith(`Opening #${next.id}`)), 'nothing is opened after the stop');
    assert.equal(fx.submissionTabs(world.browser).length, 0, 'the hung tab was closed');
    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.status, e.attempts]), [['queued', 1], ['queued', undefined]]);
    // The run lock is free again: another run starts and archives the page behind it.
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page), fx.doneLeft(1));
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[next.id]]);
  } finally {
    await world.close();
  }
});

test('a submission tab closed while it loads is noticed at once', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const [slow, next] = fx.screenshotSubmissions(site, fx.idRange(7931001, 2));
    site.route('esports.hwbot.org', slow.path, (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write(`<!doctype html><title>${slow.expected.pageTitle}</title><body><h2>Submission Details</h2>`);
      const timer = setTimeout(() => res.destroy(), 120_000);
      res.on('close', () => clearTimeout(timer));
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(slow.id), fx.queueEntry(next.id)], delay: 100 }));
    await fx.startRun(page);
    const tab = await waitFor(() => fx.submissionTabs(world.browser)[0], { ms: 30_000, what: 'the submission tab' });
    await tab.close();
    const closedAt = Date.now();
    await fx.waitForLog(page, `DEFERRED #${slow.id}: The tab was closed before the page loaded; it stays queued for the next run.`, 30_000);
    const waited = (Date.now() - closedAt) / 1000;
    assert.ok(waited < 10, `noticed ${waited} s after the tab closed (the load limit is 45 s)`);
    assert.equal(await fx.waitRunEnd(page), fx.doneLeft(1));
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[next.id]]);
  } finally {
    await world.close();
  }
});

// A busy machine can let a new tab commit its page before the console hears back from
// tabs.create. Here tabs.create answers the console only once the tab shows the page, still
// loading, as the first page of a fresh browser: its load must still be seen.
test('a page that commits before the console learns its tab id is still seen to load', { timeout: 240_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const [late] = fx.screenshotSubmissions(site, fx.idRange(7935001, 1));
    const cut = late.html.indexOf('<h2>Submission Details</h2>');
    let finish = null;
    site.route('esports.hwbot.org', late.path, (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write(late.html.slice(0, cut));
      finish = () => res.end(late.html.slice(cut));
    });
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(late.id)], delay: 100 }));
    await page.evaluate((url) => {
      const create = chrome.tabs.create.bind(chrome.tabs);
      chrome.tabs.create = async (properties) => {
        const tab = await create(properties);
        if (properties.url === url) {
          for (;;) {
            const now = await chrome.tabs.get(tab.id);
            if (now.url === url && now.status === 'loading') break;
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
          window.committedBeforeAnswer = true;
        }
        return tab;
      };
    }, late.url);
    await fx.startRun(page);
    await page.waitForFunction(() => window.committedBeforeAnswer === true, null, { timeout: 30_000 });
    finish();
    assert.equal(await fx.waitRunEnd(page), fx.DONE_READY);
    const lines = await runLines(page);
    assert.ok(lines.includes(`Captured #${late.id}: SuperPi - 1M, 1 preserved file, 0 unresolved.`), lines.join('\n'));
    assert.deepEqual(fx.recordIdsByPart(world.partsDir), [[late.id]]);
  } finally {
    await world.close();
  }
});

test('a submission page answering HTTP 429 stops the run, keeps the entry queued, and nothing more reaches the site', { timeout: 300_000 }, async (t) => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const cases = [
      { name: 'with Retry-After in seconds', first: 7932001, retryAfter: '30', wait: ' The site answered HTTP 429 and asked to wait 30 seconds.' },
      { name: 'with Retry-After of an hour', first: 7933001, retryAfter: '3600', wait: ' The site answered HTTP 429 and asked to wait 60 minutes.' },
      { name: 'without Retry-After', first: 7934001, retryAfter: null, wait: '' },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const { site } = world;
        const subs = fx.screenshotSubmissions(site, fx.idRange(c.first, 3));
        site.route('esports.hwbot.org', subs[1].path, (req, res) => {
          const headers = { 'content-type': 'text/html; charset=utf-8' };
          if (c.retryAfter !== null) headers['retry-after'] = c.retryAfter;
          res.writeHead(429, headers);
          res.end('<!doctype html><title>Slow down</title><body><p>You are being rate limited.</p></body>');
        });
        const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100 }));
        site.clearRequests();
        await fx.startRun(page);
        assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
        assert.equal(await fx.badge(page), 'PAUSED');
        const lines = await runLines(page);
        assert.ok(lines.includes(`Access restriction detected. Stopping collection.${c.wait}`), lines.join('\n'));
        assert.ok(!lines.some((l) => l.startsWith('FLAGGED')), lines.join('\n'));
        const state = await fx.readState(page);
        assert.deepEqual(state.queue.map((e) => [e.status, e.issue]), [['saved', ''], ['queued', ''], ['queued', '']]);
        // The batch so far is saved; the refused page was the last request to the site.
        assert.equal(state.parts, 1);
        const requests = site.requests.filter((r) => r.host.endsWith('hwbot.org') && r.path !== '/favicon.ico');
        assert.deepEqual(requests.at(-1).path, subs[1].path, requests.map((r) => r.path).join('\n'));
        assert.deepEqual(sitePages(site).map((r) => r.path), [subs[0].path, subs[1].path]);
        assert.equal(fx.submissionTabs(world.browser).length, 0);
        await page.close();
      });
    }
  } finally {
    await world.close();
  }
});

test('with the resume chosen, a 429 resumes once after the wait the site asked for; a second one stops for good', { timeout: 300_000 }, async (t) => {
  const world = await fx.startWorld({ constants: CONSTANTS });
  try {
    const { site } = world;
    const limited = (sub, times) => {
      let left = times;
      site.route('esports.hwbot.org', sub.path, (req, res) => {
        if (left > 0) {
          left -= 1;
          res.writeHead(429, { 'content-type': 'text/html; charset=utf-8', 'retry-after': '2' });
          res.end('<!doctype html><title>Slow down</title><body><p>You are being rate limited.</p></body>');
          return;
        }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(sub.html);
      });
    };
    const limit = 'Access restriction detected. Stopping collection. The site answered HTTP 429 and asked to wait 2 seconds.';
    const resume = /^The site asked to wait 2 seconds; as chosen, the run resumes once at \d\d:\d\d\. A second restriction stops it\.$/;
    // [case, the times each page answers 429, the statuses after the run, the closing line]
    const cases = [
      ['one restriction', [0, 1], ['saved', 'saved'], fx.DONE_READY],
      ['a second restriction', [0, 1, Infinity], ['saved', 'queued', 'queued'], fx.DONE_PAUSED],
    ];
    for (const [k, [name, limits, statuses, end]] of cases.entries()) {
      await t.test(name, async () => {
        const subs = fx.screenshotSubmissions(site, fx.idRange(7935001 + k * 10, limits.length));
        subs.forEach((sub, i) => { if (limits[i]) limited(sub, limits[i]); });
        site.clearRequests();
        const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)), delay: 100, resumeAfterLimit: true }));
        assert.equal(await page.isChecked('#resumeAfterLimit'), true);
        await fx.startRun(page);
        assert.equal(await fx.waitRunEnd(page), end);
        const lines = await runLines(page);
        assert.equal(lines.filter((l) => l === limit).length, limits.filter(Boolean).length, lines.join('\n'));
        assert.equal(lines.filter((l) => resume.test(l)).length, 1, lines.join('\n'));
        const state = await fx.readState(page);
        assert.deepEqual(state.queue.map((e) => e.status), statuses);
        const pages = sitePages(site);
        if (end === fx.DONE_READY) {
          // The limited page is read again once the wait is over.
          const asks = pages.filter((r) => r.path === subs[1].path);
          assert.equal(asks.length, 2, lines.join('\n'));
          assert.ok(asks[1].time - asks[0].time >= 2000, `read again ${asks[1].time - asks[0].time} ms later`);
        } else {
          assert.equal(pages.at(-1).path, subs[2].path, 'nothing after the second restriction');
        }
        await page.close();
      });
    }
  } finally {
    await world.close();
  }
});
