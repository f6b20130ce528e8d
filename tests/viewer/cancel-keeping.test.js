'use strict';
// Cancel pressed while a kept library is taking in the file just imported stops the batch there:
// the files after it are not imported.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startViewer, importFiles, showView, cardIds, toasts, record, packageBytes, writeFile } = require('./viewer-support.js');

const part = async (name, id) => writeFile(name, await packageBytes({ records: [record(id)] }));

describe('Cancel while keeping', () => {
  let env;
  let parts;
  before(async () => {
    env = await startViewer();
    // Keeping waits, while __keepGate is set, until the test opens it: the moment between two files.
    await env.context.addInitScript(() => {
      let held;
      Object.defineProperty(window, 'QorvaLibrary', {
        configurable: true,
        get: () => held,
        set(real) {
          held = Object.freeze({
            ...real,
            async keep(packages) {
              if (window.__keepGate) {
                window.__keepWaiting = true;
                await window.__keepGate;
              }
              return real.keep(packages);
            },
          });
        },
      });
    });
    parts = [await part('a.zip', 7001), await part('b.zip', 7002), await part('c.zip', 7003)];
  });
  after(async () => { await env?.close(); });

  test('the files after the one being kept are not imported', async () => {
    const page = await env.open();
    await importFiles(page, [parts[0]]);
    await page.waitForFunction(() => !document.getElementById('keepBanner').classList.contains('hidden'));
    await page.click('#keepLibrary');
    await page.waitForFunction(() => window.__toasts.some((t) => /^Kept/.test(t)), null, { timeout: 60000 });

    await page.evaluate(() => { window.__keepGate = new Promise((open) => { window.__openGate = open; }); });
    await page.setInputFiles('#archiveFiles', [parts[1], parts[2]]);
    await page.waitForFunction(() => window.__keepWaiting === true);
    await page.evaluate(() => {
      document.getElementById('importCancel').click();
      window.__openGate();
    });
    await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 60000 });

    await showView(page, 'submissions');
    assert.deepEqual((await cardIds(page, '#submissionCards')).sort(), ['7001', '7002']);
    assert.ok((await toasts(page)).some((t) => t.startsWith('Import cancelled: c.zip was not imported.')), JSON.stringify(await toasts(page)));
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
