'use strict';
// Packages made to attack the page: markup and script in every shown value, script and data
// addresses as sources, SVG passed off as an image. Everything must stay text, nothing may
// run, no link may leave the site's domain, and the page must never reach the network.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const {
  SITE_DIR, startViewer, importFiles, toasts, text, showView, openCard, closeDialog,
  record, downloaded, indexOf, packageBytes, writeFile, png, sha256,
} = require('./viewer-support.js');

const json = (value) => Buffer.from(JSON.stringify(value, null, 2));
// The page's own scripts, as index.html loads them (sample.test.js pins the list).
const SCRIPTS = [...require('node:fs').readFileSync(path.join(SITE_DIR, 'index.html'), 'utf8').matchAll(/<script src="([^"]+)"/g)]
  .map((m) => m[1]);
/** Markup that runs script wherever it is parsed as HTML, tagged with the field it sits in. */
const evil = (tag) => `${tag}<img src=x onerror="window.__pwned='${tag}'"><script>window.__pwned='${tag}'</script>"'><svg onload="window.__pwned='${tag}'"></svg>&amp;<b>b</b>`;
const SVG = Buffer.from(`<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>parent.__pwned='svg'</script><rect width="10" height="10"/></svg>`);

/** Every link on the page either stays with the page, is an image object URL, or is https on the site's domain. */
async function strayLinks(page) {
  return page.$$eval('a[href]', (as) => as.map((a) => a.href).filter((href) => {
    const u = new URL(href);
    if (u.protocol === 'blob:') return false;
    if (href === new URL('downloads/QorvaVault_Setup_v0.2.0.exe', location.href).href) return false;
    const host = u.hostname.toLowerCase();
    return !(u.protocol === 'https:' && (host === 'hwbot.org' || host.endsWith('.hwbot.org')));
  }));
}

async function assertNothingRan(page) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined, 'injected script ran');
  assert.deepEqual(page.log.dialogs, []);
  assert.equal(await page.$$eval('img[src="x"], svg[onload], [onerror], script:not([src])', (els) => els.length), 0, 'injected elements exist');
  assert.deepEqual(page.log.errors, []);
}

