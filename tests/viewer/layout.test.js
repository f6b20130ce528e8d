'use strict';
// Layout at the widths where it changes, long texts that must not widen anything, and
// screenshots of every view at three widths kept under test-artifacts/viewer/.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  ARTIFACTS, startViewer, importFiles, text, showView, openCard, closeDialog,
  record, downloaded, indexOf, packageBytes, writeFile, png,
} = require('./viewer-support.js');

const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
const columns = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).gridTemplateColumns.split(' ').filter(Boolean).length);
const height = (page, sel) => page.$eval(sel, (e) => Math.round(e.getBoundingClientRect().height));
const visible = (page, sel) => page.$eval(sel, (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');

async function galleryPackage() {
  const colours = [[217, 186, 121], [99, 215, 204], [160, 110, 220], [220, 90, 90], [90, 200, 120], [80, 140, 230]];
  const files = {};
  const records = [];
  const benches = [['3DMark Fire Strike', '3DMark', '2024-03-29'], ['SuperPi - 32M', 'SuperPi', '2012-11-08'], ['DDR5 Memory Frequency', 'Memory', '2023-05-07']];
  benches.forEach(([benchmark, family, date], r) => {
    const id = 2000 + r;
    const media = [];
    for (let n = 1; n <= 2; n++) {
      const bytes = png(320, 240, colours[(r * 2 + n - 1) % colours.length], r * 2 + n);
      const p = `media/${id}/0${n}.png`;
      files[p] = bytes;
      media.push(downloaded(p, bytes, { label: n === 1 ? 'Verification screenshot' : 'Setup photo', width: 320, height: 240 }));
    }
    media.push({ label: 'Original screenshot', sourceUrl: `https://img.hwbot.org/${id}/3.png`, status: 'permission-required' });
    records.push(record(id, { benchmark, family, date, score: `${1000 * (r + 1)} points`, media }));
  });
  return writeFile('QorvaVault_rigmaster_part0001_2026-01-02.zip', await packageBytes({ records, files }));
}

describe('responsive layout', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('grid columns, sidebar and top bar follow the window width', async () => {
    const page = await env.open();
    await importFiles(page, [await galleryPackage()]);
    const widths = [
      // width, cards, gallery, stats, integrity boxes, sidebar width, top bar height
      [1280, 3, 4, 4, 3, 253, 92],
      [1151, 3, 4, 4, 3, 253, 92],
      [1150, 2, 3, 2, 3, 210, 92],
      [761, 2, 3, 2, 3, 210, 92],
      [760, 1, 2, 2, 1, null, 75],
      [701, 1, 2, 2, 1, null, 75],
      [700, 1, 2, 2, 1, null, 80],
    ];
    for (const [width, cards, gallery, stats, boxes, sidebar, topbar] of widths) {
      await page.setViewportSize({ width, height: 900 });
      await showView(page, 'overview');
      assert.equal(await columns(page, '#recentCards'), cards, `cards at ${width}`);
      assert.equal(await columns(page, '.stats'), stats, `stats at ${width}`);
      assert.equal(await height(page, '.topbar'), topbar, `top bar at ${width}`);
      if (sidebar) assert.equal(await page.$eval('.sidebar', (e) => Math.round(e.getBoundingClientRect().width)), sidebar, `sidebar at ${width}`);
      await showView(page, 'submissions');
      assert.equal(await columns(page, '#submissionCards'), cards, `submission cards at ${width}`);
      await showView(page, 'gallery');
      assert.equal(await columns(page, '#mediaGrid'), gallery, `gallery at ${width}`);
      await showView(page, 'integrity');
      assert.equal(await columns(page, '#integritySummary'), boxes, `integrity boxes at ${width}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), `no sideways scroll at ${width}`);
    }
    // Narrow: the owner summary and the pill are gone, the navigation row still works.
    await page.setViewportSize({ width: 760, height: 900 });
    assert.equal(await visible(page, '#sidebarOwner'), false);
    assert.equal(await visible(page, '.offline-pill'), false);
    assert.equal(await visible(page, '.header-glyph'), false);
    await showView(page, 'gallery');
    assert.equal(await text(page, '#sectionTitle'), 'MEDIA GALLERY');
    await page.setViewportSize({ width: 1280, height: 900 });
    assert.equal(await visible(page, '#sidebarOwner'), true);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('served over HTTP, the download link shrinks with the top bar at 700 px', async () => {
    const served = await startViewer({ mode: 'http' });
    try {
      const page = await served.open();
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      const topBar = () => page.evaluate(() => ({
        link: getComputedStyle(document.getElementById('getDesktopApp')).fontSize,
        gap: getComputedStyle(document.querySelector('.top-actions')).columnGap,
        shown: document.getElementById('getDesktopApp').getClientRects().length > 0,
        fits: document.documentElement.scrollWidth <= innerWidth,
      }));
      await page.setViewportSize({ width: 700, height: 900 });
      assert.deepEqual(await topBar(), { link: '10px', gap: '9px', shown: true, fits: true });
      await page.screenshot({ path: path.join(ARTIFACTS, '700-http-topbar.png'), clip: { x: 0, y: 0, width: 700, height: 160 } });
      await page.setViewportSize({ width: 760, height: 900 });
      const wider = await topBar();
      assert.notEqual(wider.link, '10px');
      assert.notEqual(wider.gap, '9px');
      assert.equal(wider.shown, true);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    } finally {
      await served.close();
    }
  });

  test('long texts end in an ellipsis and never widen the grid', async () => {
    const word = 'Overclocked'.repeat(40);
    const spaced = 'Extremely long hardware description '.repeat(12);
    const file = writeFile('long.json', json(indexOf([
      record(2101, { benchmark: word, family: word, hardwareSummary: spaced, score: '9'.repeat(300) }),
      record(2102, { benchmark: spaced, family: `Family ${spaced}`, hardwareSummary: word, score: spaced }),
      record(2103),
    ])));
    const page = await env.open();
    await importFiles(page, [file]);
    for (const width of [1280, 1000, 700]) {
      await page.setViewportSize({ width, height: 900 });
      await showView(page, 'overview');
      const facts = await page.evaluate(() => {
        const cards = [...document.querySelectorAll('#recentCards .bench-card')];
        const grid = document.getElementById('recentCards').getBoundingClientRect();
        const cut = (e) => {
          const s = getComputedStyle(e);
          return s.textOverflow === 'ellipsis' && s.whiteSpace === 'nowrap' && e.scrollWidth > e.clientWidth;
        };
        const names = [...document.querySelectorAll('#familyBreakdown .family-item')].map((row) => row.firstElementChild);
        const panel = document.getElementById('familyBreakdown').getBoundingClientRect();
        return {
          widths: [...new Set(cards.map((c) => Math.round(c.getBoundingClientRect().width)))].length,
          inside: cards.every((c) => c.getBoundingClientRect().right <= grid.right + 1),
          titles: cards.slice(0, 2).map((c) => cut(c.querySelector('.card-title'))),
          hardware: cards.slice(0, 2).map((c) => cut(c.querySelector('.card-hardware'))),
          scores: cards.slice(0, 2).map((c) => cut(c.querySelector('.card-score'))),
          names: names.slice(0, 2).map(cut),
          rowsInside: [...document.querySelectorAll('#familyBreakdown .family-item')].every((r) => r.getBoundingClientRect().right <= panel.right + 1),
          page: document.documentElement.scrollWidth <= innerWidth,
        };
      });
      assert.deepEqual(facts, {
        widths: 1, inside: true, titles: [true, true], hardware: [true, true], scores: [true, true],
        names: [true, true], rowsInside: true, page: true,
      }, `at ${width}px`);
    }
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('at 390 px: the navigation fits whole, no view scrolls sideways, and each view starts on the first screen', async () => {
    const page = await env.open({ viewport: { width: 390, height: 844 } });
    await importFiles(page, [await galleryPackage()]);
    for (const view of ['overview', 'submissions', 'gallery', 'integrity']) {
      await showView(page, view);
      const facts = await page.evaluate((sel) => {
        const nav = document.querySelector('.nav').getBoundingClientRect();
        const items = [...document.querySelectorAll('.nav-item')];
        return {
          outside: items.filter((b) => {
            const r = b.getBoundingClientRect();
            return r.left < 0 || r.right > innerWidth || r.left < nav.left - 0.5 || r.right > nav.right + 0.5;
          }).map((b) => b.textContent),
          // Icon and label each lie wholly inside their button.
          clipped: items.filter((b) => {
            const r = b.getBoundingClientRect();
            return [...b.children].some((c) => {
              const k = c.getBoundingClientRect();
              return k.left < r.left || k.right > r.right || k.top < r.top || k.bottom > r.bottom;
            });
          }).map((b) => b.textContent),
          navScrolls: document.querySelector('.nav').scrollWidth > document.querySelector('.nav').clientWidth,
          pageScrolls: document.documentElement.scrollWidth > innerWidth,
          contentOnFirstScreen: document.querySelector(sel).getBoundingClientRect().top < 0.6 * innerHeight,
        };
      }, `#${view}View`);
      await page.screenshot({ path: path.join(ARTIFACTS, `390-${view}.png`) });
      assert.deepEqual(facts, { outside: [], clipped: [], navScrolls: false, pageScrolls: false, contentOnFirstScreen: true }, `${view} at 390 px`);
    }
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('screenshots of every view at 1280, 1000 and 700 px', async () => {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const pkg = await galleryPackage();
    for (const width of [1280, 1000, 700]) {
      const page = await env.open({ viewport: { width, height: 900 } });
      await page.screenshot({ path: path.join(ARTIFACTS, `${width}-preview.png`), fullPage: true });
      await importFiles(page, [pkg]);
      for (const view of ['overview', 'submissions', 'gallery', 'integrity']) {
        await showView(page, view);
        if (view === 'gallery') await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete && i.naturalWidth > 0));
        await page.screenshot({ path: path.join(ARTIFACTS, `${width}-${view}.png`), fullPage: true });
      }
      await showView(page, 'submissions');
      await openCard(page, '2000');
      await page.waitForFunction(() => [...document.querySelectorAll('#modalBody img')].every((i) => i.complete));
      await page.screenshot({ path: path.join(ARTIFACTS, `${width}-dialog.png`) });
      await closeDialog(page);
      const shot = fs.readFileSync(path.join(ARTIFACTS, `${width}-overview.png`));
      assert.equal(shot.readUInt32BE(16), width, 'the screenshot is as wide as the window');
      assert.deepEqual(page.log.errors, []);
      await page.close();
    }
  });
});
