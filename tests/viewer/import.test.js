'use strict';
// Importing packages through the file input: batches, merging by id, the accepted file kinds,
// refusals with their messages, the record and size limits, and parts written by other tools.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  startViewer, importFiles, toasts, text, isHidden, cardIds, showView, rows, integrityBoxes, openCard,
  closeDialog, record, downloaded, indexOf, packageBytes, zipBytes, writeFile, png, sha256, crc32, tempDir,
} = require('./viewer-support.js');

const SCHEMA_MESSAGE = 'Unsupported archive schema (requires q7vault.archive/1).';
const json = (value) => Buffer.from(JSON.stringify(value, null, 2));

/** Same date everywhere, so the submissions list shows collection order. */
const flat = (id, over = {}) => record(id, { date: '2020-05-05', ...over });

async function packageRows(page) {
  await showView(page, 'integrity');
  return rows(page, '#packageList');
}

for (const mode of ['file', 'http']) {
  describe(`import batch (${mode})`, () => {
    let env;
    before(async () => { env = await startViewer({ mode }); });
    after(async () => { await env?.close(); });

    test('a failing file in the middle of a batch is reported and the others are imported', async () => {
      const a = writeFile('a.zip', await packageBytes({ records: [flat(101, { owner: 'first owner' }), flat(102)] }));
      const damaged = await packageBytes({ records: [flat(150)] });
      damaged[45] ^= 0x01; // inside index.json's stored bytes: the CRC no longer matches
      const b = writeFile('b.zip', damaged);
      const c = writeFile('c.json', json(indexOf([flat(201), flat(202), flat(203)])));

      const page = await env.open();
      await showView(page, 'submissions');
      await importFiles(page, [a, b, c]);

      assert.deepEqual((await toasts(page)).filter(Boolean), [
        'Could not import b.zip: ZIP content damaged: index.json',
        'Imported 5 submission records from 3 selected file(s). 1 could not be imported.',
      ]);
      assert.ok(page.log.consoleErrors.some((m) => m.includes('ZIP content damaged: index.json')), page.log.consoleErrors.join('\n'));
      // The batch ends on the overview, out of preview mode.
      assert.equal(await isHidden(page, '#overviewView'), false);
      assert.equal(await text(page, '#sectionTitle'), 'COMMAND CENTER');
      assert.equal(await isHidden(page, '#demoBanner'), true);
      assert.equal(await text(page, '#statSubmissions'), '5');
      // b.zip did not check out, so the archive is not all OK.
      assert.equal(await text(page, '#statHealth'), 'REVIEW');
      assert.equal(await text(page, '#healthSubtitle'), '1 part not imported');
      assert.equal(await text(page, '#sidebarOwner'), 'first owner');
      assert.equal(await text(page, '#sidebarStatus'), '5 saved submissions');
      assert.equal(await page.$eval('#archiveFiles', (i) => i.value), '');
      assert.deepEqual(await packageRows(page), [
        ['a.zip', '2 records · CRC32 checked'],
        ['b.zip', 'Not imported: ZIP content damaged: index.json'],
        ['c.json', '3 records · JSON only'],
      ]);
      assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '2');
      await showView(page, 'submissions');
      assert.deepEqual(await cardIds(page, '#submissionCards'), ['101', '102', '201', '202', '203']);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });
  });
}

