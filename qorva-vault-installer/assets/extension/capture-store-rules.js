// Qorva Vault capture, how the console state is laid out in extension storage: a small head
// under the state's key holds every field but the queue, and the queue lies in pieces of a
// fixed number of entries, each under a key of its own that is never written twice. A save
// writes the pieces whose entries changed under new keys, then the head that names them, so
// a save cut off at any point leaves the old head naming its old, whole pieces.
(function () {
  'use strict';

  const { STORAGE_KEY, orderedEntry } = Q7CaptureRules;

  // About 50 KB of entries: a batch's changes fall in one or two pieces.
  const PIECE_ENTRIES = 250;
  const PIECE_PREFIX = 'q7vault.queue.';
  // Head fields of the layout itself, never part of the state the console sees.
  const LAYOUT_FIELDS = ['queuePieces', 'nextPiece'];

  /**
   * What is stored under the state's key: 'none', 'whole' (the older form, the queue inside
   * it) or 'pieces' (a head naming the queue's pieces).
   */
  function storedForm(value) {
    if (!value || typeof value !== 'object') return 'none';
    if (Array.isArray(value.queuePieces)) return 'pieces';
    return Array.isArray(value.queue) ? 'whole' : 'none';
  }

  /** The state's fields of a head, the layout's own left out; the queue comes from the pieces. */
  function headFields(head) {
    const out = {};
    for (const key of Object.keys(head)) {
      if (!LAYOUT_FIELDS.includes(key) && key !== 'queue') out[key] = head[key];
    }
    return out;
  }

  /** The head to store for `state` (in field order, queue left out) naming `keys`. */
  function headOf(state, keys, nextPiece) {
    const head = headFields(state);
    head.queuePieces = keys;
    head.nextPiece = nextPiece;
    return head;
  }

  /** The first piece number no stored key uses yet. */
  function firstFreePiece(head) {
    let next = Number.isInteger(head.nextPiece) && head.nextPiece >= 0 ? head.nextPiece : 0;
    for (const key of head.queuePieces.map(String)) {
      const number = Number(key.slice(key.lastIndexOf('.') + 1));
      if (Number.isInteger(number) && number >= next) next = number + 1;
    }
    return next;
  }

  /** The key of a new piece: the writer's own mark keeps two writers' keys apart whatever happened. */
  function pieceKey(writer, number) {
    return PIECE_PREFIX + writer + '.' + number;
  }

  function isPieceKey(key) {
    return typeof key === 'string' && key.startsWith(PIECE_PREFIX);
  }

  /**
   * Two stored entries say the same: the same fields with the same values (lists item by item).
   * Entries are plain objects, so `for in` walks their own fields; this runs over every entry of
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
   * An entry as the console may change it: its lists are its own, so no change reaches the
   * stored copy it came from.
   */
  function copyEntry(entry) {
    const copy = { ...entry };
    for (const key in copy) {
      if (Array.isArray(copy[key])) copy[key] = copy[key].slice();
    }
    return copy;
  }

  /** A stored piece's entries as the console uses them; what is not an entry is dropped. */
  function pieceEntries(stored) {
    return stored.filter((entry) => entry && typeof entry === 'object').map(orderedEntry);
  }

  /**
   * Lays `queue` out in pieces against `known`, the pieces as stored now ({ key, entries }, in
   * order). A piece whose entries are the known piece's at its place keeps its key; any other
   * gets the next number. An entry is compared as the console changed it first and, only when
   * that differs, as it would be stored, so a field set to its default changes nothing.
   * Gives every piece in order ({ key, entries, fresh }) and the next free number.
   */
  function layOut(queue, known, writer, nextPiece) {
    const pieces = [];
    let next = nextPiece;
    for (let start = 0, at = 0; start < queue.length; start += PIECE_ENTRIES, at += 1) {
      const slice = queue.slice(start, start + PIECE_ENTRIES);
      const old = known[at];
      const same = old && old.entries.length === slice.length &&
        slice.every((entry, i) => sameEntry(entry, old.entries[i]) || sameEntry(orderedEntry(entry), old.entries[i]));
      if (same) pieces.push({ key: old.key, entries: old.entries, fresh: false });
      else {
        pieces.push({ key: pieceKey(writer, next), entries: slice.map((entry) => copyEntry(orderedEntry(entry))), fresh: true });
        next += 1;
      }
    }
    return { pieces, nextPiece: next };
  }

  /** Stored piece keys that `keys` (the head's) no longer names: a save cut off left them. */
  function strayPieces(storedKeys, keys) {
    const named = new Set(keys);
    return storedKeys.filter((key) => isPieceKey(key) && !named.has(key));
  }

  globalThis.Q7StoreRules = Object.freeze({
    STORAGE_KEY, PIECE_ENTRIES, PIECE_PREFIX,
    storedForm, headFields, headOf, firstFreePiece, pieceKey, isPieceKey, sameEntry, copyEntry, pieceEntries, layOut, strayPieces,
  });
})();
