'use strict';
// The console answers where the user looks: beside the control that was used (and in the log),
// Stop takes at once, the queue table follows the run, and the end of a run shows the way on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fx = require('../support/capture-fixtures');
const { waitFor } = require('../support/chromium');

/** The note's text and whether it lies in the viewport, just under the control. */
function beside(page, control, note) {
  return page.evaluate(([c, n]) => {
    const a = document.getElementById(c).getBoundingClientRect();
    const b = document.getElementById(n).getBoundingClientRect();
    return {
      text: document.getElementById(n).textContent,
      inView: b.top >= 0 && b.bottom <= innerHeight && b.left >= 0 && b.right <= innerWidth,
      under: b.top >= a.top && b.top - a.bottom < 120,
    };
  }, [control, note]);
}

const rowsOf = (page) => page.$$eval('#queueBody tr', (rows) => rows.map((r) => ({
  text: r.cells[0].textContent, state: r.cells[1] ? r.cells[1].textContent : null, reading: r.classList.contains('reading'),
})));

test('START without the tick, and Capture page links with no HWBOT tab, answer beside the button at both widths', { timeout: 120_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(7700001)] }));
    for (const [width, height] of [[1366, 768], [390, 844]]) {
      await page.setViewportSize({ width, height });
      await page.click('#start');
      const start = await beside(page, 'start', 'runNote');
      assert.match(start.text, /confirm/i, `at ${width}`);
      assert.equal(start.inView && start.under, true, `at ${width}: ${JSON.stringify(start)}`);
      await page.click('#captureListing');
      const listing = await beside(page, 'captureListing', 'listingNote');
      assert.match(listing.text, /Open a HWBOT/, `at ${width}`);
      assert.equal(listing.inView && listing.under, true, `at ${width}: ${JSON.stringify(listing)}`);
    }
    // The log keeps its line too.
    assert.ok((await fx.logLines(page)).some((l) => /confirm/i.test(l)));
    assert.equal(world.site.requests.length, 0);
  } finally {
    await world.close();
  }
});

test('Stop takes at once; the table marks the page being read, names captured entries, and the end shows the way on', { timeout: 300_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const subs = fx.screenshotSubmissions(site, fx.idRange(7700101, 3));
    const held = fx.holdSubmission(site, subs[1]);
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: subs.map((s) => fx.queueEntry(s.id)) }));
    await page.evaluate(() => {
      window.__shown = 0;
      chrome.downloads.showDefaultFolder = () => { window.__shown += 1; };
    });
    await fx.startRun(page);
    await held.asked;
    // The second entry is being read; the first, captured, shows its title.
    const during = await rowsOf(page);
    const second = during.find((r) => r.text.includes(subs[1].id));
    const first = during.find((r) => r.text.includes(subs[0].id));
    assert.equal(second.reading, true, JSON.stringify(during));
    assert.equal(second.state, 'READING');
    assert.equal(first.reading, false);
    assert.match(first.text, /SuperPi - 1M/);
    assert.deepEqual(during.filter((r) => r.reading).length, 1);

    const stop = await page.evaluate(() => {
      document.getElementById('stop').click();
      return { disabled: document.getElementById('stop').disabled, note: document.getElementById('runNote').textContent };
    });
    assert.deepEqual(stop, { disabled: true, note: 'Stopping after this page…' });
    held.answer();
    assert.equal(await fx.waitRunEnd(page), fx.DONE_PAUSED);
    const end = await page.evaluate(() => ({
      shown: !document.getElementById('runEnd').hidden,
      text: document.getElementById('runEnd').textContent,
    }));
    assert.equal(end.shown, true);
    assert.match(end.text, /Open the viewer/);
    assert.match(end.text, /Show the parts folder/);
    await page.click('#showParts');
    assert.equal(await page.evaluate(() => window.__shown), 1);
    const after = await rowsOf(page);
    assert.deepEqual(after.filter((r) => r.reading), []);
    assert.equal(after.find((r) => r.text.includes(subs[0].id)).state, 'SAVED');
  } finally {
    await world.close();
  }
});

test('an export names its file and folder beside the button', { timeout: 120_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const page = await fx.openConsole(world.browser, fx.stateWith({ queue: [fx.queueEntry(7700201)] }));
    await page.click('#exportInventory');
    await waitFor(async () => (await page.textContent('#exportNote')) !== '', { what: 'the export note' });
    const note = await page.textContent('#exportNote');
    assert.match(note, /QorvaVault_demo_user_inventory\.json/);
    assert.match(note, /QorvaVault/);
  } finally {
    await world.close();
  }
});
