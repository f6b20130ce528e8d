'use strict';
// Hostile input: thousands of damaged archives, and deflate bombs that lie about their size.
// unzip must settle every time, with a Map or with one of its own failures (or the platform's
// inflate error), and must never hold much more than the sizes the directory declares.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const H = require('./helpers');

const Z = H.loadCodec(H.CODEC_FILES[0]);
const Zsite = H.loadCodec(H.CODEC_FILES[1]);
const SEED = Number(process.env.QV_ZIP_FUZZ_SEED) || 0x5eed2025;
const CASES = Number(process.env.QV_ZIP_FUZZ_CASES) || 4000;

const NAME_PARTS = ['a', 'dir', 'x.txt', 'ü', '名', '.', '..', '', 'C:', '\\', 'média', 'PK\u0003\u0004'];

function randomName(rnd) {
  const parts = Array.from({ length: 1 + rnd.int(3) }, () => rnd.pick(NAME_PARTS));
  return parts.join('/') || 'n';
}

function randomData(rnd) {
  const n = rnd.int(4) === 0 ? 0 : rnd.int(600);
  if (rnd.int(2)) return rnd.bytes(n);
  return H.utf8('hwbot score line '.repeat(Math.ceil(n / 17)).slice(0, n));
}

/** Archives to start from: the codec's own output and hand-built ones with other tools' features. */
async function baseArchives(rnd) {
  const bases = [];
  for (let i = 0; i < 12; i++) {
    const members = [];
    const used = new Set();
    for (let k = 0; k < 1 + rnd.int(5); k++) {
      const name = `m${k}/${randomName(rnd).replace(/\.\.|\\|^[A-Za-z]:/g, 'z')}`;
      if (!Z.validName(name) || used.has(name)) continue;
      used.add(name);
      members.push({ name, data: randomData(rnd) });
    }
    bases.push(await H.blobBytes(await Z.zip(members)));
  }
  for (let i = 0; i < 12; i++) {
    const members = Array.from({ length: 1 + rnd.int(4) }, (_, k) => ({
      name: `f${k}-${i}.bin`,
      data: randomData(rnd),
      method: rnd.int(3) ? 8 : 0,
      descriptor: rnd.int(2) === 1,
      extra: rnd.int(3) === 0 ? rnd.bytes(rnd.int(20)) : undefined,
      comment: rnd.int(4) === 0 ? 'entry comment' : undefined,
    }));
    bases.push(H.buildZip(members, { comment: rnd.int(3) === 0 ? rnd.bytes(rnd.int(100)) : undefined }));
  }
  return bases;
}

const BOUNDARY = [0, 1, 2, 22, 30, 46, 0x7f, 0xff, 0xffff, 0x10000, 0x7fffffff, 0xfffffffe, 0xffffffff];

function mutate(rnd, original) {
  let b = original.slice();
  const rounds = 1 + rnd.int(3);
  for (let r = 0; r < rounds; r++) {
    const kind = rnd.int(6);
    if (kind === 0 && b.length) {
      // Flip bytes.
      for (let k = 0; k < 1 + rnd.int(4); k++) b[rnd.int(b.length)] ^= 1 << rnd.int(8);
    } else if (kind === 1 && b.length) {
      b[rnd.int(b.length)] = rnd.next() & 255;
    } else if (kind === 2) {
      // Truncate at the end, or cut bytes off the front.
      b = rnd.int(2) ? b.slice(0, rnd.int(b.length + 1)) : b.slice(rnd.int(Math.min(b.length, 64) + 1));
    } else if (kind === 3) {
      // Insert junk in the middle.
      const at = rnd.int(b.length + 1);
      b = H.concat([b.subarray(0, at), rnd.bytes(1 + rnd.int(40)), b.subarray(at)]);
    } else {
      // Edit a length, count, offset, flag or method field of a real structure.
      const l = safeLayout(b);
      if (!l) continue;
      const fields = [[l.end, 10, 2], [l.end, 12, 4], [l.end, 16, 4], [l.end, 20, 2], [l.end, 8, 2]];
      for (const e of l.entries) {
        fields.push([e.central, 8, 2], [e.central, 10, 2], [e.central, 16, 4], [e.central, 20, 4],
          [e.central, 24, 4], [e.central, 28, 2], [e.central, 30, 2], [e.central, 32, 2], [e.central, 42, 4],
          [e.local, 26, 2], [e.local, 28, 2]);
      }
      const [base, offset, width] = rnd.pick(fields);
      const at = base + offset;
      if (at + width > b.length) continue;
      const old = width === 2 ? H.get16(b, at) : H.get32(b, at);
      const choices = [...BOUNDARY, old + 1, old - 1, old * 2, b.length, b.length - at, rnd.next()];
      const value = rnd.pick(choices) >>> 0;
      if (width === 2) H.put16(b, at, value & 0xffff); else H.put32(b, at, value);
    }
  }
  return b;
}

