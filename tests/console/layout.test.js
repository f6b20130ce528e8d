'use strict';
// The console's layout at a desktop width and below 800 px, checked on element boxes; the
// screenshots are kept under test-artifacts/console/ for a look by eye.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const PANELS = ['01 / ARCHIVE IDENTITY', '02 / DISCOVER SUBMISSIONS', '03 / RUN & PRESERVE', '04 / COLLECTION INVENTORY', '05 / OPERATIONS LOG'];

/** Boxes of the counters, the five panels (found by their labels) and a few other parts. */
function measure(page) {
  return page.evaluate((labels) => {
    const box = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      const visible = r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
      return visible ? { x: Math.round(r.left), y: Math.round(r.top + window.scrollY), w: Math.round(r.width), h: Math.round(r.height) } : null;
    };
    const byText = (text) => [...document.querySelectorAll('body *')]
      .filter((el) => el.children.length === 0 && el.textContent.trim() === text)[0];
    const panelOf = (label) => {
      // The panel is the nearest ancestor of the label that also holds a heading.
      let el = byText(label);
      while (el && !el.querySelector('h2, h3')) el = el.parentElement;
      return el;
    };
    const counterOf = (id) => {
      let el = document.getElementById(id);
      while (el && el.parentElement && el.parentElement.querySelectorAll('#qCount, #savedCount, #errorCount, #skippedCount, #partCount').length === 1) el = el.parentElement;
      return el;
    };
    const localNote = [...document.querySelectorAll('body *')]
      .find((el) => el.children.length === 0 && el.textContent.includes('LOCAL CAPTURE ONLY'));
    const footerLines = [...document.querySelectorAll('body *')]
      .filter((el) => el.children.length === 0 && /not affiliated with HWBOT/.test(el.textContent));
    return {
      viewport: window.innerWidth,
      scrollWidth: document.documentElement.scrollWidth,
      counters: ['qCount', 'savedCount', 'errorCount', 'skippedCount', 'partCount'].map((id) => box(counterOf(id))),
      panels: labels.map((label) => box(panelOf(label))),
      localNote: box(localNote),
      batch: box(document.getElementById('batch')),
      delay: box(document.getElementById('delay')),
      footer: footerLines.map(box),
      footerSibling: footerLines[0] ? box(footerLines[0].parentElement.firstElementChild === footerLines[0]
        ? footerLines[0].parentElement.lastElementChild : footerLines[0].parentElement.firstElementChild) : null,
      log: box(document.getElementById('log')),
    };
  }, PANELS);
}

function rowsOf(boxes) {
  const tops = [...new Set(boxes.map((b) => b.y))];
  return tops.map((top) => boxes.filter((b) => b.y === top).length);
}

