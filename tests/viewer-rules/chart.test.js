'use strict';
// The progress chart's rules as tables: what a score text stands for, the bests of each
// benchmark, the axis, and a chart whose every place is a number whatever the values.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const { Q7ViewerRules: R, Q7ViewerChart: C } = viewer();

const tiny = (last) => `0.${'0'.repeat(101)}${last} points`;

/** [benchmark, family ('' derives it from the name), [[id, score, date], ...], best of each year as [year, id]]. */
const TABLE = [
  ['Cinebench R15 - Single Threaded', '', [['st1', '220 cb', '2019-03-01'], ['st2', '260 cb', '2020-03-01']],
    [['2019', 'st1'], ['2020', 'st2']]],
  ['Cinebench R15 - Multi Threaded', '', [['mt1', '1 650 cb', '2019-04-01'], ['mt2', '1 500 cb', '2020-04-01'],
    ['mt3', '1 580 cb', '2020-06-01']], [['2019', 'mt1'], ['2020', 'mt3']]],
  ['3DMark 2001 SE', '', [['a1', '50 000 marks', '2018-01-01'], ['a2', '60 000 marks', '2019-01-01']],
    [['2018', 'a1'], ['2019', 'a2']]],
  ['3DMark 2006', '', [['b1', '30 000 marks', '2018-02-02'], ['b2', '29 000 marks', '2019-02-02']],
    [['2018', 'b1'], ['2019', 'b2']]],
  ['Near Equal', 'Edge', [['n1', '1 points', '2019-01-01'], ['n2', '1.0000000000000002 points', '2020-01-01'],
    ['n3', '1 points', '2020-05-05']], [['2019', 'n1'], ['2020', 'n2']]],
  ['Tiny Values', 'Edge', [['t1', tiny(1), '2019-01-01'], ['t2', tiny(2), '2020-01-01']], [['2019', 't1'], ['2020', 't2']]],
  ['Huge Values', 'Edge', [['h1', `${'9'.repeat(300)} points`, '2019-01-01'], ['h2', '1 points', '2020-01-01'],
    ['h3', `1${'0'.repeat(400)} points`, '2021-01-01']], [['2019', 'h1'], ['2020', 'h2']]],
  ['Equal Huge', 'Edge', [['e1', `${'9'.repeat(300)} points`, '2019-01-01'], ['e2', `${'9'.repeat(300)} points`, '2020-01-01']],
    [['2019', 'e1'], ['2020', 'e2']]],
  ['Near Equal Times', 'Edge', [['q1', '1sec', '2019-01-01'], ['q2', '1.0000000000000002sec', '2020-01-01']],
    [['2019', 'q1'], ['2020', 'q2']]],
  ['SuperPi - 32M', 'SuperPi', [['s1', '8min 2sec 100ms', '2010-01-01'], ['s2', '7min 59sec', '2010-06-01'],
    ['s3', '8min 10sec', '2011-01-01'], ['s4', '99999999999h', '2012-01-01'], ['s5', '7min 30sec', '2012-05-05'],
    ['s6', '6min', '2013-01-01']], [['2010', 's2'], ['2011', 's3'], ['2012', 's5'], ['2013', 's6']]],
];

/** The entries of these records as the submissions view lists them. */
function entriesOf(records) {
  return R.sortByDate(records).map((record) => ({ record, family: R.recordFamily(record) }));
}

/** What a drawn chart holds: its table rows, caption, every coordinate, and its value labels. */
function readMarkup(markup) {
  const coordinates = [...markup.matchAll(/ (?:cx|cy|x|y|x1|x2|y1|y2)="([^"]*)"/g)].map((m) => Number(m[1]));
  return {
    table: [...markup.matchAll(/<tr><th scope="row">([^<]*)<\/th><td>[^<]*<\/td><td>([^<]*)<\/td><\/tr>/g)].map((m) => [m[1], m[2]]),
    caption: /<caption>([^<]*)<\/caption>/.exec(markup)?.[1] ?? null,
    coordinates,
    ticks: (markup.match(/text-anchor="end"/g) || []).length,
  };
}

