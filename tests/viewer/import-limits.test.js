'use strict';
// Imports that must always end, whatever the file: a read that never progresses, many large
// imports in a row, archives that unpack to a gigabyte or declare more than the viewer takes,
// and item statuses that only the viewer itself may give.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const zlib = require('node:zlib');
const {
  NBSP, startViewer, importFiles, toasts, text, showView, rows, integrityBoxes, openCard, closeDialog,
  record, downloaded, indexOf, packageBytes, writeFile, png, zipCodec,
} = require('./viewer-support.js');
const { buildZip } = require('../zip/helpers.js');
const { rendererGrowth } = require('../support/chromium.js');

const MiB = 1024 * 1024;
const json = (value) => Buffer.from(JSON.stringify(value, null, 2));

/** Runs `fn` while sampling the renderers' memory; gives its result and the largest growth seen. */
async function rendererGrowthOf(env, fn) {
  const cdp = await env.context.browser().newBrowserCDPSession();
  try {
    return await rendererGrowth(cdp, fn, 10);
  } finally {
    await cdp.detach();
  }
}

/**
 * A ZIP part with index.json and deflated members of zeros ({name: MiB}), written by hand as
 * other tools write them: a 1 MiB block of zeros deflates to about a kilobyte.
 */
function zeroPart(records, zeroMembers) {
  const block = zlib.deflateRawSync(Buffer.alloc(MiB), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const zeros = Buffer.alloc(MiB);
  const members = [{ name: 'index.json', data: JSON.stringify(indexOf(records)) }];
  for (const [name, mebibytes] of Object.entries(zeroMembers)) {
    let crc = 0;
    for (let i = 0; i < mebibytes; i++) crc = zlib.crc32(zeros, crc);
    const raw = Buffer.concat([...new Array(mebibytes).fill(block), Buffer.from([3, 0])]);
    members.push({ name, method: 8, raw: new Uint8Array(raw), size: mebibytes * MiB, crc });
  }
  return Buffer.from(buildZip(members));
}

describe('imports that always end', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('a file whose reading never progresses fails after the watchdog, and the next file of the batch imports', async () => {
    const stalled = writeFile('stalled.zip', await packageBytes({ records: [record(1001)] }));
    const good = writeFile('good.zip', await packageBytes({ records: [record(1002)] }));
    const page = await env.open();
    // A test double of the picked file: every slice of it reads for ever.
    await page.evaluate(() => {
      window.__stalledReads = 0;
      const slice = Blob.prototype.slice;
      File.prototype.slice = function sliceThatStalls(...args) {
        const piece = slice.apply(this, args);
        if (this.name === 'stalled.zip') {
          window.__stalledReads += 1;
          piece.arrayBuffer = () => new Promise(() => {});
        }
        return piece;
      };
    });
    await page.clock.install();
    await page.setInputFiles('#archiveFiles', [stalled, good]);
    await page.waitForFunction(() => window.__stalledReads > 0);
    assert.deepEqual((await toasts(page)).filter(Boolean), [], 'nothing happens before the watchdog');
    await page.clock.runFor(30500);
    await page.waitForFunction(() => document.getElementById('archiveFiles').files.length === 0, null, { timeout: 120000 });

    const message = 'Reading stalled.zip stalled; try importing it again.';
    assert.deepEqual((await toasts(page)).filter(Boolean), [
      `Could not import stalled.zip: ${message}`,
      'Imported 1 submission records from 2 selected file(s). 1 could not be imported.',
    ]);
    assert.equal(await page.$eval('#archiveFiles', (i) => i.value), '');
    await showView(page, 'integrity');
    assert.deepEqual(await rows(page, '#packageList'), [
      ['stalled.zip', `Not imported: ${message}`],
      ['good.zip', '1 records · CRC32 checked'],
    ]);
    assert.equal(await text(page, '#sidebarStatus'), '1 saved submissions');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('twenty imports in a row of an 80 MB stored part each finish with their toast', async () => {
    // Four records with four 5 MiB images each, stored, as the capture writes a part.
    const image = Buffer.alloc(5 * MiB, 0x33);
    image.writeUInt32BE(0x89504e47, 0);
    const path = (r, k) => `media/${1100 + r}/0${k + 1}.png`;
    const records = Array.from({ length: 4 }, (_, r) => record(1100 + r, {
      media: Array.from({ length: 4 }, (__, k) => downloaded(path(r, k), image)),
    }));
    const members = [{ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) }];
    for (let r = 0; r < 4; r++) for (let k = 0; k < 4; k++) members.push({ name: path(r, k), data: image });
    const file = writeFile('part80.zip', Buffer.from(await (await zipCodec().zip(members)).arrayBuffer()));
    assert.ok(fs.statSync(file).size > 80 * 1000 * 1000);

    const page = await env.open();
    for (let i = 1; i <= 20; i++) {
      const before = (await toasts(page)).length;
      await importFiles(page, [file], { ms: 180000 });
      const seen = (await toasts(page)).slice(before).filter(Boolean);
      // Read and checked whole each time; after the first, the part is in the archive already.
      assert.deepEqual(seen, [i === 1 ? 'Imported 4 submission records from 1 selected file(s).' : 'part0080 is already in the archive.'], `import ${i}`);
      assert.equal(await text(page, '#statMedia'), '16', `import ${i}`);
    }
    assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '1');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('archives that unpack to much', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('1099 MiB of zeros in a 1 MB file imports within bounded memory; more than 1100 MiB is refused as too large', async () => {
    const cases = [
      ['zeros.zip', zeroPart([record(1201)], { 'zeros.bin': 1099 }),
        'Imported 1 submission records from 1 selected file(s).'],
      ['over.zip', zeroPart([record(1202)], { 'a.bin': 600, 'b.bin': 600 }),
        "Could not import over.zip: ZIP content too large: b.bin (1100 MiB unpacked is the viewer's limit)"],
      // The index names the huge member as an image: it is never read whole to be hashed.
      ['named.zip', zeroPart([record(1203, { media: [{ label: 'huge', status: 'downloaded', path: 'zeros.bin',
        mime: 'image/png', sha256: 'ab'.repeat(32) }] })], { 'zeros.bin': 1099 }),
        'Imported 1 submission records from 1 selected file(s).'],
    ];
    for (const [name, bytes, toast] of cases) {
      assert.ok(bytes.length < 2 * MiB, name);
      const file = writeFile(name, bytes);
      const page = await env.open();
      const { peak } = await rendererGrowthOf(env, () => importFiles(page, [file], { ms: 300000 }));
      assert.deepEqual((await toasts(page)).filter(Boolean), [toast], name);
      // Holding the member whole would take more than 1099 MiB; what remains is the browser's
      // own decompression output waiting for the garbage collector, which varies from run to run.
      assert.ok(peak < 900 * MiB, `${name}: renderers grew by ${Math.round(peak / MiB)} MiB`);
      assert.deepEqual(page.log.errors, [], name);
      if (name === 'named.zip') {
        await showView(page, 'integrity');
        assert.match(await text(page, '#integrityView'), /Larger than the 64 MB the viewer reads/, 'the image is listed as unresolved, too large');
      }
      await page.close();
    }
  });

  test('real damage keeps its own message', async () => {
    const longer = buildZip([{ name: 'index.json', data: JSON.stringify(indexOf([record(1301)])) },
      { name: 'd.bin', data: 'abcd', method: 8, size: 3 }]);
    const page = await env.open();
    await importFiles(page, [writeFile('longer.zip', Buffer.from(longer))]);
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Could not import longer.zip: ZIP content damaged: d.bin']);
    await page.close();
  });
});

describe('statuses only the viewer gives', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('a package item that says unverified-no-crypto never shows another record\'s image', async () => {
    const pic = png(40, 30, [90, 160, 220], 3);
    const shared = 'media/1401/01.png';
    const owner = record(1401, { date: '2020-01-01', media: [downloaded(shared, pic)] });
    const borrower = (status) => record('zz', {
      date: '2019-01-01',
      media: [{ label: 'borrowed', status, path: shared, mime: 'image/png', checkedWithoutHash: true }],
    });
    const cases = [
      ['in the same part', async () => [writeFile('same.zip', await packageBytes({
        records: [owner, borrower('unverified-no-crypto')], files: { [shared]: pic },
      }))]],
      ['in a later JSON file', async () => [
        writeFile('owner.zip', await packageBytes({ records: [owner], files: { [shared]: pic } })),
        writeFile('borrower.json', json(indexOf([borrower('unverified-no-crypto')]))),
      ]],
      ['with another status only the viewer gives', async () => [writeFile('other.zip', await packageBytes({
        records: [owner, borrower('hash-mismatch')], files: { [shared]: pic },
      }))]],
    ];
    for (const [what, files] of cases) {
      const page = await env.open();
      for (const file of await files()) await importFiles(page, [file]);
      assert.equal(await text(page, '#statMedia'), '1', what);
      await showView(page, 'submissions');
      assert.equal(await page.$eval('#submissionCards .bench-card[data-record="zz"] .card-media', (e) => e.textContent),
        `▧ ${NBSP}0 files`, what);
      await openCard(page, 'zz');
      assert.doesNotMatch(await text(page, '#modalBody'), /Preserved media/, what);
      assert.equal(await page.$$eval('#modalBody img', (els) => els.length), 0, what);
      await closeDialog(page);
      await showView(page, 'gallery');
      assert.equal(await text(page, '#galleryCount'), '1 preserved originals', what);
      await showView(page, 'integrity');
      const status = what.includes('another') ? 'Does not match its SHA-256: the file was altered or damaged. Import the part from another copy.'
        : 'Shown, but not verified: this page cannot compute SHA-256. Open the viewer from its file or over HTTPS.';
      assert.deepEqual(await rows(page, '#missingList'), [['#zz — borrowed', status]], what);
      assert.equal(await text(page, '#statHealth'), 'REVIEW', what);
      assert.deepEqual(page.log.errors, [], what);
      await page.close();
    }
  });
});

describe('work per member', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('only members that a record names are hashed, in workers, not on the page\'s thread; large members are checked there too', async () => {
    const pics = [png(30, 20, [200, 100, 50], 1), png(30, 20, [50, 100, 200], 2)];
    const file = writeFile('named.zip', await packageBytes({
      records: [record(1601, { media: [downloaded('media/1601/01.png', pics[0]), downloaded('media/1601/02.png', pics[1])] })],
      files: { 'media/1601/01.png': pics[0], 'media/1601/02.png': pics[1], 'media/orphan/01.png': pics[0] },
      extra: [{ name: 'notes/big.bin', data: new Uint8Array(3 * MiB) }],
    }));
    const page = await env.open();
    await page.evaluate(() => {
      window.__jobs = [];
      window.__pageDigests = 0;
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function countJob(message, ...rest) {
        if (message && message.blob) window.__jobs.push([message.blob.size, Boolean(message.hash), Boolean(message.crc)]);
        return post.call(this, message, ...rest);
      };
      const digest = crypto.subtle.digest.bind(crypto.subtle);
      crypto.subtle.digest = (...args) => {
        window.__pageDigests += 1;
        return digest(...args);
      };
    });
    await importFiles(page, [file]);
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Imported 1 submission records from 1 selected file(s).']);
    assert.equal(await text(page, '#statMedia'), '2');
    // Small members are checked by the page's reader; the 3 MiB one, named by no record, by a
    // worker that gives its CRC-32 without hashing it.
    assert.deepEqual(await page.evaluate(() => window.__jobs.sort((a, b) => a[0] - b[0])),
      [...pics.map((p) => [p.length, true, false]).sort((a, b) => a[0] - b[0]), [3 * MiB, false, true]],
      'one hashing job per named member: no README, orphan or other member hashed');
    assert.equal(await page.evaluate(() => window.__pageDigests), 0, 'no hash on the page\'s thread');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
