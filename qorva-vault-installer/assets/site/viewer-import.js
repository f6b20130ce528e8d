(function (global) {
  'use strict';

  // Reading picked files: the codec's members, the index, each image checked against its item,
  // hashed by workers and shown from the file itself. It gives what a file adds to the
  // collection and changes no state of the page. Published as the one global Q7ViewerImport.

  const {
    MESSAGE, UNVERIFIED_STATUS, CHECKED_WITHOUT_HASH, INVENTORY_SCHEMA, fieldText, plainObject, archiveIndex, inventoryOf,
    partNumberOf, decodeText, hexOf, messageOf,
  } = global.Q7ViewerRules;
  // The notice member, whose "Part: N" line names the part; read only when it is this small.
  const NOTICE_NAME = 'README.txt';
  const NOTICE_BYTES = 64 * 1024;

  const MAX_FILE_BYTES = 1100 * 1024 * 1024;
  const MAX_MEDIA_ITEMS = 200;
  const ID_LENGTH = 80;
  const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp', 'image/bmp', 'image/avif'];
  const INDEX_NAMES = ['index.json', 'manifest.json'];
  // The capture stores no image larger than this, so each image it wrote is hashed while
  // the rest of its part is still being checked; a larger member waits until an item names it.
  const EARLY_MEMBER_BYTES = 25 * 1024 * 1024;
  // A stored member at least this large (and no larger than EARLY_MEMBER_BYTES) is read once,
  // by a lane that checks its CRC-32 for the reader and hashes it: the page's thread skips it.
  const APART_BYTES = 256 * 1024;
  // An image is hashed whole, so one larger than this is never read: the capture keeps none
  // over 25 MiB, and a hand-made index naming a huge member must not fill the page's memory.
  const MAX_IMAGE_BYTES = 64 * 1024 * 1024;
  const TOO_LARGE_STATUS = 'too-large';
  // Members hashed at the same time, each by a worker of its own: as many as there are cores to
  // spare beside the page's thread, which reads and checks the rest of the part meanwhile,
  // between these two.
  const MEMBER_LANES = { fewest: 2, most: 4 };
  // A file whose reading makes no progress for this long has stalled.
  const STALL_MS = 30000;
  // The codec's refusal of an archive that unpacks to more than one file may hold, and what the
  // toast adds to it.
  const BUDGET_MESSAGE = 'ZIP content too large: ';
  const BUDGET_NOTE = "1100 MiB unpacked is the viewer's limit";
  // What an import cancelled by the user rejects with; the page tells it apart from a failure.
  const CANCELLED = 'The import was cancelled.';

  // Web Crypto exists only in secure contexts: a page served over plain HTTP from another host has none.
  function canHash() {
    return typeof crypto !== 'undefined' && Boolean(crypto.subtle) && typeof crypto.subtle.digest === 'function';
  }

  /** Runs jobs at most `lanes` at a time, in the order they were added; stop() drops those not begun. */
  function workQueue(lanes) {
    const waiting = [];
    let next = 0;
    let running = 0;
    const start = () => {
      while (running < lanes && next < waiting.length) {
        const { job, resolve, reject } = waiting[next];
        waiting[next++] = null;
        running += 1;
        job().then(resolve, reject).finally(() => {
          running -= 1;
          start();
        });
      }
    };
    return {
      add(job) {
        const promise = new Promise((resolve, reject) => waiting.push({ job, resolve, reject }));
        start();
        return promise;
      },
      stop() {
        for (let i = next; i < waiting.length; i++) waiting[i].resolve(null);
        next = waiting.length;
      },
    };
  }

  // What each hashing lane runs: it reads a member (a slice of the picked file, or what was
  // inflated into the browser's blob store), hashes it when asked and gives its CRC-32 when asked
  // (the codec's own code), so the page's thread neither reads, holds nor hashes image bytes.
  // Nothing is copied: the member itself is what the page shows.
  function laneScript() {
    return [
      "'use strict';",
      Q7Zip.crcScript,
      'self.onmessage = async (event) => {',
      '  const { id, blob, hash, crc } = event.data;',
      '  try {',
      '    const bytes = new Uint8Array(await blob.arrayBuffer());',
      "    const digest = hash ? await crypto.subtle.digest('SHA-256', bytes) : null;",
      '    self.postMessage({ id, digest, crc: crc ? crcUpdate(0, bytes) : null });',
      '  } catch (error) {',
      '    self.postMessage({ id, error: error && error.message ? String(error.message) : String(error) });',
      '  }',
      '};',
    ].join('\n');
  }

  /** The bytes of a member: in hand, or read whole from its Blob (a slice of the file, or inflated content). */
  async function memberBytes(content) {
    return content instanceof Blob ? new Uint8Array(await content.arrayBuffer()) : content;
  }

  /**
   * The browser's own copy of bytes in the page's memory (a member inflated in memory). Made with
   * new Blob() from memory instead, many large images came back partly unreadable: such a Blob
   * waits in the page until the browser fetches it, past what its blob store takes.
   */
  function storeCopy(bytes) {
    if (bytes.length === 0) return Promise.resolve(new Blob([]));
    const body = new ReadableStream({
      start(controller) {
        controller.enqueue(bytes);
        controller.close();
      },
    });
    return new Response(body).blob();
  }

  /**
   * Hashes a member (and gives its CRC-32 when `withCrc`) on the page's own thread, only where no
   * worker can be made. A member that is a Blob (a slice of the file, or inflated content) is
   * shown as it is; one in memory is copied.
   */
  async function prepareHere(content, hashing, withCrc) {
    const inHand = !(content instanceof Blob);
    const bytes = hashing || withCrc || inHand ? await memberBytes(content) : null;
    const digest = hashing ? await crypto.subtle.digest('SHA-256', bytes) : null;
    const blob = inHand ? await storeCopy(bytes) : content;
    if (inHand && blob.size !== bytes.length) throw new Error(MESSAGE.notStored);
    return { sha256: digest === null ? '' : hexOf(digest), blob, crc: withCrc ? Q7Zip.crc32(bytes) : null };
  }

  /**
   * A few workers (MEMBER_LANES) that hash members, made for one batch when first needed
   * and ended with it, so no read buffer outlives the batch. Where a worker cannot be made or
   * fails, the page does the work itself.
   */
  function memberLanes(hashing) {
    const cores = (typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || MEMBER_LANES.fewest;
    const lanes = Math.max(MEMBER_LANES.fewest, Math.min(MEMBER_LANES.most, cores - 1));
    const queue = workQueue(lanes);
    let workers = null;
    let scriptURL = '';
    const idle = [];
    let serial = 0;
    let closed = false;

    function startWorkers() {
      workers = [];
      try {
        scriptURL = URL.createObjectURL(new Blob([laneScript()], { type: 'text/javascript' }));
        for (let i = 0; i < lanes; i++) {
          const worker = new Worker(scriptURL);
          worker.reply = null;
          worker.onmessage = (event) => {
            if (worker.reply !== null && event.data && event.data.id === worker.serial) worker.reply(event.data);
          };
          // A worker that fails, or whose answer cannot be passed back, takes no more work:
          // its member and every later one go to the page's thread.
          worker.onerror = worker.onmessageerror = () => {
            worker.broken = true;
            const waiting = idle.indexOf(worker);
            if (waiting >= 0) idle.splice(waiting, 1);
            if (worker.reply !== null) worker.reply({ broken: true });
          };
          workers.push(worker);
        }
      } catch (error) {
        // No workers here (a page that forbids them): the page's thread does the work.
      }
      idle.push(...workers);
    }

    async function onWorker(content, withCrc, hash) {
      const worker = idle.pop();
      if (worker === undefined) return prepareHere(content, hash, withCrc);
      try {
        const answer = await new Promise((resolve) => {
          worker.serial = serial += 1;
          worker.reply = resolve;
          worker.postMessage({ id: worker.serial, blob: content, hash, crc: withCrc });
        });
        if (answer.broken) return prepareHere(content, hash, withCrc);
        if (answer.error !== undefined) throw new Error(answer.error);
        return { sha256: answer.digest ? hexOf(answer.digest) : '', blob: content, crc: answer.crc };
      } finally {
        worker.reply = null;
        if (!worker.broken) idle.push(worker);
      }
    }

    return {
      /**
       * The member's SHA-256 (hexadecimal; '' when this page cannot hash, or `unhashed`), the Blob
       * to show it from and, when `withCrc`, its CRC-32 (else null); null when the lanes were
       * stopped first.
       */
      prepare(content, withCrc, unhashed) {
        // A file given up as stalled may wake later: its work is no longer wanted.
        if (closed) return Promise.reject(new Error(MESSAGE.notStored));
        const hash = hashing && !unhashed;
        return queue.add(() => {
          if (workers === null) startWorkers();
          return (hash || withCrc) && idle.length > 0 && content instanceof Blob ? onWorker(content, withCrc, hash)
            : prepareHere(content, hash, withCrc);
        });
      },
      /** Drops the jobs not begun yet. */
      stop() {
        queue.stop();
      },
      /** Ends the workers and whatever they still hold. */
      close() {
        closed = true;
        queue.stop();
        for (const worker of workers || []) worker.terminate();
        if (scriptURL !== '') URL.revokeObjectURL(scriptURL);
        workers = [];
        idle.length = 0;
      },
    };
  }

  /**
   * Checks one media item against the package's members, in item order; sets an import status on
   * failure. Gives the typed image to show, or null.
   */
  async function verifyMedia(item, members, prepared, hashing) {
    if (item.status !== 'downloaded' || !item.path) return null;
    if (!members || !members.has(item.path)) {
      item.status = 'missing-from-package';
      return null;
    }
    const member = members.get(item.path);
    if ((member instanceof Blob ? member.size : member.length) > MAX_IMAGE_BYTES) {
      item.status = TOO_LARGE_STATUS;
      return null;
    }
    const expected = fieldText(item.sha256);
    if (expected !== '' && hashing && (await prepared(item.path)).sha256 !== expected.toLowerCase()) {
      item.status = 'hash-mismatch';
      return null;
    }
    const type = fieldText(item.mime) || 'image/jpeg';
    if (!IMAGE_TYPES.includes(type.toLowerCase())) {
      item.status = 'unsupported-media-type';
      return null;
    }
    if (expected !== '' && !hashing) {
      item.status = UNVERIFIED_STATUS;
      item[CHECKED_WITHOUT_HASH] = true;
    }
    return new Blob([(await prepared(item.path)).blob], { type });
  }

  function parseJson(bytes) {
    return JSON.parse(decodeText(bytes));
  }

  /** The member paths that the index's records name as downloaded images: the only members hashed. */
  function namedMembers(parsed) {
    const named = new Set();
    for (const entry of archiveIndex(parsed).records) {
      const source = plainObject(entry);
      const items = Array.isArray(source.media) ? source.media.slice(0, MAX_MEDIA_ITEMS) : [];
      for (const raw of items) {
        const item = plainObject(raw);
        if (item.status === 'downloaded' && typeof item.path === 'string' && item.path !== '') named.add(item.path);
      }
    }
    return named;
  }

  /** What tells one index from another: its CRC-32 and length (its creation time is in it, to the millisecond). */
  function printOf(bytes) {
    return global.Q7Zip.crc32(bytes).toString(16) + ':' + bytes.length;
  }

  /**
   * Reads a picked file: {parsed index, members (null for JSON), integrity}. `early` is the
   * index.json already being parsed while the rest of the part was read, when there is one.
   */
  async function readPackage(file, watch) {
    if (String(file.name).toLowerCase().endsWith('.json')) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      watch.progress();
      return { parsed: parseJson(bytes), members: null, integrity: 'JSON only', print: printOf(bytes) };
    }
    // Read from front to back in pieces: stored members come back as slices of the file.
    const members = await global.Q7Zip.unzip(file, { onMember: watch.onMember, onProgress: watch.progress, checkApart: watch.checkApart });
    let parsed;
    const index = members.has(INDEX_NAMES[0]) ? members.get(INDEX_NAMES[0]) : members.get(INDEX_NAMES[1]);
    if (index === undefined) throw new Error(MESSAGE.noIndex);
    const bytes = await memberBytes(index);
    if (members.has(INDEX_NAMES[0]) && watch.earlyIndex !== null) {
      parsed = await watch.earlyIndex;
    } else {
      parsed = parseJson(bytes);
    }
    return { parsed, members, integrity: 'CRC32 checked', print: printOf(bytes) };
  }

  /**
   * Reads and checks one picked file. Gives what it adds to the collection, {name, integrity,
   * part (its number, or null), records, images (member path → typed Blob)}, for commitImport,
   * or {name, inventory} for the console's inventory export; throws a user-facing error
   * and leaves nothing behind when the file cannot be imported. `progress` hears of every step
   * the reading makes (with the offset read up to, for a piece of the file); `lanes` hash the
   * members; `onImage(done, total)` hears of each image checked.
   */
  async function importOne(file, lanes, progress, onImage = () => {}) {
    if (file.size > MAX_FILE_BYTES) throw new Error(MESSAGE.tooLarge);
    const hashing = canHash();
    const early = new Map();
    let members = null;
    const schedule = (name, content, withCrc, unhashed) => {
      if (early.has(name)) return early.get(name);
      const job = lanes.prepare(content, withCrc, unhashed).then((result) => {
        progress();
        return result;
      });
      job.catch(() => {});
      early.set(name, job);
      return job;
    };
    const prepared = (path) => early.get(path) || schedule(path, members.get(path));
    // Images that the index names are hashed while the rest of the part is still
    // being checked (the capture writes index.json first); nothing of it is used unless every
    // member passes. Members that passed before the index are held until it has been read.
    let wanted = null;
    const before = [];
    const scheduleWanted = (name, content) => {
      const size = content instanceof Blob ? content.size : content.length;
      if (wanted.has(name) && size <= EARLY_MEMBER_BYTES) schedule(name, content);
    };
    const watch = {
      progress,
      earlyIndex: null,
      onMember(name, content) {
        if (name === INDEX_NAMES[0]) {
          watch.earlyIndex = memberBytes(content).then(parseJson);
          watch.earlyIndex.then((parsed) => {
            wanted = namedMembers(parsed);
            for (const [waiting, waitingContent] of before.splice(0)) scheduleWanted(waiting, waitingContent);
          }).catch(() => {});
        } else if (wanted === null) {
          before.push([name, content]);
        } else {
          scheduleWanted(name, content);
        }
      },
      checkApart(name, content) {
        if (INDEX_NAMES.includes(name) || content.size < APART_BYTES || content.size > EARLY_MEMBER_BYTES) return null;
        // Hashed too, unless the index (read first, when it comes first) names no item after it.
        const indexRead = watch.earlyIndex === null ? Promise.resolve() : watch.earlyIndex.catch(() => {});
        return indexRead.then(() => schedule(name, content, true, wanted !== null && !wanted.has(name))).then((result) => {
          if (result === null) throw new Error(MESSAGE.notStored);
          return result.crc;
        });
      },
    };

    const accepted = [];
    const images = new Map();
    let integrity;
    let part = null;
    let print = '';
    try {
      const read = await readPackage(file, watch);
      ({ members, integrity, print } = read);
      before.length = 0;
      // The console's inventory export: what the archive should hold, no package.
      if (plainObject(read.parsed).schema === INVENTORY_SCHEMA) return { name: file.name, inventory: inventoryOf(read.parsed) };
      const index = archiveIndex(read.parsed);
      const notice = members !== null ? members.get(NOTICE_NAME) : undefined;
      const small = notice !== undefined && (notice instanceof Blob ? notice.size : notice.length) <= NOTICE_BYTES;
      part = partNumberOf(file.name, small ? decodeText(await memberBytes(notice)) : '');
      const total = index.records.reduce((sum, entry) => {
        const media = plainObject(entry).media;
        return sum + (Array.isArray(media) ? Math.min(media.length, MAX_MEDIA_ITEMS) : 0);
      }, 0);
      let checked = 0;
      for (const entry of index.records) {
        const source = plainObject(entry);
        if (!source.id || !source.benchmark) continue;
        const record = { ...source, id: fieldText(source.id).slice(0, ID_LENGTH), media: [] };
        const items = Array.isArray(source.media) ? source.media.slice(0, MAX_MEDIA_ITEMS) : [];
        for (const raw of items) {
          const item = { ...plainObject(raw) };
          // Only this page may say that it checked an image without its hash.
          delete item[CHECKED_WITHOUT_HASH];
          const image = await verifyMedia(item, members, prepared, hashing);
          if (image !== null) images.set(item.path, image);
          record.media.push(item);
          checked += 1;
          onImage(checked, total);
        }
        accepted.push(record);
      }
    } finally {
      lanes.stop();
    }
    return { name: file.name, size: file.size, print, integrity, part, records: accepted, images };
  }

  /**
   * Imports one file, failing it when its reading makes no progress for STALL_MS: a read that
   * never settles must not hold up the batch for ever. `watch`, when given, hears how far the
   * reading has come (`onRead(bytes)`, `onImage(done, total)`) and gets `cancel()`, which
   * rejects the import at once with CANCELLED and stops its reading at its next step.
   */
  function importWatched(file, lanes, watch = {}) {
    return new Promise((resolve, reject) => {
      let timer = 0;
      let cancelled = false;
      const progress = (at) => {
        // Thrown inside the reading, so the work stops as well as the wait.
        if (cancelled) throw new Error(CANCELLED);
        clearTimeout(timer);
        timer = setTimeout(() => reject(new Error('Reading ' + file.name + ' stalled; try importing it again.')), STALL_MS);
        if (typeof at === 'number' && watch.onRead) watch.onRead(at);
      };
      watch.cancel = () => {
        cancelled = true;
        reject(new Error(CANCELLED));
      };
      progress();
      importOne(file, lanes, progress, watch.onImage).then(resolve, reject).finally(() => clearTimeout(timer));
    });
  }

  function isCancelled(error) {
    return messageOf(error) === CANCELLED;
  }

  /** The message a failed file's toast shows: the error's own, with the viewer's limit where the budget was passed. */
  function failureText(error) {
    const message = messageOf(error);
    return message.startsWith(BUDGET_MESSAGE) ? message + ' (' + BUDGET_NOTE + ')' : message;
  }

  global.Q7ViewerImport = Object.freeze({
    MAX_FILE_BYTES, MAX_IMAGE_BYTES, TOO_LARGE_STATUS,
    canHash, workQueue, memberLanes, verifyMedia, namedMembers, importOne, importWatched, isCancelled, failureText,
  });
}(typeof window !== 'undefined' ? window : globalThis));
