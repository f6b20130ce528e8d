'use strict';
// Browsing a collection: each card shows its record's first preserved photo (or the art), the
// sort control orders the cards, the record dialog gives dates in the viewer's zone with the
// UTC moment beside them, and previous / next (buttons and arrow keys) step through the list
// the dialog was opened from, in the record and in the image dialog.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, text, showView, cardIds, openCard, closeDialog, record, downloaded, packageBytes, writeFile, png,
} = require('./viewer-support.js');

const isOpen = (page) => page.$eval('#recordModal', (m) => !m.classList.contains('hidden'));
const dialogId = async (page) => (await text(page, '#modalBody .eyebrow')).replace(/^.* \/ /, '');

async function collection() {
  const pics = [png(64, 48, [217, 186, 121], 1), png(64, 48, [99, 215, 204], 2), png(64, 48, [160, 110, 220], 3)];
  const records = [
    record(4001, { benchmark: 'SuperPi - 1M', family: 'SuperPi', score: '7sec 900ms', date: '2019-05-01',
      media: [downloaded('media/4001/01.png', pics[0], { label: 'Result' }), downloaded('media/4001/02.png', pics[1], { label: 'Setup' })] }),
    record(4002, { benchmark: 'SuperPi - 1M', family: 'SuperPi', score: '6sec 512ms', date: '2021-07-09', media: [
      // Failed first, so the card's photo is the first one that was verified.
      { label: 'Lost', sourceUrl: 'https://img.hwbot.org/lost.png', status: 'fetch-failed' },
      downloaded('media/4002/01.png', pics[2], { label: 'Screenshot' })] }),
    record(4003, { benchmark: 'Cinebench - R23', family: 'Cinebench', score: '41234 points', date: '2023-01-15' }),
    record(4004, { benchmark: 'Cinebench - R23', family: 'Cinebench', score: '45 112 points', date: '2017-03-30' }),
    record(4005, { benchmark: 'Aquamark', family: 'Aquamark', score: '512 388 marks', date: '2012-11-08' }),
  ];
  return writeFile('browse.zip', await packageBytes({ records, files: { 'media/4001/01.png': pics[0], 'media/4001/02.png': pics[1], 'media/4002/01.png': pics[2] } }));
}

describe('browsing cards and dialogs', () => {
  let env;
  let file;
  before(async () => {
    env = await startViewer({ timezoneId: 'America/New_York' });
    file = await collection();
  });
  after(async () => { await env?.close(); });

  test('a card shows its first verified image, lazily; one without images keeps the art', async () => {
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    const cards = await page.$$eval('#submissionCards .bench-card', (els) => Object.fromEntries(els.map((c) => {
      const img = c.querySelector('.card-art img');
      return [c.getAttribute('data-record'), img ? { src: img.getAttribute('src'), lazy: img.loading === 'lazy' } : null];
    })));
    assert.equal(cards['4003'], null);
    assert.equal(cards['4005'], null);
    // The same verified bytes the dialog shows as its first image.
    for (const [id, nth] of [['4001', 0], ['4002', 0]]) {
      await openCard(page, id);
      const shown = await page.$$eval('#modalBody .modal-media img', (imgs) => imgs.map((i) => i.getAttribute('src')));
      assert.equal(cards[id].src, shown[nth], `card ${id}`);
      assert.equal(cards[id].lazy, true);
      await closeDialog(page);
    }
    assert.notEqual(cards['4001'].src, cards['4002'].src);
    await page.waitForFunction(() => [...document.querySelectorAll('#submissionCards .card-art img')].every((i) => i.complete && i.naturalWidth > 0));
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('the sort control orders the cards', async () => {
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    const orders = [
      ['newest', ['4003', '4002', '4001', '4004', '4005']],
      ['oldest', ['4005', '4004', '4001', '4002', '4003']],
      // By benchmark name, the best score of each first: the shorter time, the higher points.
      ['best', ['4005', '4004', '4003', '4002', '4001']],
      // By benchmark name, the newest first within one.
      ['benchmark', ['4005', '4003', '4004', '4002', '4001']],
    ];
    for (const [value, ids] of orders) {
      await page.selectOption('#sortOrder', value);
      assert.deepEqual(await cardIds(page, '#submissionCards'), ids, value);
    }
    // The order holds under a filter and after a search.
    await page.selectOption('#sortOrder', 'oldest');
    await page.fill('#searchBox', 'superpi');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['4001', '4002']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('the record dialog gives its dates in the local zone, with the UTC moment beside', async () => {
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    await openCard(page, '4001');
    const captured = await page.evaluate(() => {
      const label = [...document.querySelectorAll('#modalBody .modal-meta span')].find((s) => s.textContent === 'Captured');
      const value = label.nextElementSibling;
      return { text: value.textContent, title: value.getAttribute('title') || value.querySelector('[title]')?.getAttribute('title') };
    });
    // 03:04 UTC on 2 January is 22:04 on 1 January in New York.
    assert.match(captured.text, /^Jan 1, 2026, 10:04 PM/);
    assert.match(captured.text + ' ' + captured.title, /2026-01-02 03:04(:05)? UTC/);
    assert.doesNotMatch(captured.text, /T03:04:05\.678Z/);
    await closeDialog(page);
    await page.close();
  });

  test('arrow keys and the step buttons move between records, and between images', async () => {
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'submissions');
    await page.selectOption('#sortOrder', 'newest');
    const order = await cardIds(page, '#submissionCards');
    await openCard(page, order[1]);
    await page.keyboard.press('ArrowRight');
    assert.equal(await dialogId(page), order[2]);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await dialogId(page), order[0]);
    // At the first record there is no previous one.
    assert.equal(await page.$eval('#modalPrev', (b) => b.disabled || b.hidden), true);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await dialogId(page), order[0]);
    await page.click('#modalNext');
    assert.equal(await dialogId(page), order[1]);
    assert.equal(await isOpen(page), true);
    // Escape still closes, and focus goes back to the card the dialog was opened from.
    await closeDialog(page);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-record')), order[1]);

    await showView(page, 'gallery');
    await page.click('#mediaGrid .media-tile[data-image="0"]');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    const first = await page.$eval('#modalBody img', (i) => i.getAttribute('src'));
    await page.keyboard.press('ArrowRight');
    const second = await page.$eval('#modalBody img', (i) => i.getAttribute('src'));
    assert.notEqual(second, first);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.$eval('#modalBody img', (i) => i.getAttribute('src')), first);
    await closeDialog(page);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
