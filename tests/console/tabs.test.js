'use strict';
// The tab chooser and "＋ Capture page links" against HWBOT-like pages on their real addresses.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const { startFakeSite } = require('../support/fakesite');
const hwbot = require('../support/hwbot-site');

const LISTING_HTML = fs.readFileSync(path.join(hwbot.PAGES_DIR, 'profile-submissions.html'));
const LISTING_TITLE = 'demo_user - Submissions | HWBOT';
// What the listing fixture holds: 11 distinct submission ids by the parser's rule, of which the
// console refuses /submissions/123abc.
const LISTING_COUNT = 11;
const LISTING_QUEUED = [
  ['4123456', 'https://esports.hwbot.org/submissions/4123456'],
  ['4123457', 'https://esports.hwbot.org/benchmarks/3dmark06/submissions/4123457'],
  ['4123458', 'https://hwbot.org/submissions/4123458'],
  ['4123459', 'https://legacy.hwbot.org/Submissions/4123459/details'],
  ['4123462', 'https://esports.hwbot.org/submissions/4123462'],
  ['4123463', 'https://esports.hwbot.org/submissions/4123463'],
  ['4123464', 'https://esports.hwbot.org/submissions/4123464'],
  ['4123465', 'https://esports.hwbot.org/submissions/4123465'],
  ['4123466', 'https://esports.hwbot.org/submissions/4123466'],
  ['4123467', 'https://esports.hwbot.org/submissions/4123467'],
];
const INVENTORY_LOG = (n) => `Inventory: ${n} new submission links from ${LISTING_TITLE}. Total links found on page: ${LISTING_COUNT}.`;
const HINT = 'Open a HWBOT profile or submissions search tab, then click Refresh tabs.';

const LONG_TITLE = `Rankings <b>&amp;</b> "records" 'of' ${'x'.repeat(40)} — the tail that must be cut off`;

