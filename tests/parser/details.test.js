'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, hwbot } = require('./harness');

const NOT_DETAIL = 'Not a HWBOT submission detail page';
const RESTRICTED = 'Access restriction or rate limit detected. Collection stopped.';
const UNRECOGNIZED = 'Submission data was not recognized; page parser needs review';
const TITLE = "demo_user's SuperPi 1M Score 7sec 512ms with Core i7 920 | HWBOT";
const RECORD_FIELDS = ['id', 'source', 'owner', 'benchmark', 'score', 'hardwareSummary', 'date', 'rawText',
  'mediaCandidates', 'mediaNote', 'capturedAt', 'pageTitle'];

let h;
let nextId = 4300000;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

/** Serves a hand-made page at a fresh submission address and returns that address. */
function serve(title, body, pathname) {
  const path = pathname || `/submissions/${++nextId}`;
  h.site.page('esports.hwbot.org', path, `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`);
  return `https://esports.hwbot.org${path}`;
}

async function details(url) {
  const out = await h.parse(url, 'details');
  assert.deepEqual(out.value, out.ordered, 'the result survives the hand-over as plain data');
  assert.ok(out.unchanged, 'the page is not changed');
  return out.ordered;
}

test('a full detail page gives the record with every field in order', async () => {
  const t0 = Date.now();
  const { record, ...rest } = await details(`${h.pages.detail}?tab=media#gallery`);
  const t1 = Date.now();
  assert.deepEqual(rest, {});
  assert.deepEqual(Object.keys(record), RECORD_FIELDS);
  assert.match(record.capturedAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  const captured = Date.parse(record.capturedAt);
  assert.ok(captured >= t0 - 1000 && captured <= t1 + 1000, 'capturedAt is the time of the call');
  assert.deepEqual({ ...record, mediaCandidates: record.mediaCandidates.length, capturedAt: null }, {
    id: '4123456',
    source: 'https://esports.hwbot.org/submissions/4123456',
    owner: 'demo_user',
    benchmark: 'SuperPi 1M',
    score: '7sec 512ms',
    hardwareSummary: 'Core i7 920',
    date: '2019-03-05',
    // table as one line, dt/dd and nested spans one line each; the 300-character note, the repeated
    // graphics line, the grid with three children and everything after "Comments" are left out;
    // the hidden serial has no rendered text and comes in by its raw text
    rawText: [
      'Processor Intel Core i7 920 @ 4200 MHz Motherboard ASUS Rampage II Extreme',
      'Memory', '6 GB DDR3-1600 (3x2 GB)', 'Graphics', 'GeForce GTX 285', 'Cooling', 'Single-stage phase change',
      'Power supply Corsair AX1200', 'Power supply', 'Corsair AX1200', 'Corsair', 'AX1200',
      'Operating system', 'Windows 7 x64', 'Serial XJ-0042',
    ].join('\n'),
    mediaCandidates: 14,
    mediaNote: 'Media candidates detected; original-resolution availability must be verified',
    capturedAt: null,
    pageTitle: "demo_user's SuperPi 1M Score 7sec 512ms with Core i7 920 | HWBOT | Overclocking community",
  });
});

test('the three errors come in their order', async (t) => {
  // Exactly n characters of page text before the next paragraph, which starts at n + 1.
  const head = (n) => `<p>${'Season news and team rankings '.repeat(60).slice(0, n - 1)}x</p>`;
  const cases = [
    // the sign-in page shows restriction words and "Submission Details", but its address comes first
    ['a detail address redirected to the sign-in page', h.pages.signInRedirect, NOT_DETAIL],
    ['an address without a submission number', serve('Verify you are human', '<p>captcha</p>', '/benchmarks/superpi_1m/submission/4300999'), NOT_DETAIL],
    ['a listing address on another path', serve(TITLE, '<h2>Submission Details</h2>', '/submissions/'), NOT_DETAIL],
    ['a captcha notice above a visible submission', h.pages.captchaTop, RESTRICTED],
    ['"Too Many Requests"', hwbot.serveDetail(h.site, { id: ++nextId, notice: 'Error 429: Too Many Requests' }), RESTRICTED],
    ['"temporarily blocked" in capitals', hwbot.serveDetail(h.site, { id: ++nextId, notice: 'YOUR ADDRESS IS TEMPORARILY BLOCKED' }), RESTRICTED],
    ['"access denied"', hwbot.serveDetail(h.site, { id: ++nextId, notice: 'Access Denied.' }), RESTRICTED],
    ['"verify you are human"', hwbot.serveDetail(h.site, { id: ++nextId, notice: 'Please verify   you are human' }), RESTRICTED],
    ['"captcha" inside a longer word', hwbot.serveDetail(h.site, { id: ++nextId, notice: 'Protected by reCAPTCHA' }), RESTRICTED],
    ['a restriction before an unrecognised page', serve('Just a moment...', '<p>Checking your browser: captcha</p>'), RESTRICTED],
    ['a phrase ending at character 1200', serve(TITLE, `${head(1192)}<p>captcha</p>`), RESTRICTED],
    ['a title that does not parse', serve('HWBOT', '<h1>Result</h1><p>Submitted 5 March 2019</p>'), UNRECOGNIZED],
    ['"Submission Details" ending at character 1501', serve('HWBOT', `${head(1482)}<h2>Submission Details</h2>`), UNRECOGNIZED],
  ];
  for (const [name, url, error] of cases) {
    await t.test(name, async () => {
      assert.deepEqual(await details(url), { error });
    });
  }
  await t.test('the same notice far down the page does not count', async () => {
    const { record } = await details(h.pages.captchaFar);
    assert.equal(record.id, '4200003');
  });
  await t.test('a phrase ending at character 1201 does not count', async () => {
    const { record } = await details(serve(TITLE, `${head(1193)}<p>captcha</p>`));
    assert.equal(record.benchmark, 'SuperPi 1M');
  });
  await t.test('"submission details" ending at character 1500 stands in for the title', async () => {
    const { record } = await details(serve('HWBOT', `${head(1481)}<h2>submission DETAILS</h2>`));
    assert.deepEqual([record.owner, record.benchmark, record.score, record.hardwareSummary, record.pageTitle],
      ['', 'Unknown benchmark', '', '', 'HWBOT']);
  });
  await t.test('a document without a body has empty page text', async () => {
    const path = `/submissions/${++nextId}`;
    h.site.page('esports.hwbot.org', path, '<svg xmlns="http://www.w3.org/2000/svg"><title>HWBOT</title><text y="20">captcha</text></svg>',
      { 'content-type': 'image/svg+xml' });
    assert.deepEqual(await details(`https://esports.hwbot.org${path}`), { error: UNRECOGNIZED });
  });
  await t.test('only the restriction error carries a word the console stops on', () => {
    const blocked = (s) => /429|403|access.denied|captcha|rate limit|too many requests|verify you are human/i.test(s);
    assert.deepEqual([NOT_DETAIL, RESTRICTED, UNRECOGNIZED].map(blocked), [false, true, false]);
  });
});

test('title parse: full and short forms, no form, several "|" and an empty owner', async (t) => {
  const cases = [
    [TITLE, ['demo_user', 'SuperPi 1M', '7sec 512ms', 'Core i7 920']],
    ["demo_user's wPrime 32M Score 3sec 120ms", ['demo_user', 'wPrime 32M', '3sec 120ms', '']],
    ["demo_user's wPrime 32M Score 3sec 120ms | HWBOT", ['demo_user', 'wPrime 32M', '3sec 120ms', '']],
    ["o'neil's 3DMark06 Score 41233 marks with GeForce GTX 1080 Ti | HWBOT | Overclocking | 2019",
      ["o'neil", '3DMark06', '41233 marks', 'GeForce GTX 1080 Ti']],
    ["'s Cinebench R15 Score 1734 cb with Ryzen 7 2700X | HWBOT", ['', 'Cinebench R15', '1734 cb', 'Ryzen 7 2700X']],
    ["BIG_USER'S GPUPI 1B SCORE 1min 2sec WITH Radeon VII|HWBOT", ['BIG_USER', 'GPUPI 1B', '1min 2sec', 'Radeon VII']],
    ["demo's Bench Score 5 with Core i7 with HT off | HWBOT", ['demo', 'Bench', '5', 'Core i7 with HT off']],
    ["demo's Score Score 5 points with CPU", ['demo', 'Score', '5 points', 'CPU']],
    ['   spaced_user\'s   SuperPi   1M  Score   7sec   with   Core i7   |  HWBOT', ['spaced_user', 'SuperPi 1M', '7sec', 'Core i7']],
    ['HWBOT - Submission 4123456', ['', 'Unknown benchmark', '', '']],
    ["demo_user's SuperPi 1M | Score 7sec with Core i7", ['', 'Unknown benchmark', '', '']],
    ["| demo_user's SuperPi 1M Score 7sec with Core i7", ['', 'Unknown benchmark', '', '']],
  ];
  for (const [title, expected] of cases) {
    await t.test(title, async () => {
      const { record } = await details(hwbot.serveDetail(h.site, { id: ++nextId, title }));
      assert.deepEqual([record.owner, record.benchmark, record.score, record.hardwareSummary], expected);
      assert.equal(record.pageTitle, await titleAsBrowserReports(title));
    });
  }
});

async function titleAsBrowserReports(title) {
  const page = await h.page.context().newPage();
  try {
    await page.setContent(`<title>${title}</title>`);
    return await page.title();
  } finally {
    await page.close();
  }
}

test('hardware section text', async (t) => {
  const line259 = `Notes ${'x'.repeat(253)}`;
  const line260 = `Notes ${'y'.repeat(254)}`;
  await t.test('walks p, li, dt, dd, table, div and span from the heading to "Comments"', async () => {
    const url = serve(TITLE, `
      <h3>Comments</h3><p>before the heading</p>
      <div id="wrap">
        <h3><span>hardware</span> <span>DETAILS</span></h3>
        <p>CPU: Core i7 920</p>
        <div><span>Board</span> <span>X58</span></div>
        <ul><li>A</li><li>B</li><li>C</li></ul>
        <div><p>one</p><p>two</p><p>three</p></div>
        <p>${line259}</p><p>${line260}</p>
        <p>CPU:   Core i7 920</p><p> </p>
        <h5>Comments</h5><p>an h5 does not stop</p>
        <section><h4>COMMENTS</h4><p>after the stop</p></section>
      </div>
      <p>outside, after</p>`);
    const { record } = await details(url);
    assert.deepEqual(record.rawText.split('\n'), [
      'hardware', 'DETAILS', 'CPU: Core i7 920', 'Board X58', 'Board', 'X58', 'A', 'B', 'C',
      'one', 'two', 'three', line259, 'an h5 does not stop',
    ]);
  });
  await t.test('without a "Comments" heading it runs to the end of the page', async () => {
    const { record } = await details(serve(TITLE, '<h2>Hardware Details</h2><p>CPU</p><footer><p>Footer line</p></footer>'));
    assert.equal(record.rawText, 'CPU\nFooter line');
  });
  await t.test('is cut to 19000 characters', async () => {
    const lines = Array.from({ length: 300 }, (_, i) => `Line ${String(i).padStart(3, '0')} ${'z'.repeat(90)}`);
    const { record } = await details(hwbot.serveDetail(h.site, {
      id: ++nextId, hardwareHtml: `<h2>Hardware Details</h2>${lines.map((l) => `<p>${l}</p>`).join('')}`,
    }));
    assert.equal(record.rawText, lines.join('\n').slice(0, 19000));
  });
  for (const [name, hardwareHtml] of [
    ['without a "Hardware Details" heading, rawText is the first 6000 characters of the page text', ''],
    ['with an empty section, rawText falls back the same way', '<h2>Hardware Details</h2><h3>Comments</h3>'],
    ['a "Hardware Details" h5 is no heading for it', '<h5>Hardware Details</h5><p>not a section</p>'],
  ]) {
    await t.test(name, async () => {
      const url = hwbot.serveDetail(h.site, { id: ++nextId, hardwareHtml, footerNote: 'end of page' });
      const { record } = await details(url);
      const text = await pageText(url);
      assert.ok(text.length > 6000);
      assert.equal(record.rawText, text.slice(0, 6000));
    });
  }
});

/** The body's rendered text with white space collapsed, read through Playwright. */
async function pageText(url) {
  const page = await h.page.context().newPage();
  try {
    await page.goto(url);
    return await page.evaluate(() => document.body.innerText.replace(/\s+/g, ' ').trim());
  } finally {
    await page.close();
  }
}
