'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, hwbot } = require('./harness');

const DETECTED = 'Media candidates detected; original-resolution availability must be verified';
const NOTHING_USABLE = 'Media section exists but no usable URLs found';
const NO_SECTION = 'No Media section detected';

let h;
let nextId = 4400000;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

async function record(url) {
  const out = await h.parse(url, 'details');
  assert.ok(out.ordered.record, `a record for ${url}: ${out.json}`);
  for (const c of out.ordered.record.mediaCandidates) assert.deepEqual(Object.keys(c), ['sourceUrl', 'label']);
  return out.ordered.record;
}

const pairs = (r) => r.mediaCandidates.map((c) => [c.sourceUrl, c.label]);

test('the fixture page: linked originals before their images, lazy attributes, srcset, links, then data attributes', async () => {
  const r = await record(h.pages.detail);
  const up = 'https://esports.hwbot.org/uploads/4123456';
  assert.deepEqual(pairs(r), [
    [`${up}/cpuz-full.png?size=original`, 'CPU-Z validation'],
    [`${up}/cpuz-thumb.png`, 'CPU-Z validation'],
    ['https://img.hwbot.org/images/4123456/setup', 'Setup photo'],
    ['https://img.hwbot.org/images/4123456/setup-full.jpg', 'Media image'],
    [`${up}/bench-orig.webp`, 'Media image'],
    [`${up}/bios.jpg`, 'BIOS settings'],
    [`${up}/chart-1x.png`, 'Clock chart'],
    [`${up}/chart-2x.png`, 'Clock chart'],
    ['https://esports.hwbot.org/screenshots/4123456/zoom', 'Open full size'],
    ['https://esports.hwbot.org/static/icons/zoom.svg', 'Media image'],
    [`${up}/run-log.txt`, 'Run log'],
    ['https://esports.hwbot.org/files/4123456/validation.GIF#view', 'Validation file'],
    [`${up}/extra.bmp`, 'Media attachment'],
    ['https://cdn.hwbot.org/attachments/4123456/raw.avif', 'Media attachment'],
  ]);
  assert.equal(r.mediaNote, DETECTED);
});