describe('hostile packages', () => {
  let env;
  before(async () => { env = await startViewer(); });
  after(async () => { await env?.close(); });

  test('markup in every shown field stays text and runs nothing', async () => {
    const pic = png(40, 30, [200, 60, 60], 1);
    const evilPath = `media/h1/01"'><img src=x onerror=window.__pwned=1>.png`;
    const disguised = 'media/h1/02.png';
    const hostile = {
      id: evil('id'), source: 'javascript:window.__pwned="source"//https://hwbot.org/', owner: evil('owner'),
      benchmark: evil('benchmark'), score: evil('score'), hardwareSummary: evil('hardware'), date: evil('date'),
      rawText: evil('rawText'), mediaNote: `No Media section detected ${evil('mediaNote')}`, capturedAt: evil('capturedAt'),
      pageTitle: evil('pageTitle'), family: evil('family'), hardware: { cpu: evil('hardwareObject') },
      media: [
        downloaded(evilPath, pic, { label: evil('label') }),
        downloaded(disguised, SVG, { label: `" onmouseover="window.__pwned='alt'`, mime: 'image/png' }),
        downloaded('media/h1/03.svg', SVG, { label: 'svg', mime: 'image/svg+xml' }),
        { label: evil('failedLabel'), sourceUrl: `javascript:window.__pwned='sourceUrl'`, status: evil('status') },
        { label: 'data', sourceUrl: 'data:text/html,<script>parent.__pwned=1</script>', status: 'fetch-failed' },
      ],
    };
    const second = record('h2', { source: 'data:text/html,<script>window.__pwned=1</script>' });
    const third = record('h3', { source: 'JaVaScRiPt:window.__pwned=1' });
    const fourth = record('h4', { source: 'https://hwbot.org.evil.example/x' });
    const zip = writeFile('hostile.zip', await packageBytes({
      records: [hostile, second, third, fourth],
      files: { [evilPath]: pic, [disguised]: SVG, 'media/h1/03.svg': SVG },
    }));
    const namedJson = writeFile(`<img src=x onerror=window.__pwned=1>.json`, json(indexOf([record('h5')])));
    const badJson = writeFile('bad.json', Buffer.from(`<img src=x onerror="window.__pwned='parser'">`));
    const badName = writeFile('<svg onload=window.__pwned=1>bad.zip', Buffer.from('not a zip'));

    const hostileId = evil('id').slice(0, 80); // ids are cut to 80 code units
    const page = await env.open();
    await importFiles(page, [badName]);
    assert.deepEqual((await toasts(page)).filter(Boolean), ['Could not import <svg onload=window.__pwned=1>bad.zip: Not a supported ZIP archive.']);
    assert.equal(await page.$$eval('#toast *', (els) => els.length), 0);
    await importFiles(page, [badJson]);
    assert.match((await toasts(page)).at(-1), /^Could not import bad\.json: /);
    assert.equal(await page.$$eval('#toast *', (els) => els.length), 0);
    await importFiles(page, [zip, namedJson]);
    assert.equal((await toasts(page)).at(-1), 'Imported 5 submission records from 2 selected file(s).');
    await assertNothingRan(page);

    // Every shown text field appears literally.
    const body = () => page.evaluate(() => document.body.textContent);
    let all = await body();
    for (const tag of ['owner']) assert.ok(all.includes(evil(tag)), `${tag} shown as text`);
    await showView(page, 'submissions');
    all = await body();
    for (const tag of ['benchmark', 'score', 'hardware', 'date']) assert.ok(all.includes(evil(tag)), `${tag} shown as text`);
    assert.ok(all.includes(evil('family').toUpperCase()), 'family shown as text in the art');
    const options = await page.$$eval('#familyFilter option', (os) => os.map((o) => o.value));
    assert.ok(options.includes(evil('family')), 'family option value intact');
    await page.selectOption('#familyFilter', evil('family'));
    assert.equal(await text(page, '#resultCount'), '1 results');
    await page.selectOption('#familyFilter', '');
    await page.fill('#searchBox', 'hardwareObject<img');
    assert.equal(await text(page, '#resultCount'), '1 results');
    await page.fill('#searchBox', '');

    // The card with the hostile id opens its own dialog: the attribute holds the id intact.
    assert.equal(await page.$$eval('#submissionCards .bench-card', (cs, id) => cs.filter((c) => c.getAttribute('data-record') === id).length, hostileId), 1);
    await page.$$eval('#submissionCards .bench-card', (cs, id) => cs.find((c) => c.getAttribute('data-record') === id).querySelector('.card-title').click(), hostileId);
    await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
    const dialog = await text(page, '#modalBody');
    assert.ok(dialog.includes(`SUBMISSION / ${hostileId}`), 'id in dialog');
    for (const tag of ['benchmark', 'score', 'hardware', 'owner', 'capturedAt']) assert.ok(dialog.includes(evil(tag)), `${tag} in dialog`);
    assert.ok(dialog.includes(evil('rawText')), 'snapshot as text');
    assert.ok(!dialog.includes('javascript:'), 'source never shown');
    const downloads = await page.$$eval('#modalBody a[download]', (as) => as.map((a) => [a.getAttribute('download'), a.href.slice(0, 5), a.querySelector('img').alt]));
    assert.deepEqual(downloads, [
      [`01"'><img src=x onerror=window.__pwned=1>.png`, 'blob:', evil('label')],
      ['02.png', 'blob:', `" onmouseover="window.__pwned='alt'`],
    ]);
    assert.deepEqual(await strayLinks(page), []);
    await page.hover('#modalBody a[download="02.png"] img');
    await closeDialog(page);

    for (const id of ['h2', 'h3', 'h4']) {
      await openCard(page, id);
      assert.deepEqual(await page.$$eval('#modalBody a', (as) => as.map((a) => a.href)), [], `${id} has no source link`);
      await closeDialog(page);
    }

    await showView(page, 'gallery');
    assert.equal(await text(page, '#galleryCount'), '2 preserved originals');
    for (const index of ['0', '1']) {
      await page.click(`#mediaGrid .media-tile[data-image="${index}"]`);
      await page.waitForFunction(() => !document.getElementById('recordModal').classList.contains('hidden'));
      assert.deepEqual(await strayLinks(page), []);
      await closeDialog(page);
    }
    // The SVG passed off as PNG decodes as nothing: an image element never runs a document.
    await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete));

    await showView(page, 'integrity');
    all = await body();
    for (const tag of ['status', 'mediaNote']) assert.ok(all.includes(evil(tag)), `${tag} shown as text`);
    assert.ok(all.includes(`javascript:window.__pwned='sourceUrl'`), 'unresolved source shown as text');
    assert.ok(all.includes('<img src=x onerror=window.__pwned=1>.json'), 'file name shown as text');
    const statuses = await page.$$eval('#missingList .list-row', (rs) => rs.map((r) => r.lastElementChild.textContent.trim()));
    assert.ok(statuses.some((said) => said.startsWith('Not an image type the viewer shows (image/svg+xml)')), 'svg member refused');
    assert.deepEqual(await strayLinks(page), []);
    assert.equal(await page.$$eval('#missingList a', (as) => as.length), 0);

    await page.waitForTimeout(300); // give any smuggled handler a chance to fire
    await assertNothingRan(page);
    await page.close();
  });
});

