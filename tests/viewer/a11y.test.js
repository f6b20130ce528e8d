'use strict';
// Automated accessibility audit (axe-core) of the four views (the overview with its progress
// chart) and both kinds of dialog, in the preview and with a real package imported. Serious and
// critical findings fail.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  ROOT, startViewer, importFiles, showView, openCard, closeDialog, record, downloaded, packageBytes, writeFile, png,
} = require('./viewer-support.js');
const path = require('node:path');

const AXE = path.join(ROOT, 'node_modules', 'axe-core', 'axe.min.js');

async function audit(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${where}: [${v.impact}] ${v.id}: ${v.help} — ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
}

describe('accessibility audit', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('views and dialogs have no serious or critical violations', async () => {
    const pics = [png(120, 90, [217, 186, 121], 1), png(120, 90, [99, 215, 204], 2)];
    const file = writeFile('a11y.zip', await packageBytes({
      records: [
        record(3001, { media: [downloaded('media/3001/01.png', pics[0]), downloaded('media/3001/02.png', pics[1], { label: '' })] }),
        record(3002, { benchmark: '3DMark Time Spy', family: '3DMark', date: '', mediaNote: 'No Media section detected',
          media: [{ label: 'Lost', sourceUrl: 'https://img.hwbot.org/lost.png', status: 'fetch-failed' }] }),
        record(3003, { benchmark: 'Memory Frequency', family: 'Memory', date: '2017-10-01' }),
        // A second dated SuperPi score, so the overview draws its progress chart.
        record(3004, { score: '7sec 1ms', date: '2022-01-01' }),
      ],
      files: { 'media/3001/01.png': pics[0], 'media/3001/02.png': pics[1] },
    }));
    const page = await env.open();
    const found = [];
    for (const view of ['overview', 'submissions', 'gallery', 'integrity']) {
      await showView(page, view);
      found.push(...await audit(page, `preview ${view}`));
    }
    await showView(page, 'overview');
    await openCard(page, 'preview-01', '#recentCards');
    found.push(...await audit(page, 'preview record dialog'));
    await closeDialog(page);

    await importFiles(page, [file]);
    for (const view of ['overview', 'submissions', 'gallery', 'integrity']) {
      await showView(page, view);
      if (view === 'gallery') await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete));
      found.push(...await audit(page, `imported ${view}`));
    }
    await showView(page, 'overview');
    assert.equal(await page.$$eval('#progressChart svg circle', (els) => els.length), 2, 'the chart is drawn');
    await showView(page, 'submissions');
    await openCard(page, '3001');
    found.push(...await audit(page, 'record dialog'));
    await closeDialog(page);
    await showView(page, 'gallery');
    await page.click('#mediaGrid .media-tile[data-image="0"]');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    found.push(...await audit(page, 'image dialog'));
    await closeDialog(page);
    assert.deepEqual(found, []);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
