'use strict';
// Counts that agree: the toast counts submissions as the page does, and a part already
// imported (the same bytes, or the same name and index) is not added again.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startViewer, importFiles, toasts, text, showView, rows, integrityBoxes, record, packageBytes, writeFile,
} = require('./viewer-support.js');

const partName = (n) => `QorvaVault_rigmaster_part${String(n).padStart(4, '0')}_2025-01-01.zip`;

describe('counts that agree', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('records read and the submissions they are, some already in the archive', async () => {
    const page = await env.open();
    await importFiles(page, [writeFile(partName(1), await packageBytes({ records: [record(1), record(2)] }))]);
    assert.equal((await toasts(page)).at(-1), 'Imported 2 submission records from 1 selected file(s).');
    await importFiles(page, [
      writeFile(partName(2), await packageBytes({ records: [record(2), record(3), record(4)] })),
      writeFile(partName(3), await packageBytes({ records: [record(4), record(5)] })),
    ]);
    assert.equal((await toasts(page)).at(-1), '5 records read from 2 selected file(s): 4 submissions, 1 of them already in the archive.');
    assert.equal(await text(page, '#statSubmissions'), '5');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('the same part imported twice, or its copy under another name: one row, and the toast says so', async () => {
    const bytes = await packageBytes({ records: [record(31), record(32)] });
    const part = writeFile(partName(3), bytes);
    const copy = path.join(path.dirname(writeFile('other.txt', Buffer.from('x'))), `${partName(3).replace('.zip', '')} (1).zip`);
    fs.writeFileSync(copy, bytes);
    const page = await env.open();
    await importFiles(page, [part]);
    await importFiles(page, [part]);
    assert.equal((await toasts(page)).at(-1), 'part0003 is already in the archive.');
    await importFiles(page, [copy, part]);
    assert.equal((await toasts(page)).at(-1), 'part0003 is already in the archive. part0003 is already in the archive.');
    await showView(page, 'integrity');
    assert.deepEqual(await rows(page, '#packageList'), [[partName(3), '2 records · CRC32 checked']]);
    assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '1');
    assert.equal(await text(page, '#statSubmissions'), '2');
    // Another part with the same name but another index is a part of its own.
    await importFiles(page, [writeFile(partName(3), await packageBytes({ records: [record(33)] }))]);
    assert.equal((await rows(page, '#packageList')).length, 2);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
