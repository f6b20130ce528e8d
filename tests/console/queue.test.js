'use strict';
// Pasted addresses, the queue table, the progress figures and the persisted settings.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

// [address, the entry it must give (id, url) or null when it must be refused]. The whole table
// of accepted and refused forms is tests/capture-rules/answers.test.js; these prove the page's path.
const PASTED = [
  ['https://esports.hwbot.org/benchmarks/superpi_1m/submissions/1001', ['1001', 'https://esports.hwbot.org/benchmarks/superpi_1m/submissions/1001']],
  ['https://hwbot.org/submissions/1002/', ['1002', 'https://hwbot.org/submissions/1002/']],
  ['https://www.hwbot.org/submissions/1003?tab=media#photos', ['1003', 'https://www.hwbot.org/submissions/1003']],
  ['http://esports.hwbot.org/submissions/1004', null],
  ['https://esports.hwbot.org.example.net/submissions/1006', null],
  ['https://ESPORTS.HWBOT.ORG/submissions/1010', ['1010', 'https://esports.hwbot.org/submissions/1010']],
  ['not-an-address', null],
  // The same id again by another address: the first address stays.
  ['https://hwbot.org/benchmarks/other/submissions/1001?again=1', null],
  ['https://esports.hwbot.org/submissions/1002/', null],
];

function seededQueue(count) {
  return Array.from({ length: count }, (_, i) => h.entry(i + 1, ['queued', 'saved', 'error', 'skipped'][i % 4], `row ${i + 1}`));
}

