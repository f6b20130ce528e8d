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
    tooLarge: 'ZIP content too large: ',
    zip64: 'ZIP64 archives are not supported.',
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
  // Compressed input is fed to the inflater in slices, and the inflater turns each slice into
  // output in one go, in one task: one slice can expand about 1032-fold. The slices are sized
  // from the ratio seen so far so that each yields about INFLATE_OUTPUT_STEP of output; until
  // output has been seen, the worst ratio is assumed.
  const DEFLATE_MAX_RATIO = 1032;
  const INFLATE_SLICE = 64 * 1024;
  const INFLATE_SMALLEST_SLICE = 1024;
  const INFLATE_OUTPUT_STEP = 2 * 1024 * 1024;
  const INFLATE_FIRST_CAPACITY = 64 * 1024;
  const INFLATE_GUESS_RATIO = 8;
  // All members of one archive together may hold at most this much content: the viewer's file
  // limit (1100 MiB), so a deflated archive cannot make a page hold more than the largest stored
  // one it accepts. Checked on the declared sizes before anything is inflated.
  const CONTENT_BUDGET = 1100 * 1024 * 1024;
  // A file is read in slices of this size, the next READ_AHEAD ones asked for while one is
  // checked: each slice costs the browser a round trip, and the page's thread takes in the bytes
  // of every slice, so smaller slices or fewer asked for ahead read slower (1 MiB slices, one
  // ahead, gave about half the speed); checking one takes a few milliseconds.
  const READ_CHUNK = 8 * 1024 * 1024;
  const READ_AHEAD = 2;
  // After a jump over a member checked apart comes a local header, most likely followed by
  // another jump: so little is read there.
  const HEADER_READ = 64 * 1024;
  // Long checks give the page a turn at least this often, so typing and painting go on.
  const YIELD_MS = 25;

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

  // The CRC-32 code as a script of its own, for a worker that checks members apart from the page.
  const CRC_SCRIPT = ['const CRC_SLICES = ' + CRC_SLICES + ';', buildCrcTable.toString(), 'const CRC_TABLE = buildCrcTable();',
    crcUpdate.toString()].join('\n');

  function crc32(bytes) {
    if (typeof bytes === 'string') throw new TypeError('crc32 takes bytes, not text');
    return crcUpdate(0, asBytes(bytes) || Uint8Array.from(bytes));
  }

  /** Carries a CRC-32 on over more bytes; 0 starts a new one, so data can be checked in pieces. */
  function crcUpdate(crc, data) {
    const t = CRC_TABLE;
    const length = data.length;
    const wholeEnd = length - (length % 16);
    let c = ~crc;
    let i = 0;
    for (; i < wholeEnd; i += 16) {
      c ^= data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24);
      c = t[3840 + (c & 255)] ^ t[3584 + ((c >>> 8) & 255)] ^ t[3328 + ((c >>> 16) & 255)] ^ t[3072 + (c >>> 24)]
        ^ t[2816 + data[i + 4]] ^ t[2560 + data[i + 5]] ^ t[2304 + data[i + 6]] ^ t[2048 + data[i + 7]]
        ^ t[1792 + data[i + 8]] ^ t[1536 + data[i + 9]] ^ t[1280 + data[i + 10]] ^ t[1024 + data[i + 11]]
        ^ t[768 + data[i + 12]] ^ t[512 + data[i + 13]] ^ t[256 + data[i + 14]] ^ t[data[i + 15]];
    }
    for (; i < length; i++) c = t[(c ^ data[i]) & 255] ^ (c >>> 8);
    return ~c >>> 0;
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

  // ---------- Reading ----------

  /** Gives the page a turn whenever YIELD_MS of work have gone by since the last one. */
  function pacer() {
    let last = clock();
    return async function pace() {
      if (clock() - last < YIELD_MS) return;
      await nextTurn();
      last = clock();
    };
  }

  function clock() {
    return typeof performance !== 'undefined' ? performance.now() : Date.now();
  }

  // Not a timer: timers of a page in a background tab are held back to one a second.
  function nextTurn() {
    if (typeof scheduler !== 'undefined' && scheduler && typeof scheduler.yield === 'function') return scheduler.yield();
    if (typeof MessageChannel !== 'function') return new Promise((resolve) => setTimeout(resolve, 0));
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  /**
   * Reads a byte archive forward from `position`. Pieces handed to `each` stay valid (`lasting`);
   * they are views into the archive.
   */
  function byteCursor(bytes, position) {
    return {
      lasting: true,
      async skipTo(target) {
        position = target;
      },
      async take(count) {
        position += count;
        return bytes.subarray(position - count, position);
      },
      async each(count, use) {
        for (const end = position + count; position < end; position = Math.min(end, position + READ_CHUNK)) {
          await use(bytes.subarray(position, Math.min(end, position + READ_CHUNK)));
        }
      },
      close() {},
    };
  }

  /**
   * Reads a Blob archive forward from `position`, one slice at a time with the next ones already
   * asked for, so a file of any size costs the page no more memory than a few slices. Slices are
   * read whole with arrayBuffer(): stream readers of slices of a picked file, beside another
   * reader of the same file, were seen to stall for good. `onRead` hears of every slice read,
   * with the offset in the archive read up to.
   */
  function blobCursor(blob, position, onRead) {
    // `held` starts at `position`; the next slice to read starts at `next`.
    let held = new Uint8Array(0);
    let next = position;
    // Slices asked for, in file order, the first starting at `next`.
    let ahead = [];
    // Whether the cursor has just jumped forward (see HEADER_READ).
    let jumped = false;

    function ask(at, size) {
      const end = Math.min(blob.size, at + size);
      const promise = blob.slice(at, end).arrayBuffer();
      promise.catch(() => {});
      return { at, end, promise };
    }

    async function more() {
      let pending;
      if (jumped) {
        jumped = false;
        ahead = [];
        pending = ask(next, HEADER_READ);
      } else {
        if (ahead.length === 0 || ahead[0].at !== next) ahead = [ask(next, READ_CHUNK)];
        pending = ahead.shift();
        for (let at = (ahead.length > 0 ? ahead[ahead.length - 1] : pending).end; ahead.length < READ_AHEAD && at < blob.size;) {
          ahead.push(ask(at, READ_CHUNK));
          at = ahead[ahead.length - 1].end;
        }
      }
      const piece = new Uint8Array(await pending.promise);
      // The file is shorter than when it was measured.
      if (piece.length === 0) throw new Error(MESSAGE.truncated);
      next += piece.length;
      held = piece;
      onRead(next);
    }

    function advance(count) {
      held = held.subarray(count);
      position += count;
    }

    return {
      lasting: true,
      async skipTo(target) {
        if (target > position + held.length) {
          held = new Uint8Array(0);
          position = target;
          next = target;
          jumped = true;
          return;
        }
        advance(target - position);
      },
      async take(count) {
        const out = new Uint8Array(count);
        for (let filled = 0; filled < count;) {
          if (held.length === 0) await more();
          const part = Math.min(count - filled, held.length);
          out.set(held.subarray(0, part), filled);
          advance(part);
          filled += part;
        }
        return out;
      },
      async each(count, use) {
        for (let left = count; left > 0;) {
          if (held.length === 0) await more();
          const part = Math.min(left, held.length);
          await use(held.subarray(0, part));
          advance(part);
          left -= part;
        }
      },
      close() {
        ahead = [];
      },
    };
  }

  /** Position of the end record nearest the end, allowing up to 65535 bytes of comment after it. */
  function findEndRecord(tail) {
    const { bytes, base } = tail;
    for (let at = bytes.length - END_SIZE; at >= 0; at--) {
      if (bytes[at] === 0x50 && bytes[at + 1] === 0x4b && bytes[at + 2] === 0x05 && bytes[at + 3] === 0x06) {
        return base + at;
      }
    }
    throw new Error(MESSAGE.notZip);
  }

  /** The directory's entries, checked one by one; `span` holds the archive from its offset `base` to the end. */
  function readDirectory(span, at, count) {
    const { bytes, base } = span;
    const total = base + bytes.length;
    const start = at;
    const entries = [];
    const names = new Set();
    for (let index = 0; index < count; index++) {
      const p = at - base;
      if (at + CENTRAL_SIZE > total || u32(bytes, p) !== CENTRAL_SIGNATURE) throw new Error(MESSAGE.badEntry);
      const flags = u16(bytes, p + 8);
      const nameLength = u16(bytes, p + 28);
      const nameAt = p + CENTRAL_SIZE;
      const name = decoder.decode(bytes.subarray(nameAt, Math.min(nameAt + nameLength, bytes.length)));
      at += CENTRAL_SIZE + nameLength + u16(bytes, p + 30) + u16(bytes, p + 32);

      if (!validName(name) || names.has(name)) throw new Error(MESSAGE.badPath);
      if (flags & FLAG_ENCRYPTED) throw new Error(MESSAGE.encrypted);
      names.add(name);
      const entry = {
        index,
        name,
        method: u16(bytes, p + 10),
        crc: u32(bytes, p + 16),
        compressedSize: u32(bytes, p + 20),
        size: u32(bytes, p + 24),
        localAt: u32(bytes, p + 42),
        content: null,
      };
      // All ones in a size or offset says the true value is in a ZIP64 field, which this reader
      // does not read: named as such, not taken for a size past the budget.
      if (entry.compressedSize === MAX_U32 || entry.size === MAX_U32 || entry.localAt === MAX_U32) throw new Error(MESSAGE.zip64);
      entries.push(entry);
    }
    return { entries, start, end: at };
  }

  /**
   * Refuses, before anything is inflated, an archive whose members declare more content than the
   * budget. The running output is held to it too: each member is stopped as soon as it grows past
   * its own declared size.
   */
  function checkBudget(entries) {
    let declared = 0;
    for (const entry of entries) {
      declared += entry.size;
      if (declared > CONTENT_BUDGET) throw new Error(MESSAGE.tooLarge + entry.name);
    }
  }

  /**
   * Collects inflated output: into one growing byte array, or (`asBlob`) streamed into a Blob
   * as it comes, so that a member of any size costs the page only the pieces in flight. A Blob
   * made with new Blob() from page memory stays in the page until the browser fetches it;
   * streamed in, it goes straight to the browser's blob store.
   */
  function outputCollector(entry, asBlob) {
    if (asBlob) {
      const pipe = new TransformStream();
      const writer = pipe.writable.getWriter();
      const made = new Response(pipe.readable).blob();
      made.catch(() => {});
      return {
        add(value) {
          return writer.write(value);
        },
        async content() {
          await writer.close();
          return made;
        },
        abort(error) {
          writer.abort(error).catch(() => {});
        },
      };
    }
    // Sized from the compressed length (real content rarely inflates more than eightfold) and
    // grown by doubling up to the declared size: never allocated from the size field alone.
    let out = new Uint8Array(Math.min(entry.size, Math.max(INFLATE_FIRST_CAPACITY, entry.compressedSize * INFLATE_GUESS_RATIO)));
    let used = 0;
    return {
      add(value, length) {
        const needed = length + value.length;
        if (needed > out.length) {
          const grown = new Uint8Array(Math.min(entry.size, Math.max(needed, out.length * 2)));
          grown.set(out.subarray(0, length));
          out = grown;
        }
        out.set(value, length);
        used = needed;
      },
      content() {
        return used === out.length ? out : out.subarray(0, used);
      },
      abort() {},
    };
  }

  /**
   * Inflates raw deflate data as the cursor hands it over, giving up as soon as the output grows
   * past the declared size: a member may not make the page hold more than its entry declares.
   */
  async function inflate(cursor, entry, pace, asBlob, onRead) {
    const { name, size } = entry;
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    const out = outputCollector(entry, asBlob);
    let length = 0;
    let fed = 0;
    let crc = 0;
    let failure = null;
    const collecting = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        const needed = length + value.length;
        if (needed > size) throw new Error(MESSAGE.badContent + name);
        crc = crcUpdate(crc, value);
        await out.add(value, length);
        length = needed;
        onRead();
        await pace();
      }
    })();
    // Stopping the output side errors the input side too, so a waiting write cannot hang.
    collecting.catch((error) => {
      failure = error;
      reader.cancel(error).catch(() => {});
    });
    try {
      await cursor.each(entry.compressedSize, async (piece) => {
        for (let at = 0, end; at < piece.length; at = end) {
          const ratio = length === 0 ? DEFLATE_MAX_RATIO : Math.max(1, length / fed);
          const slice = Math.max(INFLATE_SMALLEST_SLICE, Math.min(INFLATE_SLICE, Math.floor(INFLATE_OUTPUT_STEP / ratio)));
          end = Math.min(piece.length, at + slice);
          fed += end - at;
          // A piece that the cursor will reuse for its next read is copied.
          await writer.write(cursor.lasting ? piece.subarray(at, end) : piece.slice(at, end));
        }
      });
      await writer.close();
      await collecting;
      return { content: await out.content(), length, crc };
    } catch (error) {
      reader.cancel().catch(() => {});
      out.abort(failure || error);
      throw failure || error;
    }
  }

  /** Reads and checks one member's data, the cursor standing at its first byte. */
  async function memberContent(source, cursor, entry, dataAt, pace, onRead) {
    if (entry.method === METHOD_STORED) {
      if (entry.compressedSize !== entry.size) throw new Error(MESSAGE.badContent + entry.name);
      let crc = 0;
      await cursor.each(entry.size, async (piece) => {
        crc = crcUpdate(crc, piece);
        await pace();
      });
      if (crc !== entry.crc) throw new Error(MESSAGE.badContent + entry.name);
      const end = dataAt + entry.size;
      return source.bytes ? source.bytes.subarray(dataAt, end) : source.blob.slice(dataAt, end);
    }
    if (entry.method === METHOD_DEFLATE) {
      if (typeof DecompressionStream !== 'function') throw new Error(MESSAGE.noInflate);
      const { content, length, crc } = await inflate(cursor, entry, pace, source.blob !== null, onRead);
      if (length !== entry.size || crc !== entry.crc) throw new Error(MESSAGE.badContent + entry.name);
      return content;
    }
    throw new Error(MESSAGE.badMethod + entry.method);
  }

  /**
   * Reads every member in the order of its place in the archive, so a file is read once from
   * front to back. A member that starts inside an earlier one or reaches into the directory is
   * refused before it is read: overlapping entries would let a small file stand for huge content.
   */
  async function readMembers(source, directory, onMember, onRead, checkApart) {
    const order = directory.entries.slice().sort((a, b) => a.localAt - b.localAt || a.index - b.index);
    if (order.length === 0) return;
    const { total } = source;
    const pace = pacer();
    const cursor = source.bytes ? byteCursor(source.bytes, order[0].localAt) : blobCursor(source.blob, order[0].localAt, onRead);
    let reached = 0;
    // Members checked apart, each a promise that settles once its check has passed or failed.
    const apart = [];
    try {
      for (const entry of order) {
        const { name, localAt } = entry;
        if (localAt < reached) throw new Error(MESSAGE.badContent + name);
        if (localAt + LOCAL_SIZE > total) throw new Error(MESSAGE.badLocalHeader);
        await cursor.skipTo(localAt);
        const header = await cursor.take(LOCAL_SIZE);
        if (u32(header, 0) !== LOCAL_SIGNATURE) throw new Error(MESSAGE.badLocalHeader);
        const dataAt = localAt + LOCAL_SIZE + u16(header, 26) + u16(header, 28);
        const dataEnd = dataAt + entry.compressedSize;
        if (dataEnd > total) throw new Error(MESSAGE.truncated);
        if (dataEnd > directory.start && localAt < directory.end) throw new Error(MESSAGE.badContent + name);
        reached = dataEnd;
        // A stored member of a Blob may be checked apart: its slice is then its content.
        const content = checkApart !== null && source.blob !== null && entry.method === METHOD_STORED && entry.compressedSize === entry.size
          ? source.blob.slice(dataAt, dataEnd) : null;
        const check = content !== null ? checkApart(name, content) : null;
        if (check) {
          entry.content = content;
          const passed = Promise.resolve(check).then((crc) => {
            if (crc !== entry.crc) throw new Error(MESSAGE.badContent + name);
            if (onMember) onMember(name, content);
          });
          passed.catch(() => {});
          apart.push(passed);
          await cursor.skipTo(dataEnd);
          continue;
        }
        await cursor.skipTo(dataAt);
        entry.content = await memberContent(source, cursor, entry, dataAt, pace, onRead);
        if (onMember) onMember(name, entry.content);
      }
      // The first member in file order whose check failed fails the whole.
      for (const passed of apart) await passed;
    } finally {
      cursor.close();
    }
  }

  /**
   * Reads an archive given as bytes (stored members come out as views into them, deflated ones
   * as new bytes) or as a Blob such as a picked file (read from front to back in pieces, stored
   * members coming out as slices of it, deflated ones as Blobs). Every member is checked before
   * the Map is handed back; `options.onMember` (name, content), when given, hears of each member
   * as soon as it has passed, so a caller can start work on it while the rest is still being
   * read; `options.onProgress` hears of every piece of a Blob read or inflated, so a caller can
   * tell a read that goes on from one that has stalled; for a piece read from the archive it is
   * given the offset read up to, so a caller can show how far the reading has come.
   * `options.checkApart` (name, slice), when given, may take over the check of a stored member of
   * a Blob: it answers with a promise of the slice's CRC-32 (a worker reading it, say), or null to
   * leave the member to this reader. Such a member is not read here; onMember hears of it once its
   * CRC-32 has matched, and the Map is handed back only when every check has passed.
   */
  async function unzip(archive, options) {
    const onMember = options && typeof options.onMember === 'function' ? options.onMember : null;
    const checkApart = options && typeof options.checkApart === 'function' ? options.checkApart : null;
    const onRead = options && typeof options.onProgress === 'function' ? options.onProgress : () => {};
    const blob = isBlob(archive) ? archive : null;
    const bytes = blob ? null : asBytes(archive);
    if (!blob && bytes === null) throw new Error(MESSAGE.notZip);
    const source = { blob, bytes, total: blob ? blob.size : bytes.length };
    const from = async (start) => {
      const span = { bytes: blob ? new Uint8Array(await blob.slice(start).arrayBuffer()) : bytes.subarray(start), base: start };
      onRead();
      return span;
    };

    let span = await from(Math.max(0, source.total - END_SIZE - MAX_COMMENT));
    const end = findEndRecord(span) - span.base;
    const count = u16(span.bytes, end + 10);
    const directorySize = u32(span.bytes, end + 12);
    const directoryAt = u32(span.bytes, end + 16);
    if (directoryAt + directorySize > source.total) throw new Error(MESSAGE.badDirectory);
    if (directoryAt < span.base) span = await from(directoryAt);

    const directory = readDirectory(span, directoryAt, count);
    checkBudget(directory.entries);
    await readMembers(source, directory, onMember, onRead, checkApart);
    return new Map(directory.entries.map((entry) => [entry.name, entry.content]));
  }

  global.Q7Zip = Object.freeze({ zip, unzip, crc32, validName, crcScript: CRC_SCRIPT });
}(typeof window !== 'undefined' ? window : globalThis));
