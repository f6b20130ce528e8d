(function (global) {
  'use strict';

  // The collection as the page merges it: every package's records are captures of their
  // submissions, kept in time order, each submission showing its newest capture; images are
  // keyed by their content, so one image held twice is read once. Each function works only on
  // what it is given and gives what the page's commits then take into the state. Published as
  // the one global Q7ViewerCollection.

  const { plainObject, mediaListOf, isShowable, imageKeyOf, sortCaptures, shownRecord, captureChanges, fieldText, partNumberOf, ledgerOf,
    samePart } = global.Q7ViewerRules;

  /** A package's records as captures of their submissions: [{ record, scope, part, entry }]. */
  function capturesIn(entry) {
    return entry.records.map((record) => ({ record, scope: entry.scope, part: entry.row.name, entry }));
  }

  /** The keys of the images a shown record's items stand for. */
  function imageKeys(record) {
    return mediaListOf(record).filter(isShowable).map((item) => item.imageKey);
  }

  /** The verified images a package holds, as [image key, member path]. */
  function imagesOf(entry) {
    const held = new Set(entry.images);
    const found = [];
    for (const record of entry.records) {
      for (const item of mediaListOf(record)) {
        if (isShowable(item) && held.has(item.path)) found.push([imageKeyOf(entry.scope, item), item.path]);
      }
    }
    return found;
  }

  /**
   * What one more package makes of the collection (captures by id, the records shown): the
   * captures of each submission it holds, in time order; the records shown after it (a known id
   * keeps its place, each showing its newest capture); its images that a shown record wants, as
   * [key, path]; the keys no shown record wants any more; and the number of submissions it holds
   * only older captures of.
   */
  function importedInto(captures, shownRecords, entry) {
    const shown = new Map(shownRecords.map((record) => [record.id, record]));
    const changed = new Map();
    for (const capture of capturesIn(entry)) {
      const id = capture.record.id;
      if (!changed.has(id)) changed.set(id, (captures.get(id) || []).slice());
      changed.get(id).push(capture);
    }
    let older = 0;
    // Images the submissions showed before and may show no more, and those they show now.
    const dropped = new Set();
    const wanted = new Set();
    for (const [id, list] of changed) {
      if (shown.has(id)) for (const key of imageKeys(shown.get(id))) dropped.add(key);
      const sorted = sortCaptures(list);
      changed.set(id, sorted);
      const record = shownRecord(sorted);
      shown.set(id, record);
      for (const key of imageKeys(record)) wanted.add(key);
      if (sorted[sorted.length - 1].entry !== entry) older += 1;
    }
    const records = Array.from(shown.values());
    for (const key of wanted) dropped.delete(key);
    if (dropped.size > 0) {
      for (const record of records) for (const key of imageKeys(record)) dropped.delete(key);
    }
    return { captures: changed, records, images: imagesOf(entry).filter(([key]) => wanted.has(key)), dropped, older };
  }

  /**
   * The collection these packages give, merged in order as imports merge them: captures by id,
   * the records shown, and where each wanted image comes from: a package in the page
   * (key to { entry, path }) before the library (key to { keptId, path }), whose copy of the
   * same image is then not read.
   */
  function collectionOf(list) {
    const captures = new Map();
    for (const entry of list) {
      for (const capture of capturesIn(entry)) {
        if (!captures.has(capture.record.id)) captures.set(capture.record.id, []);
        captures.get(capture.record.id).push(capture);
      }
    }
    const records = [];
    for (const [id, unsorted] of captures) {
      const sorted = sortCaptures(unsorted);
      captures.set(id, sorted);
      records.push(shownRecord(sorted));
    }
    const wanted = new Set();
    for (const record of records) for (const key of imageKeys(record)) wanted.add(key);
    const fromPage = new Map();
    const fromLibrary = new Map();
    for (const entry of list) {
      if (entry.blobs === null) continue;
      for (const [key, path] of imagesOf(entry)) {
        if (wanted.has(key) && !fromPage.has(key)) fromPage.set(key, { entry, path });
      }
    }
    for (const entry of list) {
      if (entry.blobs !== null) continue;
      for (const [key, path] of imagesOf(entry)) {
        if (wanted.has(key) && !fromPage.has(key) && !fromLibrary.has(key)) fromLibrary.set(key, { keptId: entry.keptId, path });
      }
    }
    return { captures, records, fromPage, fromLibrary };
  }

  /**
   * The media items of the kept packages that show an image found damaged, each with the status
   * found: [{ item, status }] for found [{ packageId, path, status }].
   */
  function damagedItems(packages, found) {
    const items = [];
    for (const { packageId, path, status } of found) {
      for (const entry of packages) {
        if (entry.keptId !== packageId) continue;
        for (const record of entry.records) {
          for (const item of mediaListOf(record)) {
            if (isShowable(item) && plainObject(item).path === path) items.push({ item, status });
          }
        }
      }
    }
    return items;
  }

  /** A submission's captures (oldest first), newest first, each with its part and what changed from the one before. */
  function captureHistory(captures) {
    return captures.map((capture, at) => ({
      capturedAt: fieldText(capture.record.capturedAt),
      part: capture.part,
      changes: at === 0 ? [] : captureChanges(captures[at - 1].record, capture.record),
    })).reverse();
  }

  /** What the archive should hold (the inventory, or null) against the submissions and the package rows imported. */
  function collectionLedger(inventory, ids, rows) {
    const parts = new Set();
    for (const row of rows) {
      const part = Number.isSafeInteger(row.part) ? row.part : partNumberOf(row.name, '');
      if (part !== null) parts.add(part);
    }
    return ledgerOf(inventory, ids, parts);
  }

  /** Whether a package read is one the collection's packages ({row, records}) hold already. */
  function heldAlready(packages, imported) {
    return packages.some((entry) => samePart(entry.row, imported, entry.records));
  }

  /**
   * What a batch read, counted as the views count: records, and the submissions they are when
   * they are not one each or some were in the archive before.
   */
  function readText(records, files, brought, known) {
    let already = 0;
    for (const id of brought) if (known.has(id)) already += 1;
    if (records === brought.size && already === 0) return 'Imported ' + records + ' submission records from ' + files + ' selected file(s).';
    return records + ' records read from ' + files + ' selected file(s): ' + brought.size + (brought.size === 1 ? ' submission, ' : ' submissions, ')
      + already + ' of them already in the archive.';
  }

  global.Q7ViewerCollection = Object.freeze({
    capturesIn, imageKeys, imagesOf, importedInto, collectionOf, damagedItems, captureHistory, collectionLedger, heldAlready, readText,
  });
}(typeof window !== 'undefined' ? window : globalThis));
