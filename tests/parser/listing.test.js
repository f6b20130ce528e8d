'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./harness');

let h;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

const LONG_ROW = 'Geekbench 4 Multi Core 29 871 points Core i9 7980XE @ 4.8 GHz, ASUS ROG Rampage VI Extreme, '
  + '4x8 GB G.Skill Trident Z DDR4-3600 CL16, EK-Supremacy custom loop with two 360 mm radiators, Corsair AX1600i, '
  + 'Samsung 970 PRO 1 TB, Windows 10 Pro 1809 build 17763, benchmark run at ambient 21 degrees, chiller off';

test('a profile listing yields one entry per submission, in order of first appearance', async () => {
  const url = `${h.pages.listing}?page=2&sort=date#results`;
  const { ordered, value, unchanged } = await h.parse(url, 'listing');
  assert.deepEqual(Object.keys(ordered), ['source', 'title', 'found', 'count', 'next', 'offSiteNext', 'total', 'restricted']);
  assert.equal(ordered.source, url, 'source keeps query and fragment');
  assert.equal(ordered.title, 'demo_user - Submissions | HWBOT');
  const rows = ordered.found.map((e) => [e.id, e.url, e.summary]);
  assert.deepEqual(rows, [
    // query and fragment dropped; the side panel's later link to the same ID changes nothing
    ['4123456', 'https://esports.hwbot.org/submissions/4123456', 'SuperPi 1M 7sec 512ms Core i7 920 5 March 2019'],
    ['4123457', 'https://esports.hwbot.org/benchmarks/3dmark06/submissions/4123457', '3DMark06 41 233 marks GeForce GTX 1080 Ti 12 April 2019'],
    // the bare domain and any subdomain count; "Submissions" in capitals too
    ['4123458', 'https://hwbot.org/submissions/4123458', 'Cinebench R15 1 734 cb Ryzen 7 2700X 1 May 2019'],
    ['4123459', 'https://legacy.hwbot.org/Submissions/4123459/details', 'wPrime 32M 3sec 120ms Core i9 9900K 7 June 2019'],
    // digits followed by anything: the console refuses this address later
    ['123', 'https://esports.hwbot.org/submissions/123abc', 'GPUPI 1B 1min 2sec 5ms Radeon VII 9 July 2019'],
    ['4123462', 'https://esports.hwbot.org/submissions/4123462', LONG_ROW.slice(0, 250)],
    // a row without any rendered text leaves the (empty) link text
    ['4123463', 'https://esports.hwbot.org/submissions/4123463', ''],
    ['4123464', 'https://esports.hwbot.org/submissions/4123464', 'New personal best demo_user improved Aquamark to 512 000 points.'],
    ['4123465', 'https://esports.hwbot.org/submissions/4123465', 'Hall of fame entry: PCMark 10 \u2013 9 001 points'],
    // outside a row, article or list item: the link's own text, white space collapsed
    ['4123466', 'https://esports.hwbot.org/submissions/4123466', 'my first XTU run'],
    // nothing rendered: the raw text
    ['4123467', 'https://esports.hwbot.org/submissions/4123467', 'Hidden link text'],
  ]);
  assert.equal(ordered.found[5].summary.length, 250);
  assert.equal(ordered.count, 11);
  // No pagination, no stated total, no restriction on this page.
  assert.deepEqual([ordered.next, ordered.offSiteNext, ordered.total, ordered.restricted], ['', '', null, false]);
  for (const entry of ordered.found) assert.deepEqual(Object.keys(entry), ['id', 'url', 'summary']);
  assert.deepEqual(value, ordered, 'the result survives the hand-over as plain data');
  assert.ok(unchanged, 'the page is not changed');
});

test('a page without submission links yields an empty listing', async () => {
  h.site.page('esports.hwbot.org', '/benchmarks', '<!DOCTYPE html><title>Benchmarks | HWBOT</title><body><ul>'
    + '<li><a href="/benchmarks/superpi_1m">SuperPi 1M</a></li><li><a href="https://other.example/submissions/5">elsewhere</a></li>'
    + '<li><a href="/submission/5">singular</a></li></ul></body>');
  const { ordered } = await h.parse('https://esports.hwbot.org/benchmarks', 'listing');
  assert.deepEqual(ordered, {
    source: 'https://esports.hwbot.org/benchmarks', title: 'Benchmarks | HWBOT', found: [], count: 0,
    next: '', offSiteNext: '', total: null, restricted: false,
  });
});

test('the parser lives only in the extension world, defines only Q7HWBOT and can be injected again', async () => {
  const tabId = await h.call('open', h.pages.listing);
  try {
    const globalsBefore = await h.call('run', tabId, 'worldGlobals');
    await h.call('inject', tabId);
    const globalsAfter = await h.call('run', tabId, 'worldGlobals');
    assert.deepEqual(globalsAfter.filter((n) => !globalsBefore.includes(n)), ['Q7HWBOT']);

    await h.call('run', tabId, 'markParser');
    assert.deepEqual(await h.call('run', tabId, 'readMarker'), ['object', true]);
    await h.call('inject', tabId);
    assert.deepEqual(await h.call('run', tabId, 'readMarker'), ['object', false], 'a second injection defines a fresh object');
    const out = await h.call('run', tabId, 'callParser', 'listing');
    assert.equal(out.value.count, 11);
  } finally {
    await h.call('close', tabId);
  }
  // A tab that Playwright drives, so the page's own world can be asked as well.
  const page = await h.page.context().newPage();
  try {
    const url = `${h.pages.listing}#own-world`;
    await page.goto(url);
    const ownTab = await h.call('tabIdFor', url);
    assert.ok(ownTab, 'the tab is found');
    await h.call('inject', ownTab);
    assert.equal((await h.call('run', ownTab, 'callParser', 'listing')).value.count, 11);
    assert.equal(await page.evaluate(() => typeof window.Q7HWBOT), 'undefined', "the page's own scripts do not see the parser");
  } finally {
    await page.close();
  }
});
