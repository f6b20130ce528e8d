'use strict';
// What a record's media becomes: stored members numbered without gaps, or an item that says
// why not. One run covers every per-candidate outcome; the part is read back independently.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fx = require('../support/capture-fixtures');

const LIMIT = 25 * 1024 * 1024;
const BLOCKED = 'https://img.unlisted.test';
const BLOCKED2 = 'https://img.unlisted2.test';

/** Declares candidates on a page and the items, members and fetches they must yield. */
function mediaCase(site, id) {
  const cands = [];
  const items = [];
  const files = [];
  let n = 0;
  const add = (url, label) => { cands.push({ url, label }); return url; };
  return {
    id, cands, items, files,
    stored(url, label, bytes, type, ext, mime, dims) {
      fx.serveImage(site, add(url, label), { body: bytes, type });
      n += 1;
      const name = `media/${id}/${String(n).padStart(2, '0')}.${ext}`;
      items.push(fx.downloadedItem(label, url, name, mime, bytes, dims));
      files.push({ name, bytes });
    },
    duplicate(url, label, bytes, type) { fx.serveImage(site, add(url, label), { body: bytes, type }); },
    failed(url, label, error, serve) {
      if (serve) fx.serveImage(site, add(url, label), serve); else add(url, label);
      items.push({ label, sourceUrl: url, status: 'fetch-failed', error });
    },
    other(url, label, status, serve) {
      if (serve) fx.serveImage(site, add(url, label), serve); else add(url, label);
      items.push({ label, sourceUrl: url, status });
    },
  };
}

