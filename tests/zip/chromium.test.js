'use strict';
// The codec where users meet it: each shipped copy loaded by a page in headless Chromium, with
// the browser's own Blob and DecompressionStream.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const zlib = require('node:zlib');
const { pathToFileURL } = require('node:url');
const { execFileSync } = require('node:child_process');
const { launch, tempDir, rendererGrowth } = require('../support/chromium');
const H = require('./helpers');
const { otherToolsCorpus } = require('./corpus');

const MiB = 1024 * 1024;
const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');
const b64 = (b) => Buffer.from(b).toString('base64');

let browser;
let cdp;
let zeroBlock;
const pages = {};
const hostile = H.hostileArchives();
const corpus = otherToolsCorpus();

/** Runs `fn` while sampling the renderers' resident memory; gives its result and the largest growth seen. */
const rendererPeak = (fn) => rendererGrowth(cdp, fn);

before(async () => {
  browser = await launch();
  cdp = await browser.context.browser().newBrowserCDPSession();
  const dir = tempDir('zip-pages-');
  for (const file of H.CODEC_FILES) {
    const html = path.join(dir, `${path.basename(path.dirname(file))}.html`);
    fs.writeFileSync(html, [
      '<!doctype html><meta charset="utf-8"><title>codec</title>',
      '<script>window.namesBefore = Object.getOwnPropertyNames(window);</script>',
      `<script src="${pathToFileURL(file).href}"></script>`,
    ].join('\n'));
    const page = await browser.context.newPage();
    await page.goto(pathToFileURL(html).href);
    pages[file] = page;
  }
});

after(async () => {
  await browser?.close();
});

// Helpers run inside the page.
const PAGE_HELPERS = `
  window.fromB64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  window.toB64 = (b) => { let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000)); return btoa(s); };
  window.hex = async (b) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))].map((x) => x.toString(16).padStart(2, '0')).join('');
  window.summary = async (map) => { const out = []; for (const [k, v] of map) out.push([k, v.length, await hex(v)]); return out; };
`;

