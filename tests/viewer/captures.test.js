'use strict';
// Every capture of a submission kept, in time order, with its images by their content: the
// newest capture is shown whatever order the parts are picked or kept in, an image an earlier
// capture verified stays when a re-capture lost it, and two parts' members of the same name
// never stand for each other.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, toasts, text, showView, openCard, closeDialog, integrityBoxes, rows,
  record, downloaded, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

const OWNER = 'rigmaster';
const partName = (number, date) => `QorvaVault_${OWNER}_part${String(number).padStart(4, '0')}_${date}.zip`;

/** The SHA-256 of every image the gallery shows, with its alt text, in gallery order. */
async function galleryShas(page) {
  await showView(page, 'gallery');
  // A kept image gets its address when it is first shown.
  await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((img) => img.getAttribute('src') && img.complete));
  return page.$$eval('#mediaGrid img', (imgs) => Promise.all(imgs.map(async (img) => {
    const bytes = await (await fetch(img.src)).arrayBuffer();
    const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
    return `${img.alt} ${digest}`;
  })));
}

/** The shown record's score and the captures its dialog lists. */
async function dialogOf(page, id) {
  await showView(page, 'submissions');
  await openCard(page, id);
  const shown = {
    score: await page.$eval('#modalBody .modal-meta', (e) => [...e.children].find((d) => d.firstChild.textContent === 'Score').lastChild.textContent),
    captures: await page.$$eval('#modalBody .capture-list li', (items) => items.map((li) => li.textContent)),
  };
  await closeDialog(page);
  return shown;
}

describe('captures in time order', () => {
  let env;
  const photo = png(30, 20, [200, 60, 60], 1);
  let newer;
  let older;
  before(async () => {
    env = await startViewer({ persistent: true });
    // After a console reset part numbers start again: name order puts the 2025 part first.
    newer = writeFile(partName(1, '2025-03-01'), await packageBytes({
      records: [record(7500001, { score: '2000 points', capturedAt: '2025-03-01T10:00:00.000Z', media: [] }),
        record(7500002, { capturedAt: '2025-03-01T10:00:05.000Z' })],
    }));
    older = writeFile(partName(2, '2024-05-01'), await packageBytes({
      records: [record(7500001, { score: '1000 points', capturedAt: '2024-05-01T09:00:00.000Z',
        media: [downloaded('media/7500001/01.png', photo, { label: 'Setup' })] })],
      files: { 'media/7500001/01.png': photo },
    }));
  });
  after(async () => { await env?.close(); });

  for (const order of ['newer first', 'older first']) {
    test(`the 2025 capture is shown when the parts are picked ${order}, also after a restart`, async () => {
      const clean = await env.open();
      await clean.evaluate(() => QorvaLibrary.forgetAll());
      await clean.close();
      let page = await env.open();
      const files = order === 'newer first' ? [newer, older] : [older, newer];
      await importFiles(page, files);
      const expected = {
        score: '2000 points',
        captures: [`Mar 1, 2025, 10:00 AM · ${partName(1, '2025-03-01')} · shownscore 1000 points → 2000 points; images 1 → 0`,
          `May 1, 2024, 9:00 AM · ${partName(2, '2024-05-01')}`],
      };
      assert.deepEqual(await dialogOf(page, '7500001'), expected);
      // The older capture's image stays with the submission.
      assert.deepEqual(await galleryShas(page), [`Setup ${sha256(photo)}`]);
      const said = (await toasts(page)).at(-1);
      const READ = '3 records read from 2 selected file(s): 2 submissions, 0 of them already in the archive.';
      if (order === 'newer first') {
        assert.equal(said, `${READ} ${partName(2, '2024-05-01')}: 1 older capture kept as history; newer ones still shown.`);
      } else {
        assert.equal(said, READ);
      }
      await page.click('#keepLibrary');
      await page.waitForFunction(() => /^Kept /.test(document.getElementById('toast').textContent), null, { timeout: 60000 });
      await page.close();

      await env.restart();
      page = await env.open();
      assert.deepEqual(await dialogOf(page, '7500001'), expected);
      assert.deepEqual(await galleryShas(page), [`Setup ${sha256(photo)}`]);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });
  }
});

