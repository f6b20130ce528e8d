'use strict';
// axe-core over every page the user meets, at a desktop and at a phone width: any violation,
// whatever its impact, fails. The console is audited with a full queue (its table box then
// scrolls) and a long log, the getting-started page as the setup program installs it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const h = require('../console/harness');
const { tempDir } = require('../support/chromium');
const { htmlText } = require('../support/wine');

const AXE_SOURCE = fs.readFileSync(path.join(h.ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const WIDTHS = [[1366, 768], [390, 844]];

/** Violations as readable lines. Evaluated as source, so the extension's pages' script policy lets it in. */
async function audit(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.map((v) => `${where}: [${v.impact}] ${v.id}: ${v.help} — ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
}

async function atEachWidth(page, where, found) {
  for (const [width, height] of WIDTHS) {
    await page.setViewportSize({ width, height });
    found.push(...await audit(page, `${where} at ${width} px`));
  }
}

describe('accessibility of the extension pages and the getting-started page', () => {
  let browser;
  before(async () => { browser = await h.startBrowser(); });
  after(async () => { await browser?.close(); });

  test('the console, empty and with a full queue and log, has no violations', async () => {
    const found = [];
    let page = await h.openConsole(browser);
    await atEachWidth(page, 'empty console', found);
    await page.close();
    const queue = Array.from({ length: 40 }, (_, i) => h.entry(7000 + i, ['queued', 'saved', 'error', 'skipped'][i % 4],
      `SuperPi 1M — ${7 + i}sec with Core i7 920 @ 4.2 GHz`, i % 4 === 3 ? 'Belongs to another account' : ''));
    page = await h.openConsole(browser, { state: h.state({ owner: 'demo_user', queue, parts: 2 }) });
    // A log long enough to scroll.
    for (let i = 0; i < 30; i += 1) {
      await page.fill('#urls', `https://esports.hwbot.org/submissions/${9000 + i}`);
      await page.click('#addUrls');
    }
    await h.waitFor(async () => (await h.logLines(page)).length > 30, { what: 'a long log' });
    await atEachWidth(page, 'full console', found);
    assert.deepEqual(found, []);
    h.assertNoErrors(page);
    await page.close();
  });

  test('the popup has no violations', async () => {
    const page = await browser.context.newPage();
    await page.goto(browser.extensionUrl('popup.html'));
    const found = [];
    await atEachWidth(page, 'popup', found);
    assert.deepEqual(found, []);
    await page.close();
  });

  test('the installed getting-started page has no violations, before and after Copy', async () => {
    const dir = tempDir('a11y-get-started-');
    const file = path.join(dir, 'GET_STARTED.html');
    const template = fs.readFileSync(path.join(h.ROOT, 'qorva-vault-installer', 'assets', 'GET_STARTED.html'), 'utf8');
    fs.writeFileSync(file, template.replaceAll('{{EXTENSION_PATH}}', htmlText(String.raw`C:\Users\demo\AppData\Local\QorvaVault\extension`)));
    const page = await browser.context.newPage();
    await page.goto(pathToFileURL(file).href);
    const found = [];
    await atEachWidth(page, 'getting-started page', found);
    await page.click('#copyPath');
    await page.waitForFunction(() => document.getElementById('copyStatus').textContent !== '');
    await atEachWidth(page, 'getting-started page after Copy', found);
    assert.deepEqual(found, []);
    await page.close();
  });
});

describe('accessibility of the viewer', () => {
  const v = require('../viewer/viewer-support.js');
  let env;
  before(async () => { env = await v.startViewer(); });
  after(async () => { await env?.close(); });

  test('the four views and both dialogs have no violations, in the preview and with a package', async () => {
    const pics = [v.png(120, 90, [217, 186, 121], 1), v.png(120, 90, [99, 215, 204], 2)];
    const file = v.writeFile('a11y-pages.zip', await v.packageBytes({
      records: [
        v.record(3101, { media: [v.downloaded('media/3101/01.png', pics[0]), v.downloaded('media/3101/02.png', pics[1], { label: '' })] }),
        v.record(3102, { benchmark: '3DMark Time Spy', family: '3DMark', date: '', mediaNote: 'No Media section detected',
          media: [{ label: 'Lost', sourceUrl: 'https://img.hwbot.org/lost.png', status: 'fetch-failed' }] }),
        v.record(3103, { score: '7sec 1ms', date: '2022-01-01' }),
      ],
      files: { 'media/3101/01.png': pics[0], 'media/3101/02.png': pics[1] },
    }));
    const page = await env.open();
    const found = [];
    const everyView = async (where) => {
      for (const view of ['overview', 'submissions', 'gallery', 'integrity']) {
        await v.showView(page, view);
        if (view === 'gallery') await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete));
        await atEachWidth(page, `${where} ${view}`, found);
      }
    };
    await everyView('preview');
    await v.showView(page, 'overview');
    await v.openCard(page, 'preview-01', '#recentCards');
    await atEachWidth(page, 'preview record dialog', found);
    await v.closeDialog(page);

    await v.importFiles(page, [file]);
    await everyView('imported');
    await v.showView(page, 'submissions');
    await v.openCard(page, '3101');
    await atEachWidth(page, 'record dialog', found);
    await v.closeDialog(page);
    await v.showView(page, 'gallery');
    await page.click('#mediaGrid .media-tile[data-image="0"]');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    await atEachWidth(page, 'image dialog', found);
    await v.closeDialog(page);
    assert.deepEqual(found, []);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
