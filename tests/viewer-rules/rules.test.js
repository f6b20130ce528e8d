'use strict';
// The viewer's rules as tables: what a package's values mean, the order and counts of the
// views, and the rows of an export.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const R = viewer().Q7ViewerRules;

describe('values of a hand-made package', () => {
  test('fieldText: text as written, objects as their JSON, nothing for null', () => {
    const circular = {};
    circular.self = circular;
    for (const [value, expected] of [
      ['7sec 512ms', '7sec 512ms'], [12345, '12345'], [0, '0'], [false, 'false'], [null, ''], [undefined, ''],
      [{ cpu: 'i7' }, '{"cpu":"i7"}'], [['a', 1], '["a",1]'], [circular, ''], [12n, '12'],
    ]) assert.equal(R.fieldText(value), expected, String(expected));
  });

  test('escapeHtml turns every markup character into its entity', () => {
    assert.equal(R.escapeHtml(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
    assert.equal(R.escapeHtml(42), '42');
  });

  test('families: as the record names them, else from the benchmark up to " - " or a year', () => {
    for (const [record, expected] of [
      [{ benchmark: 'SuperPi - 32M' }, 'SuperPi'],
      [{ benchmark: '3DMark 2001 SE' }, '3DMark'],
      [{ benchmark: 'Cinebench R15 - Multi Threaded' }, 'Cinebench R15'],
      [{ benchmark: 'wPrime - 1024M', family: 'wPrime' }, 'wPrime'],
      [{ benchmark: 'Memory Frequency', family: '' }, 'Memory Frequency'],
      [{ benchmark: ' - odd' }, 'Other'],
      [{ benchmark: '' }, 'Other'],
      [{}, 'Other'],
    ]) assert.equal(R.recordFamily(record), expected, JSON.stringify(record));
    assert.equal(R.familyOf('GPUPI for CPU - 1B'), 'GPUPI for CPU');
  });

  test('dates: shown as a day, a bare calendar date the same day in every zone, other text as written', () => {
    // A moment is shown as its day where the reader is; the tests run in the machine's zone.
    const localDay = (iso) => new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' }).format(Date.parse(iso));
    for (const [date, shown, year, day] of [
      ['2012-11-08', 'Nov 8, 2012', '2012', Date.UTC(2012, 10, 8)],
      [' 2012-11-08 ', 'Nov 8, 2012', '2012', Date.UTC(2012, 10, 8)],
      ['2024-02-29', 'Feb 29, 2024', '2024', Date.UTC(2024, 1, 29)],
      ['0099-01-01', 'Jan 1, 99', '0099', -59042995200000],
      ['2000-02-29', 'Feb 29, 2000', '2000', Date.UTC(2000, 1, 29)],
      ['1969-12-31', 'Dec 31, 1969', '1969', Date.UTC(1969, 11, 31)],
      ['2019', 'Jan 1, 2019', '2019', NaN],
      ['2020-12', 'Dec 1, 2020', '2020', NaN],
      ['Nov 8, 2012', 'Nov 8, 2012', '', NaN],
      ['8 November 2012', 'Nov 8, 2012', '', NaN],
      ['2026-01-02T03:04:05.678Z', localDay('2026-01-02T03:04:05.678Z'), '2026', Date.UTC(2026, 0, 2)],
      ['2012-11-08 10:00', localDay('2012-11-08T10:00'), '2012', Date.UTC(2012, 10, 8)],
      // Days that never were: the browser would roll them over into the next month.
      // Shown as written, they fall in no year.
      ['2021-02-30', '2021-02-30', '', NaN],
      ['2023-02-29', '2023-02-29', '', NaN],
      ['1900-02-29', '1900-02-29', '', NaN],
      ['2024-13-45', '2024-13-45', '', NaN],
      ['2024-04-31T10:00:00Z', '2024-04-31T10:00:00Z', '', NaN],
      ['Feb 30, 2024', 'Feb 30, 2024', '', NaN],
      ['2012-11-08T24:00', '2012-11-08T24:00', '', Date.UTC(2012, 10, 8)],
      // Text the browser's lenient parser reads as some date: a number, a word with a number, a
      // date with text around it.
      ['5', '5', '', NaN],
      ['+5', '+5', '', NaN],
      ['99', '99', '', NaN],
      ['1.5', '1.5', '', NaN],
      ['1 2 3', '1 2 3', '', NaN],
      ['Monday 5', 'Monday 5', '', NaN],
      ['Route 66', 'Route 66', '', NaN],
      ['version 2.1', 'version 2.1', '', NaN],
      ['x 2024-01-01', 'x 2024-01-01', '', NaN],
      ['2024 Route', '2024 Route', '', NaN],
      ['Q3 2024', 'Q3 2024', '', NaN],
      ['Sunday', 'Sunday', '', NaN],
      ['yesterday', 'yesterday', '', NaN],
      ['', 'UNKNOWN DATE', '', NaN],
      [undefined, 'UNKNOWN DATE', '', NaN],
    ]) {
      assert.equal(R.displayDate(date), shown, `shown ${date}`);
      assert.equal(R.yearOf({ date }), year, `year ${date}`);
      assert.ok(Object.is(R.calendarDay({ date }), day), `day ${date}`);
    }
  });

  test('safeUrl keeps https addresses of the benchmark site only', () => {
    for (const [value, expected] of [
      ['https://esports.hwbot.org/submissions/1', 'https://esports.hwbot.org/submissions/1'],
      ['https://HWBOT.org/x', 'https://hwbot.org/x'],
      ['http://esports.hwbot.org/submissions/1', ''],
      ['https://hwbot.org.evil.example/', ''],
      ['https://evilhwbot.org/', ''],
      ['javascript:alert(1)', ''],
      ['not a url', ''],
      [undefined, ''],
    ]) assert.equal(R.safeUrl(value), expected, String(value));
    assert.deepEqual({ ...R.SITE }, { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' });
  });

  test('archiveIndex accepts only the archive schema with a list of records, and not too many', () => {
    assert.throws(() => R.archiveIndex(null), { message: R.MESSAGE.badSchema });
    assert.throws(() => R.archiveIndex({ schema: 'q7vault.archive/2', records: [] }), { message: R.MESSAGE.badSchema });
    assert.throws(() => R.archiveIndex({ schema: 'q7vault.archive/1', records: {} }), { message: R.MESSAGE.badSchema });
    assert.throws(() => R.archiveIndex({ schema: 'q7vault.archive/1', records: new Array(20001).fill({}) }), { message: R.MESSAGE.tooMany });
    const index = { schema: 'q7vault.archive/1', records: new Array(20000).fill({}) };
    assert.equal(R.archiveIndex(index), index);
  });

  test('an image is shown only when verified, or checked by the page itself in all but its hash', () => {
    for (const [item, showable, unresolved] of [
      [{ status: 'downloaded' }, true, false],
      [{ status: R.UNVERIFIED_STATUS }, false, true],
      [{ status: R.UNVERIFIED_STATUS, [R.CHECKED_WITHOUT_HASH]: true }, true, true],
      [{ status: 'hash-mismatch' }, false, true],
      [null, false, true],
      ['downloaded', false, true],
    ]) {
      assert.equal(R.isShowable(item), showable, JSON.stringify(item));
      assert.equal(R.isUnresolved(item), unresolved, JSON.stringify(item));
    }
  });
});

describe('order and counts of the views', () => {
  test('newest first by date text, undated last, equal dates in collection order', () => {
    const list = [
      { id: 'a', date: '2020-01-01' }, { id: 'b', date: '' }, { id: 'c', date: '2021-05-05' }, { id: 'd', date: '2020-01-01' },
      { id: 'e' }, { id: 'f', date: '2020-12' }, { id: 'g', date: ' 2022-01-01' },
    ];
    assert.deepEqual(R.sortByDate(list).map((r) => r.id), ['g', 'c', 'f', 'a', 'd', 'b', 'e']);
  });

  test('families by record count, ties in order of first appearance', () => {
    const list = ['SuperPi - 1M', '3DMark 2001', 'SuperPi - 32M', '3DMark 2006', 'wPrime - 32M'].map((benchmark) => ({ benchmark }));
    assert.deepEqual(R.familyCounts(list), [['SuperPi', 2], ['3DMark', 2], ['wPrime', 1]]);
    // A family worked out beforehand is taken as given, in the records' order.
    const worked = new Map(list.map((record, at) => [record, at % 2 === 0 ? 'Even' : 'Odd']));
    assert.deepEqual(R.familyCounts(list, (record) => worked.get(record)), [['Even', 3], ['Odd', 2]]);
  });

  test('mediaTally: verified images, unresolved items with their records, records without a usable media section', () => {
    const a = { id: 'a', media: [{ status: 'downloaded' }, { status: 'fetch-failed', sourceUrl: 'u' }, 'junk'] };
    const b = { id: 'b', media: 'none', mediaNote: 'Page had NO MEDIA SECTION' };
    const c = { id: 'c', media: [{ status: 'downloaded' }], mediaNote: 'no usable URLs found' };
    const tally = R.mediaTally([a, b, c]);
    assert.equal(tally.verified, 2);
    assert.deepEqual(tally.unresolved, [{ record: a, item: { status: 'fetch-failed', sourceUrl: 'u' } }, { record: a, item: {} }]);
    assert.deepEqual(tally.unverified, [b, c]);
  });

  test('keptTally counts what the kept packages hold once: records merged by id, images their records show, a part kept twice as one', () => {
    const item = (path, status = 'downloaded') => ({ status, path });
    const entry = (keptId, records, images) => ({ keptId, records, images });
    const p1 = entry('h1', [{ id: '1', media: [item('m/1a'), item('m/1b')] }, { id: '2', media: [item('m/2')] }], ['m/1a', 'm/1b', 'm/2']);
    // Submission 1 again, showing one of its images only: the other stays stored but is not shown.
    const p2 = entry('h2', [{ id: '1', media: [item('m/1a')] }, { id: '3', media: [item('m/3', 'hash-mismatch')] }], ['m/1a']);
    const loose = entry(null, [{ id: '4', media: [item('m/4')] }], ['m/4']);
    for (const [entries, tally] of [
      [[], { records: 0, images: 0, packages: 0 }],
      [[p1], { records: 2, images: 3, packages: 1 }],
      [[p1, p2], { records: 3, images: 2, packages: 2 }],
      [[p1, p2, { ...p1 }], { records: 3, images: 3, packages: 2 }],
      [[p1, loose], { records: 2, images: 3, packages: 1 }],
      // An image the record names but the library does not hold is not counted.
      [[entry('h3', [{ id: '5', media: [item('m/5')] }], [])], { records: 1, images: 0, packages: 1 }],
    ]) assert.deepEqual(R.keptTally(entries), tally);
  });

  test('listedOf applies the year, the family and the search together', () => {
    const entries = [
      { id: 1, year: '2021', family: 'SuperPi', search: 'superpi 7sec 001ms core i7 920' },
      { id: 2, year: '2021', family: '3DMark', search: '3dmark time spy' },
      { id: 3, year: '2020', family: 'SuperPi', search: 'superpi 7sec 002ms' },
    ];
    for (const [filters, ids] of [
      [{ search: '', year: '', family: '' }, [1, 2, 3]],
      [{ search: '', year: '2021', family: '' }, [1, 2]],
      [{ search: '', year: '2021', family: 'SuperPi' }, [1]],
      [{ search: '7SEC', year: '', family: '' }, [1, 3]],
      [{ search: 'i7 920', year: '2020', family: '' }, []],
    ]) assert.deepEqual(R.listedOf(entries, filters).map((e) => e.id), ids, JSON.stringify(filters));
  });

  test('orderListed: newest as given, oldest with undated last, by benchmark name, best score first in each', () => {
    const C = viewer().Q7ViewerChart;
    // Given newest first, as the listing holds them.
    const entries = [
      ['a', 'SuperPi - 1M', '7sec 900ms', '2023-01-01'], ['b', 'Cinebench - R23', '41 233 points', '2022-01-01'],
      ['c', 'SuperPi - 1M', '6sec 512ms', '2021-01-01'], ['d', 'Cinebench - R23', '45 112 points', '2020-01-01'],
      ['e', 'SuperPi - 1M', 'n/a', '2019-01-01'], ['f', 'Aquamark', '512 388 marks', ''], ['g', 'Cinebench - R23', '41 233 points', ''],
    ].map(([id, benchmark, score, date]) => ({ id, record: { benchmark, score, date } }));
    for (const [order, ids] of [
      ['newest', ['a', 'b', 'c', 'd', 'e', 'f', 'g']],
      ['oldest', ['e', 'd', 'c', 'b', 'a', 'f', 'g']],
      ['benchmark', ['f', 'b', 'd', 'g', 'a', 'c', 'e']],
      // The shorter time, the higher number; equal scores keep their order; an unreadable one last.
      ['best', ['f', 'd', 'b', 'g', 'c', 'a', 'e']],
      ['something else', ['a', 'b', 'c', 'd', 'e', 'f', 'g']],
    ]) assert.deepEqual(R.orderListed(entries, order, C.scoreValue).map((e) => e.id), ids, order);
  });

  test('momentText: a moment in the local zone with its UTC form, anything else as written', () => {
    // These tests run in whatever zone the machine has: the local form is compared with the
    // platform's own for that moment, the UTC form exactly.
    const local = (iso) => new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(Date.parse(iso));
    for (const [value, expected] of [
      ['2026-01-02T03:04:05.678Z', { local: local('2026-01-02T03:04:05.678Z'), utc: '2026-01-02 03:04:05 UTC' }],
      [' 2026-01-02T03:04:05Z ', { local: local('2026-01-02T03:04:05Z'), utc: '2026-01-02 03:04:05 UTC' }],
      ['2012-11-08 10:00', { local: local('2012-11-08T10:00'), utc: new Date(2012, 10, 8, 10).toISOString().slice(0, 19).replace('T', ' ') + ' UTC' }],
      ['2012-11-08', { local: '2012-11-08', utc: '' }],
      // What the browser's lenient parser would read as some moment.
      ['1 2 3', { local: '1 2 3', utc: '' }],
      ['build 5 7', { local: 'build 5 7', utc: '' }],
      ['2024-02-30T10:00:00Z', { local: '2024-02-30T10:00:00Z', utc: '' }],
      ['yesterday', { local: 'yesterday', utc: '' }],
      ['', { local: '', utc: '' }],
      [undefined, { local: '', utc: '' }],
    ]) assert.deepEqual(R.momentText(value), expected, String(value));
  });

  test('searchText holds the listed fields and the hardware, an object as its JSON', () => {
    const text = R.searchText({ benchmark: 'SuperPi', score: 7, hardwareSummary: 'i7', id: 'x1', owner: 'me', hardware: { cpu: 'i7 920' } });
    assert.equal(text, 'SuperPi 7 i7 x1 me {"cpu":"i7 920"}');
    assert.equal(R.searchText({ benchmark: 'B' }), 'B     {}');
  });

  test('sizes, counts and file names as the page writes them', () => {
    for (const [bytes, text] of [[0, '0 KB'], [1, '1 KB'], [1024 * 1024 - 1, '1024 KB'], [1024 * 1024, '1.0 MB'],
      [4.2 * 1024 * 1024, '4.2 MB'], [1.07 * 1024 ** 3, '1.07 GB']]) assert.equal(R.sizeText(bytes), text, String(bytes));
    assert.equal(R.saveName('media/x1/01.png'), '01.png');
    assert.equal(R.localDay(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
    assert.equal(R.localDay(new Date(999, 11, 31)), '0999-12-31');
  });

  test('an error as a message and as a clause', () => {
    for (const [error, message, reason] of [
      [new Error('Quota exceeded.  '), 'Quota exceeded.  ', 'Quota exceeded'],
      ['plain text', 'plain text', 'plain text'],
      [{ message: 42 }, '[object Object]', '[object Object]'],
      [undefined, 'undefined', 'undefined'],
    ]) {
      assert.equal(R.messageOf(error), message);
      assert.equal(R.reasonOf(error), reason);
    }
  });
});

describe('export rows', () => {
  test('csvCell defuses formulas and quotes what RFC 4180 asks', () => {
    for (const [value, cell] of [
      ['plain', 'plain'], ['', ''], [0, '0'],
      ['=1+2', "'=1+2"], ['+41 233 marks', "'+41 233 marks"], ['-5 °C', "'-5 °C"], ['@rig', "'@rig"],
      ['\tTab', "'\tTab"], ['\rCR', `"'\rCR"`],
      ['a,b', '"a,b"'], ['quote " inside', '"quote "" inside"'], ['line\nbreak', '"line\nbreak"'],
      ['=HYPERLINK("x","y")', `"'=HYPERLINK(""x"",""y"")"`],
      ['Jürgen · 水冷', 'Jürgen · 水冷'],
    ]) assert.equal(R.csvCell(value), cell, JSON.stringify(value));
  });

  test('csvText: byte-order mark, the header, one CRLF-ended line per row', () => {
    const row = (id, extra = {}) => ({ ...Object.fromEntries(R.EXPORT_COLUMNS.map((c) => [c, ''])), id, mediaPreserved: 0, mediaUnresolved: 0, ...extra });
    assert.equal(R.csvText([]), `\uFEFF${R.EXPORT_COLUMNS.join(',')}\r\n`);
    assert.equal(R.csvText([row('x1', { benchmark: 'SuperPi, 1M' }), row('x2', { score: '=2' })]),
      `\uFEFF${R.EXPORT_COLUMNS.join(',')}\r\nx1,,"SuperPi, 1M",,,,,,0,0\r\nx2,,,,'=2,,,,0,0\r\n`);
  });

  test('exportRow: the stored values as text, the family, and the media counts', () => {
    const record = {
      id: 12345, date: '2018-02-02', benchmark: 'SuperPi - 1M', score: '7sec', hardwareSummary: 'i7', owner: undefined,
      source: 'https://esports.hwbot.org/submissions/12345', media: [{ status: 'downloaded' }, { status: 'fetch-failed' }, {}],
    };
    const row = R.exportRow(record, 1);
    assert.deepEqual(Object.keys(row), [...R.EXPORT_COLUMNS]);
    assert.deepEqual(row, {
      id: '12345', date: '2018-02-02', benchmark: 'SuperPi - 1M', family: 'SuperPi', score: '7sec', hardwareSummary: 'i7', owner: '',
      source: 'https://esports.hwbot.org/submissions/12345', mediaPreserved: 1, mediaUnresolved: 2,
    });
    assert.equal(R.exportRow({ id: 'x', benchmark: 'B', media: 'junk' }, 0).mediaUnresolved, 0);
  });
});
