(function () {
  'use strict';

  // The library a user chose to keep: the packages they imported, each with its row, its records
  // as imported and its verified images, in this browser's IndexedDB. An image is stored once by
  // its content, whichever packages hold it; a record's long technical snapshot (`rawText`) is
  // stored apart and read when it is shown, so opening a large library reads only what it draws.
  // Nothing here is ever sent anywhere. The viewer page calls this API; it publishes one global,
  // QorvaLibrary.

  // ---------- Fixed values and pure helpers ----------

  const DB_NAME = 'q7vault.library';
  // The IndexedDB version of the stores' shape; a browser holding a higher one was used by a
  // newer viewer, and opening it with this number fails before anything is read or written.
  const DB_VERSION = 2;
  // The stored form's own version, written beside every package; any other value is a newer
  // viewer's and is left alone.
  const SCHEMA = 'q7vault.library/2';
  // The form of database version 1 (images by package and member path, records with their
  // snapshots), which opening this version moves into the present one.
  const SCHEMA_V1 = 'q7vault.library/1';
  const META_KEY = 'library';
  // The console's inventory export last picked into the kept library.
  const INVENTORY_KEY = 'inventory';
  // Set on a record whose `rawText` is kept apart, in the texts store.
  const TEXT_MARK = 'rawTextKept';
  // Outside IndexedDB, so that a library the browser cleared can be told from one never kept,
  // and so that every page of the origin hears of another page's change.
  const MARKER_KEY = 'q7vault.library.marker';
  const CHANNEL_NAME = 'q7vault.library';
  // Records are stored in pieces, so that reading a large package back never holds the page for
  // the whole of it at once.
  const CHUNK_RECORDS = 1000;
  // Records pieces or images handed to the store in one turn of the page while keeping.
  const WRITES_PER_TURN = 4;
  // Snapshots handed to the store in one write: each is small, and a package has one per record.
  const TEXTS_PER_WRITE = 250;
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

  /** Every key of one package in the records and texts stores: [package, anything]. */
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

  /**
   * The key each of a package's images is stored under: the SHA-256 the viewer verified its
   * bytes against, so that one image held by several packages is stored once; else its member
   * path within its own package, as no other package can stand for bytes nobody checked.
   */
  function imageKeys(packageId, records, paths) {
    const verified = new Map();
    for (const record of records) {
      for (const item of Array.isArray(record.media) ? record.media : []) {
        const hash = item && String(item.sha256 || '').toLowerCase();
        if (item && item.status === 'downloaded' && typeof item.path === 'string' && isHashKey(hash) && !verified.has(item.path)) {
          verified.set(item.path, hash);
        }
      }
    }
    return paths.map((path) => verified.get(path) || 'p:' + String(packageId) + '\n' + path);
  }

  /** Whether a stored image's key is the SHA-256 of its bytes. */
  function isHashKey(key) {
    return /^[0-9a-f]{64}$/.test(key);
  }

  /** A record as stored: without its snapshot, which goes to the texts store, and marked so. */
  function withoutText(record) {
    if (!record || !('rawText' in record)) return record;
    const stored = Object.assign({}, record);
    delete stored.rawText;
    if (hasText(record)) stored[TEXT_MARK] = true;
    return stored;
  }

  function hasText(record) {
    return Boolean(record) && record.rawText !== undefined && record.rawText !== null && record.rawText !== '';
  }

  /**
   * Adds a package's images to the images store, each by its key: an image stored already takes
   * the package among its holders, its bytes untouched. Each write is one request (a get whose
   * answer puts), as writeInTurns wants.
   */
  function imageWrites(store, packageId, images, keys, expected) {
    const byKey = new Map();
    Array.from(images).forEach(([path, blob], at) => {
      if (!byKey.has(keys[at])) byKey.set(keys[at], { blob, sha256: isHashKey(keys[at]) ? keys[at] : expected.get(path) || '' });
    });
    return Array.from(byKey, ([key, { blob, sha256 }]) => () => {
      const req = store.get(key);
      req.onsuccess = () => {
        const held = req.result;
        if (held === undefined) store.put({ key, blob, sha256, holders: [packageId] });
        else if (!held.holders.includes(packageId)) store.put(Object.assign({}, held, { holders: held.holders.concat([packageId]) }));
      };
      return req;
    });
  }

  /** Writes of a package's snapshots, a group of them per write, each under [package, record index]. */
  function textWrites(store, packageId, records) {
    const writes = [];
    for (let from = 0; from < records.length; from += TEXTS_PER_WRITE) {
      writes.push(() => {
        let last = null;
        for (let index = from; index < Math.min(records.length, from + TEXTS_PER_WRITE); index++) {
          if (hasText(records[index])) last = store.put({ package: packageId, index, rawText: records[index].rawText });
        }
        // A group with no snapshot still hands the next group a request to wait on.
        return last || store.count();
      });
    }
    return writes;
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

  /** Packages in their order of keeping; those kept before that order was written were numbered in it. */
  function keptOrder(a, b) {
    return (a.seq === undefined ? 0 : 1) - (b.seq === undefined ? 0 : 1) || (a.seq === undefined ? a.id - b.id : a.seq - b.seq);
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

  // Stores: meta (the library's entry and the inventory), packages (a row per package, with its
  // image paths and the key each is stored under), records (pieces of records without their
  // snapshots), texts (each record's snapshot by [package, record index]) and blobs (each image
  // once, by key, with the packages that hold it).
  function createStores(db) {
    db.createObjectStore('meta');
    db.createObjectStore('packages', { keyPath: 'id', autoIncrement: true });
    db.createObjectStore('records', { keyPath: ['package', 'chunk'] });
    addNewStores(db);
  }

  function addNewStores(db) {
    db.createObjectStore('texts', { keyPath: ['package', 'index'] });
    db.createObjectStore('blobs', { keyPath: 'key' });
  }

  /**
   * Moves a version 1 library into the present form inside the upgrade's transaction: records
   * lose their snapshots to the texts store, each image goes to the blobs store under the key its
   * records give it (an image whose hash no record gives stays readable by its path), and the
   * images store goes. Gives false, and changes nothing, for a library of another form.
   */
  function migrate(db, tx, refuse) {
    const meta = tx.objectStore('meta');
    meta.get(META_KEY).onsuccess = (event) => {
      const held = event.target.result;
      if (held !== undefined && (!held || held.schema !== SCHEMA_V1)) {
        refuse();
        return;
      }
      addNewStores(db);
      const texts = tx.objectStore('texts');
      const records = tx.objectStore('records');
      // Every package's records, for the hashes their items give; read piece by piece.
      const recordsOf = new Map();
      records.openCursor().onsuccess = (read) => {
        const cursor = read.target.result;
        if (cursor !== null) {
          const piece = cursor.value;
          const id = piece.package;
          if (!recordsOf.has(id)) recordsOf.set(id, []);
          const list = recordsOf.get(id);
          piece.records.forEach((record, at) => {
            const index = piece.chunk * CHUNK_RECORDS + at;
            if (hasText(record)) texts.put({ package: id, index, rawText: record.rawText });
            list.push({ media: record && record.media });
          });
          cursor.update(Object.assign({}, piece, { records: piece.records.map(withoutText) }));
          cursor.continue();
          return;
        }
        moveImages(db, tx, recordsOf, held);
      };
    };
  }

  function moveImages(db, tx, recordsOf, held) {
    const packages = tx.objectStore('packages');
    const oldImages = tx.objectStore('images');
    packages.getAll().onsuccess = (event) => {
      const rows = event.target.result;
      oldImages.getAll().onsuccess = (found) => {
        const blobsOf = new Map();
        for (const entry of found.target.result) {
          if (!blobsOf.has(entry.package)) blobsOf.set(entry.package, new Map());
          blobsOf.get(entry.package).set(entry.path, entry.blob);
        }
        const blobs = new Map();
        for (const row of rows) {
          const list = recordsOf.get(row.id) || [];
          const stored = blobsOf.get(row.id) || new Map();
          const paths = row.images.filter((path) => stored.has(path));
          const keys = imageKeys(row.id, list, paths);
          const expected = expectedHashes(list);
          let imageBytes = 0;
          paths.forEach((path, at) => {
            const blob = stored.get(path);
            imageBytes += blob instanceof Blob ? blob.size : 0;
            const key = keys[at];
            if (!blobs.has(key)) blobs.set(key, { key, blob, sha256: isHashKey(key) ? key : expected.get(path) || '', holders: [] });
            if (!blobs.get(key).holders.includes(row.id)) blobs.get(key).holders.push(row.id);
          });
          const recordBytes = typeof row.bytes === 'number' ? Math.max(0, row.bytes - imageBytes) : 0;
          packages.put(Object.assign({}, row, { images: paths, keys, recordBytes }));
        }
        const store = tx.objectStore('blobs');
        for (const entry of blobs.values()) store.put(entry);
        db.deleteObjectStore('images');
        if (held !== undefined) tx.objectStore('meta').put(Object.assign({}, held, { schema: SCHEMA }), META_KEY);
      };
    };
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
      let unknown = false;
      req.onupgradeneeded = (event) => {
        if (event.oldVersion === 0 && !create) {
          undone = true;
          req.transaction.abort();
          return;
        }
        if (event.oldVersion === 0) createStores(req.result);
        else migrate(req.result, req.transaction, () => {
          // Another form under the old version: left as it is, as a newer viewer's.
          unknown = true;
          req.transaction.abort();
        });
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
        else if (unknown || (req.error && req.error.name === 'VersionError')) reject(newerError());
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
   * Records come without their snapshots: a record that has one is marked `rawTextKept`, and
   * rawText(id, index) reads it. Records are read a piece per request, so the page gets a turn
   * between pieces.
   */
  async function load() {
    const db = await database(false);
    if (db === null) return [];
    const tx = db.transaction(['meta', 'packages', 'records'], 'readonly');
    const meta = await request(tx.objectStore('meta').get(META_KEY));
    if (!meta || meta.schema !== SCHEMA) throw newerError();
    // Ids are content hashes, in no useful order: packages keep their order of keeping. Those
    // kept before that order was written were numbered in it.
    const rows = (await request(tx.objectStore('packages').getAll())).sort(keptOrder);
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

  /** The kept image of a package at a path, as a typed Blob, or null: read by the key its package gives it. */
  async function image(packageId, path) {
    const db = await database(false);
    if (db === null) return null;
    const tx = db.transaction(['packages', 'blobs'], 'readonly');
    const row = await request(tx.objectStore('packages').get(packageId));
    const at = row ? row.images.indexOf(path) : -1;
    if (at === -1) return null;
    const entry = await request(tx.objectStore('blobs').get(row.keys[at]));
    return entry ? entry.blob : null;
  }

  /**
   * The snapshot (`rawText`) of the record at `index` of a kept package, as it was imported;
   * null when the library holds none for it.
   */
  async function rawText(packageId, index) {
    const db = await database(false);
    if (db === null) return null;
    const entry = await request(db.transaction('texts', 'readonly').objectStore('texts').get([packageId, index]));
    return entry ? entry.rawText : null;
  }

  /** The console's inventory last kept with the library ({ name, inventory } as the page gave it), or null. */
  async function inventory() {
    const db = await database(false);
    if (db === null) return null;
    const held = await request(db.transaction('meta', 'readonly').objectStore('meta').get(INVENTORY_KEY));
    return held === undefined ? null : held;
  }

  // ---------- Writing ----------

  /**
   * Stores one package under its id in a transaction of its own, into the library this page
   * opened (or a new one when it opened none and none exists). Gives { id, already } (already:
   * the same package was kept before, and nothing was written).
   */
  async function keepOne(db, item, id) {
    const tx = db.transaction(['meta', 'packages', 'records', 'texts', 'blobs'], 'readwrite');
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
        const keys = imageKeys(id, item.records, images);
        const chunks = Math.ceil(item.records.length / CHUNK_RECORDS);
        let imageBytes = 0;
        for (const blob of item.images.values()) imageBytes += blob.size;
        packages.add({ id, seq, row: item.row, chunks, images, keys, bytes: sizeOf(item), recordBytes: sizeOf(item) - imageBytes,
          keptAt: new Date().toISOString() });
        const writes = [];
        for (let chunk = 0; chunk < chunks; chunk++) {
          writes.push(() => tx.objectStore('records').put({ package: id, chunk,
            records: item.records.slice(chunk * CHUNK_RECORDS, (chunk + 1) * CHUNK_RECORDS).map(withoutText) }));
        }
        writes.push(...textWrites(tx.objectStore('texts'), id, item.records));
        writes.push(...imageWrites(tx.objectStore('blobs'), id, item.images, keys, expectedHashes(item.records)));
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

  /** Why the library's meta entry `held` may not be changed by this page, or null when it may. */
  function refusalOf(held) {
    if (!held || held.schema !== SCHEMA) return held ? newerError() : changedError();
    return generationOf(held) !== opened ? changedError() : null;
  }

  /**
   * Keeps the console's inventory (`value`, as the page reads it) in the library this page
   * opened, in place of the one kept before. Gives false, writing nothing, when this page holds
   * no kept library.
   */
  async function keepInventory(value) {
    if (opened === null) return false;
    const db = await database(false);
    if (db === null) throw changedError();
    const tx = db.transaction('meta', 'readwrite');
    const done = finished(tx);
    let refused = null;
    const meta = tx.objectStore('meta');
    meta.get(META_KEY).onsuccess = (event) => {
      refused = refusalOf(event.target.result);
      if (refused !== null) tx.abort();
      else meta.put(value, INVENTORY_KEY);
    };
    try {
      await done;
    } catch (error) {
      throw refused || error;
    }
    return true;
  }

  /** Removes one package: its row, its records and snapshots, and the images no other kept package holds. */
  async function forget(packageId) {
    const db = await database(false);
    if (db === null) throw changedError();
    const tx = db.transaction(['meta', 'packages', 'records', 'texts', 'blobs'], 'readwrite');
    const done = finished(tx);
    let refused = null;
    tx.objectStore('meta').get(META_KEY).onsuccess = (event) => {
      refused = refusalOf(event.target.result);
      if (refused !== null) {
        tx.abort();
        return;
      }
      const packages = tx.objectStore('packages');
      packages.get(packageId).onsuccess = (found) => {
        const row = found.target.result;
        packages.delete(packageId);
        tx.objectStore('records').delete(packageRange(packageId));
        tx.objectStore('texts').delete(packageRange(packageId));
        const blobs = tx.objectStore('blobs');
        for (const key of new Set(row ? row.keys : [])) {
          blobs.get(key).onsuccess = (read) => {
            const held = read.target.result;
            if (held === undefined) return;
            const holders = held.holders.filter((holder) => holder !== packageId);
            if (holders.length === 0) blobs.delete(key);
            else blobs.put(Object.assign({}, held, { holders }));
          };
        }
      };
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
   * The stored images in the library's order, each once: [{ key, blob, sha256, places }] with
   * the packages and paths that show it, places [{ packageId, name, path }].
   */
  async function storedImages(db) {
    const tx = db.transaction(['packages', 'blobs'], 'readonly');
    const [rows, entries] = await Promise.all([request(tx.objectStore('packages').getAll()), request(tx.objectStore('blobs').getAll())]);
    rows.sort(keptOrder);
    const byKey = new Map(entries.map((entry) => [entry.key, { key: entry.key, blob: entry.blob, sha256: entry.sha256 || '', places: [] }]));
    const ordered = [];
    for (const row of rows) {
      row.images.forEach((path, at) => {
        const stored = byKey.get(row.keys[at]);
        if (stored === undefined) return;
        if (stored.places.length === 0) ordered.push(stored);
        stored.places.push({ packageId: row.id, name: row.row.name, path });
      });
    }
    return ordered;
  }

  /**
   * The kept images whose files the browser can no longer read, as [{ packageId, path }] for
   * every package that shows one: one byte of each stored image is read, not the whole.
   */
  async function unreadable() {
    const db = await database(false);
    if (db === null) return [];
    const entries = await storedImages(db);
    const lost = new Set();
    await inLanes(entries, CHECK_LANES, async (entry) => {
      if (!(entry.blob instanceof Blob) || !(await readable(entry.blob))) lost.add(entry);
    });
    const out = [];
    for (const entry of entries) {
      if (lost.has(entry)) for (const place of entry.places) out.push({ packageId: place.packageId, path: place.path });
    }
    return out;
  }

  /** The SHA-256 of a Blob's bytes, hexadecimal, hashed on this thread. */
  async function digestHere(blob) {
    return hexOf(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  }

  /**
   * Reads every stored image back once and compares its SHA-256 with the one its records give.
   * onProgress({ done, total, bytes }) after each image; `hashOf(blob)`, when given, gives a
   * Blob's SHA-256 in hexadecimal (the page's hashing workers, say), else this thread hashes.
   * Resolves to { checked, bytes, unchecked, failures: [{ packageId, name, path, kind, reason }] }
   * where kind is 'missing' (the browser cannot read it any more) or 'mismatch', a failure for
   * each package and path that shows the image.
   */
  async function verify(onProgress, hashOf) {
    const hash = typeof hashOf === 'function' ? hashOf : digestHere;
    if (typeof crypto === 'undefined' || !crypto.subtle) throw new Error(MESSAGE.noHash);
    const db = await database(false);
    const jobs = db === null ? [] : await storedImages(db);
    const result = { checked: 0, bytes: 0, unchecked: 0, failures: [] };
    const failed = new Map();
    let done = 0;
    await inLanes(jobs, VERIFY_LANES, async (job) => {
      let kind = '';
      try {
        const blob = job.blob;
        if (!(blob instanceof Blob)) throw new Error(MESSAGE.unreadable);
        if (job.sha256 === '') {
          // Read all the same: an image that cannot be read back is a failure.
          await blob.arrayBuffer();
          result.unchecked += 1;
        } else if (await hash(blob) !== job.sha256) {
          kind = 'mismatch';
        }
        result.bytes += blob.size;
      } catch (error) {
        kind = 'missing';
      }
      if (kind !== '') failed.set(job, kind);
      result.checked += 1;
      done += 1;
      if (onProgress) onProgress({ done, total: jobs.length, bytes: result.bytes });
    });
    // Lanes finish in any order; the list follows the library's order.
    for (const job of jobs) {
      const kind = failed.get(job);
      if (kind === undefined) continue;
      for (const place of job.places) result.failures.push({ packageId: place.packageId, name: place.name, path: place.path, kind, reason: MESSAGE[kind] });
    }
    return result;
  }

  /**
   * The bytes the library holds now: each kept package's records as they were kept, and each
   * stored image once, however many packages hold it. A keep cut short adds nothing.
   */
  async function heldBytes() {
    const db = await database(false);
    if (db === null || !db.objectStoreNames.contains('blobs')) return 0;
    const tx = db.transaction(['packages', 'blobs'], 'readonly');
    let total = 0;
    for (const row of await request(tx.objectStore('packages').getAll())) total += typeof row.recordBytes === 'number' ? row.recordBytes : 0;
    for (const entry of await request(tx.objectStore('blobs').getAll())) total += entry.blob instanceof Blob ? entry.blob.size : 0;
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
    SCHEMA, probe, load, image, rawText, inventory, keepInventory, keep, forget, forgetAll, verify, unreadable, usage, persist, sizeOf, onChange,
    dismissGone,
  });
}());
