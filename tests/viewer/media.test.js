'use strict';
// Media on import and in the views: each item's verification outcome, the 200-item cut, the
// gallery with its captions and image dialog, and the integrity report with its caps.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  NBSP, startViewer, importFiles, toasts, text, texts, showView, rows, integrityBoxes, openCard, closeDialog,
  record, downloaded, indexOf, packageBytes, writeFile, png, sha256, zipCodec,
} = require('./viewer-support.js');

const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
const img = (seed) => png(48 + seed, 36, [40 + seed * 20, 180, 200 - seed * 10], seed);
const SVG = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" onload="window.__svgRan=1"><script>window.__svgRan=1</script></svg>');

describe('media verification on import', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('each downloaded item is checked against its member, hash and type', async () => {
    const b = Array.from({ length: 17 }, (_, i) => img(i));
    const p = (n) => `media/900/${String(n).padStart(2, '0')}.png`;
    const empty = Buffer.alloc(0);
    const noMime = downloaded(p(8), b[8]);
    delete noMime.mime;
    const noHash = downloaded(p(16), b[16]);
    delete noHash.sha256;
    const items = [
      downloaded(p(1), b[1], { label: 'plain png' }),
      downloaded(p(2), b[2], { label: 'not in the part' }),
      downloaded(p(3), b[3], { label: 'wrong hash', sha256: sha256(b[1]) }),
      downloaded(p(4), b[4], { label: 'upper-case hash', sha256: sha256(b[4]).toUpperCase() }),
      downloaded('media/900/05.svg', SVG, { label: 'svg typed as svg', mime: 'image/svg+xml' }),
      downloaded(p(6), b[6], { label: 'upper-case type', mime: 'IMAGE/PNG' }),
      downloaded(p(7), b[7], { label: 'jpg alias', mime: 'image/jpg' }),
      { ...noMime, label: 'no type' },
      downloaded(p(9), b[9], { label: 'type with parameters', mime: 'image/png; charset=binary' }),
      downloaded('media/900/10.PNG', b[10], { label: 'path in other case' }),
      downloaded(p(11), empty, { label: 'empty member' }),
      { label: 'needs access', sourceUrl: 'https://img.hwbot.org/needs-access.png', status: 'permission-required' },
      { label: 'no path', sourceUrl: 'https://img.hwbot.org/no-path.png', status: 'downloaded' },
      { label: 'Lost label', status: 'fetch-failed', error: 'HTTP 500' },
      { status: '' },
      { ...noHash, label: 'no hash' },
    ];
    const files = {};
    for (const [n, bytes] of [[1, b[1]], [3, b[3]], [4, b[4]], [6, b[6]], [7, b[7]], [8, b[8]], [9, b[9]], [11, empty], [16, b[16]]]) files[p(n)] = bytes;
    files['media/900/05.svg'] = SVG;
    files['media/900/10.png'] = b[10];
    files['media/orphan/01.png'] = b[12]; // named by no item: passed over
    const file = writeFile('statuses.zip', await packageBytes({ records: [record(900, { media: items })], files }));

    const page = await env.open();
    await importFiles(page, [file]);
    assert.equal((await toasts(page)).at(-1), 'Imported 1 submission records from 1 selected file(s).');
    assert.equal(await text(page, '#statMedia'), '6');
    assert.equal(await text(page, '#statHealth'), 'REVIEW');
    assert.equal(await text(page, '#healthSubtitle'), '7 files to review; 2 images not captured');
    assert.equal(await text(page, '#recentCards .bench-card .card-media'), `▧ ${NBSP}6 files`);

    await showView(page, 'integrity');
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '1', 'VERIFIED IMAGE FILES': '7', 'UNRESOLVED MEDIA': '9' });
    const src = (n, ext = 'png') => `https://img.hwbot.org/media/900/${String(n).padStart(2, '0')}.${ext}`;
    const MISSING = 'Missing from its part. Import the part again from another copy.';
    const TYPE = (mime) => `Not an image type the viewer shows (${mime}). Open the file from the part with another program.`;
    assert.deepEqual(await rows(page, '#missingList'), [
      [`#900 — ${src(2)}`, MISSING],
      [`#900 — ${src(3)}`, 'Does not match its SHA-256: the file was altered or damaged. Import the part from another copy.'],
      [`#900 — ${src(5, 'svg')}`, TYPE('image/svg+xml')],
      [`#900 — ${src(7)}`, TYPE('image/jpg')],
      [`#900 — ${src(9)}`, TYPE('image/png; charset=binary')],
      ['#900 — https://img.hwbot.org/media/900/10.PNG', MISSING],
      ['#900 — Unknown image', 'No status recorded. Import the part again from another copy.'],
      ['#900 — https://img.hwbot.org/needs-access.png',
        'Its host img.hwbot.org was not allowed yet. Allow img.hwbot.org in the capture console, then Retry failed images.'],
      ['#900 — Lost label', 'The site failed to answer (HTTP 500). Retry failed images in the capture console.'],
    ]);
    assert.deepEqual(await page.$$eval('#missingList .list-heading', (hs) => hs.map((h) => h.textContent)),
      ['Files to review (7)', 'Images not captured (2)']);

    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '6 preserved originals');
    const shown = await page.$$eval('#mediaGrid .media-tile img', (els) => Promise.all(els.map(async (i) => {
      const blob = await (await fetch(i.src)).blob();
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const hex = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((x) => x.toString(16).padStart(2, '0')).join('');
      return [i.alt, i.src.slice(0, 5), hex, blob.type];
    })));
    assert.deepEqual(shown.map(([alt, scheme, hex]) => [alt, scheme, hex]), [
      ['plain png', 'blob:', sha256(b[1])],
      ['upper-case hash', 'blob:', sha256(b[4])],
      ['upper-case type', 'blob:', sha256(b[6])],
      ['no type', 'blob:', sha256(b[8])],
      ['empty member', 'blob:', sha256(empty)],
      ['no hash', 'blob:', sha256(b[16])],
    ]);
    assert.equal(shown[2][3], 'image/png', 'a Blob lower-cases the type it was given');
    assert.equal(shown[3][3], 'image/jpeg', 'an absent type is taken as JPEG');

    await showView(page, 'submissions');
    await openCard(page, '900');
    assert.match(await text(page, '#modalBody'), /Preserved media \(6\)/);
    const links = await page.$$eval('#modalBody a[download]', (as) => as.map((a) => [a.getAttribute('download'), a.href.slice(0, 5), a.querySelector('img')?.alt]));
    assert.deepEqual(links, [
      ['01.png', 'blob:', 'plain png'], ['04.png', 'blob:', 'upper-case hash'], ['06.png', 'blob:', 'upper-case type'],
      ['08.png', 'blob:', 'no type'], ['11.png', 'blob:', 'empty member'], ['16.png', 'blob:', 'no hash'],
    ]);
    await closeDialog(page);
    assert.equal(await page.evaluate(() => window.__svgRan), undefined);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a record keeps its first 200 media items; the rest appear nowhere', async () => {
    const items = Array.from({ length: 250 }, (_, i) => ({
      label: `item ${i + 1}`, sourceUrl: `https://img.hwbot.org/n/${i + 1}.png`, status: 'fetch-failed', error: 'HTTP 500',
    }));
    const file = writeFile('many-media.json', json(indexOf([record(910, { media: items })])));
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'integrity');
    assert.equal((await integrityBoxes(page))['UNRESOLVED MEDIA'], '200');
    const listed = await rows(page, '#missingList');
    assert.equal(listed.length, 200);
    assert.deepEqual(listed[199], ['#910 — https://img.hwbot.org/n/200.png', 'The site failed to answer (HTTP 500). Retry failed images in the capture console.']);
    assert.doesNotMatch(await text(page, '#missingList'), /\/n\/201\.png/);
    assert.equal(await text(page, '#healthSubtitle'), '200 images not captured');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('a JSON index of the same records keeps the images the part verified', async () => {
    const pics = [img(1), img(2)];
    const rec = record(920, { media: [downloaded('media/920/01.png', pics[0]), downloaded('media/920/02.png', pics[1])] });
    const zip = writeFile('with-images.zip', await packageBytes({ records: [rec], files: { 'media/920/01.png': pics[0], 'media/920/02.png': pics[1] } }));
    const bare = writeFile('same.json', json(indexOf([rec])));
    const page = await env.open();
    await importFiles(page, [zip]);
    assert.equal(await text(page, '#statMedia'), '2');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    // The JSON capture holds no images: those the part verified, of the same addresses, stay.
    await importFiles(page, [bare]);
    assert.equal(await text(page, '#statMedia'), '2');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.equal(await text(page, '#recentCards .card-media'), `▧ ${NBSP}2 files`);
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '2 preserved originals');
    await showView(page, 'integrity');
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '2', 'VERIFIED IMAGE FILES': '2', 'UNRESOLVED MEDIA': '0' });
    assert.deepEqual(await rows(page, '#packageList'), [
      ['with-images.zip', '1 records · CRC32 checked'], ['same.json', '1 records · JSON only'],
    ]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('every image of a 1 GB part reads back whole', async () => {
    // 200 images of 5 MiB, as many as a full part holds: built in page memory with new Blob(),
    // about half of such copies used to come back unreadable. Stored images are now shown from
    // the picked file itself (a kept library has its own copies: image-slices.test.js).
    const image = Buffer.alloc(Math.floor(1024 * 1024 * 1024 / 200), 0x5a);
    image.writeUInt32BE(0x89504e47, 0);
    const digest = sha256(image);
    const path = (i) => `media/${970 + Math.floor(i / 20)}/${String(1 + (i % 20)).padStart(2, '0')}.png`;
    const records = Array.from({ length: 10 }, (_, r) => record(970 + r, {
      media: Array.from({ length: 20 }, (_, k) => downloaded(path(r * 20 + k), image)),
    }));
    const members = [{ name: 'index.json', data: new TextEncoder().encode(JSON.stringify(indexOf(records), null, 2)) }];
    for (let i = 0; i < 200; i++) members.push({ name: path(i), data: image });
    const file = writeFile('large.zip', Buffer.alloc(0));
    const out = fs.createWriteStream(file);
    for await (const piece of (await zipCodec().zip(members)).stream()) {
      if (!out.write(piece)) await new Promise((resolve) => out.once('drain', resolve));
    }
    await new Promise((resolve, reject) => out.end((error) => (error ? reject(error) : resolve())));

    const page = await env.open();
    await importFiles(page, [file], { ms: 900000 });
    assert.equal((await toasts(page)).at(-1), 'Imported 10 submission records from 1 selected file(s).');
    await showView(page, 'gallery');
    const shown = await page.$$eval('#mediaGrid .media-tile img', (els) => Promise.all(els.map(async (img) => {
      try {
        const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
        const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        return [...hash].map((b) => b.toString(16).padStart(2, '0')).join('');
      } catch (error) {
        return String(error);
      }
    })));
    assert.equal(shown.length, 200);
    assert.deepEqual(shown.filter((hash) => hash !== digest), [], 'images that no longer read whole');
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('an image replaced by a later import stays valid while the open dialog shows it, and is released when it closes', async () => {
    const before = img(1);
    const after = img(2);
    const part = (name, bytes) => packageBytes({
      records: [record(980, { media: [downloaded('media/980/01.png', bytes)] })], files: { 'media/980/01.png': bytes },
    }).then((b) => writeFile(name, b));
    const page = await env.open();
    await importFiles(page, [await part('first.zip', before)]);
    await showView(page, 'gallery');
    await page.click('#mediaGrid .media-tile[data-image="0"]');
    await page.waitForFunction(() => document.querySelector('#modalBody img')?.complete);
    const shownURL = await page.$eval('#modalBody img', (i) => i.src);
    const fetchHash = (url) => page.evaluate(async (u) => {
      try {
        const bytes = new Uint8Array(await (await fetch(u)).arrayBuffer());
        return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
      } catch (error) {
        return 'released';
      }
    }, url);

    // A second part replaces the image while the dialog is open.
    await importFiles(page, [await part('second.zip', after)]);
    assert.equal(await page.$eval('#recordModal', (m) => m.classList.contains('hidden')), false, 'the dialog is still open');
    assert.equal(await page.$eval('#modalBody img', (i) => i.src), shownURL);
    assert.equal(await fetchHash(shownURL), sha256(before), 'the dialog\'s image is not released under it');
    const galleryURL = await page.$eval('#mediaGrid img', (i) => i.src);
    assert.notEqual(galleryURL, shownURL);
    assert.equal(await fetchHash(galleryURL), sha256(after));

    await closeDialog(page);
    assert.equal(await fetchHash(shownURL), 'released');
    assert.equal(await fetchHash(galleryURL), sha256(after));
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('without Web Crypto', () => {
  let env;
  // Served over plain HTTP under a name that is not the loopback address: no secure context.
  before(async () => { env = await startViewer({ mode: 'http', host: 'vault.example' }); });
  after(async () => { await env?.close(); });

  test('downloaded images are shown but reported unverified, and the health asks for review', async () => {
    const pics = [img(1), img(2), img(3)];
    const p = (n, ext = 'png') => `media/990/0${n}.${ext}`;
    const items = [
      downloaded(p(1), pics[0], { label: 'hash matches' }),
      downloaded(p(2), pics[1], { label: 'hash differs', sha256: sha256(pics[0]) }),
      downloaded(p(3, 'svg'), SVG, { label: 'svg', mime: 'image/svg+xml' }),
      downloaded(p(4), pics[2], { label: 'not in the part' }),
      { ...downloaded(p(5), pics[2], { label: 'no hash' }), sha256: undefined },
    ];
    const file = writeFile('no-crypto.zip', await packageBytes({
      records: [record(990, { media: items })],
      files: { [p(1)]: pics[0], [p(2)]: pics[1], [p(3, 'svg')]: SVG, [p(5)]: pics[2] },
    }));
    const page = await env.open();
    assert.deepEqual(await page.evaluate(() => [location.hostname, isSecureContext, typeof crypto.subtle]),
      ['vault.example', false, 'undefined']);
    await importFiles(page, [file]);
    assert.equal((await toasts(page)).at(-1), 'Imported 1 submission records from 1 selected file(s).');
    assert.equal(await text(page, '#statHealth'), 'REVIEW');
    assert.equal(await text(page, '#healthSubtitle'), '4 files to review');
    assert.equal(await text(page, '#statMedia'), '3');
    await showView(page, 'integrity');
    assert.deepEqual(await integrityBoxes(page), { 'IMPORTED PACKAGES': '1', 'VERIFIED IMAGE FILES': '1', 'UNRESOLVED MEDIA': '4' });
    const UNVERIFIED = 'Shown, but not verified: this page cannot compute SHA-256. Open the viewer from its file or over HTTPS.';
    assert.deepEqual(await rows(page, '#missingList'), [
      [`#990 — https://img.hwbot.org/${p(1)}`, UNVERIFIED],
      [`#990 — https://img.hwbot.org/${p(2)}`, UNVERIFIED],
      [`#990 — https://img.hwbot.org/${p(3, 'svg')}`, 'Not an image type the viewer shows (image/svg+xml). Open the file from the part with another program.'],
      [`#990 — https://img.hwbot.org/${p(4)}`, 'Missing from its part. Import the part again from another copy.'],
    ]);
    await showView(page, 'gallery');
    assert.deepEqual(await page.$$eval('#mediaGrid img', (is) => is.map((i) => i.alt)), ['hash matches', 'hash differs', 'no hash']);
    await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete && i.naturalWidth > 0));
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('gallery', () => {
  let env;
  before(async () => { env = await startViewer({ viewport: { width: 1280, height: 800 } }); });
  after(async () => { await env?.close(); });

  test('tiles follow collection order with their captions; a tile opens the image dialog', async () => {
    const tall = png(300, 900, [217, 186, 121], 4);
    const pics = [img(1), img(2), img(3), tall];
    const first = record(930, {
      benchmark: 'Cinebench R15 - Multi Threaded', date: '2019-02-03',
      media: [
        downloaded('media/930/01.png', pics[0], { label: 'Screenshot', width: 640, height: 480 }),
        downloaded('media/930/02.png', pics[1], { label: 'Setup photo', width: 0, height: 480 }),
        downloaded('media/930/03.png', pics[2], { label: '', width: undefined, height: undefined }),
      ],
    });
    const second = record(931, { benchmark: 'SuperPi - 32M', date: '2024-01-01', media: [downloaded('media/931/01.png', tall, { label: 'Tall one', width: 300, height: 900 })] });
    const file = writeFile('gallery.zip', await packageBytes({
      records: [first, second],
      files: { 'media/930/01.png': pics[0], 'media/930/02.png': pics[1], 'media/930/03.png': pics[2], 'media/931/01.png': tall },
    }));
    const page = await env.open();
    await importFiles(page, [file]);
    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '4 preserved originals');
    const tiles = await page.$$eval('#mediaGrid .media-tile', (els) => els.map((t) => {
      const i = t.querySelector('img.media-image');
      const info = t.querySelector('.media-info');
      return {
        tag: t.tagName, index: t.getAttribute('data-image'), alt: i.alt, lazy: i.loading,
        bold: info.querySelector('b, strong')?.textContent, info: info.textContent.trim(),
      };
    }));
    assert.deepEqual(tiles.map((t) => [t.tag, t.index, t.alt, t.lazy, t.bold]), [
      ['BUTTON', '0', 'Screenshot', 'lazy', 'Cinebench R15 - Multi Threaded'],
      ['BUTTON', '1', 'Setup photo', 'lazy', 'Cinebench R15 - Multi Threaded'],
      ['BUTTON', '2', 'Cinebench R15 - Multi Threaded', 'lazy', 'Cinebench R15 - Multi Threaded'],
      ['BUTTON', '3', 'Tall one', 'lazy', 'SuperPi - 32M'],
    ]);
    assert.match(tiles[0].info, /Screenshot · 640×480 px$/);
    assert.match(tiles[1].info, /Setup photo · 2019$/);
    assert.match(tiles[2].info, /Original media · 2019$/);
    assert.match(tiles[3].info, /Tall one · 300×900 px$/);

    // The tile's caption text opens the dialog like the tile itself.
    await page.click('#mediaGrid .media-tile[data-image="3"] .media-info');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    const dialog = await page.evaluate(() => {
      const body = document.getElementById('modalBody');
      const image = body.querySelector('img');
      const save = [...body.querySelectorAll('a')].find((a) => a.textContent.includes('Save original image'));
      return {
        text: body.textContent, alt: image.alt, height: image.getBoundingClientRect().height, window: innerHeight,
        save: save && [save.textContent.trim(), save.getAttribute('download'), save.href === image.src, save.classList.contains('btn-outline')],
      };
    });
    assert.match(dialog.text, /ORIGINAL IMAGE \/ 931/);
    assert.match(dialog.text, /SuperPi - 32M/);
    assert.match(dialog.text, /Tall one/);
    assert.equal(dialog.alt, 'Tall one');
    assert.ok(dialog.height <= dialog.window * 0.62 + 1, `image ${dialog.height}px high in a ${dialog.window}px window`);
    assert.deepEqual(dialog.save, ['Save original image ↓', '01.png', true, true]);
    await closeDialog(page);

    await page.click('#mediaGrid .media-tile[data-image="2"]');
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    assert.match(await text(page, '#modalBody'), /ORIGINAL IMAGE \/ 930[\s\S]*Verification or setup photograph/);
    assert.equal(await page.$eval('#modalBody img', (i) => i.alt), 'Cinebench R15 - Multi Threaded');
    await closeDialog(page);

    // The record dialog's media: alternative text falls back to "Saved image".
    await showView(page, 'submissions');
    await openCard(page, '930');
    assert.deepEqual(await page.$$eval('#modalBody a[download] img', (is) => is.map((i) => i.alt)), ['Screenshot', 'Setup photo', 'Saved image']);
    await closeDialog(page);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});

describe('integrity report', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('250 unresolved items show 200 rows; unverified sections list 100 under their heading', async () => {
    const failed = (rec, n) => Array.from({ length: n }, (_, i) => ({
      label: `x${i}`, sourceUrl: `https://img.hwbot.org/${rec}/${i}.png`, status: 'fetch-failed',
    }));
    const notes = ['No Media section detected', 'NO MEDIA SECTION DETECTED', 'Media section exists but no usable URLs found'];
    const records = [
      record(940, { media: failed(940, 125) }),
      record(941, { media: failed(941, 125) }),
      ...Array.from({ length: 150 }, (_, i) => record(1000 + i, { benchmark: `Bench ${i}`, mediaNote: notes[i % 3] })),
    ];
    const file = writeFile('caps.json', json(indexOf(records)));
    const page = await env.open();
    await importFiles(page, [file]);
    // Images the site could not give and submissions without a media section: nothing wrong with the archive.
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.equal(await text(page, '#healthSubtitle'), '250 images not captured');
    await showView(page, 'integrity');
    assert.equal((await integrityBoxes(page))['UNRESOLVED MEDIA'], '250');
    const layout = await page.evaluate(() => {
      const list = document.getElementById('missingList');
      const kids = [...list.children];
      const heading = kids.find((k) => /^Unverified media sections/.test(k.textContent.trim()));
      const rowsBefore = kids.slice(0, kids.indexOf(heading)).filter((k) => k.classList.contains('list-row')).length;
      const rowsAfter = kids.slice(kids.indexOf(heading) + 1).filter((k) => k.classList.contains('list-row'));
      return {
        heading: heading && heading.textContent.trim(), margin: heading && getComputedStyle(heading).marginTop,
        rowsBefore, rowsAfter: rowsAfter.length,
        firstAfter: rowsAfter[0] && [...rowsAfter[0].children].map((c) => c.textContent.trim()),
        lastAfter: rowsAfter.at(-1) && [...rowsAfter.at(-1).children].map((c) => c.textContent.trim()),
      };
    });
    assert.deepEqual(layout, {
      heading: 'Unverified media sections (150)', margin: '23px', rowsBefore: 200, rowsAfter: 100,
      firstAfter: ['#1000 — Bench 0', 'No Media section detected'],
      lastAfter: ['#1099 — Bench 99', 'No Media section detected'],
    });
    const listed = await rows(page, '#missingList');
    const FAILED = 'Could not be fetched. Retry failed images in the capture console.';
    assert.deepEqual(listed[124], ['#940 — https://img.hwbot.org/940/124.png', FAILED]);
    assert.deepEqual(listed[199], ['#941 — https://img.hwbot.org/941/74.png', FAILED]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });

  test('an unverified media section alone leaves the health at ZIP OK and is listed', async () => {
    const file = writeFile('note.json', json(indexOf([record(950, { mediaNote: 'No Media section detected' }), record(951)])));
    const page = await env.open();
    await importFiles(page, [file]);
    assert.equal(await text(page, '#statHealth'), 'ZIP OK');
    assert.equal(await text(page, '#healthSubtitle'), 'Local file integrity checked; remote coverage unknown');
    await showView(page, 'integrity');
    const list = await page.$$eval('#missingList > *', (els) => els.map((e) => (e.classList.contains('list-row')
      ? [...e.children].map((c) => c.textContent.trim()).join(' | ') : e.textContent.trim())));
    assert.deepEqual(list, [
      'No explicitly failed files reported. This does not prove that every original photo was discovered.',
      'Unverified media sections (1)',
      '#950 — SuperPi - 1M | No Media section detected',
    ]);
    assert.deepEqual(page.log.errors, []);
    await page.close();
  });
});
