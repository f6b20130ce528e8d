'use strict';
// The views as a user works them: search and filters, date order and date texts in several
// time zones, the record dialog with its source link, and how the dialog opens and closes.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  NBSP, startViewer, importFiles, toasts, text, texts, isHidden, cardIds, listedCards, showView, openCard, closeDialog,
  record, downloaded, indexOf, packageBytes, writeFile, png,
} = require('./viewer-support.js');

const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
const isOpen = (page) => page.$eval('#recordModal', (m) => !m.classList.contains('hidden'));

async function search(page, value) {
  await page.fill('#searchBox', value);
  return { count: await text(page, '#resultCount'), ids: await cardIds(page, '#submissionCards') };
}

describe('search and filters', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('preview records: search text, year and family filters and their combination', async () => {
    const page = await env.open();
    await showView(page, 'submissions');
    const cases = [
      ['fire', ['preview-01']],
      ['FIRE STRIKE', ['preview-01']],
      ['preview-03', ['preview-03']],
      ['illustrative mhz', ['preview-06', 'preview-03']],
      ['water cooling', ['preview-04']],
      ['preview', ['preview-01', 'preview-05', 'preview-04', 'preview-06', 'preview-02', 'preview-03']],
      ['fire  ', []], // the query is not trimmed
      ['zzz', []],
      ['', ['preview-01', 'preview-05', 'preview-04', 'preview-06', 'preview-02', 'preview-03']],
    ];
    for (const [query, ids] of cases) {
      const got = await search(page, query);
      assert.deepEqual(got, { count: `${ids.length} results`, ids }, `search ${JSON.stringify(query)}`);
      if (!ids.length) assert.match(await text(page, '#submissionCards .empty'), /No matching submissions[\s\S]*Try another search or import an archive\./);
    }
    await page.selectOption('#yearFilter', '2024');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['preview-05']);
    assert.equal(await text(page, '#resultCount'), '1 results');
    await page.selectOption('#yearFilter', '');
    await page.selectOption('#familyFilter', '3DMark');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['preview-01', 'preview-05']);
    await page.selectOption('#yearFilter', '2026');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['preview-01']);
    await page.fill('#searchBox', 'time spy');
    assert.equal(await text(page, '#resultCount'), '0 results');
    await page.fill('#searchBox', '');
    await page.selectOption('#familyFilter', 'SuperPi');
    assert.deepEqual(await cardIds(page, '#submissionCards'), []);
    // Filters only touch the submissions view.
    assert.deepEqual(await cardIds(page, '#recentCards'), ['preview-01', 'preview-05', 'preview-04']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('imported records: owner, id and hardware are searchable; filters persist across imports', async () => {
    const page = await env.open();
    const first = writeFile('first.json', json(indexOf([
      record(1101, { owner: 'ColdHands', benchmark: '3DMark 2001 SE', family: '', hardware: { gpu: 'GeForce RTX 4090 Ti', board: 'Z790 Apex' }, date: '2021-01-01' }),
      record(1102, { benchmark: 'SuperPi - 32M', family: '', date: '2009-01-01' }),
      record(1103, { benchmark: 'Cinebench R15 - Multi Threaded', family: '', date: '2015-07-07' }),
    ])));
    await importFiles(page, [first]);
    await showView(page, 'submissions');
    assert.deepEqual(await texts(page, '#familyFilter option'), ['All families', '3DMark', 'Cinebench R15', 'SuperPi']);
    const cases = [
      ['coldhands', ['1101']],
      ['4090 ti', ['1101']],
      ['"board":"z790 apex"', ['1101']],
      ['{}', ['1103', '1102']], // an absent hardware field reads as {}
      ['1102', ['1102']],
    ];
    for (const [query, ids] of cases) assert.deepEqual((await search(page, query)).ids, ids, query);
    await page.fill('#searchBox', '');
    await page.selectOption('#yearFilter', '2009');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['1102']);
    // The chosen year survives the next import's redraw.
    const second = writeFile('second.json', json(indexOf([record(1104, { date: '2009-05-05' }), record(1105, { date: '2030-01-01' })])));
    await importFiles(page, [second]);
    await showView(page, 'submissions');
    assert.equal(await page.$eval('#yearFilter', (s) => s.value), '2009');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['1104', '1102']);
    assert.equal(await text(page, '#resultCount'), '2 results');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a chosen year without records stays in force with no option selected', async () => {
    const page = await env.open();
    await showView(page, 'submissions');
    await page.selectOption('#yearFilter', '2017');
    const file = writeFile('other-years.json', json(indexOf([record(1201, { date: '2020-01-01' })])));
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    assert.equal(await text(page, '#resultCount'), '0 results');
    assert.deepEqual(await texts(page, '#yearFilter option'), ['All years', '2020']);
    assert.equal(await page.$eval('#yearFilter', (s) => s.selectedIndex), -1);
    await page.selectOption('#yearFilter', '');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['1201']);
    await page.close();
  });
});

