'use strict';
// The submissions list with 60000 records: only the cards around the window are in the page, yet
// every record is reachable by scrolling and by the keyboard, the count, search and filters cover
// all of them, a card's dialog opens from the window, and focus and scroll survive a redraw.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startViewer, importFiles, showView, text, record, indexOf, writeFile, evaluateScrolling } = require('./viewer-support.js');

const COUNT = 60000;
const PER_PART = 20000;
const FAMILIES = ['SuperPi', '3DMark', 'Cinebench', 'Memory', 'wPrime'];
const CPUS = ['Core i9 13900K', 'Ryzen 9 7950X', 'Core i7 920', 'Pentium 4 631'];
// Few distinct dates, so long runs of records share one and keep collection order.
const dateOf = (i) => `${2005 + (i * 7) % 20}-0${1 + (i % 9)}-1${i % 10}`;
const records = Array.from({ length: COUNT }, (_, i) => record(`R${i}`, {
  family: FAMILIES[i % FAMILIES.length],
  benchmark: `${FAMILIES[i % FAMILIES.length]} run ${i % 13}`,
  score: `${(i * 7919) % 100003} points`,
  hardwareSummary: `${CPUS[i % CPUS.length]} · ${i % 3 ? 'LN2' : 'Air'}`,
  date: dateOf(i),
  rawText: `Snapshot of R${i}`,
}));
/** The list's order: newest date first, collection order among equal dates. */
const order = records.map((r, at) => ({ id: r.id, date: r.date, at }))
  .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : a.at - b.at)).map((e) => e.id);
const byId = new Map(records.map((r) => [r.id, r]));
const listedBy = (keep) => order.filter((id) => keep(byId.get(id)));

/** Ids of the cards in the page, by the place each says it has in the list (1-based), and how many there are. */
const drawn = (page) => page.evaluate(() => {
  const cards = [...document.querySelectorAll('#submissionCards .bench-card')];
  return {
    cards: cards.length,
    places: cards.map((c) => [Number(/(\d+) of/.exec(c.getAttribute('aria-description') || '')?.[1]), c.getAttribute('data-record')]),
    size: [...new Set(cards.map((c) => /of (\d+)$/.exec(c.getAttribute('aria-description') || '')?.[1]))],
  };
});

/**
 * Scrolls the list from the top to its end in steps shorter than a screen, and gives every card
 * seen, by its place, with the most cards the page held at once and the card at the bottom.
 */
const sweep = (page) => evaluateScrolling(page, async (scrollCollect) => {
  const seen = {};
  let most = 0;
  const collect = () => {
    const cards = document.querySelectorAll('#submissionCards .bench-card');
    most = Math.max(most, cards.length);
    for (const card of cards) {
      const place = /(\d+) of/.exec(card.getAttribute('aria-description'))[1];
      if (seen[place] !== undefined && seen[place] !== card.getAttribute('data-record')) throw new Error(`place ${place} shows two records`);
      seen[place] = card.getAttribute('data-record');
    }
  };
  window.scrollTo(0, 0);
  await new Promise(requestAnimationFrame);
  scrollCollect(collect);
  // The end as the browser draws it, with its own scroll events.
  window.scrollTo(0, document.documentElement.scrollHeight);
  await new Promise(requestAnimationFrame);
  await new Promise(requestAnimationFrame);
  collect();
  const cards = [...document.querySelectorAll('#submissionCards .bench-card')];
  const last = cards[cards.length - 1];
  const box = last.getBoundingClientRect();
  return { seen, most, last: last.getAttribute('data-record'), lastOnScreen: box.bottom <= window.innerHeight && box.top >= 0 };
});

const focusedCard = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (!e || !e.classList.contains('bench-card')) return null;
  const box = e.getBoundingClientRect();
  // The browser scrolls a focused element into view to the whole pixel.
  return { id: e.getAttribute('data-record'), place: e.getAttribute('aria-description'), onScreen: box.top >= -2 && box.bottom <= window.innerHeight + 2 };
});