describe('captures of one day', () => {
  let env;
  // In Tokyo both moments fall on Mar 4; in UTC the first is still Mar 3.
  before(async () => { env = await startViewer({ timezoneId: 'Asia/Tokyo' }); });
  after(async () => { await env?.close(); });

  test('are told apart by their time where the reader is, with the UTC moment beside as the page gives it elsewhere', async () => {
    const parts = [];
    for (const [number, score, capturedAt] of [[1, '1000 points', '2025-03-03T23:07:00.000Z'], [2, '2000 points', '2025-03-04T12:41:09.000Z']]) {
      parts.push(writeFile(partName(number, '2025-03-04'), await packageBytes({ records: [record(7600001, { score, capturedAt })] })));
    }
    const page = await env.open();
    await importFiles(page, parts);
    await showView(page, 'submissions');
    await openCard(page, '7600001');
    const listed = await page.$$eval('#modalBody .capture-list li strong', (els) => els.map((e) => [e.textContent, e.title]));
    assert.deepEqual(listed, [
      ['Mar 4, 2025, 9:41 PM', '2025-03-04 12:41:09 UTC'],
      ['Mar 4, 2025, 8:07 AM', '2025-03-03 23:07:00 UTC'],
    ]);
    // A capture time that is no moment is shown as the page shows a date, or said to be missing;
    // one that is no date at all counts, as a missing one does, as older than every real one.
    await closeDialog(page);
    const odd = writeFile('odd.zip', await packageBytes({
      records: [record(7600002, { capturedAt: '2025-03-04' }), record(7600002, { capturedAt: '1 2 3', score: '1 point' }),
        record(7600002, { capturedAt: '', score: '2 points' })],
    }));
    await importFiles(page, [odd]);
    await showView(page, 'submissions');
    await openCard(page, '7600002');
    assert.deepEqual(await page.$$eval('#modalBody .capture-list li strong', (els) => els.map((e) => [e.textContent, e.title])), [
      ['Mar 4, 2025', ''], ['Capture time not recorded', ''], ['1 2 3', ''],
    ]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('images by their content', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('a re-capture that lost one of two images shows both, both verified', async () => {
    const [a, b] = [png(20, 20, [10, 200, 10], 2), png(20, 20, [10, 10, 200], 3)];
    const first = writeFile('first.zip', await packageBytes({
      records: [record(801, { capturedAt: '2025-01-01T00:00:00.000Z', media: [downloaded('media/801/01.png', a, { label: 'A' }),
        downloaded('media/801/02.png', b, { label: 'B' })] })],
      files: { 'media/801/01.png': a, 'media/801/02.png': b },
    }));
    // The host of b died: the re-capture stored only a, and b failed.
    const again = writeFile('again.zip', await packageBytes({
      records: [record(801, { capturedAt: '2025-06-01T00:00:00.000Z', score: '7sec 100ms', media: [downloaded('media/801/01.png', a, { label: 'A' }),
        { label: 'B', sourceUrl: 'https://img.hwbot.org/media/801/02.png', status: 'fetch-failed', error: 'HTTP 404' }] })],
      files: { 'media/801/01.png': a },
    }));
    const page = await env.open();
    await importFiles(page, [first, again]);
    assert.deepEqual(await galleryShas(page), [`A ${sha256(a)}`, `B ${sha256(b)}`]);
    await showView(page, 'integrity');
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '2', 'VERIFIED IMAGE FILES': '2', 'UNRESOLVED MEDIA': '0' });
    assert.equal((await dialogOf(page, '801')).score, '7sec 100ms');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('"Retry failed images": a retried image stored under the member name of another keeps both', async () => {
    const [a, b] = [png(20, 20, [200, 200, 10], 4), png(20, 20, [200, 10, 200], 5)];
    const src = (name) => `https://img.hwbot.org/${name}`;
    // Part 1 stored a.png as 01.png and could not get b.png; part 2 retried: a.png failed, b.png went to 01.png.
    const part1 = writeFile('part1.zip', await packageBytes({
      records: [record(802, { capturedAt: '2025-01-01T00:00:00.000Z', media: [downloaded('media/802/01.png', a, { label: 'a', sourceUrl: src('a.png') }),
        { label: 'b', sourceUrl: src('b.png'), status: 'fetch-failed', error: 'HTTP 503' }] })],
      files: { 'media/802/01.png': a },
    }));
    const part2 = writeFile('part2.zip', await packageBytes({
      records: [record(802, { capturedAt: '2025-01-02T00:00:00.000Z', media: [{ label: 'a', sourceUrl: src('a.png'), status: 'fetch-failed', error: 'HTTP 503' },
        downloaded('media/802/01.png', b, { label: 'b', sourceUrl: src('b.png') })] })],
      files: { 'media/802/01.png': b },
    }));
    const page = await env.open();
    await importFiles(page, [part1, part2]);
    assert.deepEqual(await galleryShas(page), [`a ${sha256(a)}`, `b ${sha256(b)}`]);
    await showView(page, 'integrity');
    assert.deepEqual(await rows(page, '#missingList'), []);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('two parts whose records name the same member path with different bytes: each record shows its own', async () => {
    const [mine, theirs] = [png(20, 20, [90, 90, 90], 6), png(20, 20, [250, 120, 0], 7)];
    const one = writeFile('one.zip', await packageBytes({
      records: [record(901, { media: [downloaded('media/901/01.png', mine, { label: 'Mine' })] })], files: { 'media/901/01.png': mine },
    }));
    // Another record's item names 901's member path, with other bytes.
    const two = writeFile('two.zip', await packageBytes({
      records: [record(902, { media: [downloaded('media/901/01.png', theirs, { label: 'Theirs' })] })], files: { 'media/901/01.png': theirs },
    }));
    const page = await env.open();
    await importFiles(page, [one, two]);
    assert.deepEqual((await galleryShas(page)).sort(), [`Mine ${sha256(mine)}`, `Theirs ${sha256(theirs)}`].sort());
    await showView(page, 'submissions');
    for (const [id, bytes] of [['901', mine], ['902', theirs]]) {
      await openCard(page, id);
      const digests = await page.$$eval('#modalBody .modal-media img', (imgs) => Promise.all(imgs.map(async (img) => {
        const data = await (await fetch(img.src)).arrayBuffer();
        return [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((x) => x.toString(16).padStart(2, '0')).join('');
      })));
      assert.deepEqual(digests, [sha256(bytes)], id);
      await closeDialog(page);
    }
    assert.equal(await text(page, '#statMedia'), '2');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