describe('search over a large collection', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  // Years and families include some of the preview's, so a fresh page can choose them before importing.
  const YEARS = ['2026', '2024', '2023', '2017', '2015', '2012', '2009'];
  const FAMILIES = ['SuperPi', '3DMark', 'Cinebench', 'Memory', 'wPrime', 'Geekbench'];
  const CPUS = ['Core i9 13900K', 'Ryzen 9 7950X', 'Core i7 920', 'Pentium 4 631', 'Athlon 64 3200+'];
  const many = Array.from({ length: 3000 }, (_, i) => record(`L${i}`, {
    family: FAMILIES[i % FAMILIES.length],
    benchmark: `${FAMILIES[i % FAMILIES.length]} run ${i % 37}`,
    score: `${(i * 7919) % 10007} points`,
    hardwareSummary: `${CPUS[i % CPUS.length]} · ${i % 3 ? 'LN2' : 'Air'}`,
    // Few distinct dates, so many records share one and keep their collection order.
    date: `${YEARS[i % YEARS.length]}-0${1 + (i % 4)}-1${i % 3}`,
    hardware: i % 5 === 0 ? { board: `Z${i % 900}` } : undefined,
    owner: i % 11 ? 'rigmaster' : 'ColdHands',
  }));
  // Values the HTML parser would change (CR, NUL) or that must stay text (markup characters).
  many[5] = { ...many[5], id: 'L5', benchmark: 'Super<b>Pi</b> & "co"', hardwareSummary: 'line one\r\nline\rtwo', score: 'nul\u0000here' };
  /** The ids a full redraw lists for a state, by the rules of the search and the filters. */
  const expectedIds = (order, { query, year, family }) => order.filter((id) => {
    const r = many[Number(id.slice(1))];
    const searchText = [r.benchmark, r.score, r.hardwareSummary, r.id, r.owner, r.hardware ? JSON.stringify(r.hardware) : '{}']
      .join(' ').toLowerCase();
    return (!year || r.date.slice(0, 4) === year) && (!family || r.family === family) && searchText.includes(query.toLowerCase());
  });
  /** Ids of the listed cards that differ from the element their own markup parses into. */
  const reparsedDiffer = (page) => page.evaluate(() => {
    const template = document.createElement('template');
    return [...document.querySelectorAll('#submissionCards .bench-card, #recentCards .bench-card')].filter((card) => {
      template.innerHTML = card.outerHTML;
      return !template.content.firstElementChild.isEqualNode(card);
    }).map((card) => card.getAttribute('data-record'));
  });
  // The list as scrolled through from top to bottom (it keeps only the cards near the window in
  // the page), with the count, the filters and the query.
  const listState = async (page) => ({
    cards: await listedCards(page),
    ...(await page.evaluate(() => ({
      empty: document.querySelector('#submissionCards .empty')?.outerHTML || '',
      count: document.getElementById('resultCount').textContent,
      year: document.getElementById('yearFilter').value,
      family: document.getElementById('familyFilter').value,
      query: document.getElementById('searchBox').value,
    }))),
  });

  test('after every keystroke and filter change the list equals a fresh full redraw', async () => {
    const file = writeFile('many.json', json(indexOf(many)));

    // Every card as a full redraw from markup draws it, in the full list's order.
    const fresh = await env.open();
    await importFiles(fresh, [file]);
    await showView(fresh, 'submissions');
    const full = await listedCards(fresh);
    assert.deepEqual(await reparsedDiffer(fresh), []);
    await fresh.evaluate(() => window.scrollTo(0, 0));
    await fresh.focus('#submissionCards .bench-card');
    // L5 is listed far down; End and then the arrows bring it into the page.
    await fresh.keyboard.press('End');
    for (let at = full.length - 1; full[at].id !== 'L5'; at--) await fresh.keyboard.press('ArrowLeft');
    assert.deepEqual(await fresh.$eval('.bench-card[data-record="L5"]', (c) => [...c.querySelectorAll('.card-title, .card-hardware, .card-score')].map((e) => e.textContent)),
      ['Super<b>Pi</b> & "co"', 'line one\nline\ntwo', 'nulhere']);
    await fresh.close();
    assert.equal(full.length, many.length, 'no cap on the list');
    assert.deepEqual(full.map((c) => [c.place, c.size]), full.map((c, at) => [at + 1, many.length]), 'each card tells its place in the whole list');
    const order = full.map(({ id }) => id);
    const markup = new Map(full.map(({ id, markup: m }) => [id, m]));

    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    await page.focus('#searchBox');
    const steps = [
      ['type', 'c'], ['type', 'o'], ['type', 'r'], ['type', 'e'], ['press', 'Backspace'], ['select', '#yearFilter', '2012'],
      ['type', ' '], ['press', 'Backspace'], ['press', 'Backspace'], ['select', '#familyFilter', 'SuperPi'], ['type', 'x'],
      ['press', 'Backspace'], ['select', '#yearFilter', ''], ['type', 'z'], ['type', '7'], ['press', 'Backspace'],
      ['press', 'Backspace'], ['press', 'Backspace'], ['select', '#familyFilter', ''], ['type', '1'], ['type', '3'],
      ['select', '#familyFilter', 'Memory'], ['press', 'Backspace'], ['select', '#yearFilter', '2009'], ['press', 'Backspace'], ['press', 'Backspace'],
      ['type', 'c'], ['type', 'o'], ['type', 'l'], ['type', 'd'],
    ];
    let seen;
    for (const [how, what, value] of steps) {
      if (how === 'select') {
        await page.selectOption(what, value);
        await page.focus('#searchBox');
      } else if (how === 'type') {
        await page.keyboard.type(what);
      } else {
        await page.keyboard.press(what);
      }
      seen = await listState(page);
      const ids = expectedIds(order, seen);
      const step = `${how} ${what}${value !== undefined ? ` ${value}` : ''} → ${JSON.stringify(seen)}`.slice(0, 200);
      assert.equal(seen.count, `${ids.length} results`, step);
      if (ids.length === 0) assert.match(seen.empty, /^<div class="empty"><strong>No matching submissions<\/strong>/, step);
      else {
        assert.ok(seen.cards.map((c) => c.markup).join('') === ids.map((id) => markup.get(id)).join(''), `${step}: the list is not the full redraw of ${ids.length} cards`);
        assert.deepEqual(seen.cards.map((c) => [c.place, c.size]), ids.map((id, at) => [at + 1, ids.length]), step);
      }
    }
    assert.deepEqual([seen.query, seen.year, seen.family], ['cold', '2009', 'Memory']);
    // Each card is exactly what parsing its own markup gives.
    assert.deepEqual(await reparsedDiffer(page), []);
    assert.notEqual(seen.count, '0 results', 'the last state still lists cards');

    // A fresh page that has the same search and filters before it imports draws the same view.
    const other = await env.open();
    await showView(other, 'submissions');
    await other.fill('#searchBox', seen.query);
    await other.selectOption('#yearFilter', seen.year);
    await other.selectOption('#familyFilter', seen.family);
    await importFiles(other, [file]);
    await showView(other, 'submissions');
    const view = (p) => p.evaluate(() => document.getElementById('submissionsView').innerHTML);
    assert.ok(await view(other) === await view(page), 'the view differs from a fresh page\'s');
    assert.deepEqual(await listState(other), seen);
    assert.deepEqual(page.log.errors, []);
    await page.close();
    await other.close();
  });
});

