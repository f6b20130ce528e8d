'use strict';
// The overview's progress chart: which records it plots, the best of each year, times where
// lower is better, the note when there is too little to draw, hostile names, the benchmark picker,
// and the chart at three window widths (its screenshot goes to test-artifacts/viewer/, and with
// QV_UPDATE_DOCS=1 to docs/screenshots/ as well).
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  ROOT, ARTIFACTS, startViewer, importFiles, showView, closeDialog, text, record, indexOf, writeFile,
} = require('./viewer-support.js');

const DOCS_SHOTS = path.join(ROOT, 'docs', 'screenshots');
const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
const jsonFile = (name, records) => writeFile(name, json(indexOf(records)));

const marks = (id, score, date) => record(id, { benchmark: '3DMark Time Spy', family: '3DMark', score, date });
const superPi = (id, score, date) => record(id, { benchmark: 'SuperPi - 1M', family: 'SuperPi', score, date });

// Families chosen so that each rule of the chart shows; collection order is not date order.
const FIXTURE = [
  marks('m4', '22\u00a0500 marks', '2020-03-03'),
  marks('m1', '20 100 marks', '2018-01-05'),
  marks('m7', '30 000 marks', ''), // undated
  marks('m2', '21 000 marks', '2018-06-01'),
  marks('m8', 'Illustrative score', '2019-05-05'), // no number
  marks('m3', '19,000 marks', '2019-02-02'),
  marks('m9', '4 012 MHz', '2019-06-06'), // another unit than most
  marks('m5', '25 000 marks', '2021-01-01'),
  marks('m6', '25000 marks', '2021-05-05'), // equals m5: the first to reach it stays best
  marks('m10', '26 000 marks', '2021-02-30'), // no such day
  marks('m11', '9 marks', ' 2022-07-07 '),
  superPi('t1', '5min 1sec 10ms', '2010-01-01'),
  superPi('t2', '7sec 512ms', '2012-11-08'),
  superPi('t3', '1min 12sec 300ms', '2012-03-03'),
  superPi('t4', '7sec', '2013-04-04'),
  superPi('t5', '1min 2sec', '2013-09-09'),
  superPi('t6', '59sec 999ms', '2010-06-06'),
  record('c1', { benchmark: 'Cinebench R15 - Multi Threaded', family: '', score: '1 234 cb', date: '2020-01-01' }),
  record('g1', { benchmark: 'GPUPI 1B', family: 'GPUPI', score: '1min 2sec 5ms', date: '2019-07-09' }),
  record('g2', { benchmark: 'GPUPI 1B', family: 'GPUPI', score: '58sec', date: '' }),
  record('r1', { benchmark: 'Memory Frequency', family: 'Memory', score: 'n/a', date: '2017-10-01' }),
  record('r2', { benchmark: 'Memory Frequency', family: 'Memory', score: '', date: '2018-10-01' }),
];

/** What the chart shows: its points by day, the best of each year, the line, the table and the texts. */
function readChart(page) {
  return page.evaluate(() => {
    const figure = document.getElementById('progressChart');
    const svg = figure.querySelector('svg');
    const note = figure.querySelector('.chart-note');
    const circles = svg ? [...svg.querySelectorAll('circle[data-record]')] : [];
    const at = (c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))];
    const points = circles.map((c) => ({
      id: c.dataset.record, day: c.dataset.day, value: Number(c.dataset.value), best: c.dataset.best || null,
      x: at(c)[0], y: at(c)[1], title: c.querySelector('title').textContent,
    })).sort((a, b) => a.day.localeCompare(b.day) || a.id.localeCompare(b.id));
    const bests = circles.filter((c) => c.dataset.best).sort((a, b) => a.dataset.best.localeCompare(b.dataset.best));
    const line = svg ? svg.querySelector('.chart-line').getAttribute('d').match(/-?\d+(\.\d+)?/g).map(Number) : [];
    return {
      label: figure.getAttribute('aria-label'),
      note: note ? note.textContent : null,
      caption: figure.querySelector('figcaption')?.textContent ?? null,
      points,
      lineMatchesBests: JSON.stringify(line) === JSON.stringify(bests.flatMap(at)),
      table: [...figure.querySelectorAll('table tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
      tableCaption: figure.querySelector('table caption')?.textContent ?? null,
      picked: document.getElementById('progressFamily').value,
      families: [...document.getElementById('progressFamily').options].map((o) => [o.textContent, o.value]),
      groups: [...document.getElementById('progressFamily').querySelectorAll('optgroup')]
        .map((g) => [g.label, [...g.children].map((o) => o.value)]),
    };
  });
}