function titled(title) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body><p>page</p></body></html>`;
}

/** Opens a site tab in the background of the test and waits for its load. */
async function openTab(browser, url) {
  const tab = await browser.context.newPage();
  await tab.goto(url);
  return tab;
}

async function chooserOptions(page) {
  return page.$$eval('#tabs option', (opts) => opts.map((o) => [o.value, o.textContent]));
}

async function tabIdOf(page, url) {
  const tabs = await page.evaluate(() => chrome.tabs.query({}));
  const tab = tabs.find((t) => t.url === url);
  assert.ok(tab, `no tab at ${url}`);
  return tab;
}

async function refreshTabs(page, what) {
  const before = JSON.stringify(await chooserOptions(page));
  await page.click('#refreshTabs');
  // The chooser is refilled asynchronously; wait until it differs or settles on the wanted count.
  await h.waitFor(async () => what(await chooserOptions(page)) || JSON.stringify(await chooserOptions(page)) !== before,
    { ms: h.SLOW, what: 'the tab chooser to refill' });
}

describe('console tab chooser and listing capture', () => {
  let browser;
  let site;
  before(async () => {
    site = await startFakeSite({ hosts: ['nothwbot.org', 'hwbot.org.example.net'] });
    const listingPaths = ['/users/demo_user/submissions', '/users/Some%20Name/submissions', '/USERS/J%C3%BCrgen/submissions',
      '/users/%E0%A4%A/submissions', '/profile/Some%20Name/submissions', '/users/'];
    for (const p of listingPaths) site.page('esports.hwbot.org', p, LISTING_HTML);
    site.page('hwbot.org', '/rankings', titled(LONG_TITLE));
    site.page('www.hwbot.org', '/news', titled('News'));
    site.page('nothwbot.org', '/users/Other/submissions', LISTING_HTML);
    site.page('hwbot.org.example.net', '/users/Other/submissions', LISTING_HTML);
    browser = await h.startBrowser({ site });
  });
  after(async () => {
    if (browser) await browser.close();
    if (site) await site.close();
  });

  it('lists only tabs of the site domain, titles cut to 72 characters, or asks for one', async () => {
    const page = await h.openConsole(browser);
    assert.deepEqual(await chooserOptions(page), [['', 'Open a HWBOT tab first']]);

    const urls = [
      'https://esports.hwbot.org/users/demo_user/submissions',
      'https://nothwbot.org/users/Other/submissions',
      'https://hwbot.org/rankings',
      'https://hwbot.org.example.net/users/Other/submissions',
      'https://www.hwbot.org/news',
    ];
    for (const url of urls) await openTab(browser, url);
    await refreshTabs(page, (opts) => opts.length === 3);

    const ids = [];
    for (const url of [urls[0], urls[2], urls[4]]) ids.push(String((await tabIdOf(page, url)).id));
    const cut = (await page.evaluate(() => chrome.tabs.query({}))).find((t) => t.url === urls[2]).title.slice(0, 72);
    assert.equal(cut.length, 72);
    assert.ok(cut.startsWith('Rankings <b>&</b> "records" \'of\' '), `title as the browser reports it: ${cut}`);
    assert.deepEqual(await chooserOptions(page), [
      [ids[0], LISTING_TITLE],
      [ids[1], cut],
      [ids[2], 'News'],
    ]);
    assert.equal(await page.$$eval('#tabs b', (els) => els.length), 0, 'a title is text, never markup');
    h.assertNoErrors(page);
  });

  it('captures the links of a listing tab, detecting the owner from /users/Some%20Name only when empty', async () => {
    const cases = [
      // [tab path, stored owner, owner afterwards, detection logged]
      ['/users/Some%20Name/submissions', '', 'Some Name', true],
      ['/USERS/J%C3%BCrgen/submissions', '', 'Jürgen', true],
      ['/users/Some%20Name/submissions', 'Already Set', 'Already Set', false],
      ['/users/%E0%A4%A/submissions', '', '', false],
      ['/profile/Some%20Name/submissions', '', '', false],
      ['/users/', '', '', false],
    ];
    for (const [tabPath, storedOwner, owner, detected] of cases) {
      const what = `tab ${tabPath}, stored owner "${storedOwner}"`;
      const page = await h.openConsole(browser, { state: h.state({ owner: storedOwner }) });
      const url = `https://esports.hwbot.org${tabPath}`;
      await openTab(browser, url);
      await refreshTabs(page, (opts) => opts.length === 1 && opts[0][0] !== '');
      const tab = await tabIdOf(page, url);
      await page.selectOption('#tabs', String(tab.id));
      await page.click('#captureListing');
      await h.waitForLog(page, INVENTORY_LOG(LISTING_QUEUED.length), `the inventory line (${what})`);

      const lines = (await h.logLines(page)).map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, ''));
      const detectedLines = lines.filter((l) => l.startsWith('Detected profile username:'));
      assert.deepEqual(detectedLines, detected ? [`Detected profile username: ${owner}`] : [], what);
      if (detected) assert.ok(lines.indexOf(detectedLines[0]) < lines.indexOf(INVENTORY_LOG(LISTING_QUEUED.length)), what);

      const stored = await h.readStored(page);
      assert.equal(stored.owner, owner, what);
      assert.equal(await page.inputValue('#owner'), owner, what);
      assert.deepEqual(stored.queue.map((e) => [e.id, e.url]), LISTING_QUEUED, what);
      for (const e of stored.queue) {
        assert.equal(e.status, 'queued');
        assert.equal(e.issue, '');
        assert.ok(e.summary.length <= 250, `summary of ${e.id} is ${e.summary.length} long`);
      }
      assert.match(stored.queue[0].summary, /SuperPi 1M.*7sec 512ms/, 'the row text is the summary');
      assert.equal(stored.queue[4].summary.length, 250, 'the long row is cut to 250 characters');
      assert.equal(await page.textContent('#qCount'), String(LISTING_QUEUED.length));
      const rows = await h.queueRows(page);
      assert.equal(rows[0].text, `#4123467 ${stored.queue[9].summary.slice(0, 48)}`);
      h.assertNoErrors(page);
    }
  });

  it('adds nothing twice, gives its hint without a tab and reports a tab that went away', async () => {
    const page = await h.openConsole(browser);
    await page.click('#captureListing');
    await h.waitForLog(page, HINT);

    const url = 'https://esports.hwbot.org/users/demo_user/submissions';
    const listing = await openTab(browser, url);
    await refreshTabs(page, (opts) => opts.length === 1 && opts[0][0] !== '');
    await page.click('#captureListing');
    await h.waitForLog(page, INVENTORY_LOG(LISTING_QUEUED.length));
    await page.click('#captureListing');
    await h.waitForLog(page, INVENTORY_LOG(0));
    assert.equal((await h.readStored(page)).queue.length, LISTING_QUEUED.length);
    assert.equal((await h.readStored(page)).owner, 'demo_user');

    // The chooser still offers the tab after it closed: the lookup fails and is reported.
    await listing.close();
    await page.click('#captureListing');
    const failure = await h.waitForLog(page, /^Capture listing failed: ./);
    assert.ok(!/undefined|\[object/.test(failure), failure);
    h.assertNoErrors(page);
  });
});
