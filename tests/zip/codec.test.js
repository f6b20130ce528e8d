'use strict';
// The shipped codec files, loaded as they are: layout of what zip writes, every failure of
// both directions, and the edge cases of names, sizes and other tools' archive features.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const zlib = require('node:zlib');
const H = require('./helpers');

const enc = (s) => H.utf8(s);
const dec = (b) => Buffer.from(b).toString('utf8');

let zeros = null;
/**
 * Blobs of 1 GiB of zeros and of 100 bytes less, made of one shared MiB so that neither memory
 * nor time goes into them.
 */
function zeroBlobs() {
  if (!zeros) {
    const mib = new Blob([new Uint8Array(1024 * 1024)]);
    const gib = new Blob(Array.from({ length: 1024 }, () => mib));
    zeros = { gib, tail: gib.slice(0, gib.size - 100) };
  }
  return zeros;
}

describe('the two shipped copies', () => {
  it('are the same bytes', () => {
    const [a, b] = H.CODEC_FILES.map((f) => fs.readFileSync(f));
    assert.ok(a.length > 0);
    assert.ok(a.equals(b), 'assets/site/zip.js differs from assets/extension/zip.js: run scripts/sync-zip.sh');
  });

  for (const file of H.CODEC_FILES) {
    it(`${file.split('assets/')[1]} publishes only Q7Zip, on window where there is one`, () => {
      const source = fs.readFileSync(file, 'utf8');
      const bare = vm.createContext({ TextEncoder, TextDecoder, Blob });
      const keysBefore = Object.getOwnPropertyNames(vm.runInContext('globalThis', bare));
      vm.runInContext(source, bare);
      const added = Object.getOwnPropertyNames(vm.runInContext('globalThis', bare))
        .filter((k) => !keysBefore.includes(k));
      assert.deepEqual(added, ['Q7Zip']);
      const q = vm.runInContext('Q7Zip', bare);
      assert.deepEqual(Object.keys(q).sort(), ['crc32', 'crcScript', 'unzip', 'validName', 'zip']);
      assert.ok(Object.isFrozen(q));

      const window = {};
      const withWindow = vm.createContext({ TextEncoder, TextDecoder, Blob, window });
      vm.runInContext(source, withWindow);
      assert.equal(typeof window.Q7Zip, 'object');
      assert.equal(vm.runInContext('typeof globalThis.Q7Zip', withWindow), 'undefined');
    });
  }
});