for (const mode of ['file', 'http']) {
  describe(`no network (${mode})`, () => {
    let env;
    before(async () => { env = await startViewer({ mode }); });
    after(async () => { await env?.close(); });

    test('importing and browsing requests nothing but the page\'s own files', async () => {
      const requests = [];
      env.context.on('request', (r) => requests.push(r.url()));
      const pics = [png(64, 48, [217, 186, 121], 1), png(64, 48, [99, 215, 204], 2)];
      const file = writeFile('net.zip', await packageBytes({
        records: [
          record(1501, { media: [downloaded('media/1501/01.png', pics[0], { sourceUrl: 'https://img.hwbot.org/real.png' })] }),
          record(1502, { media: [downloaded('media/1502/01.png', pics[1]), { label: 'x', sourceUrl: 'https://cdn.example.com/y.png', status: 'fetch-failed' }] }),
        ],
        files: { 'media/1501/01.png': pics[0], 'media/1502/01.png': pics[1] },
      }));
      const page = await env.open();
      await importFiles(page, [file]);
      for (const view of ['submissions', 'gallery', 'integrity', 'overview']) await showView(page, view);
      await showView(page, 'gallery');
      await page.waitForFunction(() => [...document.querySelectorAll('#mediaGrid img')].every((i) => i.complete && i.naturalWidth > 0));
      await page.click('#mediaGrid .media-tile[data-image="0"]');
      await page.waitForFunction(() => document.querySelector('#modalBody img')?.complete);
      await closeDialog(page);
      await showView(page, 'submissions');
      await openCard(page, '1501');
      await page.waitForFunction(() => [...document.querySelectorAll('#modalBody img')].every((i) => i.complete));
      await closeDialog(page);
      await page.fill('#searchBox', 'superpi');

      const base = new URL('.', env.url).href;
      const stray = requests.filter((u) => !(u.startsWith(base) || u.startsWith('blob:') || u.startsWith('data:')));
      assert.deepEqual(stray, []);
      const own = [...new Set(requests.filter((u) => u.startsWith(base)).map((u) => u.slice(base.length)))].sort();
      assert.deepEqual(own.filter((f) => !['index.html', 'styles.css', 'favicon.svg', ...SCRIPTS].includes(f)), []);
      assert.ok(SCRIPTS.every((f) => own.includes(f)) && own.includes('styles.css'), own.join(','));
      if (env.server) {
        assert.deepEqual([...new Set(env.server.requests)].filter((u) => !['index.html', 'styles.css', 'favicon.svg', ...SCRIPTS].map((f) => `/${f}`).includes(u)), []);
      }
      // The style sheet names no web font and imports nothing.
      const css = require('node:fs').readFileSync(path.join(SITE_DIR, 'styles.css'), 'utf8');
      assert.doesNotMatch(css, /@import|@font-face|url\(\s*['"]?(https?:)?\/\//i);
      assert.deepEqual(page.log.errors, []);
      await page.close();
    });
  });
}