describe('date order and history span', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('newest first, equal dates in collection order, undated last', async () => {
    const page = await env.open();
    const file = writeFile('dates.json', json(indexOf([
      record('d-2015', { date: '2015-01-01' }),
      record('d-empty', { date: '' }),
      record('d-2020a', { date: '2020-06-01' }),
      record('d-1999', { date: '1999-12-31' }),
      record('d-2020b', { date: '2020-06-01' }),
    ])));
    await importFiles(page, [file]);
    assert.deepEqual(await cardIds(page, '#recentCards'), ['d-2020a', 'd-2020b', 'd-2015']);
    assert.equal(await text(page, '#statSpan'), '1999–2020');
    await showView(page, 'submissions');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['d-2020a', 'd-2020b', 'd-2015', 'd-1999', 'd-empty']);
    assert.deepEqual(await texts(page, '#yearFilter option'), ['All years', '2020', '2015', '1999']);
    const undated = await page.$eval('#submissionCards .bench-card[data-record="d-empty"]', (c) => [c.querySelector('.card-date').textContent, c.querySelector('.art-year').textContent]);
    assert.deepEqual(undated, [`UNKNOWN DATE ${NBSP} · ${NBSP} #d-empty`, '']);
    await openCard(page, 'd-empty');
    assert.match(await text(page, '#modalBody'), /Benchmarked\s*UNKNOWN DATE/);
    await closeDialog(page);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('the span reads one year, or two years also when equal', async () => {
    const page = await env.open();
    await importFiles(page, [writeFile('one.json', json(indexOf([record(1301, { date: '2012-11-08' }), record(1302, { date: '' })])))]);
    assert.equal(await text(page, '#statSpan'), '2012');
    await importFiles(page, [writeFile('two.json', json(indexOf([record(1303, { date: '2012-01-01' })])))]);
    assert.equal(await text(page, '#statSpan'), '2012–2012');
    await page.close();
  });
});