describe('import rules', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('a batch ends on an honest count, and the report lists each file that failed with its reason', async () => {
    const good = writeFile('good.zip', await packageBytes({ records: [flat(151), flat(152)] }));
    const failing = writeFile('failing.zip', Buffer.from('not an archive'));
    const failed = ['failing.zip', 'Not imported: Not a supported ZIP archive.'];
    const imported = ['good.zip', '2 records · CRC32 checked'];
    const cases = [
      [[good, failing], 'Imported 2 submission records from 2 selected file(s). 1 could not be imported.', [imported, failed]],
      [[failing, good], 'Imported 2 submission records from 2 selected file(s). 1 could not be imported.', [failed, imported]],
      [[failing], 'Could not import failing.zip: Not a supported ZIP archive.', [failed]],
      [[failing, failing], 'Imported 0 submission records from 2 selected file(s). 2 could not be imported.', [failed, failed]],
    ];
    for (const [files, last, listed] of cases) {
      const what = files.map((f) => path.basename(f)).join(', ');
      const page = await env.open();
      await importFiles(page, files);
      const seen = (await toasts(page)).filter(Boolean);
      assert.equal(seen.filter((t) => t === 'Could not import failing.zip: Not a supported ZIP archive.').length,
        files.filter((f) => f === failing).length, what);
      assert.equal(seen.at(-1), last, what);
      // The closing toast is the one left on screen.
      assert.equal(await text(page, '#toast'), last, what);
      assert.equal(await isHidden(page, '#toast'), false, what);
      assert.equal(await isHidden(page, '#demoBanner'), files.includes(good), what);
      assert.deepEqual(await packageRows(page), listed, what);
      assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], files.includes(good) ? '1' : '0', what);
      assert.deepEqual(page.log.errors, [], what);
      await page.close();
    }
  });

  test('the same submission in a later part is replaced in place, with its new media', async () => {
    const oldImage = png(40, 30, [200, 80, 80], 1);
    const newImage = png(40, 30, [80, 200, 80], 2);
    const p1 = writeFile('part1.zip', await packageBytes({
      records: [flat(301), flat(302, { score: 'old score', media: [downloaded('media/302/01.png', oldImage)] }), flat(303)],
      files: { 'media/302/01.png': oldImage },
    }));
    const p2 = writeFile('part2.zip', await packageBytes({
      records: [flat(302, { score: 'new score', media: [downloaded('media/302/01.png', newImage)] }), flat(304)],
      files: { 'media/302/01.png': newImage },
    }));
    const page = await env.open();
    await importFiles(page, [p1]);
    await importFiles(page, [p2]);
    assert.equal(await text(page, '#statSubmissions'), '4');
    assert.equal(await text(page, '#statMedia'), '1');
    await showView(page, 'submissions');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['301', '302', '303', '304']);
    await openCard(page, '302');
    assert.match(await text(page, '#modalBody .modal-meta'), /new score/);
    assert.doesNotMatch(await text(page, '#modalBody .modal-meta'), /old score/);
    // Both captures are listed, the shown one first, with what changed.
    assert.deepEqual(await page.$$eval('#modalBody .capture-list li', (items) => items.map((li) => li.textContent)),
      ['Jan 2, 2026, 3:04 AM · part2.zip · shownscore old score → new score', 'Jan 2, 2026, 3:04 AM · part1.zip']);
    await closeDialog(page);
    // The gallery shows part 2's bytes under the shared member path.
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '1 preserved originals');
    const shown = await page.$eval('#mediaGrid img', async (img) => {
      const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    });
    assert.equal(shown, sha256(newImage));

    // Picking the same file again adds nothing: the part is in the archive already.
    await importFiles(page, [p2]);
    assert.equal((await toasts(page)).at(-1), 'part0002 is already in the archive.');
    assert.deepEqual(await packageRows(page), [
      ['part1.zip', '3 records · CRC32 checked'],
      ['part2.zip', '2 records · CRC32 checked'],
    ]);
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '2', 'VERIFIED IMAGE FILES': '1', 'UNRESOLVED MEDIA': '0' });

    // A numeric id merges with its text form; ids equal in their first 80 characters are one record.
    const long = 'x'.repeat(80);
    const p3 = writeFile('part3.json', json(indexOf([
      { ...flat(0), id: 301, score: 'numeric id' },
      flat(`${long}A`, { score: 'first long' }),
      flat(`${long}B`, { score: 'second long' }),
    ])));
    await importFiles(page, [p3]);
    assert.equal((await toasts(page)).at(-1), '3 records read from 1 selected file(s): 2 submissions, 1 of them already in the archive.');
    assert.equal(await text(page, '#statSubmissions'), '5');
    await showView(page, 'submissions');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['301', '302', '303', '304', long]);
    await openCard(page, '301');
    assert.match(await text(page, '#modalBody'), /numeric id/);
    await closeDialog(page);
    await openCard(page, long);
    assert.match(await text(page, '#modalBody'), /second long/);
    await closeDialog(page);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('file kinds: JSON by name in any case (with a byte-order mark), everything else as ZIP', async () => {
    const bom = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), json(indexOf([flat(401)]))]);
    const zipped = await packageBytes({ records: [flat(402)] });
    const files = [
      writeFile('ARCHIVE.JSON', bom),
      writeFile('archive.zip', zipped),
      writeFile('part.q7vault', await packageBytes({ records: [flat(403)] })),
      writeFile('noextension', await packageBytes({ records: [flat(404)] })),
      writeFile('index-bom.zip', await zipBytes([{ name: 'index.json', data: Buffer.from(bom.toString('latin1').replace('401', '405'), 'latin1') }])),
      writeFile('zipped.json', zipped),
    ];
    const page = await env.open();
    await importFiles(page, files);
    const seen = (await toasts(page)).filter(Boolean);
    assert.equal(seen.length, 2, seen.join('\n'));
    assert.match(seen[0], /^Could not import zipped\.json: \S/);
    assert.equal(seen[1], 'Imported 5 submission records from 6 selected file(s). 1 could not be imported.');
    const listed = await packageRows(page);
    assert.deepEqual(listed.slice(0, 5), [
      ['ARCHIVE.JSON', '1 records · JSON only'],
      ['archive.zip', '1 records · CRC32 checked'],
      ['part.q7vault', '1 records · CRC32 checked'],
      ['noextension', '1 records · CRC32 checked'],
      ['index-bom.zip', '1 records · CRC32 checked'],
    ]);
    assert.equal(listed.length, 6);
    assert.equal(listed[5][0], 'zipped.json');
    assert.match(listed[5][1], /^Not imported: Unexpected token/, 'the JSON parser\'s own message');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('index.json wins over manifest.json, which is used only alone; a nested index does not count', async () => {
    const idx = (id) => JSON.stringify(indexOf([flat(id)]), null, 2);
    const both = writeFile('both.zip', await zipBytes([
      { name: 'manifest.json', data: idx(502) }, { name: 'index.json', data: idx(501) },
    ]));
    const manifestOnly = writeFile('manifest-only.zip', await packageBytes({ records: [flat(503)], indexName: 'manifest.json' }));
    const nested = writeFile('nested.zip', await zipBytes([{ name: 'part1/index.json', data: idx(504) }]));
    const upper = writeFile('upper.zip', await zipBytes([{ name: 'INDEX.JSON', data: idx(505) }]));
    const page = await env.open();
    await importFiles(page, [both, manifestOnly, nested, upper]);
    assert.deepEqual((await toasts(page)).filter(Boolean), [
      'Could not import nested.zip: Missing index.json in archive.',
      'Could not import upper.zip: Missing index.json in archive.',
      'Imported 2 submission records from 4 selected file(s). 2 could not be imported.',
    ]);
    await showView(page, 'submissions');
    assert.deepEqual(await cardIds(page, '#submissionCards'), ['501', '503']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('refused files leave no trace and say why', async () => {
    const cases = [
      ['inventory.json', json({ schema: 'q7vault.inventory/1', version: 1, owner: 'rigmaster', entries: [{ id: '1' }], records: [] }), SCHEMA_MESSAGE],
      ['list.json', json([flat(1), flat(2)]), SCHEMA_MESSAGE],
      ['records-object.json', json({ schema: 'q7vault.archive/1', records: { 0: flat(1) } }), SCHEMA_MESSAGE],
      ['schema-v2.json', json(indexOf([flat(1)], { schema: 'q7vault.archive/2' })), SCHEMA_MESSAGE],
      ['null.json', Buffer.from('null'), SCHEMA_MESSAGE],
      ['inventory.zip', await zipBytes([{ name: 'index.json', data: JSON.stringify({ schema: 'q7vault.inventory/1', records: [] }) }]), SCHEMA_MESSAGE],
      ['text.zip', Buffer.from('this is not an archive at all'), 'Not a supported ZIP archive.'],
      ['dup.zip', await zipBytes([{ name: 'index.json', data: JSON.stringify(indexOf([flat(1)])) }, { name: 'index.json', data: '{}' }]), 'Unsafe or duplicate path in ZIP.'],
      ['empty-archive.zip', await zipBytes([]), 'Missing index.json in archive.'],
    ];
    const page = await env.open();
    await importFiles(page, cases.map(([name, bytes]) => writeFile(name, bytes)));
    const broken = writeFile('broken.json', Buffer.from('{"schema": "q7vault.archive/1", "records": [ '));
    await importFiles(page, [broken]);
    const seen = (await toasts(page)).filter(Boolean);
    assert.deepEqual(seen.slice(0, cases.length), cases.map(([name, , message]) => `Could not import ${name}: ${message}`));
    // Many failures flash by; the batch ends on a count of them. A lone file keeps its own toast.
    assert.equal(seen[cases.length], `Imported 0 submission records from ${cases.length} selected file(s). ${cases.length} could not be imported.`);
    assert.match(seen[cases.length + 1], /^Could not import broken\.json: \S/, 'the JSON parser speaks for itself');
    assert.equal(seen.length, cases.length + 2);
    assert.ok(page.log.consoleErrors.length >= cases.length + 1);
    // Still the preview, on the overview; only the report of imports knows of the failures.
    assert.equal(await isHidden(page, '#demoBanner'), false);
    assert.equal(await isHidden(page, '#overviewView'), false);
    assert.equal(await text(page, '#statHealth'), 'DEMO');
    assert.equal(await text(page, '#sidebarOwner'), 'Preview mode');
    assert.equal(await text(page, '#packageList .list-note'), 'No real archives imported.');
    const listed = await packageRows(page);
    assert.deepEqual(listed.slice(0, cases.length), cases.map(([name, , message]) => [name, `Not imported: ${message}`]));
    assert.equal(listed[cases.length][0], 'broken.json');
    assert.equal(listed.length, cases.length + 1);
    assert.equal((await integrityBoxes(page))['IMPORTED PACKAGES'], '0');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('records without id or benchmark are skipped; odd value types do not break the views', async () => {
    const records = [
      flat(601),
      { ...flat(0), id: 0 },
      { ...flat(0), id: '' },
      { ...flat(0), id: null },
      { id: '603' },
      { ...flat(604), benchmark: '' },
      { ...flat(605), benchmark: false },
      'a text in place of a record',
      [flat(606)],
      null,
      42,
      { ...flat(607), benchmark: 12345, family: 7, score: 99, hardwareSummary: ['a', 'b'], date: 20200505, media: 'none', owner: { x: 1 } },
    ];
    const file = writeFile('mixed.json', json(indexOf(records)));
    const page = await env.open();
    await importFiles(page, [file]);
    assert.equal((await toasts(page)).at(-1), 'Imported 2 submission records from 1 selected file(s).');
    assert.equal(await text(page, '#statSubmissions'), '2');
    await showView(page, 'submissions');
    assert.deepEqual((await cardIds(page, '#submissionCards')).sort(), ['601', '607']);
    await openCard(page, '607');
    await closeDialog(page);
    for (const view of ['overview', 'gallery', 'integrity']) await showView(page, view);
    assert.deepEqual(await packageRows(page), [['mixed.json', '2 records · JSON only']]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a package with no usable record ends the preview quietly, without a redraw', async () => {
    const file = writeFile('nothing.json', json(indexOf([{ id: '1' }, { benchmark: 'x' }])));
    const page = await env.open();
    await showView(page, 'submissions');
    await importFiles(page, [file]);
    assert.deepEqual((await toasts(page)).filter(Boolean), []);
    assert.equal(await text(page, '#sectionTitle'), 'SUBMISSIONS');
    assert.equal(await isHidden(page, '#demoBanner'), true);
    assert.equal(await text(page, '#resultCount'), '6 results', 'not redrawn yet');
    await page.type('#searchBox', 'a');
    assert.equal(await text(page, '#resultCount'), '0 results');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('20000 records are accepted, 20001 refused', async () => {
    const many = (n) => Array.from({ length: n }, (_, i) => ({
      id: String(100000 + i), owner: 'rigmaster', benchmark: i % 2 ? 'SuperPi - 1M' : 'Cinebench R23',
      score: `${i}`, hardwareSummary: 'CPU', date: `20${10 + (i % 15)}-01-01`, media: [],
    }));
    const ok = writeFile('max.zip', await packageBytes({ records: many(20000) }));
    const over = writeFile('over.json', json(indexOf(many(20001))));
    const page = await env.open();
    await importFiles(page, [over]);
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Could not import over.json: Too many records in one package.']);
    assert.equal(await text(page, '#statHealth'), 'DEMO');
    await importFiles(page, [ok], { ms: 300000 });
    assert.equal((await toasts(page)).at(-1), 'Imported 20000 submission records from 1 selected file(s).');
    assert.equal(await text(page, '#statSubmissions'), '20,000');
    assert.equal(await text(page, '#sidebarStatus'), '20000 saved submissions');
    assert.equal(await text(page, '#statSpan'), '2010–2024');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('size limit', () => {
  const LIMIT = 1100 * 1024 * 1024;
  let env;
  let dir;
  before(async () => { env = await startViewer(); dir = tempDir('sparse-'); });
  after(async () => { await env?.close(); fs.rmSync(dir, { recursive: true, force: true }); });

  test('one byte over 1,153,433,600 is refused by its size alone', async () => {
    const big = path.join(dir, 'big.zip');
    fs.closeSync(fs.openSync(big, 'w'));
    fs.truncateSync(big, LIMIT + 1); // sparse: costs no disk
    const page = await env.open();
    await importFiles(page, [big]);
    assert.deepEqual((await toasts(page)).filter(Boolean),
      ['Could not import big.zip: Package exceeds 1.1GB browser safety limit. Use smaller batches.']);
    assert.equal(await isHidden(page, '#demoBanner'), false);
    assert.deepEqual(page.log.errors, []);
    await page.close();
    fs.rmSync(big);
  });

  test('a valid part of exactly 1,153,433,600 bytes is read', async () => {
    // index.json, then one stored member of zeros that fills the file to the limit; the zeros
    // are a hole in a sparse file, so only the headers are written.
    const index = Buffer.from(JSON.stringify(indexOf([flat(701)])));
    const names = [Buffer.from('index.json'), Buffer.from('pad.bin')];
    const fixed = (30 + names[0].length) + (30 + names[1].length) + (46 + names[0].length) + (46 + names[1].length) + 22;
    const padLength = LIMIT - fixed - index.length;
    const padCrc = Number(execFileSync('python3', ['-c',
      'import sys, zlib\nn = int(sys.argv[1]); c = 0; z = bytes(1 << 24)\nwhile n:\n  k = min(n, len(z)); c = zlib.crc32(z[:k], c); n -= k\nprint(c)',
      String(padLength)]).toString().trim());
    const local = (name, crc, size) => {
      const h = Buffer.alloc(30);
      h.writeUInt32LE(0x04034b50, 0); h.writeUInt16LE(20, 4); h.writeUInt16LE(0x0800, 6);
      h.writeUInt32LE(crc, 14); h.writeUInt32LE(size, 18); h.writeUInt32LE(size, 22);
      h.writeUInt16LE(name.length, 26);
      return Buffer.concat([h, name]);
    };
    const central = (name, crc, size, offset) => {
      const h = Buffer.alloc(46);
      h.writeUInt32LE(0x02014b50, 0); h.writeUInt16LE(20, 4); h.writeUInt16LE(20, 6); h.writeUInt16LE(0x0800, 8);
      h.writeUInt32LE(crc, 16); h.writeUInt32LE(size, 20); h.writeUInt32LE(size, 24);
      h.writeUInt16LE(name.length, 28); h.writeUInt32LE(offset, 42);
      return Buffer.concat([h, name]);
    };
    const head = Buffer.concat([local(names[0], crc32(index), index.length), index, local(names[1], padCrc, padLength)]);
    const padAt = head.length;
    const dirAt = padAt + padLength;
    const cd = Buffer.concat([
      central(names[0], crc32(index), index.length, 0),
      central(names[1], padCrc, padLength, 30 + names[0].length + index.length),
    ]);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(2, 8); end.writeUInt16LE(2, 10);
    end.writeUInt32LE(cd.length, 12); end.writeUInt32LE(dirAt, 16);
    const file = path.join(dir, 'exact.zip');
    const fd = fs.openSync(file, 'w');
    fs.writeSync(fd, head, 0, head.length, 0);
    fs.writeSync(fd, Buffer.concat([cd, end]), 0, cd.length + 22, dirAt);
    fs.closeSync(fd);
    assert.equal(fs.statSync(file).size, LIMIT);

    const page = await env.open();
    await importFiles(page, [file], { ms: 600000 });
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Imported 1 submission records from 1 selected file(s).']);
    assert.deepEqual(page.log.errors, []);
    await page.close();
    fs.rmSync(file);
  });
});

describe('parts written by other tools', () => {
  let env;
  let images;
  let index;
  before(async () => {
    env = await startViewer();
    images = [png(64, 48, [217, 186, 121], 1), png(80, 60, [99, 215, 204], 2), png(30, 30, [150, 90, 200], 3)];
    index = indexOf([
      flat(801, { media: [downloaded('media/801/01.png', images[0]), downloaded('media/801/02.png', images[1])] }),
      flat(802, { media: [downloaded('media/802/01.png', images[2])] }),
    ]);
  });
  after(async () => { await env?.close(); });

  const expectImported = async (page, name) => {
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Imported 2 submission records from 1 selected file(s).']);
    assert.equal(await text(page, '#statMedia'), '3');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.deepEqual(await packageRows(page), [[name, '2 records · CRC32 checked']]);
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '3 preserved originals');
    // The images really decode from their object URLs.
    await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete && i.naturalWidth > 0),
      null, { timeout: 30000 });
    assert.deepEqual(page.log.errors, []);
  };

  test('Info-ZIP zip, deflated, with folder entries and extra fields', async () => {
    const work = tempDir('infozip-');
    fs.writeFileSync(path.join(work, 'index.json'), JSON.stringify(index, null, 2));
    fs.writeFileSync(path.join(work, 'README.txt'), 'notice\n');
    fs.mkdirSync(path.join(work, 'media', '801'), { recursive: true });
    fs.mkdirSync(path.join(work, 'media', '802'), { recursive: true });
    fs.writeFileSync(path.join(work, 'media', '801', '01.png'), images[0]);
    fs.writeFileSync(path.join(work, 'media', '801', '02.png'), images[1]);
    fs.writeFileSync(path.join(work, 'media', '802', '01.png'), images[2]);
    const out = path.join(tempDir('infozip-out-'), 'infozip.zip');
    execFileSync('zip', ['-q', '-r', '-9', out, 'index.json', 'README.txt', 'media'], { cwd: work });
    assert.match(execFileSync('unzip', ['-v', out]).toString(), /Defl:X/);
    const page = await env.open();
    await importFiles(page, [out]);
    await expectImported(page, 'infozip.zip');
    await page.close();
  });

  test('Python zipfile, deflated and streamed with data descriptors', async () => {
    const out = path.join(tempDir('pyzip-'), 'pyzip.zip');
    const members = [['index.json', Buffer.from(JSON.stringify(index, null, 2))], ['README.txt', Buffer.from('notice\n')],
      ['media/801/01.png', images[0]], ['media/801/02.png', images[1]], ['media/802/01.png', images[2]]];
    const script = [
      'import sys, json, base64, zipfile',
      'members = json.load(sys.stdin)',
      // A pipe cannot seek, so zipfile writes data descriptors after each member.
      'with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:',
      '    for name, data in members:',
      '        z.writestr(name, base64.b64decode(data))',
    ].join('\n');
    const bytes = execFileSync('python3', ['-c', script],
      { input: JSON.stringify(members.map(([n, d]) => [n, d.toString('base64')])), maxBuffer: 1 << 26 });
    assert.ok(bytes.readUInt16LE(6) & 0x08, 'data descriptor flag set');
    assert.equal(bytes.readUInt16LE(8), 8, 'deflated');
    fs.writeFileSync(out, bytes);
    const page = await env.open();
    await importFiles(page, [out]);
    await expectImported(page, 'pyzip.zip');
    await page.close();
  });
});
