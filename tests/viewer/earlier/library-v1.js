(function () {
  'use strict';

  // The library a user chose to keep: the packages they imported, each with its row, its records
  // as imported and its verified images, in this browser's IndexedDB. Nothing here is ever sent
  // anywhere. The viewer page calls this API; it publishes one global, QorvaLibrary.

  // ---------- Fixed values and pure helpers ----------

  const DB_NAME = 'q7vault.library';
  // The IndexedDB version of the stores' shape; a browser holding a higher one was used by a
  // newer viewer, and opening it with this number fails before anything is read or written.
  const DB_VERSION = 1;
  // The stored form's own version, written beside every package; any other value is a newer
  // viewer's and is left alone.
  const SCHEMA = 'q7vault.library/1';
  const META_KEY = 'library';
  // Outside IndexedDB, so that a library the browser cleared can be told from one never kept,
  // and so that every page of the origin hears of another page's change.
  const MARKER_KEY = 'q7vault.library.marker';
  const CHANNEL_NAME = 'q7vault.library';
  // Records are stored in pieces, so that reading a large package back never holds the page for
  // the whole of it at once.
  const CHUNK_RECORDS = 1000;
  // Records pieces or images handed to the store in one turn of the page while keeping.
  const WRITES_PER_TURN = 4;
  // Images read and hashed at the same time while verifying: enough to keep every hashing
  // worker of the page busy while the next images are read from the store.
  const VERIFY_LANES = 4;
  // Images whose readability is checked at the same time.
  const CHECK_LANES = 4;

  const MESSAGE = {
    none: 'IndexedDB is not available in this browser.',
    newer: 'The library kept in this browser was made by a newer version of Qorva Vault.',
    quota: 'there is not enough storage space left for it',
    aborted: 'the browser stopped storing it',
    unreadable: 'The kept image could not be read back.',
    changed: 'This library was changed in another tab.',
    missing: 'missing',
    mismatch: 'SHA-256 differs from its record',
    noHash: 'This page has no SHA-256 (browsers offer it only to pages opened from a file, over HTTPS or from this computer), so the library cannot be verified here.',
  };

  const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

  function hexOf(buffer) {
    const digest = new Uint8Array(buffer);
    let hex = '';
    for (let i = 0; i < digest.length; i++) hex += HEX[digest[i]];
    return hex;
  }

  /** A failure of the store as a short clause that can follow "could not keep it: ". */
  function storeReason(error) {
    if (error && error.name === 'QuotaExceededError') return MESSAGE.quota;
    const message = error && typeof error.message === 'string' && error.message !== '' ? error.message
      : error && error.name ? error.name : MESSAGE.aborted;
    return message.replace(/[.\s]+$/, '');
  }

  /** An Error carrying the reason as its message, and the browser's error name. */
  function storeError(error) {
    const failure = new Error(storeReason(error));
    failure.name = error && error.name ? error.name : 'Error';
    return failure;
  }

  function request(req) {
    return new Promise((resolve, reject) => {
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(storeError(req.error));
    });
  }

  /** Settles when the transaction has committed, or fails with the reason it did not. */
  function finished(tx) {
    return new Promise((resolve, reject) => {
      tx.oncomplete = () => resolve();
      // A write that fails aborts the whole transaction (nothing cancels its error event), so a
      // package is never kept in part.
      tx.onabort = () => reject(storeError(tx.error));
    });
  }

  /**
   * Runs a transaction's writes a few per turn, each group once the last one has been stored:
   * the transaction stays open meanwhile, and the page is never held for all of them at once.
   */
  function writeInTurns(writes) {
    let next = 0;
    const group = () => {
      let last = null;
      for (const end = Math.min(writes.length, next + WRITES_PER_TURN); next < end;) last = writes[next++]();
      if (last !== null && next < writes.length) last.addEventListener('success', group);
    };
    group();
  }

  /** Every key of one package in the records and images stores: [package, anything]. */
  function packageRange(id) {
    return IDBKeyRange.bound([id], [id, []]);
  }

  /** An item the viewer verified on import, and so shows as an image. */
  function shownItem(item) {
    return Boolean(item) && typeof item.path === 'string' && item.path !== ''
      && (item.status === 'downloaded' || (item.status === 'unverified-no-crypto' && item.checkedWithoutHash === true));
  }

  /**
   * Paths and expected hashes of the images a package's records show. Only items the viewer
   * verified count: another item naming the same path with a failed status, or with no hash,
   * says nothing about the bytes kept.
   */
  function expectedHashes(records) {
    const hashes = new Map();
    for (const record of records) {
      for (const item of Array.isArray(record.media) ? record.media : []) {
        if (!shownItem(item)) continue;
        const hash = String(item.sha256 || '').toLowerCase();
        if (hash !== '' || !hashes.has(item.path)) hashes.set(item.path, hash);
      }
    }
    return hashes;
  }

  /** A random text that no other library or package will ever have. */
  function newToken() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return hexOf(bytes.buffer);
  }

  // What a package's id and size are computed from, made once per package.
  const contents = new WeakMap();

  function contentOf(item) {
    if (!contents.has(item)) {
      const json = new TextEncoder().encode(JSON.stringify(item.records));
      let bytes = json.length;
      for (const blob of item.images.values()) bytes += blob.size;
      contents.set(item, { json, bytes });
    }
    return contents.get(item);
  }

  /** The space a package takes when kept: its images and its records' text. */
  function sizeOf(item) {
    return contentOf(item).bytes;
  }

  /**
   * A package's id: the SHA-256 of its records and images, so that the same part is kept once
   * and an id names that content alone, whatever was kept or forgotten before. Images are named
   * by the hash their record gives, or their own where the record gives none. Where the page has
   * no SHA-256, a random id: never reused, but the same part may then be kept twice.
   */
  async function contentId(item) {
    if (typeof crypto === 'undefined' || !crypto.subtle) return 'r' + newToken();
    const hashes = expectedHashes(item.records);
    const images = [];
    for (const [path, blob] of item.images) {
      let hash = hashes.get(path) || '';
      if (hash === '') hash = hexOf(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
      images.push([path, blob.type, blob.size, hash]);
    }
    const list = new TextEncoder().encode(JSON.stringify(images));
    const { json } = contentOf(item);
    const all = new Uint8Array(json.length + 1 + list.length);
    all.set(json, 0);
    all[json.length] = 10;
    all.set(list, json.length + 1);
    return hexOf(await crypto.subtle.digest('SHA-256', all));
  }

  /** The generation of a kept library's meta entry: '' for one kept before generations. */
  function generationOf(meta) {
    return typeof meta.generation === 'string' ? meta.generation : '';
  }

  // ---------- State ----------

  // The one open connection, opened on first use.
  let connection = null;
  // The generation of the library this page opened or made, or null when it holds none: a page
  // writes only into that one, never into a library made or forgotten by another page.
  let opened = null;
  // Called when another page of this origin has changed the library.
  const listeners = [];
  // The channel to the other pages, opened on first use (undefined until then, null where the
  // browser has none): loading this script listens to nothing.
  let channel;

  function heard() {
    for (const listener of listeners) listener();
  }

  function channelOf() {
    if (channel === undefined) {
      channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(CHANNEL_NAME) : null;
      if (channel !== null) channel.onmessage = heard;
      else if (typeof window !== 'undefined') window.addEventListener('storage', (event) => { if (event.key === MARKER_KEY) heard(); });
    }
    return channel;
  }

  /** The generation the marker says was kept in this browser, or null. */
  function markedGeneration() {
    try {
      const marker = JSON.parse(localStorage.getItem(MARKER_KEY) || 'null');
      return marker && typeof marker.generation === 'string' ? marker.generation : null;
    } catch (error) {
      return null;
    }
  }

  function mark(generation) {
    try {
      if (generation === null) localStorage.removeItem(MARKER_KEY);
      else localStorage.setItem(MARKER_KEY, JSON.stringify({ generation, at: new Date().toISOString() }));
    } catch (error) {
      // Without the marker, only a cleared library goes unnoticed.
    }
  }

  /** Tells the other pages of this origin that the library changed. */
  function announce() {
    mark(opened);
    if (channelOf() !== null) channel.postMessage({ generation: opened });
  }

  function changedError() {
    const error = new Error(MESSAGE.changed);
    error.name = 'LibraryChanged';
    return error;
  }

  function available() {
    return typeof indexedDB !== 'undefined' && indexedDB !== null;
  }

  function createStores(db) {
    db.createObjectStore('meta');
    db.createObjectStore('packages', { keyPath: 'id', autoIncrement: true });
    db.createObjectStore('records', { keyPath: ['package', 'chunk'] });
    db.createObjectStore('images', { keyPath: ['package', 'path'] });
  }

  /**
   * Opens the database. With `create` false a missing database is not made: its creation is
   * undone at once and the answer is null.
   */
  function openDatabase(create) {
    return new Promise((resolve, reject) => {
      let req;
      try {
        req = indexedDB.open(DB_NAME, DB_VERSION);
      } catch (error) {
        reject(storeError(error));
        return;
      }
      let undone = false;
      req.onupgradeneeded = (event) => {
        if (event.oldVersion === 0 && !create) {
          undone = true;
          req.transaction.abort();
          return;
        }
        createStores(req.result);
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another page forgetting the library, or a newer viewer upgrading it, must not wait on this one.
        db.onversionchange = () => {
          db.close();
          if (connection === db) connection = null;
        };
        resolve(db);
      };
      req.onerror = (event) => {
        event.preventDefault();
        if (undone) resolve(null);
        else if (req.error && req.error.name === 'VersionError') reject(newerError());
        else reject(storeError(req.error));
      };
      req.onblocked = () => {};
    });
  }

  function newerError() {
    const error = new Error(MESSAGE.newer);
    error.name = 'NewerLibrary';
    return error;
  }

  async function database(create) {
    if (connection !== null) return connection;
    if (!available()) throw new Error(MESSAGE.none);
    const db = await openDatabase(create);
    if (db !== null) connection = db;
    return db;
  }

  /** Forgets that a library was kept here, once the page has said it is gone. */
  function dismissGone() {
    if (opened === null) mark(null);
  }

  /** Calls `listener` whenever another page of this origin keeps or forgets something. */
  function onChange(listener) {
    channelOf();
    listeners.push(listener);
  }

  /** Whether a database of this name exists, asked without making one where the browser can tell. */
  async function exists() {
    if (typeof indexedDB.databases !== 'function') return true;
    const list = await indexedDB.databases();
    return list.some((entry) => entry.name === DB_NAME);
  }

  // ---------- Reading ----------

  /**
   * What this browser keeps: { state: 'none', gone } when nothing (gone: a library was kept
   * here and the browser no longer has it), { state: 'newer' } when a newer viewer's library
   * (left unread), { state: 'unavailable', reason } when storage is refused, or
   * { state: 'kept', packageCount }. The library found is the one this page then writes into.
   */
  async function probe() {
    if (!available()) return { state: 'unavailable', reason: MESSAGE.none };
    const nothing = () => {
      opened = null;
      return { state: 'none', gone: markedGeneration() !== null };
    };
    try {
      if (!(await exists())) return nothing();
      const db = await database(false);
      if (db === null) return nothing();
      if (!db.objectStoreNames.contains('meta')) return { state: 'newer' };
      const tx = db.transaction(['meta', 'packages'], 'readonly');
      const [meta, packageCount] = await Promise.all([request(tx.objectStore('meta').get(META_KEY)),
        request(tx.objectStore('packages').count())]);
      if (meta === undefined) return nothing();
      if (!meta || meta.schema !== SCHEMA) return { state: 'newer' };
      opened = generationOf(meta);
      if (markedGeneration() !== opened) mark(opened);
      return { state: 'kept', packageCount };
    } catch (error) {
      if (error.name === 'NewerLibrary') return { state: 'newer' };
      return { state: 'unavailable', reason: error.message };
    }
  }

  /**
   * The kept packages in the order they were imported: { id, row, records, images } with the
   * paths of their kept images (the images themselves are read one by one, as they are shown).
   * Records are read a piece per request, so the page gets a turn between pieces.
   */
  async function load() {
    const db = await database(false);
    if (db === null) return [];
    const tx = db.transaction(['meta', 'packages', 'records'], 'readonly');
    const meta = await request(tx.objectStore('meta').get(META_KEY));
    if (!meta || meta.schema !== SCHEMA) throw newerError();
    // Ids are content hashes, in no useful order: packages keep their order of keeping. Those
    // kept before that order was written were numbered in it.
    const rows = (await request(tx.objectStore('packages').getAll())).sort((a, b) => (a.seq === undefined ? 0 : 1) - (b.seq === undefined ? 0 : 1)
      || (a.seq === undefined ? a.id - b.id : a.seq - b.seq));
    const chunks = tx.objectStore('records');
    // Every piece is asked for at once and each arrives in a task of its own, in order.
    const pieces = rows.map((row) => Array.from({ length: row.chunks }, (_, chunk) => {
      const piece = request(chunks.get([row.id, chunk]));
      piece.catch(() => {});
      return piece;
    }));
    const packages = [];
    for (let at = 0; at < rows.length; at++) {
      const records = [];
      for (const piece of await Promise.all(pieces[at])) {
        if (piece) records.push(...piece.records);
      }
      packages.push({ id: rows[at].id, row: rows[at].row, records, images: rows[at].images.slice() });
    }
    return packages;
  }

  /** The kept image of a package at a path, as a typed Blob, or null. */
  async function image(packageId, path) {
    const db = await database(false);
    if (db === null) return null;
    const entry = await request(db.transaction('images', 'readonly').objectStore('images').get([packageId, path]));
    return entry ? entry.blob : null;
  }

  // ---------- Writing ----------

  /**
   * Stores one package under its id in a transaction of its own, into the library this page
   * opened (or a new one when it opened none and none exists). Gives { id, already } (already:
   * the same package was kept before, and nothing was written).
   */
  async function keepOne(db, item, id) {
    const tx = db.transaction(['meta', 'packages', 'records', 'images'], 'readwrite');
    const done = finished(tx);
    let refused = null;
    let already = false;
    let generation = opened;
    const meta = tx.objectStore('meta');
    meta.get(META_KEY).onsuccess = (event) => {
      const held = event.target.result;
      if (held !== undefined && (!held || held.schema !== SCHEMA)) refused = newerError();
      else if ((held === undefined ? null : generationOf(held)) !== opened) refused = changedError();
      if (refused !== null) {
        tx.abort();
        return;
      }
      const packages = tx.objectStore('packages');
      packages.get(id).onsuccess = (found) => {
        if (found.target.result !== undefined) {
          already = true;
          return;
        }
        if (held === undefined) generation = newToken();
        const seq = (held && typeof held.seq === 'number' ? held.seq : 0) + 1;
        meta.put(Object.assign({}, held, { schema: SCHEMA, generation, seq, updatedAt: new Date().toISOString() }), META_KEY);
        const images = Array.from(item.images.keys());
        const chunks = Math.ceil(item.records.length / CHUNK_RECORDS);
        packages.add({ id, seq, row: item.row, chunks, images, bytes: sizeOf(item), keptAt: new Date().toISOString() });
        const writes = [];
        for (let chunk = 0; chunk < chunks; chunk++) {
          writes.push(() => tx.objectStore('records').put({ package: id, chunk, records: item.records.slice(chunk * CHUNK_RECORDS, (chunk + 1) * CHUNK_RECORDS) }));
        }
        for (const [path, blob] of item.images) writes.push(() => tx.objectStore('images').put({ package: id, path, blob }));
        writeInTurns(writes);
      };
    };
    try {
      await done;
    } catch (error) {
      throw refused || error;
    }
    if (!already) {
      opened = generation;
      announce();
    }
    return { id, already };
  }

  /**
   * Stores packages, each { row, records, images: Map path → Blob }, one after another, each
   * whole or not at all, stopping at the first that cannot be kept. Gives { kept: [{ id,
   * already }] for the packages kept, in order, error: null or why the next one was not }.
   * A newer viewer's library, or one this page did not open, is never written.
   */
  async function keep(packages) {
    const kept = [];
    try {
      // A page that opened a library does not make a new one where it was forgotten.
      const db = await database(opened === null);
      if (db === null) throw changedError();
      for (const item of packages) kept.push(await keepOne(db, item, await contentId(item)));
    } catch (error) {
      return { kept, error: error && (error.name === 'NewerLibrary' || error.name === 'LibraryChanged') ? error : storeError(error) };
    }
    return { kept, error: null };
  }

  /** Removes one package: its row, its records and its images. */
  async function forget(packageId) {
    const db = await database(false);
    if (db === null) throw changedError();
    const tx = db.transaction(['meta', 'packages', 'records', 'images'], 'readwrite');
    const done = finished(tx);
    let refused = null;
    tx.objectStore('meta').get(META_KEY).onsuccess = (event) => {
      const held = event.target.result;
      if (!held || held.schema !== SCHEMA) refused = held ? newerError() : changedError();
      else if (generationOf(held) !== opened) refused = changedError();
      if (refused !== null) {
        tx.abort();
        return;
      }
      tx.objectStore('packages').delete(packageId);
      tx.objectStore('records').delete(packageRange(packageId));
      tx.objectStore('images').delete(packageRange(packageId));
    };
    try {
      await done;
    } catch (error) {
      throw refused || error;
    }
    announce();
  }

  /**
   * Removes the whole library from this browser: the one this page opened, never one another
   * page made meanwhile. A newer viewer's library is left alone.
   */
  async function forgetAll() {
    const db = await database(false);
    if (db !== null) {
      if (!db.objectStoreNames.contains('meta')) throw newerError();
      const meta = await request(db.transaction('meta', 'readonly').objectStore('meta').get(META_KEY));
      if (meta !== undefined && (!meta || meta.schema !== SCHEMA)) throw newerError();
      if (meta !== undefined && generationOf(meta) !== opened) throw changedError();
    }
    if (connection !== null) {
      connection.close();
      connection = null;
    }
    // The marker goes first: a page cut off before the deletion finds the library still kept.
    opened = null;
    mark(null);
    await new Promise((resolve, reject) => {
      const req = indexedDB.deleteDatabase(DB_NAME);
      req.onsuccess = () => resolve();
      req.onerror = () => reject(storeError(req.error));
      // Other pages close their connections when asked; a page still closing only delays this.
      req.onblocked = () => {};
    });
    if (channelOf() !== null) channel.postMessage({ generation: null });
  }

  // ---------- Checking ----------

  /** Whether a kept image's bytes can still be read; the browser may have lost its file. */
  async function readable(blob) {
    try {
      await blob.slice(0, 1).arrayBuffer();
      return true;
    } catch (error) {
      return false;
    }
  }

  /** Runs `work` over every job, `lanes` at a time. */
  async function inLanes(jobs, lanes, work) {
    let next = 0;
    const lane = async () => {
      while (next < jobs.length) await work(jobs[next++]);
    };
    await Promise.all(Array.from({ length: lanes }, lane));
  }

  /**
   * The kept images whose files the browser can no longer read, as [{ packageId, path }]: one
   * byte of each is read, not the whole.
   */
  async function unreadable() {
    const db = await database(false);
    if (db === null) return [];
    const entries = await request(db.transaction('images', 'readonly').objectStore('images').getAll());
    const lost = [];
    await inLanes(entries, CHECK_LANES, async (entry) => {
      if (!(entry.blob instanceof Blob) || !(await readable(entry.blob))) lost.push({ packageId: entry.package, path: entry.path });
    });
    return lost;
  }

  /** The SHA-256 of a Blob's bytes, hexadecimal, hashed on this thread. */
  async function digestHere(blob) {
    return hexOf(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  }

  /**
   * Reads every kept image back and compares its SHA-256 with the one its record gives.
   * onProgress({ done, total, bytes }) after each image; `hashOf(blob)`, when given, gives a
   * Blob's SHA-256 in hexadecimal (the page's hashing workers, say), else this thread hashes.
   * Resolves to { checked, bytes, unchecked, failures: [{ packageId, name, path, kind, reason }] }
   * where kind is 'missing' (the browser cannot read it any more) or 'mismatch'.
   */
  async function verify(onProgress, hashOf) {
    const hash = typeof hashOf === 'function' ? hashOf : digestHere;
    if (typeof crypto === 'undefined' || !crypto.subtle) throw new Error(MESSAGE.noHash);
    const packages = await load();
    const jobs = [];
    for (const item of packages) {
      const hashes = expectedHashes(item.records);
      for (const path of item.images) jobs.push({ packageId: item.id, name: item.row.name, path, expected: hashes.get(path) || '' });
    }
    const result = { checked: 0, bytes: 0, unchecked: 0, failures: [] };
    let done = 0;
    await inLanes(jobs, VERIFY_LANES, async (job) => {
      let kind = '';
      try {
        const blob = await image(job.packageId, job.path);
        if (blob === null) throw new Error(MESSAGE.unreadable);
        if (job.expected === '') {
          // Read all the same: an image that cannot be read back is a failure.
          await blob.arrayBuffer();
          result.unchecked += 1;
        } else if (await hash(blob) !== job.expected) {
          kind = 'mismatch';
        }
        result.bytes += blob.size;
      } catch (error) {
        kind = 'missing';
      }
      if (kind !== '') result.failures.push({ packageId: job.packageId, name: job.name, path: job.path, kind, reason: MESSAGE[kind] });
      result.checked += 1;
      done += 1;
      if (onProgress) onProgress({ done, total: jobs.length, bytes: result.bytes });
    });
    // Lanes finish in any order; the list follows the library's order.
    const order = new Map(jobs.map((job, at) => [job.packageId + '\n' + job.path, at]));
    result.failures.sort((a, b) => order.get(a.packageId + '\n' + a.path) - order.get(b.packageId + '\n' + b.path));
    return result;
  }

  /**
   * The bytes the library holds now: what each kept package took when it was kept (its images
   * as stored, for one kept before that was written down). A keep cut short adds nothing.
   */
  async function heldBytes() {
    const db = await database(false);
    if (db === null || !db.objectStoreNames.contains('packages')) return 0;
    const tx = db.transaction(['packages', 'images'], 'readonly');
    let total = 0;
    for (const row of await request(tx.objectStore('packages').getAll())) {
      if (typeof row.bytes === 'number') {
        total += row.bytes;
        continue;
      }
      for (const entry of await request(tx.objectStore('images').getAll(packageRange(row.id)))) total += entry.blob instanceof Blob ? entry.blob.size : 0;
    }
    return total;
  }

  /** Space used and offered, and whether the browser keeps it under storage pressure. */
  async function usage() {
    const storage = typeof navigator !== 'undefined' ? navigator.storage : undefined;
    const out = { usage: null, quota: null, persisted: null, held: null };
    try {
      out.held = await heldBytes();
    } catch (error) {
      // Unknown figures are shown as unknown.
    }
    if (!storage) return out;
    try {
      if (typeof storage.estimate === 'function') Object.assign(out, await storage.estimate());
      if (typeof storage.persisted === 'function') out.persisted = await storage.persisted();
    } catch (error) {
      // Unknown figures are shown as unknown.
    }
    return { usage: out.usage, quota: out.quota, persisted: out.persisted, held: out.held };
  }

  /** Asks the browser to keep this storage under pressure; answers whether it now does. */
  async function persist() {
    const storage = typeof navigator !== 'undefined' ? navigator.storage : undefined;
    if (!storage || typeof storage.persist !== 'function') return false;
    try {
      return await storage.persist();
    } catch (error) {
      return false;
    }
  }

  window.QorvaLibrary = Object.freeze({
    SCHEMA, probe, load, image, keep, forget, forgetAll, verify, unreadable, usage, persist, sizeOf, onChange, dismissGone,
  });
}());
