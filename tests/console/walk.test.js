'use strict';
// "Capture all listing pages" and "Check for new submissions" against a profile listing of
// several pages on the fake site: what is queued, which pages are requested and when, and how a
// walk ends, stops and goes on.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { startFakeSite } = require('../support/fakesite');
const hwbot = require('../support/hwbot-site');

const ids = (first, n) => Array.from({ length: n }, (_, i) => String(first + i));
const submission = (id) => `https://esports.hwbot.org/submissions/${id}`;
const MIRROR = 'mirror.example.net';
const plainLines = async (page) => (await h.logLines(page)).map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, ''));

/** Opens the listing in a tab of its own and makes it the console's choice. */
async function chooseListing(browser, page, url) {
  const tab = await browser.context.newPage();
  await tab.goto(url);
  await page.click('#refreshTabs');
  const tabId = await h.waitFor(async () => {
    const tabs = await page.evaluate(() => chrome.tabs.query({}));
    const found = tabs.find((t) => t.url === url);
    const offered = found && await page.$(`#tabs option[value="${found.id}"]`);
    return offered ? found.id : null;
  }, { what: 'the listing tab in the chooser' });
  await page.selectOption('#tabs', String(tabId));
  // The console in front again: a page behind another gets no animation frames, which
  // Playwright's clicks wait for.
  await page.bringToFront();
  return tab;
}

async function walk(page, button) {
  await page.check('#permissionConfirm');
  await page.click(button);
}

/** Waits for the walk's last line (one that ends it) after `from` lines; gives it. */
async function walkEnd(page, from = 0) {
  return h.waitFor(async () => (await plainLines(page)).slice(from)
    .find((l) => /^(Listing walk (finished|ended|stopped)|Check finished|STOP: site restriction on listing)/.test(l)),
  { ms: 120_000, what: 'the end of the walk' });
}

