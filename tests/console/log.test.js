'use strict';
// The operations log of a long run: after tens of thousands of lines one more line still
// costs the page next to nothing, the box shows the newest 1,000, and "Export log" saves them
// all as a text file.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const HINT = 'Open a HWBOT profile or submissions search tab, then click Refresh tabs.';
const LINES = 20000;
const SHOWN = 1000;

describe('console log', () => {
  let browser;
  before(async () => { browser = await h.startBrowser(); });
  after(async () => { await browser.close(); });

  it('costs under a millisecond a line after 20,000 lines, shows the newest 1,000 and exports them all', { timeout: 600_000 }, async () => {
    const page = await h.openConsole(browser);
    // With no HWBOT tab to choose, "Capture page links" logs its hint and nothing else: one
    // line per click, through the console's own log.
    await page.evaluate(async (n) => {
      const button = document.getElementById('captureListing');
      for (let i = 0; i < n; i += 1) {
        button.click();
        if (i % 1000 === 999) await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }, LINES);
    // The page's own clock: the script time of a line, its layout included, in rounds of 50
    // lines; the best round stands for the cost, as other work on the machine only adds to it.
    const perLine = await page.evaluate(async () => {
      const button = document.getElementById('captureListing');
      const box = document.getElementById('log');
      const rounds = [];
      for (let round = 0; round < 7; round += 1) {
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const began = performance.now();
        for (let i = 0; i < 50; i += 1) button.click();
        void box.scrollHeight;
        rounds.push((performance.now() - began) / 50);
      }
      return Math.min(...rounds);
    });
    assert.ok(perLine < 1, `one more line costs ${perLine.toFixed(3)} ms`);

    const lines = await h.logLines(page);
    assert.equal(lines.length, SHOWN, 'the box shows the newest 1,000 lines');
    assert.ok(lines.every((l) => l.endsWith(HINT)));
    const total = LINES + 1 + 7 * 50;

    await page.click('#exportLog');
    await h.waitForLog(page, `Log download started: ${total} lines.`);
    const name = await h.waitFor(() => h.listDownloads(browser).find((f) => /^QorvaVault_User_log_\d{4}-\d\d-\d\d\.txt$/.test(f)),
      { what: 'the log file' });
    const saved = (await h.readDownload(browser, name)).split('\n');
    assert.equal(saved.pop(), '', 'the file ends with a line feed');
    assert.equal(saved.length, total);
    assert.match(saved[0], new RegExp(`^\\[\\d\\d:\\d\\d:\\d\\d\\] ${h.READY_TEXT.replace(/[.]/g, '\\.')}$`));
    assert.ok(saved.slice(1).every((l) => /^\[\d\d:\d\d:\d\d\] /.test(l) && l.endsWith(HINT)));
    // The box and the file agree on the lines both hold.
    const shownNow = (await h.logText(page)).split('\n').filter(Boolean);
    assert.deepEqual(saved.slice(-(SHOWN - 1)), shownNow.slice(0, SHOWN - 1));
    assert.equal(shownNow.length, SHOWN);
    h.assertNoErrors(page);
  });
});
