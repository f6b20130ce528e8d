/* Qorva Vault ZIP32 codec: stored writer, stored and deflate reader. Publishes Q7Zip only. */
(function (global) {
  'use strict';

  // Every failure is a finished sentence that the console and the viewer show unchanged.
  const MESSAGE = Object.freeze({
    unsafePath: 'Unsafe archive path: ',
    unsupportedData: 'Unsupported data for archive member: ',
    sizeLimit: 'ZIP32 limit reached. Reduce batch size.',
    countLimit: 'ZIP32 file count exceeded.',
    notZip: 'Not a supported ZIP archive.',
    badDirectory: 'Damaged ZIP directory.',
    badEntry: 'Damaged ZIP entry.',
    badPath: 'Unsafe or duplicate path in ZIP.',
    encrypted: 'Encrypted archives are not supported.',
    badLocalHeader: 'Damaged ZIP local header.',
    truncated: 'Truncated ZIP entry.',
    noInflate: 'Deflate ZIP requires a modern browser.',
    badMethod: 'Unsupported ZIP compression method ',
    badContent: 'ZIP content damaged: ',
  });

  const LOCAL_SIGNATURE = 0x04034b50;
  const CENTRAL_SIGNATURE = 0x02014b50;
  const END_SIGNATURE = 0x06054b50;
  const LOCAL_SIZE = 30;
  const CENTRAL_SIZE = 46;
  const END_SIZE = 22;
  const MAX_COMMENT = 0xffff;
  const MAX_U16 = 0xffff;
  const MAX_U32 = 0xffffffff;
  const VERSION = 20;
  const FLAG_UTF8 = 0x0800;
  const FLAG_ENCRYPTED = 0x0001;
  const METHOD_STORED = 0;
  const METHOD_DEFLATE = 8;
  // Compressed input is fed to the inflater in slices: one slice can expand at most about
  // 1032-fold, so a lying size field cannot make the inflater queue more than ~66 MiB at once.
  const INFLATE_SLICE = 64 * 1024;
  const INFLATE_FIRST_CAPACITY = 64 * 1024;
  const INFLATE_GUESS_RATIO = 8;

  const encoder = new TextEncoder();
  // ignoreBOM keeps a leading U+FEFF as part of a name instead of silently dropping it.
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

  // CRC-32 (polynomial 0xEDB88320, reflected). CRC_TABLE[0..255] is the classic byte-wise table;
  // slice k (k = 1..15) gives the CRC of a byte followed by k zero bytes, so sixteen input bytes
  // are folded per step with the same result as sixteen byte-wise steps.
  const CRC_SLICES = 16;
  const CRC_TABLE = buildCrcTable();

  function buildCrcTable() {
    const table = new Int32Array(256 * CRC_SLICES);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    for (let n = 0; n < 256; n++) {
      let c = table[n];
      for (let s = 1; s < CRC_SLICES; s++) {
        c = table[c & 255] ^ (c >>> 8);
        table[s * 256 + n] = c;
      }
    }
    return table;
  }

  function crc32(bytes) {
    if (typeof bytes === 'string') throw new TypeError('crc32 takes bytes, not text');
    const data = asBytes(bytes) || Uint8Array.from(bytes);
    const t = CRC_TABLE;
    const length = data.length;
    const wholeEnd = length - (length % 16);
    let c = -1;
    let i = 0;
    for (; i < wholeEnd; i += 16) {
      c ^= data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24);
      c = t[3840 + (c & 255)] ^ t[3584 + ((c >>> 8) & 255)] ^ t[3328 + ((c >>> 16) & 255)] ^ t[3072 + (c >>> 24)]
        ^ t[2816 + data[i + 4]] ^ t[2560 + data[i + 5]] ^ t[2304 + data[i + 6]] ^ t[2048 + data[i + 7]]
        ^ t[1792 + data[i + 8]] ^ t[1536 + data[i + 9]] ^ t[1280 + data[i + 10]] ^ t[1024 + data[i + 11]]
        ^ t[768 + data[i + 12]] ^ t[512 + data[i + 13]] ^ t[256 + data[i + 14]] ^ t[data[i + 15]];
    }
    for (; i < length; i++) c = t[(c ^ data[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  function validName(name) {
    if (typeof name !== 'string' || name === '') return false;
    if (name.charAt(0) === '/' || name.indexOf('\\') !== -1) return false;
    if (name.split('/').indexOf('..') !== -1) return false;
    return !/^[A-Za-z]:/.test(name);
  }

  /** A Uint8Array over the bytes of a typed array, DataView or array buffer (no copy); null otherwise. */
  function asBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    const tag = Object.prototype.toString.call(value);
    if (tag === '[object ArrayBuffer]' || tag === '[object SharedArrayBuffer]') return new Uint8Array(value);
    return null;
  }

  function isBlob(value) {
    return (typeof Blob === 'function' && value instanceof Blob)
      || /^\[object (Blob|File)\]$/.test(Object.prototype.toString.call(value));
  }

  function isCrc(value) {
    return Number.isInteger(value) && value >= 0 && value <= MAX_U32;
  }

  function u16(bytes, at) {
    return bytes[at] | (bytes[at + 1] << 8);
  }

  function u32(bytes, at) {
    return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
  }

  function put16(bytes, at, value) {
    bytes[at] = value & 255;
    bytes[at + 1] = (value >>> 8) & 255;
  }

  function put32(bytes, at, value) {
    bytes[at] = value & 255;
    bytes[at + 1] = (value >>> 8) & 255;
    bytes[at + 2] = (value >>> 16) & 255;
    bytes[at + 3] = (value >>> 24) & 255;
  }

  // Time, date, attributes, disk numbers, extra and comment lengths all stay 0.
  function localHeader(nameBytes, crc, size) {
    const h = new Uint8Array(LOCAL_SIZE + nameBytes.length);
    put32(h, 0, LOCAL_SIGNATURE);
    put16(h, 4, VERSION);
    put16(h, 6, FLAG_UTF8);
    put16(h, 8, METHOD_STORED);
    put32(h, 14, crc);
    put32(h, 18, size);
    put32(h, 22, size);
    put16(h, 26, nameBytes.length);
    h.set(nameBytes, LOCAL_SIZE);
    return h;
  }

  function centralHeader(nameBytes, crc, size, localOffset) {
    const h = new Uint8Array(CENTRAL_SIZE + nameBytes.length);
    put32(h, 0, CENTRAL_SIGNATURE);
    put16(h, 4, VERSION);
    put16(h, 6, VERSION);
    put16(h, 8, FLAG_UTF8);
    put16(h, 10, METHOD_STORED);
    put32(h, 16, crc);
    put32(h, 20, size);
    put32(h, 24, size);
    put16(h, 28, nameBytes.length);
    put32(h, 42, localOffset);
    h.set(nameBytes, CENTRAL_SIZE);
    return h;
  }

  function endRecord(count, directorySize, directoryOffset) {
    const h = new Uint8Array(END_SIZE);
    put32(h, 0, END_SIGNATURE);
    put16(h, 8, count);
    put16(h, 10, count);
    put32(h, 12, directorySize);
    put32(h, 16, directoryOffset);
    return h;
  }

  async function memberBytes(data, name) {
    if (isBlob(data)) {
      // Too large for the format either way; refuse before reading gigabytes.
      if (data.size > MAX_U32) throw new Error(MESSAGE.sizeLimit);
      return new Uint8Array(await data.arrayBuffer());
    }
    const bytes = asBytes(data);
    if (bytes === null) throw new Error(MESSAGE.unsupportedData + name);
    return bytes;
  }

  async function zip(entries) {
    const pieces = [];
    const directory = [];
    let offset = 0;
    let directorySize = 0;
    let count = 0;
    for (const entry of entries) {
      const name = entry == null ? entry : entry.name;
      if (!validName(name)) throw new Error(MESSAGE.unsafePath + name);
      const nameBytes = encoder.encode(name);
      // The name length field is 16 bits wide; a longer name cannot be written truthfully.
      if (nameBytes.length > MAX_U16) throw new Error(MESSAGE.unsafePath + name);
      // A Blob that comes with its CRC-32 goes into the archive as it is: the page never holds
      // its bytes, which matters for a batch of large images.
      const known = isBlob(entry.data) && isCrc(entry.crc32);
      const data = known ? entry.data : await memberBytes(entry.data, name);
      const length = known ? data.size : data.length;
      if (length > MAX_U32 || offset > MAX_U32) throw new Error(MESSAGE.sizeLimit);
      const crc = known ? entry.crc32 : crc32(data);
      pieces.push(localHeader(nameBytes, crc, length), data);
      directory.push(centralHeader(nameBytes, crc, length, offset));
      offset += LOCAL_SIZE + nameBytes.length + length;
      directorySize += CENTRAL_SIZE + nameBytes.length;
      count += 1;
    }
    if (count > MAX_U16) throw new Error(MESSAGE.countLimit);
    if (offset > MAX_U32 || directorySize > MAX_U32) throw new Error(MESSAGE.sizeLimit);
    for (const header of directory) pieces.push(header);
    pieces.push(endRecord(count, directorySize, offset));
    return new Blob(pieces, { type: 'application/zip' });
  }

  /** Position of the end record nearest the end, allowing up to 65535 bytes of comment after it. */
  function findEndRecord(bytes) {
    const last = bytes.length - END_SIZE;
    const first = Math.max(0, last - MAX_COMMENT);
    for (let at = last; at >= first; at--) {
      if (bytes[at] === 0x50 && bytes[at + 1] === 0x4b && bytes[at + 2] === 0x05 && bytes[at + 3] === 0x06) {
        return at;
      }
    }
    throw new Error(MESSAGE.notZip);
  }

  async function feedInflater(writer, raw) {
    for (let at = 0; at < raw.length; at += INFLATE_SLICE) {
      await writer.write(raw.subarray(at, Math.min(at + INFLATE_SLICE, raw.length)));
    }
    await writer.close();
  }

  /**
   * Inflates raw deflate data, giving up as soon as the output grows past `size`: a member may not
   * make the page hold more than its directory entry declares.
   */
  async function inflate(raw, size, name) {
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    // Feeding errors also error the readable side, where they are reported.
    feedInflater(writer, raw).catch(() => {});
    // Sized from the compressed length (real content rarely inflates more than eightfold) and
    // grown by doubling up to the declared size: never allocated from the size field alone.
    let out = new Uint8Array(Math.min(size, Math.max(INFLATE_FIRST_CAPACITY, raw.length * INFLATE_GUESS_RATIO)));
    let length = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        const needed = length + value.length;
        if (needed > size) throw new Error(MESSAGE.badContent + name);
        if (needed > out.length) {
          const grown = new Uint8Array(Math.min(size, Math.max(needed, out.length * 2)));
          grown.set(out.subarray(0, length));
          out = grown;
        }
        out.set(value, length);
        length = needed;
      }
    } catch (error) {
      reader.cancel().catch(() => {});
      throw error;
    }
    return length === out.length ? out : out.subarray(0, length);
  }

  async function unzip(archive) {
    const bytes = asBytes(archive);
    if (bytes === null) throw new Error(MESSAGE.notZip);
    const total = bytes.length;
    const end = findEndRecord(bytes);
    const count = u16(bytes, end + 10);
    const directorySize = u32(bytes, end + 12);
    let at = u32(bytes, end + 16);
    if (at + directorySize > total) throw new Error(MESSAGE.badDirectory);

    const members = new Map();
    for (let i = 0; i < count; i++) {
      if (at + CENTRAL_SIZE > total || u32(bytes, at) !== CENTRAL_SIGNATURE) throw new Error(MESSAGE.badEntry);
      const flags = u16(bytes, at + 8);
      const method = u16(bytes, at + 10);
      const crc = u32(bytes, at + 16);
      const compressedSize = u32(bytes, at + 20);
      const size = u32(bytes, at + 24);
      const nameLength = u16(bytes, at + 28);
      const extraLength = u16(bytes, at + 30);
      const commentLength = u16(bytes, at + 32);
      const localAt = u32(bytes, at + 42);
      const nameAt = at + CENTRAL_SIZE;
      const name = decoder.decode(bytes.subarray(nameAt, Math.min(nameAt + nameLength, total)));
      at = nameAt + nameLength + extraLength + commentLength;

      if (!validName(name) || members.has(name)) throw new Error(MESSAGE.badPath);
      if (flags & FLAG_ENCRYPTED) throw new Error(MESSAGE.encrypted);
      if (localAt + LOCAL_SIZE > total || u32(bytes, localAt) !== LOCAL_SIGNATURE) {
        throw new Error(MESSAGE.badLocalHeader);
      }
      const dataAt = localAt + LOCAL_SIZE + u16(bytes, localAt + 26) + u16(bytes, localAt + 28);
      if (dataAt + compressedSize > total) throw new Error(MESSAGE.truncated);
      const raw = bytes.subarray(dataAt, dataAt + compressedSize);

      let content;
      if (method === METHOD_STORED) {
        content = raw;
      } else if (method === METHOD_DEFLATE) {
        if (typeof DecompressionStream !== 'function') throw new Error(MESSAGE.noInflate);
        content = await inflate(raw, size, name);
      } else {
        throw new Error(MESSAGE.badMethod + method);
      }
      if (content.length !== size || crc32(content) !== crc) throw new Error(MESSAGE.badContent + name);
      members.set(name, content);
    }
    return members;
  }

  global.Q7Zip = Object.freeze({ zip, unzip, crc32, validName });
}(typeof window !== 'undefined' ? window : globalThis));
