'use strict';
// The measurements themselves, shared by Node and the browser page: the same members, the same
// archives and the same timings for Q7Zip and for fflate. run.js drives it in both places.
(function (root) {
  const MiB = 1024 * 1024;

  /** Deterministic member set: many small files and a few 20 MiB ones, half incompressible. */
  function makeMembers(totalMiB) {
    let s = 0x2545f491;
    const next = () => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return s >>> 0; };
    const words = ['score', 'SuperPi', '3DMark', 'Cinebench', 'cpu', 'MHz', 'voltage', 'LN2', 'record', '{"id":'];
    const randomBytes = (n) => {
      const words32 = new Uint32Array(Math.ceil(n / 4));
      for (let i = 0; i < words32.length; i++) words32[i] = next();
      return new Uint8Array(words32.buffer, 0, n);
    };
    const textBytes = (n) => {
      const out = new Uint8Array(n);
      let at = 0;
      while (at < n) {
        const w = words[next() % words.length] + ' ' + (next() % 100000) + '\n';
        for (let i = 0; i < w.length && at < n; i++) out[at++] = w.charCodeAt(i);
      }
      return out;
    };
    const members = [];
    const bigCount = Math.max(1, Math.round((totalMiB * 0.47) / 20));
    for (let i = 0; i < bigCount; i++) {
      members.push({ name: `media/big/${i}.bin`, data: i % 2 ? textBytes(20 * MiB) : randomBytes(20 * MiB) });
    }
    let small = totalMiB * MiB - bigCount * 20 * MiB;
    let i = 0;
    while (small > 0) {
      const n = Math.min(small, 512 + (next() % (56 * 1024)));
      members.push({ name: `media/${Math.floor(i / 20)}/${String(i % 20).padStart(2, '0')}.${i % 3 ? 'jpg' : 'json'}`,
        data: i % 3 ? randomBytes(n) : textBytes(n) });
      small -= n;
      i++;
    }
    return members;
  }

  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  // A collection after each timing frees what it made, above all Blobs: the browser keeps their
  // bytes until the page lets go of them, and past its store's limit (here two 256 MiB Blobs at
  // once) it breaks new ones (ERR_OUT_OF_MEMORY in chrome://blob-internals), whose reading then
  // fails with NotReadableError. The page tells the browser of a collected Blob in a later task,
  // so the next timing waits for one.
  const collect = async () => {
    if (typeof root.gc === 'function') root.gc();
    await new Promise((resolve) => setTimeout(resolve, 20));
  };

  async function best(reps, fn) {
    let fastest = Infinity;
    for (let r = 0; r < reps; r++) {
      const t = now();
      let made = await fn();
      fastest = Math.min(fastest, now() - t);
      // The browser goes on taking a new Blob's bytes from the page after the Blob is made, and
      // holds them until it has them all, collected or not: wait for that, untimed.
      if (typeof Blob !== 'undefined' && made instanceof Blob && made.size > 0) await made.slice(made.size - 1).arrayBuffer().catch(() => {});
      // An async function keeps an awaited value until its slot is reused: the Blob of this
      // repetition would still be held while the next one is made.
      made = null;
      await collect();
    }
    return fastest;
  }

  function create({ Q7Zip, fflate, extraCrc }) {
    const state = { members: null, total: 0, stored: null, deflated: null };

    // fflate publishes no CRC-32 function; its streaming ZipPassThrough computes one over
    // every pushed chunk, which is the closest public measure of its CRC code.
    function fflateCrcAll(list) {
      const zip = new fflate.Zip(() => {});
      for (const m of list) {
        const entry = new fflate.ZipPassThrough(m.name);
        zip.add(entry);
        entry.push(m.data, true);
      }
      zip.end();
    }

    return {
      state,
      async prepare({ totalMiB, deflatedArchive, storedArchive }) {
        state.members = makeMembers(totalMiB);
        state.total = state.members.reduce((n, m) => n + m.data.length, 0);
        // In the browser the archive Node wrote is used: a Blob of this size made in the page
        // does not always read back (see the zip timings).
        state.stored = storedArchive || new Uint8Array(await (await Q7Zip.zip(state.members)).arrayBuffer());
        await collect();
        if (deflatedArchive) {
          state.deflated = deflatedArchive;
        } else {
          const files = {};
          for (const m of state.members) files[m.name] = m.data;
          state.deflated = fflate.zipSync(files, { level: 6 });
        }
        return { members: state.members.length, total: state.total, stored: state.stored.length, deflated: state.deflated.length };
      },

      deflatedArchive: () => state.deflated,

      async time(reps) {
        const { members, stored, deflated, total } = state;
        const rate = (bytes, ms) => (bytes / MiB) / (ms / 1000);
        const out = {};
        out.crc32 = {
          q7: rate(total, await best(reps, () => { for (const m of members) Q7Zip.crc32(m.data); })),
          fflate: rate(total, await best(reps, () => fflateCrcAll(members))),
        };
        if (extraCrc) {
          for (const [name, fn] of Object.entries(extraCrc)) {
            out.crc32[name] = rate(total, await best(Math.min(reps, 1), () => { for (const m of members) fn(m.data); }));
          }
        }
        const files = {};
        for (const m of members) files[m.name] = m.data;
        // Should the browser still refuse to read a Blob back (NotReadableError, see collect), that
        // timing says so instead of ending the run.
        const attempt = async (fn) => {
          try {
            return rate(total, await best(reps, fn));
          } catch (error) {
            return `failed (${error && error.name})`;
          }
        };
        out.zip = {
          q7: rate(total, await best(reps, () => Q7Zip.zip(members))),
          q7ToBytes: await attempt(async () => (await Q7Zip.zip(members)).arrayBuffer()),
          fflate: rate(total, await best(reps, () => fflate.zipSync(files, { level: 0 }))),
        };
        const checked = (archive) => () => {
          const map = fflate.unzipSync(archive);
          fflateCrcAll(Object.entries(map).map(([name, data]) => ({ name, data })));
        };
        out.unzipStored = {
          q7: rate(total, await best(reps, () => Q7Zip.unzip(stored))),
          fflate: rate(total, await best(reps, checked(stored))),
          fflateRaw: rate(total, await best(reps, () => fflate.unzipSync(stored))),
        };
        out.unzipDeflated = {
          q7: rate(total, await best(reps, () => Q7Zip.unzip(deflated))),
          fflate: rate(total, await best(reps, checked(deflated))),
          fflateRaw: rate(total, await best(reps, () => fflate.unzipSync(deflated))),
        };
        const map = await Q7Zip.unzip(stored);
        out.storedViews = [...map.values()].every((v) => v.buffer === stored.buffer);
        return out;
      },

    };
  }

  const api = { create, makeMembers };
  root.QvZipBench = api;
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
}(typeof window !== 'undefined' ? window : globalThis));