describe('dates in several time zones', () => {
  // A calendar date is the same day everywhere; a moment is shown in the local zone.
  const zones = [
    ['UTC', 'Nov 8, 2012', 'Nov 8, 2012'],
    ['Pacific/Kiritimati', 'Nov 8, 2012', 'Nov 9, 2012'],
    ['America/Los_Angeles', 'Nov 8, 2012', 'Nov 8, 2012'],
    ['Pacific/Pago_Pago', 'Nov 8, 2012', 'Nov 8, 2012'],
    ['Asia/Kolkata', 'Nov 8, 2012', 'Nov 8, 2012'],
    ['Pacific/Auckland', 'Nov 8, 2012', 'Nov 9, 2012'],
  ];
  for (const [zone, calendar, moment] of zones) {
    test(`${zone}: 2012-11-08 reads "${calendar}"`, async () => {
      const env = await startViewer({ timezoneId: zone });
      try {
        const page = await env.open();
        // The browser runs in that zone (some zones report an older alias as their name).
        assert.ok(await page.evaluate((z) => {
          const t = new Date('2012-11-08T12:30:00Z');
          return t.toLocaleString('en-US', { timeZone: z }) === t.toLocaleString('en-US');
        }, zone));
        // The preview record of that day first.
        await showView(page, 'submissions');
        assert.equal(await page.$eval('.bench-card[data-record="preview-02"] .card-date', (e) => e.textContent), `Nov 8, 2012 ${NBSP} · ${NBSP} #preview-02`);
        await importFiles(page, [writeFile('tz.json', json(indexOf([
          record('tz-day', { date: '2012-11-08' }),
          record('tz-spaced', { date: ' 2012-11-08\t' }),
          record('tz-moment', { date: '2012-11-08T12:30:00.000Z' }),
          record('tz-text', { date: 'someday' }),
        ])))]);
        await showView(page, 'submissions');
        const card = await page.$eval('.bench-card[data-record="tz-day"]', (c) => [c.querySelector('.card-date').textContent, c.querySelector('.art-year').textContent]);
        assert.deepEqual(card, [`${calendar} ${NBSP} · ${NBSP} #tz-day`, '2012']);
        // White space around a calendar date changes nothing: same day, same year, same place in the order.
        const spaced = await page.$eval('.bench-card[data-record="tz-spaced"]', (c) => [c.querySelector('.card-date').textContent, c.querySelector('.art-year').textContent]);
        assert.deepEqual(spaced, [`${calendar} ${NBSP} · ${NBSP} #tz-spaced`, '2012']);
        const ids = await cardIds(page, '#submissionCards');
        assert.equal(ids.indexOf('tz-spaced'), ids.indexOf('tz-day') + 1, ids.join(' '));
        assert.equal(await page.$eval('.bench-card[data-record="tz-moment"] .card-date', (e) => e.textContent), `${moment} ${NBSP} · ${NBSP} #tz-moment`);
        assert.equal(await page.$eval('.bench-card[data-record="tz-text"] .card-date', (e) => e.textContent), `someday ${NBSP} · ${NBSP} #tz-text`);
        await openCard(page, 'tz-day');
        assert.match(await text(page, '#modalBody'), new RegExp(`Benchmarked\\s*${calendar}`));
        await closeDialog(page);
        assert.deepEqual(page.log.errors, []);
      } finally {
        await env.close();
      }
    });
  }
});

