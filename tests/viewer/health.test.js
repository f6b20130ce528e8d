'use strict';
// The archive's health in the page: an intact archive reads "ZIP OK" beside the images the
// site could not give, each listed with its reason and what can be done; a damaged file turns
// it to "REVIEW".
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  startViewer, importFiles, text, isHidden, rows, record, downloaded, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

describe('archive health', () => {
  let env;
  const photo = png(24, 16, [40, 160, 220], 1);
  // What the capture writes for a photo gone from its host and for the site's SVG badge.
  const media = [
    downloaded('media/6100/01.png', photo, { label: 'Setup' }),
    { label: 'Old photo', sourceUrl: 'https://img.oldhost.example/p.jpg', status: 'fetch-failed', error: 'HTTP 404' },
    { label: 'Badge', sourceUrl: 'https://hwbot.org/badge.svg', status: 'not-an-image' },
  ];
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('every file checks out: ZIP OK beside 2 images not captured, each with its reason, linked from the tile', async () => {
    const page = await env.open();
    await importFiles(page, [writeFile('intact.zip', await packageBytes({
      records: [record(6100, { media }), record(6101, { mediaNote: 'No Media section detected' })], files: { 'media/6100/01.png': photo },
    }))]);
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.equal(await text(page, '#healthSubtitle'), '2 images not captured');
    await page.click('#healthSubtitle [data-go="integrity"]');
    assert.equal(await isHidden(page, '#integrityView'), false);
    assert.deepEqual(await rows(page, '#missingList'), [
      ['#6100 — https://img.oldhost.example/p.jpg', 'Gone from the site (HTTP 404). Nothing to recover.'],
      ['#6100 — https://hwbot.org/badge.svg', 'The site gave no image at this address (another kind of file). Nothing to recover.'],
      ['#6101 — SuperPi - 1M', 'No Media section detected'],
    ]);
    assert.deepEqual(await page.$$eval('#missingList .list-heading', (hs) => hs.map((h) => h.textContent)),
      ['Images not captured (2)', 'Unverified media sections (1)']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a part with one altered image byte reads REVIEW', async () => {
    const altered = Buffer.from(photo);
    altered[altered.length - 20] ^= 1;
    const page = await env.open();
    // The member's CRC-32 is the altered bytes' own; only its SHA-256 in the index tells.
    await importFiles(page, [writeFile('altered.zip', await packageBytes({
      records: [record(6200, { media: [downloaded('media/6200/01.png', photo, { sha256: sha256(photo) }), ...media.slice(1)] })],
      files: { 'media/6200/01.png': altered },
    }))]);
    assert.equal(await text(page, '#statHealth'), 'REVIEW');
    assert.equal(await text(page, '#healthSubtitle'), '1 file to review; 2 images not captured');
    await page.click('#healthSubtitle [data-go="integrity"]');
    assert.deepEqual((await rows(page, '#missingList'))[0],
      ['#6200 — https://img.hwbot.org/media/6200/01.png', 'Does not match its SHA-256: the file was altered or damaged. Import the part from another copy.']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a part that fails its check beside an intact one reads REVIEW, linked to its row', async () => {
    const intact = writeFile('fine.zip', await packageBytes({ records: [record(6300, { media: media.slice(1) })] }));
    const damaged = await packageBytes({ records: [record(6301)] });
    damaged[damaged.indexOf('6301') + 1] ^= 1;
    const page = await env.open();
    await importFiles(page, [intact, writeFile('damaged.zip', damaged)]);
    assert.equal(await text(page, '#statHealth'), 'REVIEW');
    assert.equal(await text(page, '#healthSubtitle'), '1 part not imported; 2 images not captured');
    await page.click('#healthSubtitle [data-go="integrity"]');
    assert.deepEqual((await rows(page, '#packageList')).map((row) => row[0]), ['fine.zip', 'damaged.zip']);
    // Imported again from a sound copy, the part is no longer missing.
    await importFiles(page, [writeFile('damaged.zip', await packageBytes({ records: [record(6301)] }))]);
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.equal(await text(page, '#healthSubtitle'), '2 images not captured');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