describe('the progress chart', () => {
  test('each benchmark charts its own bests whatever its values, every place a number', () => {
    const records = [];
    for (const [benchmark, family, runs] of TABLE) {
      for (const [id, score, date] of runs) records.push({ id, benchmark, family, score, date });
    }
    const { choices, best } = C.chartChoicesOf(entriesOf(records));
    assert.equal(best.benchmark, 'SuperPi - 32M', 'the benchmark with most chartable records comes first');
    assert.deepEqual(choices.map((c) => c.benchmark).sort(), TABLE.map(([b]) => b).sort());
    for (const [benchmark, , runs, bests] of TABLE) {
      const { series } = choices.find((c) => c.benchmark === benchmark);
      assert.deepEqual(series.bests.map((p) => [p.year, p.record.id]), bests, benchmark);
      for (const width of [300, 777, 1400]) {
        const drawn = readMarkup(C.progressMarkup(series, width));
        assert.deepEqual(drawn.table, bests, `${benchmark} table`);
        assert.equal(drawn.caption, `Best ${benchmark} score per year`);
        assert.ok(drawn.coordinates.length > 0 && drawn.coordinates.every(Number.isFinite), `${benchmark} at ${width}: every place a number`);
        assert.ok(drawn.ticks >= 2 && drawn.ticks <= 12, `${benchmark}: ${drawn.ticks} axis labels`);
      }
      assert.ok(C.chartLabel(series).startsWith(`Progress of ${benchmark}: ${series.points.length} dated scores from `), benchmark);
      assert.ok(runs.length >= 2);
    }
  });

  test('choices are grouped by family in code-unit order, and a series keeps to the scale most of its records share', () => {
    const records = [
      { id: 'p1', benchmark: 'b - x', score: '10 points', date: '2019-01-01' },
      { id: 'p2', benchmark: 'b - x', score: '12 points', date: '2020-01-01' },
      { id: 'm1', benchmark: 'b - x', score: '9 marks', date: '2021-01-01' },
      { id: 'u1', benchmark: 'b - x', score: 'n/a', date: '2021-01-01' },
      { id: 'd1', benchmark: 'b - x', score: '11 points', date: '' },
      { id: 'z', benchmark: 'B - y', score: '1 points', date: '2019-01-01' },
      { id: 'a', benchmark: 'a', family: 'Zeta', score: '1', date: '2019-01-01' },
    ];
    const { choices } = C.chartChoicesOf(entriesOf(records));
    assert.deepEqual(choices.map((c) => [c.family, c.benchmark]), [['B', 'B - y'], ['Zeta', 'a'], ['b', 'b - x']]);
    const { series } = choices[2];
    assert.deepEqual(series.points.map((p) => p.record.id), ['p1', 'p2']);
    assert.equal(series.leftOut, 3);
    assert.equal(series.lowerIsBetter, false);
    assert.deepEqual(C.chartChoicesOf([]), { choices: [], best: null });
  });

  test('scoreValue reads times and numbers with their unit words, and nothing else', () => {
    for (const [text, expected] of [
      ['5min 1sec 10ms', { value: 301010, scale: 'time' }],
      ['7sec 512ms', { value: 7512, scale: 'time' }],
      ['1h 2min', { value: 3720000, scale: 'time' }],
      ['7.5 s', { value: 7500, scale: 'time' }],
      ['41 233 marks', { value: 41233, scale: 'marks' }],
      ['41,233 Marks', { value: 41233, scale: 'marks' }],
      ['4\u00a0012 MHz', { value: 4012, scale: 'mhz' }],
      ['1 650.5 cb', { value: 1650.5, scale: 'cb' }],
      ['12000', { value: 12000, scale: '' }],
      ['99 %', { value: 99, scale: '%' }],
      ['', null], ['Score unavailable', null], ['1 2 3', null], ['12 points and 3', null],
      [`1${'0'.repeat(400)} points`, null], [undefined, null],
    ]) assert.deepEqual(C.scoreValue(text), expected, JSON.stringify(text));
  });

  test('axisTicks: round steps spanning the values, at most twelve, finite and ascending', () => {
    for (const [low, high, steps, expected] of [
      [0, 100, null, [0, 50, 100]],
      [3, 97, null, [0, 50, 100]],
      [3, 77, null, [0, 20, 40, 60, 80]],
      [7512, 9100, [1000, 2000, 5000], [7000, 8000, 9000, 10000]],
      [360000, 490000, [60000, 120000, 300000], [360000, 420000, 480000, 540000]],
      [5, 5, null, [5, 5.2]],
      [Number.NaN, 1, null, [0, 1]],
      [2, 1, null, [0, 1]],
    ]) assert.deepEqual(C.axisTicks(low, high, steps), expected, `${low}..${high}`);
    for (const [low, high] of [[0, Number.MAX_VALUE], [Number.MAX_VALUE, Number.MAX_VALUE], [1e-300, 2e-300], [5e-324, 5e-324], [-1e308, 1e308]]) {
      const ticks = C.axisTicks(low, high);
      assert.ok(ticks.length >= 2 && ticks.length <= 12 && ticks.every(Number.isFinite), `${low}..${high}: ${ticks}`);
      assert.ok(ticks.every((t, i) => i === 0 || t > ticks[i - 1]), `${low}..${high} ascending`);
    }
  });

  test('times and values as the axis writes them', () => {
    for (const [ms, text] of [[0, '0ms'], [7512, '7sec 512ms'], [301010, '5min 1sec 10ms'], [3600000, '1h'], [0.4, '0ms']]) {
      assert.equal(C.durationText(ms), text);
    }
    assert.equal(C.valueLabel(0), '0');
    assert.equal(C.valueLabel(0.0001), '0.0001000');
    assert.equal(C.valueLabel(2e15), '2.000e+15');
  });

  test('the chart is as wide as its room, between its bounds', () => {
    for (const [shown, head, width] of [[800, 0, 800], [0, 1000, 950], [100, 1000, 300], [5000, 0, 1400], [0, 0, 300]]) {
      assert.equal(C.chartWidthOf(shown, head), width, `${shown}/${head}`);
    }
  });
});