describe('the submissions list with 60000 records', () => {
  let env;
  let page;
  before(async () => {
    env = await startViewer();
    page = await env.open();
    const files = [];
    for (let at = 0; at < COUNT; at += PER_PART) {
      files.push(writeFile(`part${at / PER_PART + 1}.json`, Buffer.from(JSON.stringify(indexOf(records.slice(at, at + PER_PART))))));
    }
    await importFiles(page, files, { ms: 300000 });
    await showView(page, 'submissions');
  });
  after(async () => { await env?.close(); });

  test('scrolling to the end reaches every record once, in order, with a few screens of cards in the page', async () => {
    assert.equal(await text(page, '#resultCount'), `${COUNT} results`);
    const first = await drawn(page);
    assert.ok(first.cards > 0 && first.cards < 100, `${first.cards} cards in the page at the top`);
    assert.deepEqual(first.size, [String(COUNT)], 'each card tells the size of the list');
    assert.deepEqual(first.places.slice(0, 3), [[1, order[0]], [2, order[1]], [3, order[2]]]);

    const { seen, most, last, lastOnScreen } = await sweep(page);
    assert.ok(most < 150, `at most ${most} cards in the page at once`);
    const places = Object.keys(seen).map(Number).sort((a, b) => a - b);
    assert.equal(places.length, COUNT, 'every place of the list was drawn');
    const wrong = places.filter((p) => seen[p] !== order[p - 1]);
    assert.deepEqual(wrong.slice(0, 5).map((p) => [p, seen[p], order[p - 1]]), []);
    assert.equal(last, order[COUNT - 1]);
    assert.ok(lastOnScreen, 'the last card is on screen at the end of the list');
    assert.deepEqual(page.log.errors, []);
  });

  test('the keyboard reaches every record: Tab across the drawn rows, arrows, Page Down, Home and End', async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.focus(`#submissionCards .bench-card[data-record="${order[0]}"]`);
    // Tab walks the cards in list order past the rows drawn at first.
    for (let i = 1; i <= 40; i++) await page.keyboard.press('Tab');
    assert.deepEqual(await focusedCard(page), { id: order[40], place: `Submission 41 of ${COUNT}`, onScreen: true });
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focusedCard(page)).id, order[39]);
    const columns = await page.$eval('#submissionCards', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
    const moves = [
      ['ArrowRight', 40], ['ArrowDown', 40 + columns], ['ArrowLeft', 39 + columns], ['ArrowUp', 39],
      ['End', COUNT - 1], ['ArrowLeft', COUNT - 2], ['Home', 0], ['ArrowLeft', 0],
    ];
    for (const [key, at] of moves) {
      await page.keyboard.press(key);
      assert.deepEqual(await focusedCard(page), { id: order[at], place: `Submission ${at + 1} of ${COUNT}`, onScreen: true }, key);
    }
    await page.keyboard.press('PageDown');
    const paged = await focusedCard(page);
    const place = Number(/(\d+) of/.exec(paged.place)[1]);
    assert.ok(place > 1 + columns && paged.onScreen && paged.id === order[place - 1], JSON.stringify(paged));
    // Enter on the last card, reached by End, opens its dialog; Escape gives focus back to it.
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    assert.match(await text(page, '#modalBody .eyebrow'), new RegExp(`SUBMISSION / ${order[COUNT - 1]}$`));
    assert.match(await text(page, '#modalBody'), new RegExp(`Snapshot of ${order[COUNT - 1]}`));
    await page.keyboard.press('Escape');
    assert.equal((await focusedCard(page)).id, order[COUNT - 1]);
  });

  test('the count, the search and the filters cover all the records', async () => {
    const cases = [
      // search, year, family: the records that stay
      ['ryzen', '', '', (r) => r.hardwareSummary.includes('Ryzen')],
      ['', '2012', '', (r) => r.date.startsWith('2012')],
      ['', '', 'Memory', (r) => r.family === 'Memory'],
      ['run 7 ', '2019', 'wPrime', (r) => r.benchmark === 'wPrime run 7' && r.date.startsWith('2019')],
      ['r5999', '', '', (r) => r.id.toLowerCase().includes('r5999')],
      ['no such text', '', '', () => false],
      ['', '', '', () => true],
    ];
    for (const [search, year, family, keep] of cases) {
      await page.fill('#searchBox', search);
      await page.selectOption('#yearFilter', year);
      await page.selectOption('#familyFilter', family);
      const expected = listedBy(keep);
      const label = JSON.stringify([search, year, family]);
      assert.equal(await text(page, '#resultCount'), `${expected.length} results`, label);
      if (expected.length === 0) {
        assert.match(await text(page, '#submissionCards'), /No matching submissions/, label);
        continue;
      }
      await page.evaluate(() => window.scrollTo(0, 0));
      const top = await drawn(page);
      assert.deepEqual(top.places.slice(0, 2), [[1, expected[0]], [2, expected[1]]].slice(0, Math.min(2, expected.length)), label);
      assert.deepEqual(top.size, [String(expected.length)], label);
      const end = await sweep(page);
      assert.equal(Object.keys(end.seen).length, expected.length, label);
      assert.equal(end.last, expected[expected.length - 1], label);
    }
  });

  test('a card deep in the list opens its dialog; focus and scroll survive a redraw', async () => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await page.waitForFunction(() => document.querySelector('#submissionCards .bench-card'));
    await new Promise((r) => setTimeout(r, 100));
    const target = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('#submissionCards .bench-card')];
      const card = cards.find((c) => c.getBoundingClientRect().top > 100);
      return { id: card.getAttribute('data-record'), place: card.getAttribute('aria-description') };
    });
    const at = Number(/(\d+) of/.exec(target.place)[1]) - 1;
    assert.equal(target.id, order[at]);
    await page.click(`#submissionCards .bench-card[data-record="${target.id}"] .card-title`);
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    assert.match(await text(page, '#modalBody .eyebrow'), new RegExp(`SUBMISSION / ${target.id}$`));
    await page.keyboard.press('Escape');
    assert.equal((await focusedCard(page)).id, target.id);

    // Redraws of the list while a card has focus: the same list, then one that a filter narrows.
    const before = await page.evaluate(() => window.scrollY);
    await page.evaluate(() => document.getElementById('searchBox').dispatchEvent(new Event('input')));
    assert.equal(await page.evaluate(() => window.scrollY), before);
    assert.equal((await focusedCard(page)).id, target.id);
    const year = byId.get(target.id).date.slice(0, 4);
    await page.evaluate((y) => {
      const filter = document.getElementById('yearFilter');
      filter.value = y;
      filter.dispatchEvent(new Event('change'));
    }, year);
    const narrowed = listedBy((r) => r.date.startsWith(year));
    assert.equal(await text(page, '#resultCount'), `${narrowed.length} results`);
    const kept = await focusedCard(page);
    assert.equal(kept && kept.id, target.id, 'the focused card keeps focus');
    assert.equal(kept.place, `Submission ${narrowed.indexOf(target.id) + 1} of ${narrowed.length}`);
    // The arrows go on from its new place.
    await page.keyboard.press('ArrowRight');
    assert.equal((await focusedCard(page)).id, narrowed[narrowed.indexOf(target.id) + 1]);
    await page.selectOption('#yearFilter', '');
    assert.deepEqual(page.log.errors, []);
  });
});
