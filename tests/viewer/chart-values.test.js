'use strict';
// The page draws the progress chart its rules give (their tables of values run in Node, in
// tests/viewer-rules): variants of one family are charted apart, huge and unreadable scores draw
// without an exception, and a view that fails to draw leaves the others drawn and says so.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, toasts, text, showView, integrityBoxes, record, indexOf, writeFile,
} = require('./viewer-support.js');

const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
/**
 * [benchmark, family ('' derives it from the name), [[id, score, date], ...], best of each year as [year, id]]. The
 * rules' own table of values (tests/viewer-rules/chart.test.js) covers every kind of score; this one proves the page
 * draws what they give, for the benchmark it picks and for one the user picks, with values at the ends of a number.
 */
const TABLE = [
  ['Cinebench R15 - Multi Threaded', '', [['mt1', '1 650 cb', '2019-04-01'], ['mt2', '1 500 cb', '2020-04-01'],
    ['mt3', '1 580 cb', '2020-06-01']], [['2019', 'mt1'], ['2020', 'mt3']]],
  ['Huge Values', 'Edge', [['h1', `${'9'.repeat(300)} points`, '2019-01-01'], ['h2', '1 points', '2020-01-01'],
    ['h3', `1${'0'.repeat(400)} points`, '2021-01-01']], [['2019', 'h1'], ['2020', 'h2']]],
  ['SuperPi - 32M', 'SuperPi', [['s1', '8min 2sec 100ms', '2010-01-01'], ['s2', '7min 59sec', '2010-06-01'],
    ['s3', '8min 10sec', '2011-01-01'], ['s4', '99999999999h', '2012-01-01'], ['s5', '7min 30sec', '2012-05-05'],
    ['s6', '6min', '2013-01-01']], [['2010', 's2'], ['2011', 's3'], ['2012', 's5'], ['2013', 's6']]],
];

function fixture() {
  const records = [];
  for (const [benchmark, family, runs] of TABLE) {
    for (const [id, score, date] of runs) records.push(record(id, { benchmark, family, score, date }));
  }
  return records;
}

/** The chosen benchmark's hidden table and the places of its points, all read from the page. */
function readChart(page) {
  return page.evaluate(() => {
    const figure = document.getElementById('progressChart');
    const numbers = [...figure.querySelectorAll('circle, line, text')].flatMap((e) => ['cx', 'cy', 'x', 'y', 'x1', 'x2', 'y1', 'y2']
      .filter((a) => e.hasAttribute(a)).map((a) => Number(e.getAttribute(a))));
    return {
      picked: document.getElementById('progressFamily').value,
      caption: figure.querySelector('table caption')?.textContent ?? null,
      label: figure.getAttribute('aria-label'),
      table: [...figure.querySelectorAll('table tbody tr')].map((tr) => [tr.children[0].textContent, tr.children[2].textContent]),
      allFinite: numbers.length > 0 && numbers.every(Number.isFinite),
      ticks: figure.querySelectorAll('.chart-axis text[text-anchor="end"]').length,
    };
  });
}

describe('progress chart values', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('each benchmark charts its own bests, whatever its values, and every view is drawn', async () => {
    const records = fixture();
    const page = await env.open();
    await importFiles(page, [writeFile('values.json', json(indexOf(records)))]);
    assert.deepEqual((await toasts(page)).filter(Boolean), [`Imported ${records.length} submission records from 1 selected file(s).`]);
    // Every view drawn from the new records.
    assert.equal(await text(page, '#statSubmissions'), String(records.length));
    assert.equal(await text(page, '#sidebarStatus'), `${records.length} saved submissions`);
    assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '1');
    // The benchmark with the most chartable records is shown first.
    assert.equal((await readChart(page)).picked, 'SuperPi - 32M');
    for (const [benchmark, , runs, bests] of TABLE) {
      await page.selectOption('#progressFamily', benchmark);
      const chart = await readChart(page);
      assert.deepEqual(chart.table, bests, benchmark);
      assert.equal(chart.caption, `Best ${benchmark} score per year`, benchmark);
      assert.match(chart.label, new RegExp(`^Progress of ${benchmark.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: `), benchmark);
      assert.ok(chart.allFinite, `${benchmark}: every place on the chart is a number`);
      assert.ok(chart.ticks >= 2 && chart.ticks <= 12, `${benchmark}: ${chart.ticks} axis labels`);
      assert.ok(runs.length >= 2);
    }
    await showView(page, 'submissions');
    assert.equal(await text(page, '#resultCount'), `${records.length} results`);
    assert.deepEqual((await toasts(page)).filter(Boolean).length, 1, 'no failure toast');
    assert.deepEqual(page.log.errors, []);
    assert.deepEqual(page.log.consoleErrors, []);
    await page.close();
  });

  test('a view that fails to draw leaves the others drawn and says so in the toast', async () => {
    const page = await env.open();
    await page.evaluate(() => {
      Object.defineProperty(document.getElementById('mediaGrid'), 'innerHTML', {
        set() { throw new Error('the gallery broke'); },
      });
    });
    await importFiles(page, [writeFile('two.json', json(indexOf([record(1501), record(1502)])))]);
    assert.deepEqual((await toasts(page)).filter(Boolean),
      ['Imported 2 submission records from 1 selected file(s). Could not draw the media gallery (the gallery broke).']);
    assert.equal(await text(page, '#statSubmissions'), '2');
    assert.equal(await text(page, '#sidebarStatus'), '2 saved submissions');
    assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '1');
    await showView(page, 'submissions');
    assert.equal(await text(page, '#resultCount'), '2 results');
    assert.equal(await page.$eval('#archiveFiles', (i) => i.value), '');
    assert.ok(page.log.consoleErrors.some((m) => m.includes('the gallery broke')), page.log.consoleErrors.join('\n'));
    await page.close();
  });
});
