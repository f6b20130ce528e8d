'use strict';
// Loads the shipped codec files as they are and builds ZIP fixtures byte by byte, so that tests
// can make archives the codec itself would never write.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const zlib = require('node:zlib');
const { crc32 } = require('../support/png.js');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const CODEC_FILES = [
  path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension', 'zip.js'),
  path.join(ROOT, 'qorva-vault-installer', 'assets', 'site', 'zip.js'),
];

/** Runs one codec file in this realm, as a page would, and hands back the Q7Zip it published. */
function loadCodec(file) {
  const before = globalThis.Q7Zip;
  delete globalThis.Q7Zip;
  vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
  const codec = globalThis.Q7Zip;
  delete globalThis.Q7Zip;
  if (before !== undefined) globalThis.Q7Zip = before;
  if (!codec) throw new Error(`${file} published no Q7Zip`);
  return codec;
}

// The byte-at-a-time CRC-32 of ZIP, the yardstick for the codec's faster table.
const referenceCrc32 = crc32;

/** Deterministic pseudo-random source (xorshift32), so failures replay from their seed. */
function random(seed) {
  let s = (seed >>> 0) || 0x9e3779b9;
  const next = () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s;
  };
  return {
    next,
    int: (n) => next() % n,
    bytes(n) {
      const out = new Uint8Array(n);
      for (let i = 0; i < n; i++) out[i] = next() & 255;
      return out;
    },
    pick: (list) => list[next() % list.length],
  };
}

const utf8 = (text) => new Uint8Array(Buffer.from(text, 'utf8'));
const bytesOf = (x) => (typeof x === 'string' ? utf8(x) : x);

function put16(b, at, v) { b[at] = v & 255; b[at + 1] = (v >>> 8) & 255; }
function put32(b, at, v) { put16(b, at, v & 0xffff); put16(b, at + 2, (v >>> 16) & 0xffff); }
function get16(b, at) { return b[at] | (b[at + 1] << 8); }
function get32(b, at) { return (get16(b, at) | (get16(b, at + 2) << 16)) >>> 0; }

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

/**
 * Writes a ZIP from fixture members. Each member: { name, data, method (0 or 8 or any),
 * flags, crc, size, compressedSize, raw (the bytes stored), localName, localExtra, extra,
 * comment, descriptor (true: sizes and CRC follow the data, zeros in the local header),
 * localOffset, centralOnly (true: a directory entry only, for a member written elsewhere) }. Options: { comment, count, directorySize, directoryOffset, prefix }.
 */
function buildZip(members, options = {}) {
  const parts = [];
  const central = [];
  let offset = 0;
  if (options.prefix) { parts.push(options.prefix); offset += options.prefix.length; }
  for (const m of members) {
    const name = bytesOf(m.name);
    const data = m.data ? bytesOf(m.data) : new Uint8Array(0);
    const method = m.method ?? 0;
    const raw = m.raw ?? (method === 8 ? new Uint8Array(zlib.deflateRawSync(data)) : data);
    const crc = m.crc ?? referenceCrc32(data);
    const size = m.size ?? data.length;
    const compressedSize = m.compressedSize ?? raw.length;
    const flags = (m.flags ?? 0x0800) | (m.descriptor ? 8 : 0);
    const localName = m.localName !== undefined ? bytesOf(m.localName) : name;
    const localExtra = m.localExtra ?? new Uint8Array(0);
    const extra = m.extra ?? new Uint8Array(0);
    const comment = m.comment ? bytesOf(m.comment) : new Uint8Array(0);

    const local = new Uint8Array(30 + localName.length + localExtra.length);
    put32(local, 0, 0x04034b50);
    put16(local, 4, 20);
    put16(local, 6, flags);
    put16(local, 8, method);
    if (!m.descriptor) {
      put32(local, 14, crc);
      put32(local, 18, compressedSize);
      put32(local, 22, size);
    }
    put16(local, 26, localName.length);
    put16(local, 28, localExtra.length);
    local.set(localName, 30);
    local.set(localExtra, 30 + localName.length);
    const localOffset = m.localOffset ?? offset;
    if (!m.centralOnly) {
      parts.push(local, raw);
      offset += local.length + raw.length;
    }
    if (m.descriptor && !m.centralOnly) {
      const d = new Uint8Array(16);
      put32(d, 0, 0x08074b50);
      put32(d, 4, crc);
      put32(d, 8, compressedSize);
      put32(d, 12, size);
      parts.push(d);
      offset += d.length;
    }

    const c = new Uint8Array(46 + name.length + extra.length + comment.length);
    put32(c, 0, 0x02014b50);
    put16(c, 4, 20);
    put16(c, 6, 20);
    put16(c, 8, flags);
    put16(c, 10, method);
    put32(c, 16, crc);
    put32(c, 20, compressedSize);
    put32(c, 24, size);
    put16(c, 28, name.length);
    put16(c, 30, extra.length);
    put16(c, 32, comment.length);
    put32(c, 42, localOffset);
    c.set(name, 46);
    c.set(extra, 46 + name.length);
    c.set(comment, 46 + name.length + extra.length);
    central.push(c);
  }
  const directoryOffset = offset;
  const directory = concat(central);
  const comment = options.comment ? bytesOf(options.comment) : new Uint8Array(0);
  const end = new Uint8Array(22);
  put32(end, 0, 0x06054b50);
  put16(end, 8, options.count ?? members.length);
  put16(end, 10, options.count ?? members.length);
  put32(end, 12, options.directorySize ?? directory.length);
  put32(end, 16, options.directoryOffset ?? directoryOffset);
  put16(end, 20, Math.min(comment.length, 0xffff));
  return concat([...parts, directory, end, comment]);
}