async function pick(page, benchmark) {
  await page.selectOption('#progressFamily', benchmark);
  return readChart(page);
}

/** Higher values are drawn higher, later days further right. */
function assertAxes(points) {
  const byValue = [...points].sort((a, b) => a.value - b.value);
  for (let i = 1; i < byValue.length; i++) {
    if (byValue[i].value > byValue[i - 1].value) assert.ok(byValue[i].y < byValue[i - 1].y, 'a higher value sits higher');
  }
  for (let i = 1; i < points.length; i++) {
    if (points[i].day > points[i - 1].day) assert.ok(points[i].x > points[i - 1].x, 'a later day sits further right');
  }
}

describe('progress chart', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('plots dated, readable scores and joins the best of each year', async () => {
    const page = await env.open();
    await importFiles(page, [jsonFile('progress.json', FIXTURE)]);

    // The benchmark with most chartable records comes first; the picker lists every benchmark,
    // grouped by family in the order the family filter lists them.
    let chart = await readChart(page);
    assert.equal(chart.picked, '3DMark Time Spy');
    assert.deepEqual(chart.families.map(([label]) => label),
      ['3DMark Time Spy', 'Cinebench R15 - Multi Threaded', 'GPUPI 1B', 'Memory Frequency', 'SuperPi - 1M']);
    assert.deepEqual(chart.groups, [['3DMark', ['3DMark Time Spy']], ['Cinebench R15', ['Cinebench R15 - Multi Threaded']],
      ['GPUPI', ['GPUPI 1B']], ['Memory', ['Memory Frequency']], ['SuperPi', ['SuperPi - 1M']]]);
    assert.deepEqual(chart.points.map((p) => [p.id, p.day, p.value, p.best]), [
      ['m1', '2018-01-05', 20100, null],
      ['m2', '2018-06-01', 21000, '2018'],
      ['m3', '2019-02-02', 19000, '2019'],
      ['m4', '2020-03-03', 22500, '2020'],
      ['m5', '2021-01-01', 25000, '2021'],
      ['m6', '2021-05-05', 25000, null],
      ['m11', '2022-07-07', 9, '2022'],
    ]);
    assert.deepEqual(chart.table, [
      ['2018', '21 000 marks', 'm2'], ['2019', '19,000 marks', 'm3'], ['2020', '22\u00a0500 marks', 'm4'],
      ['2021', '25 000 marks', 'm5'], ['2022', '9 marks', 'm11'],
    ]);
    assert.equal(chart.tableCaption, 'Best 3DMark Time Spy score per year');
    assert.ok(chart.lineMatchesBests, 'the line joins the yearly bests in year order');
    assertAxes(chart.points);
    assert.match(chart.caption, /7 dated scores · best = highest · 4 not charted/);
    assert.doesNotMatch(chart.caption, /fastest/);
    assert.match(chart.label, /^Progress of 3DMark Time Spy: 7 dated scores from 2018 to 2022, higher scores are better\./);
    assert.equal(chart.points.find((p) => p.id === 'm2').title, '3DMark Time Spy · 21 000 marks · Jun 1, 2018 · best of 2018');

    // A point opens its record, as a card does.
    await page.click('#progressChart circle[data-record="m2"]');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    assert.match(await text(page, '#modalBody'), /^SUBMISSION \/ m2/);
    await closeDialog(page);

    // Times: lower is better, and the caption says so.
    chart = await pick(page, 'SuperPi - 1M');
    assert.deepEqual(chart.points.map((p) => [p.id, p.value, p.best]), [
      ['t1', 301010, null], ['t6', 59999, '2010'], ['t3', 72300, null], ['t2', 7512, '2012'],
      ['t4', 7000, '2013'], ['t5', 62000, null],
    ]);
    assert.deepEqual(chart.table, [['2010', '59sec 999ms', 't6'], ['2012', '7sec 512ms', 't2'], ['2013', '7sec', 't4']]);
    assert.ok(chart.lineMatchesBests);
    assertAxes(chart.points);
    assert.match(chart.caption, /6 dated scores · best = fastest/);
    assert.doesNotMatch(chart.caption, /not charted/);
    assert.match(chart.label, /lower times are better/);

    // Too little to draw: a single record, one dated score of two, nothing readable.
    for (const benchmark of ['Cinebench R15 - Multi Threaded', 'GPUPI 1B', 'Memory Frequency']) {
      chart = await pick(page, benchmark);
      assert.deepEqual([chart.points, chart.table, chart.caption], [[], [], null], benchmark);
      assert.equal(chart.note, `${benchmark} has fewer than two records with both a date and a readable score, so there is no progress to chart yet.`);
      assert.equal(await page.$$eval('#progressChart > *', (els) => els.map((e) => e.tagName).join()), 'P', benchmark);
      assert.equal(chart.label, `Progress of ${benchmark}`);
    }

    // Typing a search or choosing a filter leaves the chart alone; an import redraws it and the pick stays.
    await pick(page, 'SuperPi - 1M');
    await page.$eval('#progressChart svg', (svg) => { svg.dataset.drawn = 'before'; });
    await showView(page, 'submissions');
    await page.fill('#searchBox', 'zzz');
    await page.selectOption('#familyFilter', 'GPUPI');
    await showView(page, 'overview');
    assert.equal(await page.$eval('#progressChart svg', (svg) => svg.dataset.drawn), 'before');
    await importFiles(page, [jsonFile('later.json', [superPi('t7', '6sec 900ms', '2014-02-02')])]);
    chart = await readChart(page);
    assert.equal(chart.picked, 'SuperPi - 1M');
    assert.deepEqual(chart.table.at(-1), ['2014', '6sec 900ms', 't7']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('the preview shows the note: its scores are illustrative words, not numbers', async () => {
    const page = await env.open();
    const chart = await readChart(page);
    assert.deepEqual(chart.families.map(([label]) => label),
      ['3DMark Fire Strike', '3DMark Time Spy', 'CPU Frequency', 'Cinebench R23', 'Memory Frequency', 'SuperPi 1M']);
    assert.deepEqual(chart.groups.map(([family]) => family), ['3DMark', 'CPU Frequency', 'Cinebench', 'Memory', 'SuperPi']);
    assert.equal(chart.picked, '3DMark Fire Strike');
    assert.equal(chart.note, '3DMark Fire Strike has fewer than two records with both a date and a readable score, so there is no progress to chart yet.');
    await page.click('#dismissDemo');
    const cleared = await readChart(page);
    assert.deepEqual([cleared.families, cleared.note], [[], 'Import an archive to chart your best scores year by year.']);
    assert.equal(await page.$eval('#progressFamily', (s) => s.disabled), true);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('hostile benchmark and family names stay text', async () => {
    const evil = (tag) => `${tag}<img src=x onerror="window.__pwned='${tag}'"><script>window.__pwned='${tag}'</script>"'></title></svg><svg onload="window.__pwned='${tag}'">&amp;`;
    const page = await env.open();
    await importFiles(page, [jsonFile('hostile-chart.json', [
      record('e1', { benchmark: evil('benchmark'), family: evil('family'), score: '100 points', date: '2020-01-01' }),
      record('e2', { benchmark: evil('benchmark'), family: evil('family'), score: '200 points', date: '2021-01-01' }),
      // No family: the family comes from the benchmark's name.
      record('e3', { benchmark: `${evil('derived')} - 1M`, family: '', score: '1 points', date: '2021-01-01' }),
      record(`e4"><img src=x onerror="window.__pwned='id'">`, { benchmark: `${evil('derived')} - 1M`, family: '', score: '2 points', date: '2022-01-01' }),
    ])]);
    const derived = `${evil('derived')} - 1M`;
    let chart = await readChart(page);
    // Two chartable records each: the first in the picker's order, where the derived family sorts first.
    assert.equal(chart.picked, derived);
    assert.deepEqual(chart.families.map(([label, value]) => label === value && label), [derived, evil('benchmark')]);
    assert.deepEqual(chart.groups, [[evil('derived'), [derived]], [evil('family'), [evil('benchmark')]]]);
    assert.equal(chart.tableCaption, `Best ${derived} score per year`);
    assert.deepEqual(chart.table.map((row) => row[2]), ['e3', `e4"><img src=x onerror="window.__pwned='id'">`]);
    assert.ok(chart.label.includes(derived));
    chart = await pick(page, evil('benchmark'));
    assert.equal(chart.tableCaption, `Best ${evil('benchmark')} score per year`);
    assert.ok(chart.points.every((p) => p.title.startsWith(`${evil('benchmark')} · `)), 'benchmark in the tooltips as text');
    assert.ok(chart.label.includes(evil('benchmark')));
    await page.waitForTimeout(200); // give any smuggled handler a chance to fire
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$$eval('#progressChart img, #progressChart script, #progressChart svg svg, #progressFamily *:not(option):not(optgroup)', (els) => els.length), 0);
    assert.equal(await page.$$eval('#progressChart svg', (els) => els.length), 1);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('at 1280, 1000 and 700 px the chart fills its panel at its own scale and keeps its labels apart', async () => {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    // Sixteen years of one benchmark, a few runs a year, getting faster with setbacks.
    const history = [];
    for (let year = 2009; year <= 2024; year++) {
      for (let run = 0; run < 3; run++) {
        const seconds = 520 - (year - 2009) * 14 + ((year * 7 + run * 13) % 23) - (year === 2016 ? -30 : 0);
        const day = `${year}-${String(2 + run * 4).padStart(2, '0')}-${String(3 + run * 9).padStart(2, '0')}`;
        const ms = (year * 37 + run * 101) % 1000;
        history.push(record(`${year}${run}`, {
          benchmark: 'SuperPi - 32M', family: 'SuperPi', date: day,
          score: `${Math.floor(seconds / 60)}min ${seconds % 60}sec ${ms}ms`,
        }));
      }
    }
    const page = await env.open({ viewport: { width: 1280, height: 900 } });
    // Drawn while the overview is hidden, so its width comes from the column it will fill.
    await showView(page, 'submissions');
    await importFiles(page, [jsonFile('QorvaVault_rigmaster_part0001_2026-01-02.json', history)]);
    for (const width of [1280, 1000, 700]) {
      await page.setViewportSize({ width, height: 900 });
      await showView(page, 'overview');
      await page.waitForFunction(() => {
        const figure = document.getElementById('progressChart');
        return Math.abs(figure.querySelector('svg').viewBox.baseVal.width - figure.clientWidth) <= 2;
      }, null, { timeout: 5000 });
      const facts = await page.evaluate(() => {
        const figure = document.getElementById('progressChart');
        const panel = figure.closest('.panel').getBoundingClientRect();
        const svg = figure.querySelector('svg').getBoundingClientRect();
        const labels = [...figure.querySelectorAll('.chart-axis text')].map((t) => t.getBoundingClientRect());
        const years = [...figure.querySelectorAll('.chart-axis text[text-anchor="middle"]')].map((t) => t.getBoundingClientRect());
        return {
          inside: svg.left >= panel.left && svg.right <= panel.right + 0.5,
          fits: document.documentElement.scrollWidth <= innerWidth,
          legible: Math.min(...labels.map((r) => r.height)) >= 13,
          apart: years.every((r, i) => i === 0 || r.left > years[i - 1].right + 4),
          yearLabels: years.length,
          points: figure.querySelectorAll('circle').length,
        };
      });
      assert.deepEqual({ ...facts, yearLabels: facts.yearLabels >= 6 }, {
        inside: true, fits: true, legible: true, apart: true, yearLabels: true, points: 48,
      }, `at ${width} px`);
      const shot = path.join(ARTIFACTS, `${width}-progress.png`);
      await page.locator('.progress-panel').screenshot({ path: shot });
      if (width === 1280 && process.env.QV_UPDATE_DOCS === '1') {
        fs.mkdirSync(DOCS_SHOTS, { recursive: true });
        fs.copyFileSync(shot, path.join(DOCS_SHOTS, 'viewer-progress.png'));
      }
    }
    assert.match(await text(page, '#progressChart figcaption'), /48 dated scores · best = fastest/);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