describe('console layout', () => {
  let browser;
  before(async () => {
    browser = await h.startBrowser({ contextOptions: { viewport: { width: 1280, height: 900 } } });
    fs.mkdirSync(h.ARTIFACTS_DIR, { recursive: true });
  });
  after(async () => { if (browser) await browser.close(); });

  async function shoot(width, height = 900) {
    const queue = Array.from({ length: 12 }, (_, i) => h.entry(5000 + i, ['queued', 'saved', 'error'][i % 3],
      `SuperPi 1M — ${7 + i}sec 512ms with Core i7 920 @ 4.2 GHz, a long hardware line`));
    const page = await h.openConsole(browser, { state: h.state({ owner: 'demo_user', queue, parts: 1 }) });
    await page.setViewportSize({ width, height });
    await page.fill('#urls', 'https://esports.hwbot.org/submissions/5000100');
    await page.click('#addUrls');
    await h.waitForLog(page, 'Added 1 distinct submission IDs from pasted URLs.');
    const file = path.join(h.ARTIFACTS_DIR, `console-${width}.png`);
    await page.screenshot({ path: file, fullPage: true });
    const png = fs.readFileSync(file);
    assert.equal(png.readUInt32BE(16), width, 'the screenshot is as wide as the viewport');
    const m = await measure(page);
    h.assertNoErrors(page);
    m.page = page;
    return m;
  }

  it('at 1280 px: five counters in a row, panels in rows of two around the full-width run panel', async () => {
    const m = await shoot(1280);
    assert.ok(m.scrollWidth <= m.viewport, `the page scrolls sideways: ${m.scrollWidth} > ${m.viewport}`);
    assert.ok(m.counters.every(Boolean) && m.panels.every(Boolean), JSON.stringify(m));
    assert.deepEqual(rowsOf(m.counters), [5]);
    const [p1, p2, p3, p4, p5] = m.panels;
    assert.equal(p1.y, p2.y, 'panels 01 and 02 share a row');
    assert.ok(p2.x > p1.x + p1.w - 1, 'panel 02 stands right of panel 01');
    assert.ok(p3.y >= p1.y + p1.h && p3.y >= p2.y + p2.h, 'panel 03 comes below them');
    assert.ok(p3.w > p1.w + p2.w, 'panel 03 spans the width');
    assert.equal(p4.y, p5.y, 'panels 04 and 05 share a row');
    assert.ok(p4.y >= p3.y + p3.h);
    assert.ok(Math.abs(p1.w - p2.w) <= 1 && Math.abs(p4.w - p5.w) <= 1, 'two equal columns');
    assert.ok(Math.abs(p3.x - p1.x) <= 1 && Math.abs((p3.x + p3.w) - (p2.x + p2.w)) <= 1, 'rows share their edges');
    assert.ok(p4.h >= 460 && p5.h >= 460, 'lower panels are at least 460 px high');
    assert.ok(m.localNote, 'the local-only note shows at desktop width');
    assert.equal(m.batch.y, m.delay.y, 'the two drop-downs sit side by side');
  });

  it('at 700 px: two counters per row (the fifth alone) and the panels in one column', async () => {
    const m = await shoot(700);
    assert.ok(m.scrollWidth <= m.viewport, `the page scrolls sideways: ${m.scrollWidth} > ${m.viewport}`);
    assert.ok(m.counters.every(Boolean) && m.panels.every(Boolean), JSON.stringify(m));
    assert.deepEqual(rowsOf(m.counters), [2, 2, 1]);
    const lefts = new Set(m.panels.map((p) => p.x));
    assert.equal(lefts.size, 1, `panels share one column: ${JSON.stringify(m.panels)}`);
    for (let i = 1; i < m.panels.length; i += 1) {
      assert.ok(m.panels[i].y >= m.panels[i - 1].y + m.panels[i - 1].h, `panel ${i + 1} comes below panel ${i}`);
      assert.ok(Math.abs(m.panels[i].w - m.panels[0].w) <= 1, 'panels are equally wide');
    }
    assert.equal(m.panels[0].x, 17, 'side padding is 17 px');
    assert.equal(m.localNote, null, 'the local-only note is hidden');
    assert.ok(m.delay.y >= m.batch.y + m.batch.h, 'the drop-downs are stacked');
    assert.equal(m.footer.length, 1);
    assert.ok(m.footerSibling && m.footer[0].y >= m.footerSibling.y + m.footerSibling.h, 'the footer lines are stacked');
  });

  it('every control reached by Tab shows a focus ring, not only a border colour', async () => {
    const page = await h.openConsole(browser, { state: h.state({ queue: [h.entry(5100)] }) });
    const seen = [];
    for (let i = 0; i < 40; i += 1) {
      await page.keyboard.press('Tab');
      const focus = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const s = getComputedStyle(el);
        return { id: el.id || el.className, ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 };
      });
      if (!focus || seen.some((f) => f.id === focus.id)) break;
      seen.push(focus);
    }
    const ids = seen.map((f) => f.id);
    for (const id of ['openSite', 'owner', 'batch', 'delay', 'tabs', 'urls', 'permissionConfirm', 'start', 'table-box', 'log', 'exportInventory']) {
      assert.ok(ids.includes(id), `${id} is reached by Tab: ${ids.join(', ')}`);
    }
    assert.deepEqual(seen.filter((f) => !f.ring).map((f) => f.id), []);
  });

  it('at 390 px: every cell of the queue table inside the viewport and unclipped, no sideways scroll, the first panel on the first screen', async () => {
    const { page } = await shoot(390, 844);
    const facts = await page.evaluate(() => {
      const box = document.querySelector('.table-box').getBoundingClientRect();
      const cells = [...document.querySelectorAll('.queue th, .queue td, .queue .cut')];
      const out = cells.filter((el) => {
        const r = el.getBoundingClientRect();
        return r.left < 0 || r.right > innerWidth || r.left < box.left - 0.5 || r.right > box.right + 0.5;
      }).map((el) => el.textContent.slice(0, 20));
      // A state or a header must show whole; the submission text may end in an ellipsis.
      const clipped = [...document.querySelectorAll('.queue th, .queue td:last-child')]
        .filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent);
      // A word of the log that fits a line is never split across two.
      const split = [];
      const walker = document.createTreeWalker(document.getElementById('log'), NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (tops.size > 1 && m[0].length < 30) split.push(m[0]);
        }
      }
      const firstPanel = document.getElementById('owner').getBoundingClientRect();
      return {
        out, clipped, split,
        states: [...document.querySelectorAll('.queue td:last-child')].slice(0, 3).map((td) => td.textContent),
        boxScrolls: document.querySelector('.table-box').scrollWidth > document.querySelector('.table-box').clientWidth,
        pageScrolls: document.documentElement.scrollWidth > innerWidth,
        ownerOnFirstScreen: firstPanel.bottom <= 844,
      };
    });
    assert.deepEqual(facts, {
      out: [], clipped: [], split: [], states: ['QUEUED', 'ERROR', 'SAVED'], boxScrolls: false, pageScrolls: false, ownerOnFirstScreen: true,
    });
  });
});
