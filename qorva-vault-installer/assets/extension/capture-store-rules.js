// Qorva Vault capture, how the console state is laid out in extension storage: a small head
// under the state's key holds every field but the long lists (the queue, the part files), and
// each list lies in pieces of a fixed number of items, each under a key of its own that is
// never written twice. A save writes the pieces whose items changed under new keys, then the
// head that names them, so a save cut off at any point leaves the old head naming its old,
// whole pieces.
(function () {
  'use strict';

  const { STORAGE_KEY, textOf, orderedEntry } = Q7CaptureRules;

  // About 50 KB of queue entries: a batch's changes fall in one or two pieces.
  const PIECE_ENTRIES = 250;

  /** A part file as a list item: its number in decimal and its file name. */
  function partFileItem(item) {
    return { part: textOf(item.part), file: textOf(item.file) };
  }

  // The lists kept in pieces: the state's field, the head field naming its pieces, the prefix of
  // their keys, and how an item is stored. Part files are items in the order of their numbers.
  const LISTS = Object.freeze([
    Object.freeze({ field: 'queue', names: 'queuePieces', prefix: 'q7vault.queue.', stored: orderedEntry }),
    Object.freeze({ field: 'partFiles', names: 'partFilePieces', prefix: 'q7vault.partFiles.', stored: partFileItem }),
  ]);
  // Head fields of the layout itself, never part of the state the console sees.
  const LAYOUT_FIELDS = ['nextPiece', ...LISTS.map((list) => list.names)];
  const LIST_FIELDS = LISTS.map((list) => list.field);

  /**
   * What is stored under the state's key: 'none', 'whole' (the older form, the queue inside
   * it) or 'pieces' (a head naming the pieces).
   */
  function storedForm(value) {
    if (!value || typeof value !== 'object') return 'none';
    if (Array.isArray(value.queuePieces)) return 'pieces';
    return Array.isArray(value.queue) ? 'whole' : 'none';
  }

  /** The keys of a list's pieces a head names; none when it names none. */
  function namedPieces(head, list) {
    return Array.isArray(head[list.names]) ? head[list.names] : [];
  }

  /** The state's fields of a head, the layout's own and the lists left out. */
  function headFields(head) {
    const out = {};
    for (const key of Object.keys(head)) {
      if (!LAYOUT_FIELDS.includes(key) && !LIST_FIELDS.includes(key)) out[key] = head[key];
    }
    return out;
  }

  /** The head to store for `state` (in its field order, the lists left out) naming `keys` by list field. */
  function headOf(state, keys, nextPiece) {
    const head = headFields(state);
    for (const list of LISTS) {
      // A list with no pieces is not named, as an empty field is not stored; the queue always is.
      if (list.field === 'queue' || keys[list.field].length) head[list.names] = keys[list.field];
    }
    head.nextPiece = nextPiece;
    return head;
  }

  /** The items of a list of `state`. */
  function itemsOf(state, list) {
    if (list.field === 'queue') return state.queue;
    const files = state.partFiles && typeof state.partFiles === 'object' ? state.partFiles : {};
    return Object.keys(files).sort((a, b) => Number(a) - Number(b)).map((part) => ({ part, file: files[part] }));
  }

  /** A list's field as the state holds it, from its items: part files as an object, none when empty. */
  function fieldOf(list, items) {
    if (list.field === 'queue') return items;
    return items.length ? Object.fromEntries(items.map((item) => [item.part, item.file])) : undefined;
  }

  /** The first piece number no key the head names uses yet. */
  function firstFreePiece(head) {
    let next = Number.isInteger(head.nextPiece) && head.nextPiece >= 0 ? head.nextPiece : 0;
    for (const key of LISTS.flatMap((list) => namedPieces(head, list)).map(String)) {
      const number = Number(key.slice(key.lastIndexOf('.') + 1));
      if (Number.isInteger(number) && number >= next) next = number + 1;
    }
    return next;
  }

  /** The key of a new piece: the writer's own mark keeps two writers' keys apart whatever happened. */
  function pieceKey(list, writer, number) {
    return list.prefix + writer + '.' + number;
  }

  function isPieceKey(key) {
    return typeof key === 'string' && LISTS.some((list) => key.startsWith(list.prefix));
  }

  /**
   * Two stored items say the same: the same fields with the same values (lists item by item).
   * Items are plain objects, so `for in` walks their own fields; this runs over every item of
   * the queue at each save.
   */
  function sameEntry(a, b) {
    let fields = 0;
    for (const key in a) {
      const x = a[key];
      const y = b[key];
      if (x !== y) {
        if (!Array.isArray(x) || !Array.isArray(y) || x.length !== y.length) return false;
        for (let i = 0; i < x.length; i += 1) {
          if (x[i] !== y[i]) return false;
        }
      } else if (x === undefined && !(key in b)) return false;
      fields += 1;
    }
    for (const key in b) fields -= 1;
    return fields === 0;
  }

  /**
   * An item as the console may change it: its lists are its own, so no change reaches the
   * stored copy it came from.
   */
  function copyEntry(entry) {
    const copy = { ...entry };
    for (const key in copy) {
      if (Array.isArray(copy[key])) copy[key] = copy[key].slice();
    }
    return copy;
  }

  /** A stored piece's items as the console uses them; what is not an item is dropped. */
  function pieceEntries(list, stored) {
    return stored.filter((item) => item && typeof item === 'object').map(list.stored);
  }

  /**
   * Lays the list's `items` out in pieces against `known`, the pieces as stored now ({ key,
   * entries }, in order). A piece whose items are the known piece's at its place keeps its key;
   * any other gets the next number. An item is compared as the console changed it first and,
   * only when that differs, as it would be stored, so a field set to its default changes nothing.
   * Gives every piece in order ({ key, entries, fresh }) and the next free number.
   */
  function layOut(list, items, known, writer, nextPiece) {
    const pieces = [];
    let next = nextPiece;
    for (let start = 0, at = 0; start < items.length; start += PIECE_ENTRIES, at += 1) {
      const slice = items.slice(start, start + PIECE_ENTRIES);
      const old = known[at];
      const same = old && old.entries.length === slice.length &&
        slice.every((item, i) => sameEntry(item, old.entries[i]) || sameEntry(list.stored(item), old.entries[i]));
      if (same) pieces.push({ key: old.key, entries: old.entries, fresh: false });
      else {
        pieces.push({ key: pieceKey(list, writer, next), entries: slice.map((item) => copyEntry(list.stored(item))), fresh: true });
        next += 1;
      }
    }
    return { pieces, nextPiece: next };
  }

  /** Stored piece keys that `keys` (those a head names) leave out: a save cut off left them. */
  function strayPieces(storedKeys, keys) {
    const named = new Set(keys);
    return storedKeys.filter((key) => isPieceKey(key) && !named.has(key));
  }

  globalThis.Q7StoreRules = Object.freeze({
    STORAGE_KEY, PIECE_ENTRIES, LISTS,
    storedForm, namedPieces, headFields, headOf, itemsOf, fieldOf, firstFreePiece, pieceKey, isPieceKey, sameEntry, copyEntry,
    pieceEntries, layOut, strayPieces,
  });
})();