for (const file of H.CODEC_FILES) {
  const Z = H.loadCodec(file);
  const label = file.split('assets/')[1];
  const zipBytes = async (entries) => H.blobBytes(await Z.zip(entries));
  const rejects = (promise, message) => assert.rejects(promise, (e) => {
    assert.ok(e instanceof Error, 'rejects with an Error');
    assert.equal(e.message, message);
    return true;
  });

  describe(`crc32 (${label})`, () => {
    it('gives the standard check values', () => {
      assert.equal(Z.crc32(new Uint8Array(0)), 0);
      assert.equal(Z.crc32(enc('123456789')), 0xcbf43926);
      assert.equal(Z.crc32(enc('The quick brown fox jumps over the lazy dog')), 0x414fa339);
      assert.equal(Z.crc32(new Uint8Array(32).fill(0xff)), 0xff6cab0b);
    });

    it('equals the byte-wise reference on random data of every length and alignment', () => {
      const rnd = H.random(7);
      const big = rnd.bytes(70000);
      for (let length = 0; length <= 300; length++) {
        for (const start of [0, 1, 3, 7, 13]) {
          const view = big.subarray(start, start + length);
          assert.equal(Z.crc32(view), H.referenceCrc32(view), `length ${length} at ${start}`);
        }
      }
      for (const length of [4093, 65536, 65537, 69999]) {
        const view = big.subarray(1, 1 + length);
        assert.equal(Z.crc32(view), H.referenceCrc32(view));
        assert.equal(Z.crc32(view), zlib.crc32(view));
      }
    });

    it('reads only the bytes a view covers, accepts array buffers and byte lists, refuses text', () => {
      const buf = new Uint8Array([9, 9, 1, 2, 3, 9, 9]);
      assert.equal(Z.crc32(buf.subarray(2, 5)), H.referenceCrc32(new Uint8Array([1, 2, 3])));
      assert.equal(Z.crc32(new Uint8Array([1, 2, 3]).buffer), H.referenceCrc32(new Uint8Array([1, 2, 3])));
      assert.equal(Z.crc32([1, 2, 3]), H.referenceCrc32(new Uint8Array([1, 2, 3])));
      // Text has no single byte form; silently hashing zeros would hide the caller's mistake.
      assert.throws(() => Z.crc32('123'), TypeError);
    });
  });

  describe(`validName (${label})`, () => {
    const safe = ['a', 'index.json', 'media/123/01.jpg', 'a/./b', 'a//b', 'dir/', './x', 'a/..b', '..x/y',
      'ab:c', '1:x', 'é:x', 'ä/ö ü', '\u{1F600}.png', 'a/.', 'a..'];
    const unsafe = ['', '/', '/etc/passwd', 'a\\b', '\\x', '..', '../x', 'a/../b', 'a/..', 'a/../', 'C:x',
      'c:/x', 'Z:', 'z:\\x', null, undefined, 42, {}, ['a'], new String('a')];
    for (const name of safe) it(`accepts ${JSON.stringify(name)}`, () => assert.equal(Z.validName(name), true));
    for (const name of unsafe) {
      it(`refuses ${typeof name === 'string' ? JSON.stringify(name) : String(name)}`, () => {
        assert.equal(Z.validName(name), false);
      });
    }
  });

  describe(`zip: what it writes (${label})`, () => {
    it('writes an empty list as the 22-byte end record alone', async () => {
      const blob = await Z.zip([]);
      assert.equal(blob.type, 'application/zip');
      const bytes = await H.blobBytes(blob);
      assert.deepEqual([...bytes], [0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
      assert.deepEqual(await Z.unzip(bytes), new Map());
    });

    it('lays out headers field by field, with byte lengths for non-ASCII names', async () => {
      const name = 'médïa/файл.txt';
      const nameBytes = enc(name);
      assert.notEqual(nameBytes.length, name.length);
      const data = enc('hello');
      const bytes = await zipBytes([{ name, data }, { name: 'empty', data: new Uint8Array(0) }]);
      const n = nameBytes.length;
      // First local header.
      assert.equal(H.get32(bytes, 0), 0x04034b50);
      assert.deepEqual([H.get16(bytes, 4), H.get16(bytes, 6), H.get16(bytes, 8)], [20, 0x0800, 0]);
      assert.deepEqual([H.get16(bytes, 10), H.get16(bytes, 12)], [0, 0]);
      assert.equal(H.get32(bytes, 14), H.referenceCrc32(data));
      assert.deepEqual([H.get32(bytes, 18), H.get32(bytes, 22)], [5, 5]);
      assert.deepEqual([H.get16(bytes, 26), H.get16(bytes, 28)], [n, 0]);
      assert.deepEqual(bytes.subarray(30, 30 + n), nameBytes);
      assert.equal(dec(bytes.subarray(30 + n, 35 + n)), 'hello');
      // Second local header: the empty member has CRC 0 and both sizes 0.
      const second = 35 + n;
      assert.equal(H.get32(bytes, second), 0x04034b50);
      assert.deepEqual([H.get32(bytes, second + 14), H.get32(bytes, second + 18), H.get32(bytes, second + 22)], [0, 0, 0]);
      // Central directory.
      const dir = second + 30 + 5;
      assert.equal(H.get32(bytes, dir), 0x02014b50);
      assert.deepEqual([4, 6, 8, 10, 12, 14].map((o) => H.get16(bytes, dir + o)), [20, 20, 0x0800, 0, 0, 0]);
      assert.equal(H.get32(bytes, dir + 16), H.referenceCrc32(data));
      assert.deepEqual([H.get32(bytes, dir + 20), H.get32(bytes, dir + 24)], [5, 5]);
      assert.deepEqual([28, 30, 32, 34, 36].map((o) => H.get16(bytes, dir + o)), [n, 0, 0, 0, 0]);
      assert.deepEqual([H.get32(bytes, dir + 38), H.get32(bytes, dir + 42)], [0, 0]);
      const dir2 = dir + 46 + n;
      assert.equal(H.get32(bytes, dir2 + 42), second);
      // End record.
      const end = dir2 + 46 + 5;
      assert.equal(bytes.length, end + 22);
      assert.equal(H.get32(bytes, end), 0x06054b50);
      assert.deepEqual([4, 6, 8, 10].map((o) => H.get16(bytes, end + o)), [0, 0, 2, 2]);
      assert.deepEqual([H.get32(bytes, end + 12), H.get32(bytes, end + 16)], [46 * 2 + n + 5, dir]);
      assert.equal(H.get16(bytes, end + 20), 0);
    });

    it('writes only the bytes a Uint8Array view covers, and reads Blob and ArrayBuffer data', async () => {
      const backing = new Uint8Array(64).map((_, i) => i);
      const view = backing.subarray(10, 20);
      const blobData = H.random(3).bytes(100000);
      const bufferData = enc('from an array buffer');
      const entries = [
        { name: 'view.bin', data: view },
        { name: 'blob.bin', data: new Blob([blobData]) },
        { name: 'buffer.txt', data: bufferData.slice().buffer },
        { name: 'float.bin', data: new Float64Array([1.5, -2]) },
      ];
      const bytes = await zipBytes(entries);
      assert.equal(H.get32(bytes, 18), 10);
      const map = await Z.unzip(bytes);
      assert.deepEqual([...map.keys()], ['view.bin', 'blob.bin', 'buffer.txt', 'float.bin']);
      assert.deepEqual([...map.get('view.bin')], [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
      assert.deepEqual(map.get('blob.bin'), blobData);
      assert.equal(dec(map.get('buffer.txt')), 'from an array buffer');
      assert.deepEqual(map.get('float.bin'), new Uint8Array(new Float64Array([1.5, -2]).buffer));
    });

    it('round-trips names and bytes in order, and is deterministic', async () => {
      const rnd = H.random(11);
      const entries = [];
      for (let i = 0; i < 40; i++) {
        entries.push({ name: `dir${i % 3}/ñame ${i} \u{1F4F7}.bin`, data: rnd.bytes(rnd.int(3000)) });
      }
      entries.push({ name: '\uFEFFbom-led name', data: enc('x') });
      const a = await zipBytes(entries);
      const b = await zipBytes(entries.map((e) => ({ name: e.name, data: new Blob([e.data]) })));
      assert.deepEqual(a, b);
      const map = await Z.unzip(a);
      assert.deepEqual([...map.keys()], entries.map((e) => e.name));
      for (const e of entries) assert.deepEqual(map.get(e.name), e.data);
    });

    it('writes duplicate names (only the reader refuses them)', async () => {
      const bytes = await zipBytes([{ name: 'same', data: enc('1') }, { name: 'same', data: enc('2') }]);
      assert.equal(H.get16(bytes, bytes.length - 12), 2);
      await rejects(Z.unzip(bytes), 'Unsafe or duplicate path in ZIP.');
    });
  });

  describe(`zip: failures (${label})`, () => {
    for (const name of ['', '/abs', 'a\\b', '../x', 'a/../b', 'C:x', 'c:/x', null, undefined, 7]) {
      it(`refuses the name ${JSON.stringify(name) ?? String(name)}`, async () => {
        await rejects(Z.zip([{ name: 'ok', data: new Uint8Array(1) }, { name, data: new Uint8Array(1) }]),
          `Unsafe archive path: ${name}`);
      });
    }

    it('refuses a name longer than 65535 UTF-8 bytes, and takes one of exactly 65535', async () => {
      const fits = 'é'.repeat(32767) + 'x';
      assert.equal(enc(fits).length, 65535);
      const map = await Z.unzip(await zipBytes([{ name: fits, data: enc('1') }]));
      assert.deepEqual([...map.keys()], [fits]);
      const tooLong = 'é'.repeat(32768);
      await rejects(Z.zip([{ name: tooLong, data: enc('1') }]), `Unsafe archive path: ${tooLong}`);
    });

    it('refuses data that is no bytes with a sentence naming the member', async () => {
      await rejects(Z.zip([{ name: 'text.txt', data: 'a string' }]), 'Unsupported data for archive member: text.txt');
      await rejects(Z.zip([{ name: 'none' }]), 'Unsupported data for archive member: none');
    });

    it('passes a failed Blob read through with its own message', async () => {
      class UnreadableBlob extends Blob {
        arrayBuffer() { return Promise.reject(new Error('The file could not be read.')); }
      }
      await rejects(Z.zip([{ name: 'x', data: new UnreadableBlob(['abc']) }]), 'The file could not be read.');
    });

    it('counts members only after reading them all: 65536 members fail, 65535 fit', async () => {
      const one = new Uint8Array(0);
      const many = (n) => Array.from({ length: n }, (_, i) => ({ name: `m${i}`, data: one }));
      await rejects(Z.zip(many(65536)), 'ZIP32 file count exceeded.');
      const last = many(65536);
      last[65535].name = '../late';
      await rejects(Z.zip(last), 'Unsafe archive path: ../late');
      const map = await Z.unzip(await zipBytes(many(65535)));
      assert.equal(map.size, 65535);
    });

    it('refuses members that push a local header or the directory past 0xFFFFFFFF', async () => {
      // 1 GiB of zeros shared by every member: only the offsets grow. A Blob that comes with its
      // CRC-32 goes in unread, so no gigabytes of CRC are spent; as no archive is ever written,
      // the value given does not matter.
      const { gib, tail } = zeroBlobs();
      const five = Array.from({ length: 5 }, (_, i) => ({ name: `g${i}`, data: gib, crc32: 0 }));
      await rejects(Z.zip(five), 'ZIP32 limit reached. Reduce batch size.');
      const justOver = [0, 1, 2].map((i) => ({ name: `g${i}`, data: gib, crc32: 0 }));
      justOver.push({ name: 'tail', data: tail, crc32: 0 });
      await rejects(Z.zip(justOver), 'ZIP32 limit reached. Reduce batch size.');
    });
  });

  describe(`unzip: failures, one minimal archive each (${label})`, () => {
    const good = () => H.buildZip([{ name: 'a.txt', data: 'alpha' }, { name: 'b.txt', data: 'bravo' }]);
    const patched = (edit) => { const b = good(); edit(b, H.layout(b)); return b; };
    const cases = [
      ['empty input', new Uint8Array(0), 'Not a supported ZIP archive.'],
      ['21 bytes', new Uint8Array(21), 'Not a supported ZIP archive.'],
      ['no end record', H.random(5).bytes(4096).map((x) => (x === 0x50 ? 0 : x)), 'Not a supported ZIP archive.'],
      ['a text instead of bytes', 'PK\u0005\u0006', 'Not a supported ZIP archive.'],
      ['directory past the end', patched((b, l) => H.put32(b, l.end + 12, 200)), 'Damaged ZIP directory.'],
      ['offset + size only fitting with 32-bit wrap',
        patched((b, l) => { H.put32(b, l.end + 16, 0xffffffff); H.put32(b, l.end + 12, 2); }), 'Damaged ZIP directory.'],
      ['more entries counted than present', patched((b, l) => H.put16(b, l.end + 10, 3)), 'Damaged ZIP entry.'],
      ['bad entry signature', patched((b, l) => { b[l.entries[1].central + 2] = 9; }), 'Damaged ZIP entry.'],
      ['entry cut off by a long comment length', patched((b, l) => H.put16(b, l.entries[0].central + 32, 200)),
        'Damaged ZIP entry.'],
      ['unsafe name', H.buildZip([{ name: '../evil', data: 'x' }]), 'Unsafe or duplicate path in ZIP.'],
      ['duplicate name', H.buildZip([{ name: 'a', data: 'x' }, { name: 'a', data: 'y' }]), 'Unsafe or duplicate path in ZIP.'],
      ['encrypted member', H.buildZip([{ name: 'a', data: 'x', flags: 1 }]), 'Encrypted archives are not supported.'],
      ['encrypted member with an unsafe name: the name is checked first',
        H.buildZip([{ name: '/etc/x', data: 'x', flags: 1 }]), 'Unsafe or duplicate path in ZIP.'],
      ['local header offset past the end', patched((b, l) => H.put32(b, l.entries[1].central + 42, b.length - 10)),
        'Damaged ZIP local header.'],
      ['bad local signature', patched((b, l) => { b[l.entries[1].local + 3] = 0; }), 'Damaged ZIP local header.'],
      ['compressed size past the end', patched((b, l) => H.put32(b, l.entries[1].central + 20, b.length)),
        'Truncated ZIP entry.'],
      ['local extra length pushing the data out', patched((b, l) => H.put16(b, l.entries[1].local + 28, 0xffff)),
        'Truncated ZIP entry.'],
      ['method 12', H.buildZip([{ name: 'a.bz2', data: 'x', method: 12 }]), 'Unsupported ZIP compression method 12'],
      ['method 99', H.buildZip([{ name: 'a.aes', data: 'x', method: 99 }]), 'Unsupported ZIP compression method 99'],
      ['CRC patched', patched((b, l) => { b[l.entries[1].central + 16] ^= 1; }), 'ZIP content damaged: b.txt'],
      ['content byte flipped', patched((b, l) => { b[l.entries[0].local + 35] ^= 0x20; }), 'ZIP content damaged: a.txt'],
      ['declared size differs from the stored length', H.buildZip([{ name: 'a', data: 'xyz', size: 4 }]),
        'ZIP content damaged: a'],
      ['deflated output shorter than declared', H.buildZip([{ name: 'd', data: 'abc', method: 8, size: 4 }]),
        'ZIP content damaged: d'],
      ['deflated output longer than declared', H.buildZip([{ name: 'd', data: 'abcd', method: 8, size: 3 }]),
        'ZIP content damaged: d'],
      // The markers name a ZIP64 archive, whatever the file's own size: not a size past the budget.
      ['ZIP64 marker sizes', H.buildZip([{ name: 'z', data: 'x', compressedSize: 0xffffffff, size: 0xffffffff }]),
        'ZIP64 archives are not supported.'],
      ['ZIP64 marker size', H.buildZip([{ name: 'a', data: 'x' }, { name: 'z', data: 'x', size: 0xffffffff }]),
        'ZIP64 archives are not supported.'],
      ['ZIP64 marker compressed size', H.buildZip([{ name: 'z', data: 'x', compressedSize: 0xffffffff }]),
        'ZIP64 archives are not supported.'],
      ['ZIP64 marker local offset', H.buildZip([{ name: 'z', data: 'x', localOffset: 0xffffffff }]),
        'ZIP64 archives are not supported.'],
      ['ZIP64 marker end record', H.buildZip([{ name: 'z', data: 'x' }],
        { count: 0xffff, directorySize: 0xffffffff, directoryOffset: 0xffffffff }), 'Damaged ZIP directory.'],
    ];
    for (const [what, input, message] of cases) {
      it(`${what}: "${message}"`, async () => {
        await rejects(Z.unzip(input), message);
        // The same bytes as a file, read in pieces, fail the same way.
        if (input instanceof Uint8Array) await rejects(Z.unzip(new Blob([input])), message);
      });
    }

    it('cuts a name that runs past the input at its end', async () => {
      const b = H.buildZip([{ name: 'a', data: 'x' }]);
      const l = H.layout(b);
      H.put16(b, l.entries[0].central + 28, 40000);
      const map = await Z.unzip(b);
      assert.deepEqual([...map.keys()], [dec(b.subarray(l.entries[0].central + 46))]);
    });

    it('reports a corrupt deflate stream with the platform message', async () => {
      const bytes = H.buildZip([{ name: 'd', data: 'abc', method: 8, raw: new Uint8Array([0xff, 0xff, 1, 2]) }]);
      await assert.rejects(Z.unzip(bytes), (e) => e instanceof Error && H.isReadFailure(e) && !e.message.startsWith('ZIP'));
    });

    it('says a deflated member needs a modern browser where there is no DecompressionStream', async () => {
      const saved = Object.getOwnPropertyDescriptor(globalThis, 'DecompressionStream');
      delete globalThis.DecompressionStream;
      try {
        assert.equal(typeof DecompressionStream, 'undefined');
        await rejects(Z.unzip(H.buildZip([{ name: 'd', data: 'abc', method: 8 }])), 'Deflate ZIP requires a modern browser.');
        // Stored members still read.
        assert.equal((await Z.unzip(good())).size, 2);
      } finally {
        Object.defineProperty(globalThis, 'DecompressionStream', saved);
      }
    });

    it('fails on every truncation of a valid archive, never half-reads it', async () => {
      const whole = await zipBytes([{ name: 'one', data: enc('1111') }, { name: 'two/', data: new Uint8Array(0) }]);
      for (let n = 0; n < whole.length; n++) {
        await rejects(Z.unzip(whole.subarray(0, n)), 'Not a supported ZIP archive.');
      }
    });
  });

  describe(`unzip: other tools' features and edge cases (${label})`, () => {
    it('gives stored members as views into the input, an ArrayBuffer viewed without a copy', async () => {
      const bytes = await zipBytes([{ name: 'a', data: enc('stored bytes') }]);
      const map = await Z.unzip(bytes.buffer);
      assert.equal(map.get('a').buffer, bytes.buffer);
      const inView = await Z.unzip(bytes);
      assert.equal(inView.get('a').buffer, bytes.buffer);
    });

    it('reads a Blob in pieces: stored members as slices of it, deflated ones as Blobs, the same content', async () => {
      const rnd = H.random(31);
      const archive = H.buildZip([
        { name: 'index.json', data: '{"records":[]}' },
        { name: 'media/1/01.png', data: rnd.bytes(3 * 1024 * 1024 + 17) },
        { name: 'notes.txt', data: 'deflated '.repeat(5000), method: 8, descriptor: true },
        { name: 'empty', data: '' },
        { name: 'dir/', data: '' },
      ]);
      const fromBytes = await Z.unzip(archive);
      const blob = new Blob([archive]);
      const fromBlob = await Z.unzip(blob);
      assert.deepEqual([...fromBlob.keys()], [...fromBytes.keys()]);
      for (const [name, content] of fromBlob) {
        assert.ok(content instanceof Blob, name);
        const bytes = new Uint8Array(await content.arrayBuffer());
        assert.deepEqual(bytes, fromBytes.get(name), name);
      }
    });

    it('tells onMember of each member once it has passed, in file order; a later damaged member still fails the call', async () => {
      // Written b, a, c; the directory lists a, b, c (both entries are 51 bytes, so they swap in place).
      const archive = H.buildZip([
        { name: 'b.txt', data: 'first in the file' },
        { name: 'a.txt', data: 'first in the directory' },
        { name: 'c.txt', data: 'deflated', method: 8 },
      ]);
      const [first, second] = H.layout(archive).entries.map((e) => e.central);
      const entryB = archive.slice(first, second);
      archive.copyWithin(first, second, second + entryB.length);
      archive.set(entryB, first + entryB.length);
      for (const input of [archive, new Blob([archive])]) {
        const heard = [];
        const map = await Z.unzip(input, { onMember: (name, content) => heard.push([name, content]) });
        assert.deepEqual([...map.keys()], ['a.txt', 'b.txt', 'c.txt']);
        assert.deepEqual(heard.map(([name]) => name), ['b.txt', 'a.txt', 'c.txt']);
        for (const [name, content] of heard) assert.equal(content, map.get(name), name);
      }
      const damaged = archive.slice();
      H.put32(damaged, H.layout(damaged).entries[2].central + 16, 0);
      const heard = [];
      await rejects(Z.unzip(new Blob([damaged]), { onMember: (name) => heard.push(name) }), 'ZIP content damaged: c.txt');
      assert.deepEqual(heard, ['b.txt', 'a.txt']);
    });

    it('leaves the check of the members checkApart takes to it: their CRC-32 must match, and onMember hears of them after', async () => {
      const rnd = H.random(31);
      const big = rnd.bytes(300 * 1024);
      const archive = H.buildZip([
        { name: 'index.json', data: '{"small": true}' },
        { name: 'media/1/01.png', data: big },
        { name: 'notes.txt', data: 'deflated '.repeat(500), method: 8 },
        { name: 'media/1/02.png', data: rnd.bytes(200 * 1024) },
      ]);
      // Checked apart by the worker stand-in: the two images, each giving the CRC-32 it computes
      // with the codec's own script, or a wrong one.
      const crcOf = new Function(`${Z.crcScript}; return (bytes) => crcUpdate(0, bytes);`)();
      const cases = [
        // CRC-32 the stand-in answers (true: the right one), outcome
        [true, null],
        [false, 'ZIP content damaged: media/1/01.png'],
      ];
      for (const [right, failure] of cases) {
        const asked = [];
        const heard = [];
        const blob = new Blob([archive]);
        const reading = Z.unzip(blob, {
          onMember: (name) => heard.push(name),
          checkApart: (name, slice) => {
            if (!name.startsWith('media/')) return null;
            asked.push([name, slice.size]);
            return slice.arrayBuffer().then((b) => (right || name.endsWith('02.png') ? crcOf(new Uint8Array(b)) : 12345));
          },
        });
        if (failure) {
          await rejects(reading, failure);
          continue;
        }
        const map = await reading;
        assert.deepEqual(asked, [['media/1/01.png', big.length], ['media/1/02.png', 200 * 1024]]);
        assert.deepEqual(new Uint8Array(await map.get('media/1/01.png').arrayBuffer()), big);
        // Members checked apart are heard of when their check has passed, in any order.
        assert.equal(heard[0], 'index.json');
        assert.deepEqual(heard.slice().sort(), ['index.json', 'media/1/01.png', 'media/1/02.png', 'notes.txt']);
      }
      assert.equal(crcOf(big), Z.crc32(big));
    });

    it('gives the event loop turns while it checks a large member, from bytes and from a Blob', async () => {
      const big = new Uint8Array(192 * 1024 * 1024);
      const archive = H.buildZip([{ name: 'big.bin', data: big, crc: H.deflatedZeros(big.length).crc }]);
      for (const input of [archive, new Blob([archive])]) {
        let turns = 0;
        let done = false;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          turns += 1;
          if (!done) channel.port2.postMessage(null);
        };
        channel.port2.postMessage(null);
        const reading = Z.unzip(input).finally(() => { done = true; });
        await reading;
        channel.port1.close();
        assert.ok(turns >= 2, `${turns} turns while ${input instanceof Blob ? 'a Blob' : 'bytes'} were checked`);
      }
    });

    it('counts offsets from the first byte of a view into a larger buffer', async () => {
      const bytes = await zipBytes([{ name: 'a', data: enc('inner') }]);
      const larger = new Uint8Array(bytes.length + 200).fill(0x50);
      larger.set(bytes, 100);
      const map = await Z.unzip(larger.subarray(100, 100 + bytes.length));
      assert.equal(dec(map.get('a')), 'inner');
    });

    it('reads names as UTF-8 whatever flag bit 11 says, invalid sequences as U+FFFD', async () => {
      const map = await Z.unzip(H.buildZip([
        { name: 'größe.txt', data: 'a', flags: 0 },
        { name: new Uint8Array([0x61, 0xff, 0x62]), data: 'b' },
      ]));
      assert.deepEqual([...map.keys()], ['größe.txt', 'a\uFFFDb']);
    });

    it('reads deflated members, with and without data descriptors, stored ones with descriptors too', async () => {
      const text = enc('deflate me '.repeat(2000));
      const rnd = H.random(9).bytes(300000);
      const map = await Z.unzip(H.buildZip([
        { name: 'plain.txt', data: text, method: 8 },
        { name: 'streamed.txt', data: text, method: 8, descriptor: true },
        { name: 'random.bin', data: rnd, method: 8, descriptor: true },
        { name: 'stored-streamed', data: 'abc', descriptor: true },
        { name: 'empty-deflated', data: '', method: 8 },
      ]));
      assert.deepEqual(map.get('plain.txt'), text);
      assert.deepEqual(map.get('streamed.txt'), text);
      assert.deepEqual(map.get('random.bin'), rnd);
      assert.equal(dec(map.get('stored-streamed')), 'abc');
      assert.equal(map.get('empty-deflated').length, 0);
    });

    it('takes sizes from the directory and lengths from the local header, skipping extra fields', async () => {
      const map = await Z.unzip(H.buildZip([
        { name: 'a', data: 'content', localName: 'a-local-name-is-not-read', localExtra: new Uint8Array(9),
          extra: new Uint8Array(12), comment: 'entry comment' },
        { name: 'b', data: 'second' },
      ]));
      assert.deepEqual([...map].map(([k, v]) => [k, dec(v)]), [['a', 'content'], ['b', 'second']]);
    });

    it('gives folder entries as empty members', async () => {
      const map = await Z.unzip(H.buildZip([{ name: 'dir/', data: '' }, { name: 'dir/f', data: 'f' }]));
      assert.deepEqual([...map.keys()], ['dir/', 'dir/f']);
      assert.equal(map.get('dir/').length, 0);
    });

    it('refuses every unsafe name as the writer does', async () => {
      for (const name of ['/abs', 'a\\b', '../x', 'a/../b', 'C:x', 'c:/x', '..']) {
        await rejects(Z.unzip(H.buildZip([{ name, data: 'x' }])), 'Unsafe or duplicate path in ZIP.');
      }
      // An empty name can only come from another tool.
      await rejects(Z.unzip(H.buildZip([{ name: '', data: 'x' }])), 'Unsafe or duplicate path in ZIP.');
      const map = await Z.unzip(H.buildZip(['a/./b', 'a//b', 'dir/'].map((name) => ({ name, data: 'x' }))));
      assert.deepEqual([...map.keys()], ['a/./b', 'a//b', 'dir/']);
    });

    it('reads a comment of 65535 bytes, and no end record behind more trailing bytes', async () => {
      const members = [{ name: 'a', data: 'x' }];
      const fits = H.buildZip(members, { comment: new Uint8Array(65535).fill(0x20) });
      assert.equal(dec((await Z.unzip(fits)).get('a')), 'x');
      const tooFar = H.buildZip(members, { comment: new Uint8Array(65536).fill(0x20) });
      await rejects(Z.unzip(tooFar), 'Not a supported ZIP archive.');
    });

    it('takes the end record nearest the end when the comment holds the signature', async () => {
      const base = [{ name: 'a', data: 'x' }];
      // A complete empty end record inside the comment wins over the real one.
      const fake = H.concat([enc('note '), new Uint8Array([0x50, 0x4b, 5, 6]), new Uint8Array(18)]);
      assert.deepEqual(await Z.unzip(H.buildZip(base, { comment: fake })), new Map());
      // Fewer than 22 bytes after a signature cannot be an end record: the real one is used.
      const tail = H.concat([enc('PK'), new Uint8Array([5, 6]), enc('short')]);
      assert.equal((await Z.unzip(H.buildZip(base, { comment: tail }))).size, 1);
    });

    it('ignores the comment length and bytes put in front are not allowed for', async () => {
      const b = H.buildZip([{ name: 'a', data: 'x' }], { comment: 'abc' });
      H.put16(b, b.length - 5, 999);
      assert.equal((await Z.unzip(b)).size, 1);
      const prefixed = H.concat([enc('#!/bin/sh\n'), H.buildZip([{ name: 'a', data: 'x' }])]);
      await rejects(Z.unzip(prefixed), 'Damaged ZIP entry.');
    });

    it('runs overlapping calls independently', async () => {
      const archives = await Promise.all(Array.from({ length: 8 }, (_, i) => zipBytes([
        { name: `n${i}`, data: H.random(i + 1).bytes(5000 + i) },
      ])));
      const deflated = H.buildZip([{ name: 'd', data: 'z'.repeat(100000), method: 8 }]);
      const maps = await Promise.all([...archives, deflated].map((a) => Z.unzip(a)));
      maps.slice(0, 8).forEach((m, i) => assert.deepEqual(m.get(`n${i}`), H.random(i + 1).bytes(5000 + i)));
      assert.equal(maps[8].get('d').length, 100000);
    });
  });
}