describe('listing walks', () => {
  let site;
  let browser;
  before(async () => {
    // Another site's host answers too, so that a request to it would be seen.
    site = await startFakeSite({ hosts: [MIRROR] });
    browser = await h.startBrowser({ site });
  });
  after(async () => {
    if (browser) await browser.close();
    if (site) await site.close();
  });

  it('queues all 140 links of 7 pages in one walk, no faster than the delay, with the total found', async () => {
    const DELAY = 800;
    const listing = hwbot.serveListing(site, { owner: 'walker_a', ids: ids(6100001, 140), perPage: 20 });
    const page = await h.openConsole(browser, { state: h.state({ owner: 'walker_a', delay: DELAY }) });
    await chooseListing(browser, page, listing.url);
    await walk(page, '#captureAll');
    assert.equal(await walkEnd(page), 'Listing walk finished: page 7 is the last page.');

    const stored = await h.readStored(page);
    assert.deepEqual(stored.queue.map((e) => [e.id, e.url, e.status]), listing.ids.map((id) => [id, submission(id), 'queued']));
    assert.equal(stored.expectedTotal, 140);
    // Page 1 is the chosen tab itself: the walk requests 2 to 7, each once, the delay apart at least.
    assert.deepEqual(listing.requestedPages(), [1, 2, 3, 4, 5, 6, 7]);
    const times = listing.requestTimes();
    for (let k = 1; k < times.length; k++) assert.ok(times[k] - times[k - 1] >= DELAY, `gap before page ${k + 1}: ${times[k] - times[k - 1]} ms`);
    const lines = await plainLines(page);
    assert.deepEqual(lines.filter((l) => l.startsWith('Listing page ')),
      [1, 2, 3, 4, 5, 6, 7].map((n) => `Listing page ${n}: ${n * 20} links so far, ${n * 20} new`));
    assert.equal(await page.textContent('#walkProgress'), 'Listing page 7: 140 links so far, 140 new');
    assert.equal(await page.textContent('#history'), '140 of 140 submissions found');
    assert.equal(await page.textContent('#qCount'), '140');
    // No listing tab of the walk is left open.
    assert.deepEqual(browser.context.pages().filter((p) => p.url().includes('page=')).map((p) => p.url()), []);
    h.assertNoErrors(page);
  });

  it('stopped after page 3 and continued in a new console, it gets the same 140 without reading a page twice', async () => {
    const listing = hwbot.serveListing(site, { owner: 'walker_b', ids: ids(6200001, 140), perPage: 20, paging: 'path', style: 'next' });
    const page = await h.openConsole(browser, { state: h.state({ owner: 'walker_b', delay: 2000 }) });
    await chooseListing(browser, page, listing.url);
    await walk(page, '#captureAll');
    await h.waitForLog(page, 'Listing page 3: 60 links so far, 60 new');
    await page.click('#stop');
    assert.equal(await walkEnd(page), 'Listing walk stopped before page 4.');
    assert.deepEqual(listing.requestedPages(), [1, 2, 3]);
    assert.equal((await h.readStored(page)).queue.length, 60);
    assert.equal(await page.textContent('#captureAll'), 'Continue listing pages from page 4');
    // Another profile's listing chosen: a walk of its own would start there.
    const other = hwbot.serveListing(site, { owner: 'walker_b2', ids: ids(6250001, 20), perPage: 20 });
    const otherTab = await chooseListing(browser, page, other.url);
    assert.equal(await page.textContent('#captureAll'), 'Capture all listing pages');
    await otherTab.close();

    // The console closed and opened again (its tab chooser offers the listing tab again) goes on from page 4.
    await page.reload();
    await h.waitForReady(page);
    const from = (await plainLines(page)).length;
    await walk(page, '#captureAll');
    await h.waitForLog(page, 'Continuing the listing walk from page 4.');
    assert.equal(await walkEnd(page, from), 'Listing walk finished: page 7 is the last page.');
    const stored = await h.readStored(page);
    assert.deepEqual(stored.queue.map((e) => e.id), listing.ids);
    assert.deepEqual(listing.requestedPages(), [1, 2, 3, 4, 5, 6, 7]);
    assert.equal(await page.textContent('#walkProgress'), 'Listing page 7: 140 links so far, 140 new');
    h.assertNoErrors(page);
  });

  it('a restriction on page 4 stops the walk: nothing more is requested, pages 1 to 3 are kept', async (t) => {
    // [case, how page 4 answers]
    const CASES = [
      ['HTTP 429', { status: 429, html: hwbot.RESTRICTED_PAGE }],
      ['a challenge page with HTTP 200', { status: 200, html: hwbot.RESTRICTED_PAGE }],
      ['a plain refusal with HTTP 403', { status: 403, html: '<!DOCTYPE html><title>Forbidden</title><p>Forbidden.</p>' }],
    ];
    for (const [name, how] of CASES) {
      await t.test(name, async () => {
        const owner = `walker_r${CASES.findIndex((c) => c[0] === name)}`;
        const listing = hwbot.serveListing(site, { owner, ids: ids(6300001, 140), perPage: 20 });
        listing.answer(4, how);
        const page = await h.openConsole(browser, { state: h.state({ owner, delay: 300 }) });
        await chooseListing(browser, page, listing.url);
        await walk(page, '#captureAll');
        assert.equal(await walkEnd(page), 'STOP: site restriction on listing page 4. No further requests; the links found so far are kept.');
        // Twice the delay later, still nothing more.
        await new Promise((resolve) => setTimeout(resolve, 800));
        assert.deepEqual(listing.requestedPages(), [1, 2, 3, 4]);
        const stored = await h.readStored(page);
        assert.deepEqual(stored.queue.map((e) => e.id), listing.ids.slice(0, 60));
        assert.equal(stored.walk.next, listing.pageUrl(4), 'a later walk goes on from page 4');
        assert.equal(await page.isDisabled('#captureAll'), false);
        h.assertNoErrors(page);
      });
    }
  });

  it('a next link that leaves the site, or one that loops back, ends the walk with a log line', async (t) => {
    // [case, page, its next link, last line]
    const CASES = [
      ['off the site', 2, 'https://mirror.example.net/users/demo_user/submissions?page=3',
        'Listing walk ended: the next link of page 2 leaves hwbot.org (https://mirror.example.net/users/demo_user/submissions?page=3); it is not followed.'],
      ['back to page 1', 3, null, null],
    ];
    for (const [name, at, next, line] of CASES) {
      await t.test(name, async () => {
        const owner = `walker_l${at}`;
        const listing = hwbot.serveListing(site, { owner, ids: ids(6400001 + at * 1000, 140), perPage: 20 });
        listing.answer(at, { next: next || listing.pageUrl(1) });
        const page = await h.openConsole(browser, { state: h.state({ owner, delay: 300 }) });
        await chooseListing(browser, page, listing.url);
        await walk(page, '#captureAll');
        assert.equal(await walkEnd(page), line
          || `Listing walk ended: the next link of page ${at} leads back to a page already read (${listing.pageUrl(1)}).`);
        assert.deepEqual(listing.requestedPages(), Array.from({ length: at }, (_, i) => i + 1));
        assert.equal(site.requests.filter((r) => !r.host.endsWith('hwbot.org')).length, 0, 'nothing off the site is requested');
        assert.equal((await h.readStored(page)).queue.length, at * 20);
        h.assertNoErrors(page);
      });
    }
  });

  it('a chosen tab that has gone to another site since it was offered starts no walk', async (t) => {
    // [button, where the chosen tab went]
    const CASES = [
      ['#checkNew', `https://${MIRROR}/users/walker_o/submissions?page=2`],
      ['#captureAll', `https://${MIRROR}/users/walker_o/submissions?page=2`],
    ];
    const copy = hwbot.serveListing(site, { owner: 'walker_o', ids: ids(6450001, 40), perPage: 20 });
    for (const [button, away] of CASES) {
      await t.test(`${button}, tab on ${away}`, async () => {
        site.page(MIRROR, '/users/walker_o/submissions', '<!DOCTYPE html><title>Mirror</title><p>A copy of a listing.</p>');
        const page = await h.openConsole(browser, { state: h.state({ owner: 'walker_o', delay: 300 }) });
        const tab = await chooseListing(browser, page, copy.url);
        await tab.goto(away);
        await page.bringToFront();
        site.clearRequests();
        await walk(page, button);
        const line = await h.waitFor(async () => (await plainLines(page))
          .find((l) => /^(The chosen tab|Listing walk|Check finished|STOP)/.test(l)), { what: 'the walk refused' });
        assert.equal(line, `The chosen tab is not on https://hwbot.org (${away}); choose a listing tab of the site, then click Refresh tabs.`);
        await new Promise((resolve) => setTimeout(resolve, 600));
        // The browser may still fetch the tab's own icon.
        const asked = site.requests.filter((r) => r.path !== '/favicon.ico').map((r) => r.host + r.path + r.search);
        assert.deepEqual(asked, [], 'nothing is requested');
        assert.equal((await h.readStored(page)).queue.length, 0);
        await tab.close();
        await page.close();
      });
    }
  });

  it('"Check for new submissions" queues exactly the 5 new ones, reading only pages 1 and 2', async () => {
    const owner = 'walker_n';
    const listing = hwbot.serveListing(site, { owner, ids: ids(6500001, 140), perPage: 20 });
    // The history as an earlier walk left it.
    const queue = listing.ids.map((id) => h.entry(id, 'saved', '', '', submission(id)));
    const page = await h.openConsole(browser, { state: h.state({ owner, delay: 300, queue }) });
    await chooseListing(browser, page, listing.url);
    const fresh = ids(6600001, 5);
    listing.prepend(fresh);
    site.clearRequests();
    await walk(page, '#checkNew');
    assert.equal(await walkEnd(page), 'Check finished: page 2 holds only submissions already queued.');
    assert.deepEqual(listing.requestedPages(), [1, 2]);
    const stored = await h.readStored(page);
    assert.deepEqual(stored.queue.slice(140).map((e) => [e.id, e.status]), fresh.map((id) => [id, 'queued']));
    assert.equal(stored.queue.length, 145);
    assert.equal(stored.expectedTotal, 145);
    assert.equal(await page.textContent('#qCount'), '5');
    assert.equal(await page.textContent('#history'), '145 of 145 submissions found; 140 of 145 archived');
    h.assertNoErrors(page);
  });

  it('a console closed while a page loads closes that tab; the next console goes on from that page', async () => {
    const owner = 'walker_c';
    const listing = hwbot.serveListing(site, { owner, ids: ids(6700001, 80), perPage: 20 });
    let release;
    listing.answer(3, { wait: new Promise((resolve) => { release = resolve; }) });
    const page = await h.openConsole(browser, { state: h.state({ owner, delay: 300 }) });
    await chooseListing(browser, page, listing.url);
    await walk(page, '#captureAll');
    await h.waitFor(() => listing.requestedPages().includes(3), { what: 'page 3 asked for' });
    await page.close();
    const walkTabs = async (viewer) => (await viewer.evaluate(() => chrome.tabs.query({})))
      .filter((t) => /page=3/.test(t.url || t.pendingUrl || ''));
    const next = await browser.context.newPage();
    next.on('dialog', (d) => d.dismiss().catch(() => {}));
    await next.goto(browser.extensionUrl('capture.html'));
    await h.waitForReady(next);
    await h.waitFor(async () => (await walkTabs(next)).length === 0, { what: 'the walk tab closed' });
    release();
    assert.equal(await next.textContent('#captureAll'), 'Continue listing pages from page 3');
    await walk(next, '#captureAll');
    await h.waitForLog(next, 'Continuing the listing walk from page 3.');
    assert.equal(await walkEnd(next), 'Listing walk finished: page 4 is the last page.');
    assert.deepEqual((await h.readStored(next)).queue.map((e) => e.id), listing.ids);
    assert.deepEqual(listing.requestedPages(), [1, 2, 3, 3, 4]);
    assert.equal(await next.textContent('#captureAll'), 'Capture all listing pages');
    await next.close();
  });

  it('without the confirmation box, or without a chosen tab, a walk asks for it and requests nothing', async (t) => {
    const listing = hwbot.serveListing(site, { owner: 'walker_x', ids: ids(6800001, 40), perPage: 20 });
    const page = await h.openConsole(browser, { state: h.state({ owner: 'walker_x', delay: 300 }) });
    let tab;
    await t.test('no confirmation', async () => {
      tab = await chooseListing(browser, page, listing.url);
      site.clearRequests();
      for (const button of ['#captureAll', '#checkNew']) {
        await page.click(button);
        await h.waitForLog(page, 'Confirm the site permission checkbox before reading listing pages.');
      }
    });
    await t.test('no tab', async () => {
      await tab.close();
      await page.reload();
      await h.waitForReady(page);
      await walk(page, '#checkNew');
      await h.waitForLog(page, 'Open a HWBOT profile or submissions search tab, then click Refresh tabs.');
    });
    assert.deepEqual(listing.requestedPages(), []);
    assert.equal((await h.readStored(page)).queue.length, 0);
  });

  it('"＋ Capture page links" keeps the total its page states, shown against what was found', async () => {
    const listing = hwbot.serveListing(site, { owner: 'walker_t', ids: ids(6900001, 45), perPage: 20, total: 1234 });
    const page = await h.openConsole(browser, { state: h.state({ owner: 'walker_t' }) });
    assert.equal(await page.textContent('#history'), '', 'no total known yet');
    await chooseListing(browser, page, listing.url);
    await page.click('#captureListing');
    await h.waitForLog(page, /^Inventory: 20 new submission links from /);
    assert.equal((await h.readStored(page)).expectedTotal, 1234);
    assert.equal(await page.textContent('#history'), '20 of 1,234 submissions found');
    h.assertNoErrors(page);
  });
});

