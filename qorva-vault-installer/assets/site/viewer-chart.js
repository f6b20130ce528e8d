(function (global) {
  'use strict';

  // The progress chart's rules: what a score text stands for, the series and bests of one
  // benchmark, the axis, and the chart's markup for a width. Pure functions of their arguments;
  // published as the one global Q7ViewerChart.

  const { escapeHtml, fieldText, dateOf, calendarDay, scoreOf, displayDate, countText } = global.Q7ViewerRules;

  // Scores of the benchmark site: a time ("5min 1sec 10ms", "7sec 512ms") or a number with an
  // optional unit word ("41 233 marks", "4 012 MHz").
  const DURATION_FORM = /^(?:(\d+)\s*h\s*)?(?:(\d+)\s*min\s*)?(?:(\d+(?:\.\d+)?)\s*(?:sec|s)\s*)?(?:(\d+)\s*ms)?$/;
  const DURATION_UNITS = [3600000, 60000, 1000, 1];
  const DURATION_NAMES = ['h', 'min', 'sec', 'ms'];
  const NUMBER_FORM = /^(\d{1,3}(?:[ ,]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)(?:\s*([\p{L}%][\p{L}%./]*(?:\s[\p{L}%][\p{L}%./]*)*))?$/u;
  // Axis steps for times, in milliseconds: round seconds and minutes rather than powers of ten.
  const TIME_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000,
    60000, 120000, 300000, 600000, 900000, 1800000, 3600000];
  const CHART_TICKS = 4;
  const MAX_TICKS = 12;
  // The chart is drawn in pixels of the width it has, between these bounds; its margins hold the axis labels.
  const CHART = { minWidth: 300, maxWidth: 1400, left: 92, right: 16, top: 16, bottom: 34 };
  // The space the chart's panel takes around it: padding and border on each side.
  const CHART_PANEL_SIDES = 2 * (24 + 1);

  /**
   * The number a score text stands for, and its scale: 'time' for a duration in milliseconds
   * ("5min 1sec 10ms", "7sec 512ms"), where lower is better, else the unit word ("points",
   * "marks", "mhz", or '' for a bare number). Null when the text is not one plain score.
   */
  function scoreValue(value) {
    const written = fieldText(value).replace(/[\u00a0\u202f]/g, ' ').trim().toLowerCase();
    if (written === '') return null;
    const time = DURATION_FORM.exec(written);
    if (time !== null && time.slice(1).some((part) => part !== undefined)) {
      const amount = DURATION_UNITS.reduce((sum, size, at) => sum + Number(time[at + 1] || 0) * size, 0);
      return Number.isFinite(amount) ? { value: amount, scale: 'time' } : null;
    }
    const number = NUMBER_FORM.exec(written);
    if (number === null) return null;
    // Digits past what a number can hold read as Infinity: no score to draw.
    const amount = Number(number[1].replace(/[ ,]/g, ''));
    return Number.isFinite(amount) ? { value: amount, scale: number[2] || '' } : null;
  }

  /**
   * What the progress chart shows for one benchmark: its records with a real day and a readable
   * score on the scale most of them share, by day, and the best of each year (the first to
   * reach it when two are equal). `entries` are records in collection order for records of the
   * same day; only those of this benchmark are given.
   */
  function progressSeries(entries, benchmark) {
    const readable = [];
    const tally = new Map();
    for (const entry of entries) {
      const { record } = entry;
      // Worked out beforehand for a large collection (chartDay, chartScore), else here.
      const day = entry.chartDay !== undefined ? entry.chartDay : calendarDay(record);
      const parsed = entry.chartScore !== undefined ? entry.chartScore : scoreValue(record.score);
      if (Number.isNaN(day) || parsed === null) continue;
      readable.push({ record, day, year: dateOf(record).slice(0, 4), value: parsed.value, scale: parsed.scale });
      tally.set(parsed.scale, (tally.get(parsed.scale) || 0) + 1);
    }
    // Points and marks, or seconds and megahertz, share no axis.
    let scale = '';
    let most = 0;
    for (const [name, count] of tally) {
      if (count > most) [scale, most] = [name, count];
    }
    const points = readable.filter((p) => p.scale === scale).sort((a, b) => a.day - b.day);
    const lowerIsBetter = scale === 'time';
    const bests = new Map();
    for (const point of points) {
      const held = bests.get(point.year);
      if (!held || (lowerIsBetter ? point.value < held.value : point.value > held.value)) bests.set(point.year, point);
    }
    return { benchmark, points, bests: Array.from(bests.values()), lowerIsBetter, leftOut: entries.length - points.length };
  }

  /** A number as plain as it can be written, and never an exception: toFixed and friends throw on some values. */
  function roundValue(value) {
    return Number(value.toPrecision(12));
  }

  /**
   * Round values that span low..high in about CHART_TICKS steps; steps are chosen from `steps`
   * when given. Values that differ only in their last digits count as one level. Whatever the
   * values, at most MAX_TICKS values come back, finite and ascending, at least two of them.
   */
  function axisTicks(low, high, steps) {
    if (!Number.isFinite(low) || !Number.isFinite(high) || low > high) return [0, 1];
    const size = Math.max(Math.abs(low), Math.abs(high));
    const near = high - low <= size * 1e-9;
    const span = near ? Math.max(size / 10, Number.MIN_VALUE) : high - low;
    const rough = span / CHART_TICKS;
    let step;
    if (steps) {
      const largest = steps[steps.length - 1];
      step = steps.find((s) => s >= rough) || largest * Math.ceil(rough / largest);
    } else {
      const power = 10 ** Math.floor(Math.log10(rough));
      step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
    }
    const first = Math.floor(low / step);
    const last = Math.max(Math.ceil(high / step), first + 1);
    if (!(step > 0) || !Number.isFinite(first * step) || !Number.isFinite(last * step) || last - first > MAX_TICKS - 1) {
      // Steps too fine or too coarse to count in (values near the ends of what a number holds);
      // a spread around one value stays within what a number holds.
      if (low !== high) return [low, high];
      return [Math.max(-Number.MAX_VALUE, low - Math.abs(low) / 2 - 1), Math.min(Number.MAX_VALUE, high + Math.abs(high) / 2 + 1)];
    }
    const ticks = [];
    for (let n = first; n <= last; n++) ticks.push(roundValue(n * step));
    return ticks;
  }

  /** An axis value as text; very small and very large numbers in exponent form rather than as "0". */
  function valueLabel(value) {
    const size = Math.abs(value);
    if (size !== 0 && (size < 0.001 || size >= 1e15)) return value.toPrecision(4);
    return countText(value);
  }

  /** A duration in milliseconds written the way the benchmark site writes times: "1min 2sec 5ms". */
  function durationText(ms) {
    let rest = Math.round(ms);
    const parts = [];
    DURATION_UNITS.forEach((size, at) => {
      const count = Math.floor(rest / size);
      rest -= count * size;
      if (count > 0) parts.push(count + DURATION_NAMES[at]);
    });
    return parts.join(' ') || '0ms';
  }

  const yearStart = (year) => new Date(0).setUTCFullYear(year, 0, 1);

  /** The chart's SVG, caption and year-by-year table for a series of at least two points, `width` pixels wide. */
  function progressMarkup(series, width) {
    const { left, right, top, bottom } = CHART;
    const height = Math.round(Math.min(320, Math.max(220, width * 0.42)));
    const { benchmark, points, bests, lowerIsBetter, leftOut } = series;
    const plotWidth = width - left - right;
    const plotHeight = height - top - bottom;
    const firstYear = Number(points[0].year);
    const lastYear = Number(points[points.length - 1].year);
    const start = yearStart(firstYear);
    const end = yearStart(lastYear + 1);
    let low = Infinity;
    let high = -Infinity;
    for (const point of points) {
      low = Math.min(low, point.value);
      high = Math.max(high, point.value);
    }
    const ticks = axisTicks(low, high, lowerIsBetter ? TIME_STEPS : null);
    const floor = ticks[0];
    const ceiling = ticks[ticks.length - 1];
    // A place that no value can push off the plot: the middle when the scale gives none.
    const at = (n, fallback) => (Number.isFinite(n) ? n : fallback).toFixed(1);
    const x = (day) => at(left + (day - start) / (end - start) * plotWidth, left + plotWidth / 2);
    const y = (value) => at(top + plotHeight - Math.min(1, Math.max(0, (value - floor) / (ceiling - floor))) * plotHeight,
      top + plotHeight / 2);
    const valueText = (value) => (lowerIsBetter ? durationText(value) : valueLabel(value));
    const dot = (point, best) => [
      '<circle class="', best ? 'chart-best' : 'chart-point', '" cx="', x(point.day), '" cy="', y(point.value),
      '" r="', best ? 5.5 : 3.5, '" data-record="', escapeHtml(fieldText(point.record.id)), '" data-day="', escapeHtml(dateOf(point.record).slice(0, 10)),
      '" data-value="', escapeHtml(point.value), '"', best ? ' data-best="' + escapeHtml(point.year) + '"' : '', '><title>',
      escapeHtml(fieldText(point.record.benchmark) + ' · ' + scoreOf(point.record) + ' · ' + displayDate(point.record.date)
        + (best ? ' · best of ' + point.year : '')),
      '</title></circle>',
    ].join('');

    const parts = ['<svg class="chart-svg" viewBox="0 0 ', width, ' ', height, '" aria-hidden="true" focusable="false">',
      '<g class="chart-grid">'];
    for (const tick of ticks) {
      parts.push('<line x1="', left, '" x2="', width - right, '" y1="', y(tick), '" y2="', y(tick), '"></line>');
    }
    // A label every few years when the years are too many to label each.
    const every = Math.ceil((lastYear - firstYear + 1) * 44 / plotWidth);
    for (let year = firstYear; year <= lastYear + 1; year++) {
      parts.push('<line class="chart-year" x1="', x(yearStart(year)), '" x2="', x(yearStart(year)), '" y1="', top,
        '" y2="', top + plotHeight, '"></line>');
    }
    parts.push('</g><g class="chart-axis">');
    for (const tick of ticks) {
      parts.push('<text x="', left - 10, '" y="', y(tick), '" text-anchor="end" dominant-baseline="middle">', escapeHtml(valueText(tick)), '</text>');
    }
    for (let year = firstYear; year <= lastYear; year += every) {
      const middle = (yearStart(year) + yearStart(year + 1)) / 2;
      parts.push('<text x="', x(middle), '" y="', height - 10, '" text-anchor="middle">', escapeHtml(year), '</text>');
    }
    parts.push('</g><g class="chart-points">');
    const shown = new Set(bests);
    for (const point of points) {
      if (!shown.has(point)) parts.push(dot(point, false));
    }
    parts.push('</g><path class="chart-line" d="',
      bests.map((point, index) => (index === 0 ? 'M' : 'L') + x(point.day) + ' ' + y(point.value)).join(' '), '"></path>',
      '<g class="chart-bests">', bests.map((point) => dot(point, true)).join(''), '</g></svg>');

    const summary = points.length + ' dated scores · ' + (lowerIsBetter ? 'best = fastest' : 'best = highest')
      + (leftOut > 0 ? ' · ' + leftOut + ' not charted (no date, no readable score, or another unit)' : '');
    parts.push('<figcaption class="chart-caption">',
      '<span class="chart-key"><span class="key-best" aria-hidden="true"></span>Best of each year, joined by the line</span>',
      '<span class="chart-key"><span class="key-point" aria-hidden="true"></span>Other scores</span>',
      '<span>', escapeHtml(summary), '</span></figcaption>');

    parts.push('<table class="visually-hidden"><caption>', escapeHtml('Best ' + benchmark + ' score per year'), '</caption>',
      '<thead><tr><th scope="col">Year</th><th scope="col">Best score</th><th scope="col">Submission</th></tr></thead><tbody>');
    for (const point of bests) {
      parts.push('<tr><th scope="row">', escapeHtml(point.year), '</th><td>', escapeHtml(scoreOf(point.record)), '</td><td>',
        escapeHtml(fieldText(point.record.id)), '</td></tr>');
    }
    parts.push('</tbody></table>');
    return parts.join('');
  }

  /**
   * The chart's choices for entries in list order ({record, family}): every benchmark with its
   * series, grouped by family (families and benchmarks in code-unit order, as the family filter
   * lists them), and the benchmark with the most chartable records (null when there is none).
   */
  function chartChoicesOf(entries) {
    const byBenchmark = new Map();
    for (const entry of entries) {
      const benchmark = fieldText(entry.record.benchmark);
      if (!byBenchmark.has(benchmark)) byBenchmark.set(benchmark, { family: entry.family, entries: [] });
      byBenchmark.get(benchmark).entries.push(entry);
    }
    const choices = Array.from(byBenchmark, ([benchmark, { family, entries: own }]) => ({
      benchmark, family, series: progressSeries(own, benchmark),
    })).sort((a, b) => (a.family < b.family ? -1 : a.family > b.family ? 1 : 0)
      || (a.benchmark < b.benchmark ? -1 : a.benchmark > b.benchmark ? 1 : 0));
    let best = null;
    for (const choice of choices) {
      if (best === null || choice.series.points.length > best.series.points.length) best = choice;
    }
    return { choices, best };
  }

  /** What the chart says of a series with at least two points, for readers that do not see it. */
  function chartLabel(series) {
    const first = series.points[0].year;
    const last = series.points[series.points.length - 1].year;
    return 'Progress of ' + series.benchmark + ': ' + series.points.length + ' dated scores from ' + first + ' to '
      + last + ', ' + (series.lowerIsBetter ? 'lower times are better' : 'higher scores are better')
      + '. The table in this figure lists the best score of each year.';
  }

  /** The width to draw the chart at: the room it is shown in, else that of the page head around it. */
  function chartWidthOf(shown, headWidth) {
    const room = shown > 0 ? shown : headWidth - CHART_PANEL_SIDES;
    return Math.round(Math.min(CHART.maxWidth, Math.max(CHART.minWidth, room)));
  }

  global.Q7ViewerChart = Object.freeze({
    scoreValue, progressSeries, axisTicks, valueLabel, durationText, progressMarkup, chartChoicesOf, chartLabel, chartWidthOf,
  });
}(typeof window !== 'undefined' ? window : globalThis));
