'use strict';
// The getting-started page as the setup program installs it (its placeholder replaced by an
// HTML-escaped folder path): the Copy button puts the raw path on the clipboard and says so
// beside itself, the two loading hints are there, and the page fits a phone's width.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { openContext, tempDir } = require('../support/chromium');
const { htmlText } = require('../support/wine');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const TEMPLATE = path.join(ROOT, 'qorva-vault-installer', 'assets', 'GET_STARTED.html');
// Characters the escaping must carry through: the page shows and copies them as typed.
const FOLDER = String.raw`C:\Users\O'Brien & <Co>\AppData\Local\QorvaVault\extension`;

let env;
let url;
before(async () => {
  const dir = tempDir('get-started-');
  const page = fs.readFileSync(TEMPLATE, 'utf8').replaceAll('{{EXTENSION_PATH}}', htmlText(FOLDER));
  fs.writeFileSync(path.join(dir, 'GET_STARTED.html'), page);
  url = pathToFileURL(path.join(dir, 'GET_STARTED.html')).href;
  env = await openContext({ contextOptions: { viewport: { width: 1366, height: 768 } } });
  await env.context.grantPermissions(['clipboard-read', 'clipboard-write']);
});
after(async () => { await env?.close(); });

async function open(width) {
  const page = await env.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await page.setViewportSize({ width, height: width < 500 ? 844 : 768 });
  await page.goto(url);
  return page;
}

test('Copy puts the folder path on the clipboard and answers beside the button', async () => {
  const page = await open(1366);
  assert.equal(await page.textContent('#extensionPath'), FOLDER);
  assert.equal(await page.textContent('#copyStatus'), '');
  await page.click('#copyPath');
  await page.waitForFunction(() => document.getElementById('copyStatus').textContent !== '');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), FOLDER);
  assert.match(await page.textContent('#copyStatus'), /^Copied\./);
  const [button, status] = await Promise.all(['#copyPath', '#copyStatus'].map((s) => page.locator(s).boundingBox()));
  assert.ok(status.y >= button.y + button.height - 1 && status.y - (button.y + button.height) < 40, 'the answer sits just under the button');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the page names the hidden AppData folder and the puzzle-piece menu, one line each', async () => {
  const page = await open(1366);
  const hints = await page.$$eval('.hints li', (items) => items.map((li) => li.textContent));
  assert.equal(hints.length, 2);
  assert.match(hints[0], /AppData/);
  assert.match(hints[0], /paste the path into the folder picker/);
  assert.match(hints[1], /puzzle-piece/);
  assert.match(hints[1], /pin/);
  await page.close();
});

test('at 390 px the path, its Copy button and the cards fit the width', async () => {
  const page = await open(390);
  const facts = await page.evaluate(() => {
    const inside = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; };
    return {
      scroll: document.documentElement.scrollWidth <= innerWidth,
      path: inside('#extensionPath'),
      copy: inside('#copyPath'),
      cards: [...document.querySelectorAll('.card')].every((c) => c.getBoundingClientRect().right <= innerWidth),
    };
  });
  assert.deepEqual(facts, { scroll: true, path: true, copy: true, cards: true });
  await page.close();
});