function safeLayout(b) {
  try {
    const l = H.layout(b);
    return l.end >= 0 && l.entries.every((e) => Number.isFinite(e.local) && e.central < b.length) ? l : null;
  } catch {
    return null;
  }
}

/** The outcome with Blob members read into bytes, so it compares with a byte archive's. */
async function inBytes(result) {
  if (!result.value) return result;
  const value = new Map();
  for (const [name, data] of result.value) value.set(name, data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data);
  return { value };
}

/** A comparable summary of one outcome. */
function outcomeOf(result) {
  if (result.hung) return 'hung';
  if ('error' in result) return `error: ${result.error && result.error.message}`;
  return `map: ${JSON.stringify([...result.value].map(([k, v]) => [k, v.length, Z.crc32(v)]))}`;
}

describe('unzip on damaged archives', () => {
  it(`settles with a Map or a known failure on ${CASES} mutated archives (seed ${SEED})`, async () => {
    const rnd = H.random(SEED);
    const bases = await baseArchives(rnd);
    for (const base of bases) assert.ok((await Z.unzip(base)) instanceof Map, 'every base archive reads');
    const tally = new Map();
    for (let i = 0; i < CASES; i++) {
      const input = mutate(rnd, rnd.pick(bases));
      const replay = `case ${i} of seed ${SEED}`;
      let promise;
      assert.doesNotThrow(() => { promise = Z.unzip(input); }, `unzip throws synchronously in ${replay}`);
      const result = await H.settle(promise, 30000);
      assert.ok(!result.hung, `unzip hangs in ${replay}`);
      if ('error' in result) {
        assert.ok(H.isReadFailure(result.error), `unexpected failure in ${replay}: ${result.error && result.error.stack}`);
        const m = result.error.message;
        const key = m.startsWith('ZIP content damaged: ') ? 'ZIP content damaged …'
          : m.startsWith('Unsupported ZIP compression method ') ? 'Unsupported ZIP compression method …' : m;
        tally.set(key, (tally.get(key) || 0) + 1);
      } else {
        const map = result.value;
        assert.ok(map instanceof Map);
        for (const [name, data] of map) {
          assert.ok(Z.validName(name), `unsafe name ${JSON.stringify(name)} let through in ${replay}`);
          assert.ok(data instanceof Uint8Array);
        }
        // What reads must write and read again unchanged.
        const again = await Z.unzip(await H.blobBytes(await Z.zip([...map].map(([name, data]) => ({ name, data })))));
        assert.equal(outcomeOf({ value: again }), outcomeOf(result), replay);
        tally.set('read', (tally.get('read') || 0) + 1);
      }
      // The same bytes seen through a view into a larger buffer give the same outcome, so
      // nothing is read from outside the view.
      const padded = new Uint8Array(input.length + 96).fill(0x50);
      padded.set(input, 48);
      const viewed = await H.settle(Zsite.unzip(padded.subarray(48, 48 + input.length)), 30000);
      assert.equal(outcomeOf(viewed), outcomeOf(result), `view differs in ${replay}`);
      // Read as a file, in pieces from front to back, it ends the same way.
      if (i % 4 === 0) {
        const streamed = await H.settle(Z.unzip(new Blob([input])), 30000);
        assert.equal(outcomeOf(await inBytes(streamed)), outcomeOf(result), `Blob input differs in ${replay}`);
      }
    }
    // The mutations must reach deep into the reader, not stop at the first check.
    for (const key of ['read', 'Not a supported ZIP archive.', 'Damaged ZIP entry.', 'Damaged ZIP local header.',
      'Truncated ZIP entry.', 'ZIP content damaged …']) {
      assert.ok(tally.get(key) > 0, `no case ended in ${key}: ${JSON.stringify([...tally]).slice(0, 2000)}`);
    }
  });
});