describe('record dialog', () => {
  let env;
  before(async () => { env = await startViewer({ viewport: { width: 1280, height: 800 } }); });
  after(async () => { await env?.close(); });

  test('shows every field in order, the snapshot cut to 15000 units, and the source link', async () => {
    const pics = [png(60, 40, [200, 150, 90], 1), png(60, 40, [90, 150, 200], 2)];
    const raw = `${'A'.repeat(14999)}Z${'tail'.repeat(2000)}`;
    const full = record(1401, {
      owner: 'ColdHands', benchmark: 'Cinebench R23', score: '41234 points', hardwareSummary: 'Core i9 14900KS · LN2',
      date: '2024-02-29', capturedAt: '2026-01-02T03:04:05.678Z', rawText: raw,
      media: [downloaded('media/1401/01.png', pics[0], { label: 'Result' }), downloaded('media/1401/02.png', pics[1], { label: '' })],
    });
    const bare = { id: '1402', benchmark: 'SuperPi - 1M' };
    const file = writeFile('dialog.zip', await packageBytes({ records: [full, bare], files: { 'media/1401/01.png': pics[0], 'media/1401/02.png': pics[1] } }));
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');

    await openCard(page, '1401');
    const d = await page.evaluate(() => {
      const body = document.getElementById('modalBody');
      const link = [...body.querySelectorAll('a')].find((a) => a.textContent.includes('Open original HWBOT submission'));
      const box = document.querySelector('#recordModal .modal');
      return {
        text: body.textContent,
        pre: body.querySelector('pre')?.textContent,
        link: link && [link.textContent.trim(), link.href, link.target, ['noopener', 'noreferrer'].every((r) => link.relList.contains(r)), link.classList.contains('btn-outline')],
        media: [...body.querySelectorAll('a[download]')].map((a) => [a.getAttribute('download'), a.querySelector('img')?.alt]),
        boxHeight: box.getBoundingClientRect().height, window: innerHeight, scrolls: box.scrollHeight > box.clientHeight,
      };
    });
    const order = ['SUBMISSION / 1401', 'Cinebench R23', 'Core i9 14900KS · LN2', 'Submission ID', '1401', 'Benchmarked', 'Feb 29, 2024',
      'Score', '41234 points', 'Hardware', 'Core i9 14900KS · LN2', 'Owner', 'ColdHands', 'Captured', 'Jan 2, 2026, 3:04 AM', '2026-01-02 03:04:05 UTC',
      'Open original HWBOT submission ↗', 'Preserved media (2)', 'Technical snapshot'];
    let at = -1;
    for (const piece of order) {
      const next = d.text.indexOf(piece, at + 1);
      assert.ok(next > at, `"${piece}" after position ${at}`);
      at = next;
    }
    assert.equal(d.pre.length, 15000);
    assert.ok(d.pre.endsWith('Z'));
    assert.deepEqual(d.link, ['Open original HWBOT submission ↗', 'https://esports.hwbot.org/submissions/1401', '_blank', true, true]);
    assert.deepEqual(d.media, [['01.png', 'Result'], ['02.png', 'Saved image']]);
    assert.doesNotMatch(d.text, /esports\.hwbot\.org/, 'the source is never shown as text');
    assert.ok(d.boxHeight <= d.window * 0.88 + 1, `box ${d.boxHeight}px in ${d.window}px`);
    assert.ok(d.scrolls, 'the long snapshot scrolls inside the box');
    await closeDialog(page);

    await openCard(page, '1402');
    const b = await text(page, '#modalBody');
    assert.match(b, /SUBMISSION \/ 1402[\s\S]*SuperPi - 1M[\s\S]*Hardware specifications unavailable/);
    assert.match(b, /Submission ID[\s\S]*Benchmarked\s*UNKNOWN DATE[\s\S]*Score\s*Score unavailable/);
    for (const absent of ['Owner', 'Captured', 'Preserved media', 'Technical snapshot', 'Open original']) assert.ok(!b.includes(absent), absent);
    assert.equal(await page.$$eval('#modalBody a', (as) => as.length), 0);
    await closeDialog(page);
    const card = await page.$eval('.bench-card[data-record="1402"]', (c) => [c.querySelector('.card-hardware').textContent, c.querySelector('.card-score').textContent]);
    assert.deepEqual(card, ['Hardware details not recorded', 'Score unavailable']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a source becomes a link only when it is https on the site domain', async () => {
    const cases = [
      ['https://esports.hwbot.org/submissions/1', 'https://esports.hwbot.org/submissions/1'],
      ['HTTPS://ESPORTS.HWBOT.ORG/submissions/2', 'https://esports.hwbot.org/submissions/2'],
      ['https://hwbot.org', 'https://hwbot.org/'],
      ['https://www.hwbot.org/a b?x=1', 'https://www.hwbot.org/a%20b?x=1'],
      ['http://esports.hwbot.org/submissions/3', null],
      ['https://evilhwbot.org/submissions/4', null],
      ['https://hwbot.org.evil.example/submissions/5', null],
      ['https://esports.hwbot.org@evil.example/', null],
      ['javascript:alert(document.domain)//hwbot.org', null],
      ['data:text/html,<a href=https://hwbot.org>x</a>', null],
      ['//esports.hwbot.org/submissions/6', null],
      ['/submissions/7', null],
      ['not a url', null],
      ['', null],
    ];
    const file = writeFile('sources.json', json(indexOf(cases.map(([source], i) => record(`src-${i}`, { source })))));
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    for (const [i, [source, href]] of cases.entries()) {
      await openCard(page, `src-${i}`);
      const got = await page.$$eval('#modalBody a', (as) => as.map((a) => a.href));
      assert.deepEqual(got, href ? [href] : [], source);
      if (source) assert.ok(!(await text(page, '#modalBody')).includes(source), `${source} shown as text`);
      await closeDialog(page);
    }
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('opening and closing the dialog', () => {
  let env;
  before(async () => { env = await startViewer({ viewport: { width: 1280, height: 800 } }); });
  after(async () => { await env?.close(); });

  test('inner text, card edge and Enter open it; Escape, ×, and the backdrop close it', async () => {
    const page = await env.open();
    await page.click('#recentCards .bench-card[data-record="preview-05"] .card-title');
    assert.equal(await isOpen(page), true);
    const fromText = await page.$eval('#modalBody', (b) => b.innerHTML);
    assert.match(await text(page, '#modalBody'), /SUBMISSION \/ preview-05[\s\S]*3DMark Time Spy/);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);

    await page.click('#recentCards .bench-card[data-record="preview-05"]', { position: { x: 3, y: 3 } });
    assert.equal(await page.$eval('#modalBody', (b) => b.innerHTML), fromText);
    await page.click('#modalClose');
    assert.equal(await isOpen(page), false);

    await page.focus('#recentCards .bench-card[data-record="preview-04"]');
    await page.keyboard.press('Enter');
    assert.equal(await isOpen(page), true);
    assert.match(await text(page, '#modalBody'), /SUBMISSION \/ preview-04/);

    // A click inside the box, on text and on its padding, leaves it open.
    await page.click('#modalBody', { position: { x: 5, y: 5 } });
    await page.click('#recordModal .modal', { position: { x: 4, y: 4 } });
    assert.equal(await isOpen(page), true);
    // The backdrop beside the box closes it.
    await page.mouse.click(8, 400);
    assert.equal(await isOpen(page), false);

    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a toast shown while the dialog is open stays above it', async () => {
    const page = await env.open();
    await page.click('#recentCards .bench-card[data-record="preview-01"] .card-title');
    assert.equal(await isOpen(page), true);
    // Measured the moment the toast shows, so a slow machine cannot let it time out first.
    await page.evaluate(() => {
      const t = document.getElementById('toast');
      const observer = new MutationObserver(() => {
        const r = t.getBoundingClientRect();
        if (t.classList.contains('hidden') || !t.textContent || !r.width) return;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        // Controls the toast lies over: those of the open dialog, and the page's own.
        const covered = [...document.querySelectorAll('button, a, input, select, textarea, label.btn, [role="button"]')].filter((c) => {
          const k = c.getBoundingClientRect();
          return k.width > 0 && k.left < r.right && k.right > r.left && k.top < r.bottom && k.bottom > r.top;
        }).map((c) => c.id || c.className || c.tagName);
        window.__toastPlace = { visible: true, onTop: t.contains(hit), covered, width: r.width };
        observer.disconnect();
      });
      observer.observe(t, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    await importFiles(page, [writeFile('broken.zip', Buffer.from('nope'))]);
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Could not import broken.zip: Not a supported ZIP archive.']);
    const top = await page.evaluate(() => window.__toastPlace);
    assert.equal(top.visible, true);
    assert.equal(top.onTop, true, 'the toast is the topmost element at its own centre');
    assert.deepEqual(top.covered, [], 'the toast lies over no control');
    assert.ok(top.width <= 430);
    assert.equal(await isOpen(page), true);
    await page.close();
  });
});