describe('console queue', () => {
  let browser;
  before(async () => { browser = await h.startBrowser(); });
  after(async () => { if (browser) await browser.close(); });

  it('adds pasted addresses: several per line, refused forms kept in the box, ids once with their first address', async () => {
    const page = await h.openConsole(browser);
    const addresses = PASTED.map(([address]) => address);
    // Spaces, tabs and blank lines between addresses, several on one line.
    const text = `${addresses.slice(0, 3).join(' \t ')}\n\n${addresses.slice(3, 6).join('\t')}\n   ${addresses.slice(6).join('\n')}\n`;
    await page.fill('#urls', text);
    await page.click('#addUrls');
    const expected = PASTED.filter(([, want]) => want).map(([, [id, url]]) => h.entry(id, 'queued', '', '', url));
    await h.waitForLog(page, `Added ${expected.length} distinct submission IDs from pasted URLs.`);

    const refused = PASTED.filter(([, want]) => !want).map(([address]) => address);
    assert.equal(await page.inputValue('#urls'), refused.join('\n'), 'the box keeps what was not added, one per line');
    const stored = await h.readStored(page);
    assert.deepEqual(stored.queue, expected);
    assert.equal(await page.textContent('#qCount'), String(expected.length));
    const rows = await h.queueRows(page);
    assert.deepEqual(rows.map((r) => r.text.trim()), expected.map((e) => `#${e.id}`).reverse());
    assert.deepEqual(rows.map((r) => r.title), expected.map((e) => e.url).reverse());
    assert.deepEqual(rows.map((r) => r.state), expected.map(() => 'QUEUED'));

    // Pasting what is already queued adds nothing and still reports; a paste added whole empties the box.
    await page.fill('#urls', `${addresses[0]} https://hwbot.org/submissions/1004x`);
    await page.click('#addUrls');
    await h.waitForLog(page, '2 lines not added: 1 is not a submission link, 1 is already in the queue.');
    assert.equal(await page.inputValue('#urls'), `${addresses[0]}\nhttps://hwbot.org/submissions/1004x`);
    assert.deepEqual((await h.readStored(page)).queue, expected);
    await page.fill('#urls', 'https://esports.hwbot.org/submissions/1020');
    await page.click('#addUrls');
    await h.waitForLog(page, 'Added 1 distinct submission IDs from pasted URLs.');
    assert.equal(await page.inputValue('#urls'), '');
    assert.equal(await page.textContent('#pasteNote'), '', 'the note goes with the lines it was about');
    expected.push(h.entry(1020, 'queued', '', '', 'https://esports.hwbot.org/submissions/1020'));

    // The queue survives a reload of the console.
    await page.reload();
    await h.waitForReady(page);
    assert.equal((await h.queueRows(page)).length, expected.length);
    h.assertNoErrors(page);
  });

  it('six pasted lines of a first try: one added, five kept in the box with their reasons', async () => {
    const page = await h.openConsole(browser);
    const good = 'https://esports.hwbot.org/benchmarks/superpi_1m/submissions/3001';
    const lines = [
      'https://esports.hwbot.org/users/demo_user',
      'https://www.example.com/results/submissions/3002',
      'http://esports.hwbot.org/submissions/3003',
      'esports.hwbot.org/submissions/3004',
      good,
      good,
    ];
    await page.fill('#urls', lines.join('\n'));
    await page.click('#addUrls');
    const reasons = '5 lines not added: 2 are not submission links, 1 is not on hwbot.org, 1 uses http:// (use https://), 1 is already in the queue.';
    await h.waitForLog(page, reasons);
    const shown = (await h.logLines(page)).map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, ''));
    assert.deepEqual(shown.slice(-2), ['Added 1 distinct submission IDs from pasted URLs.', reasons], 'one log line gives the reasons');
    assert.equal(await page.textContent('#pasteNote'), reasons);
    assert.equal(await page.inputValue('#urls'), [...lines.slice(0, 4), good].join('\n'));
    assert.deepEqual((await h.readStored(page)).queue, [h.entry(3001, 'queued', '', '', good)]);
    h.assertNoErrors(page);
  });

  it('queues a flagged entry again when its address is added again; other states stay', async () => {
    const queue = [
      h.entry(2001, 'error', 'flagged row', 'Page timed out after 45 seconds'),
      h.entry(2002, 'saved', 'saved row'),
      h.entry(2003, 'skipped', 'skipped row', 'Belongs to someone'),
      h.entry(2004, 'queued', 'queued row'),
    ];
    const page = await h.openConsole(browser, { state: h.state({ queue, parts: 3 }) });
    await page.fill('#urls', [2001, 2002, 2003, 2004, 2005].map((id) => `https://esports.hwbot.org/submissions/${id}`).join('\n'));
    await page.click('#addUrls');
    await h.waitForLog(page, 'Queued 1 flagged submissions again for another try.');
    const lines = (await h.logLines(page)).map((l) => l.replace(/^\[\d\d:\d\d:\d\d\] /, ''));
    assert.deepEqual(lines.slice(-3), ['Added 1 distinct submission IDs from pasted URLs.', 'Queued 1 flagged submissions again for another try.',
      '3 lines not added: 3 are already in the queue.']);
    const stored = await h.readStored(page);
    assert.deepEqual(stored.queue, [
      h.entry(2001, 'queued', 'flagged row', ''),
      queue[1], queue[2], queue[3],
      h.entry(2005, 'queued', '', '', 'https://esports.hwbot.org/submissions/2005'),
    ]);
    assert.equal(stored.parts, 3);
    assert.equal(await page.textContent('#qCount'), '3');
    h.assertNoErrors(page);
  });

  it('shows the newest 150 of 151 entries, newest first, with values as text', async () => {
    const queue = seededQueue(151);
    const markup = '<img src=x onerror="document.title=\'pwned\'"><b>bold</b> & "quoted" \'single\' — ÜNICODE summary that runs on';
    queue[150] = h.entry(151, 'queued', markup, '', 'https://esports.hwbot.org/submissions/151?"><i>x</i>');
    const page = await h.openConsole(browser, { state: h.state({ queue }) });

    const rows = await h.queueRows(page);
    assert.equal(rows.length, 150);
    assert.equal(rows[0].text, `#151 ${markup.slice(0, 48)}`);
    assert.equal(rows[0].title, 'https://esports.hwbot.org/submissions/151?"><i>x</i>');
    assert.equal(rows[1].text, '#150 row 150');
    assert.equal(rows[149].text, '#2 row 2');
    assert.deepEqual(rows.slice(1, 5).map((r) => r.state), ['SAVED', 'QUEUED', 'SKIPPED', 'ERROR']);
    assert.equal(await page.$$eval('#queueBody img, #queueBody b, #queueBody i', (els) => els.length), 0, 'markup from values must not become elements');
    assert.notEqual(await page.title(), 'pwned');
    // The cut is for the table only: the stored entry keeps its summary.
    assert.equal((await h.readStored(page)).queue[150].summary, markup);
    h.assertNoErrors(page);
  });

  it('reads counters, progress and buttons from a stored state', async () => {
    const queue = [
      ...['saved', 'saved', 'saved', 'skipped', 'error', 'error', 'queued', 'queued', 'queued', 'queued'].map((s, i) => h.entry(2000 + i, s)),
    ];
    const origins = ['https://img.example.net', 'https://cdn.example.org:8443'];
    const page = await h.openConsole(browser, { state: h.state({ queue, parts: 2, missingOrigins: origins }) });
    const view = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return {
        counters: ['qCount', 'savedCount', 'errorCount', 'skippedCount', 'partCount'].map((id) => $(id).textContent),
        text: $('progressText').textContent,
        start: $('start').disabled,
        stop: $('stop').disabled,
        grant: [$('grantImages').disabled, $('grantImages').title],
        badge: $('runState').textContent,
      };
    });
    assert.deepEqual(view, {
      // Other owners' submissions are skipped, not flagged; the four counters add up to the ten.
      counters: ['4', '3', '2', '1', '2'],
      text: '3 archived / 4 queued / 2 flagged / 1 skipped. 2 independent ZIP part(s).',
      start: false,
      stop: true,
      grant: [false, 'https://img.example.net, https://cdn.example.org:8443'],
      badge: 'READY',
    });
    // Every entry but the four queued is done with, flagged and skipped ones too.
    assert.equal(await h.fillPercent(page), 60);

    // Two thirds: the percentage keeps one decimal.
    await page.evaluate(async ([key, q]) => {
      await chrome.storage.local.set({ [key]: { queue: q } });
    }, [h.STORAGE_KEY, [h.entry(1, 'saved'), h.entry(2, 'skipped'), h.entry(3, 'queued')]]);
    await page.reload();
    await h.waitForReady(page);
    assert.equal(await h.fillPercent(page), 66.7);
    h.assertNoErrors(page);
  });

  it('keeps settings across a reload, trimming the owner and limiting it to 80 characters', async () => {
    const page = await h.openConsole(browser);
    await page.click('#owner');
    await page.keyboard.type(`  ${'N'.repeat(40)} ${'m'.repeat(60)}`);
    assert.equal((await page.inputValue('#owner')).length, 80, 'the field takes at most 80 characters');
    await page.selectOption('#batch', '20');
    await page.selectOption('#delay', '12000');
    await page.click('#urls'); // leaving the owner field commits it too
    const owner = `${'N'.repeat(40)} ${'m'.repeat(37)}`;
    await h.waitFor(async () => (await h.readStored(page) || {}).delay === 12000, { what: 'the settings to be saved' });
    const stored = await h.readStored(page);
    assert.deepEqual([stored.owner, stored.batch, stored.delay], [owner, 20, 12000]);
    assert.deepEqual(stored.queue, []);

    await page.reload();
    await h.waitForReady(page);
    assert.deepEqual(
      [await page.inputValue('#owner'), await page.inputValue('#batch'), await page.inputValue('#delay')],
      [owner, '20', '12000'],
    );

    // A padded owner is stored trimmed and shown trimmed.
    await page.fill('#owner', '   Some Name   ');
    await page.press('#owner', 'Tab');
    await h.waitFor(async () => (await h.readStored(page)).owner === 'Some Name', { what: 'the trimmed owner' });
    assert.equal(await page.inputValue('#owner'), 'Some Name');
    h.assertNoErrors(page);
  });

  it('ignores a stored object without a queue list and merges one with a list over the defaults', async () => {
    const cases = [
      // [stored value, what the console must show: owner, batch, delay, queued]
      [{ owner: 'Ghost', batch: 20, delay: 20000, parts: 7 }, ['', '10', '8000', '0', '0']],
      [{ owner: 'Ghost', queue: 'not a list', batch: 5 }, ['', '10', '8000', '0', '0']],
      [{ owner: 'Ghost', queue: { length: 1 } }, ['', '10', '8000', '0', '0']],
      ['just text', ['', '10', '8000', '0', '0']],
      [{ owner: 'Kept', queue: [h.entry(7)], delay: 20000 }, ['Kept', '10', '20000', '1', '0']],
      [{ queue: [], batch: 5, parts: 3 }, ['', '5', '8000', '0', '3']],
    ];
    for (const [stored, want] of cases) {
      const page = await h.openConsole(browser, { state: stored });
      const got = [
        await page.inputValue('#owner'), await page.inputValue('#batch'), await page.inputValue('#delay'),
        await page.textContent('#qCount'), await page.textContent('#partCount'),
      ];
      assert.deepEqual(got, want, `stored ${JSON.stringify(stored)}`);
      h.assertNoErrors(page);
    }
  });
});