test('media candidates become numbered members or items that say why not', { timeout: 420_000 }, async () => {
  const world = await fx.startWorld();
  try {
    const { site } = world;
    const img = fx.IMAGE_ORIGIN;
    const pngA = fx.png(8, 6, 1);

    // Failed, stored, duplicate, stored; then each way an image is refused.
    const mixed = mediaCase(site, '7500001');
    mixed.failed(`${img}/m1/missing.png`, 'Gone shot', 'HTTP 404');
    mixed.stored(`${img}/m1/a.png`, 'CPU-Z tab', pngA, 'image/png', 'png', 'image/png', [8, 6]);
    mixed.duplicate(`${img}/m1/a-copy.png?mirror=1`, 'Same CPU-Z tab', pngA, 'image/png');
    mixed.stored(`${img}/m1/b.png`, 'GPU-Z tab', fx.png(5, 7, 2), 'image/png', 'png', 'image/png', [5, 7]);
    mixed.stored(`${img}/m1/upper.jpg`, 'Setup photo', fx.opaqueBytes(7000, 3), 'image/JPEG; charset=binary', 'jpg', 'image/jpeg');
    // The body never finishes: waiting for it would end in the 25-second abort instead.
    mixed.other(`${img}/m1/diagram.svg`, 'Diagram', 'not-an-image', { body: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>'), type: 'image/svg+xml', hang: true });
    mixed.other(`${img}/m1/untyped.png`, 'Untyped file', 'not-an-image', { body: fx.png(2, 2, 4), type: null });
    mixed.failed('http://img.hwbotcdn.test/m1/plain.png', 'Plain http', 'Only HTTPS media supported');
    mixed.other(`${BLOCKED}/m1/x.png`, 'Blocked one', 'permission-required');
    mixed.other(`${BLOCKED}/m1/y.png`, 'Blocked two', 'permission-required');

    // More candidates than are tried.
    const many = mediaCase(site, '7500002');
    for (let k = 1; k <= 35; k++) {
      const bytes = fx.png(2, 2, 100 + k);
      if (k <= 30) many.stored(`${img}/m2/${k}.png`, `Shot ${k}`, bytes, 'image/png', 'png', 'image/png', [2, 2]);
      else { many.cands.push({ url: `${img}/m2/${k}.png`, label: `Shot ${k}` }); fx.serveImage(site, `${img}/m2/${k}.png`, { body: bytes }); }
    }

    // An origin already listed is not listed again; a new one is.
    const origins = mediaCase(site, '7500003');
    origins.other(`${BLOCKED}/m3/z.png`, 'Blocked again', 'permission-required');
    origins.other(`${BLOCKED2}/m3/w.png`, 'Blocked elsewhere', 'permission-required');
    origins.stored(`${img}/m3/ok.png`, 'Allowed', fx.png(4, 4, 5), 'image/png', 'png', 'image/png', [4, 4]);

    // The size limit: exactly 25 MiB is kept; one byte more is refused by header (without
    // reading the never-ending body) and by the body when no length is announced.
    const sizes = mediaCase(site, '7500004');
    sizes.stored(`${img}/m4/exact.jpg`, 'Exact limit', fx.opaqueBytes(LIMIT, 6), 'image/jpeg', 'jpg', 'image/jpeg');
    sizes.failed(`${img}/m4/over-header.jpg`, 'Announced too big', 'Image larger than 25MB',
      { body: fx.opaqueBytes(4096, 7), type: 'image/jpeg', length: LIMIT + 1, hang: true });
    sizes.failed(`${img}/m4/over-body.jpg`, 'Streamed too big', 'Image larger than 25MB',
      { body: fx.opaqueBytes(LIMIT + 1, 8), type: 'image/jpeg', length: 'none' });

    const cases = [mixed, many, origins, sizes];
    const subs = cases.map((c, k) => ({
      ...fx.serveSubmission(site, fx.submission({ id: c.id, benchmark: 'Cinebench R15 - Multi Threaded', day: 10 + k, media: c.cands })),
      items: c.items,
      files: c.files,
    }));
    await world.browser.context.addCookies([{ name: 'session', value: 'owner-cookie', domain: fx.IMAGE_HOST, path: '/', secure: true, sameSite: 'None' }]);

    const page = await fx.openConsole(world.browser, fx.stateWith({
      queue: subs.map((s) => fx.queueEntry(s.id)), missingOrigins: ['https://old-host.example.test'],
    }));
    const start = new Date().toISOString();
    await fx.startRun(page);
    assert.equal(await fx.waitRunEnd(page, 300_000), fx.DONE_READY);

    const files = fx.partFiles(world.partsDir);
    assert.equal(files.length, 1);
    fx.checkPart(path.join(world.partsDir, files[0]), 1, 'demo_user', subs, { start, end: new Date().toISOString() });

    const state = await fx.readState(page);
    assert.deepEqual(state.queue.map((e) => [e.id, e.status, e.issue]), [
      [mixed.id, 'saved', 'unresolved media'], [many.id, 'saved', ''],
      [origins.id, 'saved', 'unresolved media'], [sizes.id, 'saved', 'unresolved media'],
    ]);
    assert.deepEqual(state.missingOrigins, ['https://old-host.example.test', BLOCKED, BLOCKED2]);
    const lines = await fx.logLines(page);
    for (const [c, kept, open] of [[mixed, 3, 6], [many, 30, 0], [origins, 1, 2], [sizes, 1, 2]]) {
      assert.ok(lines.includes(`Captured #${c.id}: Cinebench R15 - Multi Threaded, ${kept} preserved file${kept === 1 ? '' : 's'}, ${open} unresolved.`), `captured line of ${c.id}`);
    }

    assert.deepEqual(fx.fetchesTo(site, 'img.unlisted.test'), [], 'no request to a host without permission');
    assert.deepEqual(fx.fetchesTo(site, 'img.unlisted2.test'), []);
    const fetched = fx.fetchesTo(site, fx.IMAGE_HOST).map((r) => r.path);
    assert.deepEqual(fetched.filter((p) => p.startsWith('/m2/')), Array.from({ length: 30 }, (_, k) => `/m2/${k + 1}.png`),
      'only the first 30 candidates are fetched, in order');
    assert.equal(fetched.filter((p) => p === '/m1/diagram.svg').length, 1);
    const cookies = fx.fetchesTo(site, fx.IMAGE_HOST).map((r) => r.headers.cookie);
    assert.ok(cookies.every((c) => c === 'session=owner-cookie'), `the user's cookies go with every image request: ${[...new Set(cookies)]}`);
  } finally {
    await world.close();
  }
});