for (const file of H.CODEC_FILES) {
  const label = file.split('assets/')[1];
  describe(`${label} in Chromium`, () => {
    let page;
    before(async () => {
      page = pages[file];
      await page.evaluate(PAGE_HELPERS);
    });

    it('adds exactly one global, Q7Zip, with its five members', async () => {
      const found = await page.evaluate(() => ({
        added: Object.getOwnPropertyNames(window).filter((k) => !window.namesBefore.includes(k) && k !== 'namesBefore'
          && !['fromB64', 'toB64', 'hex', 'summary'].includes(k)),
        members: Object.keys(window.Q7Zip).sort(),
        frozen: Object.isFrozen(window.Q7Zip),
      }));
      assert.deepEqual(found, { added: ['Q7Zip'], members: ['crc32', 'crcScript', 'unzip', 'validName', 'zip'], frozen: true });
    });

    it('writes a Blob from views, Blobs and array buffers that 7-Zip and Python accept', async () => {
      const out = await page.evaluate(async () => {
        const backing = new Uint8Array(1000).map((_, i) => i & 255);
        const blob = await Q7Zip.zip([
          { name: 'index.json', data: new TextEncoder().encode('{"schema":"q7vault.archive/1"}') },
          { name: 'media/1/01.jpg', data: backing.subarray(100, 600) },
          { name: 'media/1/02.png', data: new Blob([backing]) },
          { name: 'ünï/名.txt', data: new TextEncoder().encode('名').buffer },
        ]);
        const bytes = new Uint8Array(await blob.arrayBuffer());
        return { type: blob.type, b64: toB64(bytes), map: await summary(await Q7Zip.unzip(bytes)) };
      });
      assert.equal(out.type, 'application/zip');
      const bytes = Buffer.from(out.b64, 'base64');
      const backing = Uint8Array.from({ length: 1000 }, (_, i) => i & 255);
      assert.deepEqual(out.map, [
        ['index.json', 30, sha256('{"schema":"q7vault.archive/1"}')],
        ['media/1/01.jpg', 500, sha256(backing.subarray(100, 600))],
        ['media/1/02.png', 1000, sha256(backing)],
        ['ünï/名.txt', 3, sha256('名')],
      ]);
      const zipFile = path.join(tempDir('zip-out-'), 'part.zip');
      fs.writeFileSync(zipFile, bytes);
      assert.match(execFileSync('7z', ['t', zipFile]).toString(), /Everything is Ok/);
      const py = 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print("|".join(z.namelist()))';
      assert.equal(execFileSync('python3', ['-c', py, zipFile], { env: { ...process.env, PYTHONIOENCODING: 'utf-8' } }).toString().trim(),
        'index.json|media/1/01.jpg|media/1/02.png|ünï/名.txt');
    });

    it("inflates other tools' deflated members with the browser's DecompressionStream", async () => {
      const text = H.utf8('SuperPi - 1M 7.123s\n'.repeat(20000));
      const rnd = H.random(5).bytes(300000);
      const archive = H.buildZip([
        { name: 'notes.txt', data: text, method: 8 },
        { name: 'streamed.bin', data: rnd, method: 8, descriptor: true },
        { name: 'stored.txt', data: 'plain' },
      ]);
      const map = await page.evaluate(async (s) => summary(await Q7Zip.unzip(fromB64(s).buffer)), b64(archive));
      assert.deepEqual(map, [
        ['notes.txt', text.length, sha256(text)],
        ['streamed.bin', rnd.length, sha256(rnd)],
        ['stored.txt', 5, sha256('plain')],
      ]);
    });

    it('fails with the table messages, and passes a corrupt deflate stream on as the browser reports it', async () => {
      const cases = [
        [new Uint8Array(10), 'Not a supported ZIP archive.'],
        [H.buildZip([{ name: 'x', data: 'abc', crc: 1 }]), 'ZIP content damaged: x'],
        [H.buildZip([{ name: 'x', data: 'abc', method: 12 }]), 'Unsupported ZIP compression method 12'],
        [H.buildZip([{ name: 'x', data: 'abcd', method: 8, size: 3 }]), 'ZIP content damaged: x'],
      ];
      for (const [bytes, message] of cases) {
        const got = await page.evaluate(async (s) => Q7Zip.unzip(fromB64(s)).then(() => 'read', (e) => e.message), b64(bytes));
        assert.equal(got, message);
      }
      const corrupt = H.buildZip([{ name: 'x', data: 'abc', method: 8, raw: new Uint8Array([0xff, 0xff, 1, 2]) }]);
      const got = await page.evaluate(async (s) => Q7Zip.unzip(fromB64(s)).then(() => null,
        (e) => ({ isError: e instanceof Error, message: e.message })), b64(corrupt));
      assert.equal(got.isError, true);
      assert.ok(got.message && !H.READ_MESSAGES.includes(got.message) && !got.message.startsWith('ZIP content damaged'),
        `the browser's own message, got ${got.message}`);
    });

    it('refuses a Blob member longer than 0xFFFFFFFF bytes', async () => {
      const message = await page.evaluate(async () => {
        const block = new Blob([new Uint8Array(64 * 1024 * 1024)]);
        const huge = new Blob(new Array(65).fill(block));
        return Q7Zip.zip([{ name: 'huge.bin', data: huge }]).then(() => 'written', (e) => e.message);
      });
      assert.equal(message, 'ZIP32 limit reached. Reduce batch size.');
    });

    it('refuses archives that overlap or exceed the content budget, as bytes and as a Blob, the renderer staying small', async () => {
      for (const [what, archive, message] of hostile) {
        await page.evaluate((b) => { window.hostile = fromB64(b); }, b64(archive));
        for (const kind of ['bytes', 'Blob']) {
          const { result, peak } = await rendererPeak(() => page.evaluate((k) => {
            const input = k === 'Blob' ? new Blob([window.hostile]) : window.hostile;
            return Q7Zip.unzip(input).then(() => 'read', (e) => e.message);
          }, kind));
          assert.equal(result, message, `${what} (${kind})`);
          assert.ok(peak < 256 * MiB, `${what} (${kind}): renderers grew by ${Math.round(peak / MiB)} MiB`);
        }
      }
      await page.evaluate(() => { delete window.hostile; });
    });

    it("reads every archive of the other tools' corpus, as bytes and as a Blob", async () => {
      const expected = [...corpus.files].map(([name, data]) => [name, data.length, sha256(data)]).sort();
      for (const [tool, archive] of corpus.archives) {
        const got = await page.evaluate(async (b) => {
          const bytes = fromB64(b);
          const read = async (input) => {
            const out = [];
            for (const [name, content] of await Q7Zip.unzip(input)) {
              if (name.endsWith('/')) continue;
              const data = content instanceof Blob ? new Uint8Array(await content.arrayBuffer()) : content;
              out.push([name, data.length, await hex(data)]);
            }
            return out.sort();
          };
          return { bytes: await read(bytes), blob: await read(new Blob([bytes])) };
        }, b64(archive));
        assert.deepEqual(got.bytes, expected, `${tool} as bytes`);
        assert.deepEqual(got.blob, expected, `${tool} as a Blob`);
      }
    });

    it('inflates a member of a Blob into a Blob in pieces: 1 GiB of zeros from a 1 MB file, the renderer staying small', async () => {
      zeroBlock ??= zlib.deflateRawSync(Buffer.alloc(64 * MiB), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
      const zeros = Buffer.alloc(64 * MiB);
      let crc = 0;
      for (let i = 0; i < 16; i++) crc = zlib.crc32(zeros, crc);
      const raw = H.concat([...new Array(16).fill(new Uint8Array(zeroBlock)), new Uint8Array([3, 0])]);
      const archive = H.buildZip([{ name: 'a.txt', data: 'first' }, { name: 'zeros.bin', method: 8, raw, size: 1024 * MiB, crc }]);
      assert.ok(archive.length < 2 * MiB);
      await page.evaluate((s) => { window.zeros = new Blob([fromB64(s)]); }, b64(archive));
      const { result, peak } = await rendererPeak(() => page.evaluate(async () => {
        const map = await Q7Zip.unzip(window.zeros);
        const member = map.get('zeros.bin');
        const tail = new Uint8Array(await member.slice(member.size - 4096).arrayBuffer());
        return { blob: member instanceof Blob, size: member.size, zeroTail: tail.every((b) => b === 0) };
      }));
      assert.deepEqual(result, { blob: true, size: 1024 * MiB, zeroTail: true });
      // Holding the member whole would take 1024 MiB; what remains is the browser's own
      // decompression output waiting for the garbage collector, which varies from run to run.
      assert.ok(peak < 900 * MiB, `renderers grew by ${Math.round(peak / MiB)} MiB`);
      await page.evaluate(() => { delete window.zeros; });
    });

    it('stops a deflate bomb at its declared size, the renderer staying small', async () => {
      zeroBlock ??= zlib.deflateRawSync(Buffer.alloc(64 * MiB), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
      const block = zeroBlock;
      // 64 × 64 MiB = 4 GiB of zeros, declared as 1 MiB.
      const raw = H.concat([...new Array(64).fill(new Uint8Array(block)), new Uint8Array([3, 0])]);
      const archive = H.buildZip([{ name: 'bomb.bin', method: 8, raw, size: MiB, crc: 0 }]);
      await page.evaluate((s) => { window.bomb = fromB64(s); }, b64(archive));
      const { result: message, peak } = await rendererPeak(
        () => page.evaluate(() => Q7Zip.unzip(window.bomb).then(() => 'read', (e) => e.message)));
      assert.equal(message, 'ZIP content damaged: bomb.bin');
      assert.ok(peak < 512 * MiB, `renderers grew by ${Math.round(peak / MiB)} MiB`);
      assert.equal(await page.evaluate(() => { delete window.bomb; return 1 + 1; }), 2);
    });
  });
}