test('candidate rules: order of addition, labels, first label wins, schemes, image-like addresses, zone ends', async () => {
  const id = ++nextId;
  const path = `/benchmarks/superpi_1m/submissions/${id}/`;
  const base = `https://esports.hwbot.org${path}`;
  const longText = 'Long label '.repeat(20);
  h.site.page('esports.hwbot.org', path, `<!DOCTYPE html><html><head><meta charset="utf-8">
<title>demo_user's SuperPi 1M Score 7sec 512ms with Core i7 920 | HWBOT</title></head><body>
<h2>Media (2)</h2><img src="/uploads/m/before-zone.png" alt="before">
<h2>Comments</h2><p>Nice.</p>
<h3>MEDIA</h3>
<a href="shots/one.JPEG?w=full#top" title="Link title"><img src="shots/one-thumb.jpg" alt="  First
   shot "></a>
<a href="/Uploads/m/two" title="Second   title"><img data-original="/uploads/m/two-orig.png" data-src="/uploads/m/two-src.png" src="/static/p.gif" alt=""></a>
<a href="/uploads/m/three.png"><img src="/uploads/m/three-small.png"></a>
<a href="/files/page.html"><img src="/uploads/m/four.gif" alt="Four"></a>
<img srcset="/uploads/m/five-a.png 1x, , /uploads/m/five-b.png 2x," alt="Five">
<img data-full="data:image/png;base64,iVBORw0KGgo=" src="/uploads/m/six.png" alt="Six">
<img data-image-url="/uploads/m/seven-full.png" src="/uploads/m/seven.png" alt="Seven">
<img src="blob:https://esports.hwbot.org/4f1e2d3c-0000-4000-8000-a5b4c3d2e1f0" alt="Blob">
<img alt="No source">
<h4>Screenshots</h4>
<a href="/uploads/m/eight.webp">  Eight
   original </a>
<a href="/uploads/m/nine.avif" title="Nine title"></a>
<a href="/uploads/m/ten.bmp"></a>
<a href="/uploads/m/long.png">${longText}</a>
<a href="shots/one-thumb.jpg">The same address again</a>
<a href="/files/report.pdf">Report</a>
<a href="/files/x.png.txt">Not an image</a>
<a href="mailto:someone@example.png">Mail</a>
<a href="ftp://hwbot.org/uploads/m/ftp.png">FTP</a>
<a href="javascript:void('x.png')">Script</a>
<a href="https://[bad/uploads/m/bad.png">Unparseable</a>
<span data-original="" data-src="/uploads/m/eleven.png">Eleven</span>
<div data-full="/uploads/m/wrap.png"><h4>Result History</h4></div>
<img src="/uploads/m/after.png" alt="after the zone">
<a href="/uploads/m/after-link.png">after the zone</a>
<div data-src="/uploads/m/after-data.png"></div>
</body></html>`);
  const r = await record(base);
  const m = 'https://esports.hwbot.org/uploads/m';
  assert.deepEqual(pairs(r), [
    [`${base}shots/one.JPEG?w=full#top`, 'First shot'],
    [`${base}shots/one-thumb.jpg`, 'First shot'],
    ['https://esports.hwbot.org/Uploads/m/two', 'Second title'],
    [`${m}/two-orig.png`, 'Media image'],
    [`${m}/three.png`, 'Original media'],
    [`${m}/three-small.png`, 'Media image'],
    [`${m}/four.gif`, 'Four'],
    [`${m}/five-a.png`, 'Five'],
    [`${m}/five-b.png`, 'Five'],
    [`${m}/seven.png`, 'Seven'],
    [`${m}/eight.webp`, 'Eight original'],
    [`${m}/nine.avif`, 'Nine title'],
    [`${m}/ten.bmp`, 'Linked original'],
    [`${m}/long.png`, longText.trim().slice(0, 120)],
    [`${m}/seven-full.png`, 'Media attachment'],
    [`${m}/eleven.png`, 'Media attachment'],
    [`${m}/wrap.png`, 'Media attachment'],
  ]);
  assert.equal(r.mediaCandidates[13].label.length, 120);
  assert.equal(r.id, String(id));
  assert.equal(r.source, base);
});

test('a zone of 55 distinct images gives the first 40', async () => {
  const id = ++nextId;
  const media = Array.from({ length: 55 }, (_, i) => hwbot.mediaUrl(id, i + 1));
  const r = await record(hwbot.serveDetail(h.site, { id, media }));
  assert.deepEqual(r.mediaCandidates.map((c) => c.sourceUrl), media.slice(0, 40));
  assert.equal(r.mediaNote, DETECTED);
});

test('the media note', async (t) => {
  const cases = [
    ['no Media heading', { media: null }, NO_SECTION],
    ['a Media heading in an h5 only', { media: null, mediaHtml: '', hardwareHtml: '<h5>Media</h5><img src="/uploads/x/a.png">' }, NO_SECTION],
    ['an empty Media section', { media: [] }, NOTHING_USABLE],
    ['a Media section with nothing usable', {
      media: [{ src: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', alt: 'inline' }, { src: 'blob:https://esports.hwbot.org/1-2-3' }, { alt: 'no source' }],
      mediaHtml: '<a href="ftp://hwbot.org/uploads/x/a.png">FTP</a><a href="/files/readme.pdf">Read me</a>'
        + '<span data-src="data:image/png;base64,iVBORw0KGgo=">inline</span><a href="javascript:void(0)" data-full="blob:x">b</a>',
    }, NOTHING_USABLE],
  ];
  for (const [name, options, note] of cases) {
    await t.test(name, async () => {
      const r = await record(hwbot.serveDetail(h.site, { id: ++nextId, ...options }));
      assert.deepEqual(r.mediaCandidates, []);
      assert.equal(r.mediaNote, note);
    });
  }
});