/** Byte positions of the structures of an archive written by buildZip or the codec (no comment on entries). */
function layout(bytes) {
  let end = -1;
  for (let at = bytes.length - 22; at >= 0; at--) {
    if (get32(bytes, at) === 0x06054b50) { end = at; break; }
  }
  const entries = [];
  let at = get32(bytes, end + 16);
  for (let i = 0; i < get16(bytes, end + 10); i++) {
    const local = get32(bytes, at + 42);
    entries.push({ central: at, local });
    at += 46 + get16(bytes, at + 28) + get16(bytes, at + 30) + get16(bytes, at + 32);
  }
  return { end, entries };
}

async function blobBytes(blob) {
  return new Uint8Array(await blob.arrayBuffer());
}

/** Resolves to { error } or { value }; a non-settling promise becomes a failure after `ms`. */
async function settle(promise, ms = 60000) {
  let timer;
  const hung = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ hung: true }), ms);
  });
  try {
    return await Promise.race([
      promise.then((value) => ({ value }), (error) => ({ error })),
      hung,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

const MiB = 1024 * 1024;
const zeroBlocks = new Map();

/** `size` zero bytes as raw deflate, with their CRC-32 (made once per size). */
function deflatedZeros(size) {
  if (!zeroBlocks.has(size)) {
    const zeros = Buffer.alloc(size);
    zeroBlocks.set(size, { raw: new Uint8Array(zlib.deflateRawSync(zeros, { level: 9 })), crc: zlib.crc32 ? zlib.crc32(zeros) : referenceCrc32(zeros), size });
  }
  return zeroBlocks.get(size);
}

/** One deflated member at offset 0 and a directory entry for each name, every one pointing at it. */
function sharedMember(names, { raw, crc, size }) {
  return buildZip(names.map((name, i) => ({
    name, method: 8, raw, crc, size, flags: 0, ...(i > 0 ? { localOffset: 0, centralOnly: true } : {}),
  })));
}

const numbered = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${String(i).padStart(5, '0')}`);

/**
 * Small archives that claim huge or overlapping content, each with the failure the reader must
 * give: entries sharing one member's bytes, a member hidden inside another or inside the
 * directory, and members that together declare more content than one archive may hold.
 */
function hostileArchives() {
  const inner = buildZip([{ name: 'inner.txt', data: 'hidden' }]);
  const innerLocal = inner.subarray(0, 30 + 'inner.txt'.length + 'hidden'.length);
  const outerData = concat([utf8('head '), innerLocal, utf8(' tail')]);

  // A member whose local header sits in the comment of its own directory entry.
  const ghost = buildZip([{ name: 'ghost.txt', data: 'boo' }]).subarray(0, 30 + 'ghost.txt'.length + 3);
  const ghostMembers = (localOffset) => [{ name: 'real.txt', data: 'ok' }, { name: 'ghost.txt', data: 'boo', comment: ghost, localOffset }];
  const placed = layout(buildZip(ghostMembers()));
  const inComment = placed.entries[1].central + 46 + 'ghost.txt'.length;

  const spread = numbered('part/', 24).map((name) => ({ name, method: 8, ...deflatedZeros(50 * MiB) }));
  return [
    ['twenty entries at one offset, 50 MiB each: 1000 MiB from a few kilobytes',
      sharedMember(numbered('same/', 20), deflatedZeros(50 * MiB)), 'ZIP content damaged: same/00001'],
    ['a member nested in the data of another', buildZip([{ name: 'outer.bin', data: outerData },
      { name: 'inner.txt', data: 'hidden', localOffset: 30 + 'outer.bin'.length + 'head '.length }]), 'ZIP content damaged: inner.txt'],
    ['a member inside the central directory', buildZip(ghostMembers(inComment)), 'ZIP content damaged: ghost.txt'],
    ['65535 entries at one offset, 16 KiB each: 1 GiB, within the budget',
      sharedMember(numbered('b/', 65535), deflatedZeros(16 * 1024)), 'ZIP content damaged: b/00001'],
    ['65535 entries at one offset, 64 MiB each: 4 TiB from a few megabytes',
      sharedMember(numbered('b/', 65535), deflatedZeros(64 * MiB)), 'ZIP content too large: b/00017'],
    ['24 separate members of 50 MiB: 1200 MiB, past the budget', buildZip(spread.map(({ name, method, raw, crc, size }) => ({
      name, method, raw, crc, size }))), 'ZIP content too large: part/00022'],
  ];
}

/** Messages the reader may fail with, exactly. */
const READ_MESSAGES = [
  'Not a supported ZIP archive.',
  'Damaged ZIP directory.',
  'Damaged ZIP entry.',
  'Unsafe or duplicate path in ZIP.',
  'Encrypted archives are not supported.',
  'Damaged ZIP local header.',
  'Truncated ZIP entry.',
  'Deflate ZIP requires a modern browser.',
  'ZIP64 archives are not supported.',
];

/** True when `error` is one of the reader's own failures or the platform's inflate error. */
function isReadFailure(error) {
  if (!(error instanceof Error)) return false;
  const m = error.message;
  if (READ_MESSAGES.includes(m)) return true;
  if (/^Unsupported ZIP compression method \d+$/.test(m)) return true;
  if (m.startsWith('ZIP content damaged: ') || m.startsWith('ZIP content too large: ')) return true;
  // Node's DecompressionStream reports zlib's own errors, tagged with a zlib code.
  return typeof error.code === 'string' && /^Z_/.test(error.code);
}

module.exports = {
  ROOT, CODEC_FILES, loadCodec, referenceCrc32, random, utf8, put16, put32, get16, get32,
  concat, buildZip, layout, blobBytes, settle, READ_MESSAGES, isReadFailure, deflatedZeros, hostileArchives,
};