/** A raw deflate stream of `repeats` × 64 MiB of zeros in about repeats × 64 KiB. */
let zeroBlock;
function zeroBomb(repeats) {
  zeroBlock ??= zlib.deflateRawSync(Buffer.alloc(64 * 1024 * 1024), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const block = zeroBlock;
  const finalEmptyBlock = new Uint8Array([0x03, 0x00]);
  return H.concat([...new Array(repeats).fill(new Uint8Array(block)), finalEmptyBlock]);
}

/** Runs `fn` while sampling memory; gives the largest growth seen of RSS and of array buffers. */
async function peakGrowth(fn) {
  global.gc?.();
  const base = process.memoryUsage();
  let rss = 0;
  let arrayBuffers = 0;
  const sample = () => {
    const m = process.memoryUsage();
    rss = Math.max(rss, m.rss - base.rss);
    arrayBuffers = Math.max(arrayBuffers, m.arrayBuffers - base.arrayBuffers);
  };
  const timer = setInterval(sample, 2);
  try {
    const result = await fn();
    sample();
    return { result, rss, arrayBuffers };
  } finally {
    clearInterval(timer);
  }
}

describe('archives that overlap or exceed the content budget', () => {
  const MiB = 1024 * 1024;
  const cases = H.hostileArchives();

  for (const [what, archive, message] of cases) {
    it(`${what}: refused with "${message}", memory bounded`, async () => {
      for (const [Q, kind] of [[Z, 'bytes'], [Zsite, 'bytes'], [Z, 'Blob']]) {
        const input = kind === 'Blob' ? new Blob([archive]) : archive;
        const { result, rss, arrayBuffers } = await peakGrowth(() => H.settle(Q.unzip(input), 120000));
        assert.ok(!result.hung, kind);
        assert.equal(result.error && result.error.message, message, kind);
        assert.ok(arrayBuffers < 160 * MiB, `${kind}: array buffers grew by ${arrayBuffers}`);
        assert.ok(rss < 512 * MiB, `${kind}: RSS grew by ${rss}`);
      }
    });
  }

  it('the budget is 1100 MiB of declared content: exactly that passes, one byte more is refused before any read', async () => {
    const BUDGET = 1100 * MiB;
    // Within the budget the reader gets as far as the first member's content, which is shorter
    // than declared (damage); past it, the budget refuses the archive at the member that crosses it.
    const declaring = (total) => H.buildZip([
      { name: 'first.bin', data: 'x', size: total - 600 * MiB },
      { name: 'second.bin', data: 'y', size: 600 * MiB },
    ]);
    await assert.rejects(Z.unzip(declaring(BUDGET)), { message: 'ZIP content damaged: first.bin' });
    await assert.rejects(Z.unzip(declaring(BUDGET + 1)), { message: 'ZIP content too large: second.bin' });
  });
});

describe('deflate bombs', () => {
  const MiB = 1024 * 1024;

  it('the bomb fixture really inflates to 64 MiB per block', () => {
    assert.equal(zlib.inflateRawSync(zeroBomb(1)).length, 64 * MiB);
  });

  it('stops at the declared size: 4 GiB of output declared as 1 MiB fails, memory bounded', async () => {
    const raw = zeroBomb(64);
    assert.ok(raw.length < 5 * MiB);
    const archive = H.buildZip([{ name: 'fine.txt', data: 'ok' }, {
      name: 'bomb.bin', method: 8, raw, size: MiB, crc: H.referenceCrc32(new Uint8Array(MiB)),
    }]);
    for (const Q of [Z, Zsite]) {
      const { result, rss, arrayBuffers } = await peakGrowth(() => H.settle(Q.unzip(archive), 120000));
      assert.ok(!result.hung);
      assert.equal(result.error && result.error.message, 'ZIP content damaged: bomb.bin');
      assert.ok(arrayBuffers < 256 * MiB, `array buffers grew by ${arrayBuffers}`);
      assert.ok(rss < 768 * MiB, `RSS grew by ${rss}`);
    }
  });

  it('an honest member inflating to exactly its declared size still reads', async () => {
    const raw = zeroBomb(1);
    const size = 64 * MiB;
    const archive = H.buildZip([{ name: 'zeros.bin', method: 8, raw, size, crc: H.referenceCrc32(new Uint8Array(size)) }]);
    const map = await Z.unzip(archive);
    assert.equal(map.get('zeros.bin').length, size);
    assert.equal(map.get('zeros.bin').byteLength, map.get('zeros.bin').buffer.byteLength, 'no slack kept');
  });

  it('a size field claiming 4 GiB does not make unzip allocate it', async () => {
    // One byte short of the ZIP64 marker: a size that is not a marker.
    const archive = H.buildZip([{ name: 'liar.bin', data: 'abc', method: 8, size: 0xfffffffe }]);
    const { result, arrayBuffers } = await peakGrowth(() => H.settle(Z.unzip(archive)));
    assert.equal(result.error && result.error.message, 'ZIP content too large: liar.bin');
    assert.ok(arrayBuffers < 64 * MiB, `array buffers grew by ${arrayBuffers}`);
  });
});
