// Qorva Vault capture, the console state in extension storage: read whole, written as the
// pieces a change touched. The pieces as last read or written are kept here, so a read after
// one's own or another tab's save fetches only the head and the pieces that are new. Callers
// hold the state lock around every read and write.
(function () {
  'use strict';

  const { defaultState, stateFromStored } = Q7CaptureRules;
  const {
    STORAGE_KEY, LISTS, storedForm, namedPieces, headFields, headOf, itemsOf, fieldOf, firstFreePiece, isPieceKey,
    copyEntry, pieceEntries, layOut, strayPieces,
  } = Q7StoreRules;

  const area = () => chrome.storage.local;
  // This page's mark in the keys it writes.
  const WRITER = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);

  // The pieces of each list as stored now ({ key, entries }, in order, by list field) and the
  // next free piece number, as this page last read or wrote them; null when unknown (nothing
  // read yet, or a write failed).
  let known = null;
  // Every key of a piece this page has read or written, with its items: a key is never written twice.
  let cached = new Map();

  function nothingKnown() {
    return { pieces: Object.fromEntries(LISTS.map((list) => [list.field, []])), nextPiece: 0 };
  }

  function keysOf(pieces) {
    return LISTS.flatMap((list) => pieces[list.field].map((piece) => piece.key));
  }

  /** The items of `pieces` (by list field) by their keys, as the cache holds them. */
  function itemsByKey(pieces) {
    return new Map(LISTS.flatMap((list) => pieces[list.field].map((piece) => [piece.key, piece.entries])));
  }

  async function storedKeys() {
    if (typeof area().getKeys === 'function') return area().getKeys();
    return Object.keys(await area().get(null));
  }

  /** Removes pieces that no head names; a failure leaves them for the next try. */
  async function dropStrays(keys) {
    try {
      const strays = strayPieces(await storedKeys(), keys);
      if (strays.length) await area().remove(strays);
    } catch (_) {
      // Stray pieces take room, nothing else.
    }
  }

  /** The state for the caller to change: items copied, so no change reaches the pieces kept here. */
  function stateOf(head, pieces) {
    const fields = headFields(head);
    for (const list of LISTS) {
      if (list.field !== 'queue') fields[list.field] = fieldOf(list, pieces[list.field].flatMap((piece) => piece.entries));
    }
    const state = stateFromStored(Object.assign(fields, { queue: [] }));
    for (const piece of pieces.queue) {
      for (const entry of piece.entries) state.queue.push(copyEntry(entry));
    }
    return state;
  }

  /**
   * The stored state. The older form, the whole state under one key, is stored again in
   * pieces at once (when that fails it stays as it is, and the next save tries again). The
   * first read of a page also removes pieces that a save cut off left behind.
   */
  async function readStored() {
    const first = known === null;
    const head = (await area().get(STORAGE_KEY))[STORAGE_KEY];
    const form = storedForm(head);
    if (form !== 'pieces') {
      known = nothingKnown();
      cached = new Map();
      if (form === 'none') {
        if (first) await dropStrays([]);
        return defaultState();
      }
      // The pieces written keep items of their own: the state read stays the caller's.
      const state = stateFromStored(head);
      try {
        await writeStored(state);
        await dropStrays(keysOf(known.pieces));
      } catch (_) {
        known = nothingKnown();
      }
      return state;
    }
    const byList = LISTS.map((list) => [list, namedPieces(head, list)]);
    const missing = byList.flatMap(([, keys]) => keys).filter((key) => !cached.has(key));
    if (missing.length) {
      // A damaged name finds nothing: the read fails, and no piece is taken for a stray.
      const found = await area().get(missing.filter(isPieceKey));
      for (const key of missing) {
        if (isPieceKey(key) && Array.isArray(found[key])) continue;
        known = null;
        throw new Error('a piece of the stored state is missing (' + key + ')');
      }
      for (const [list, keys] of byList) {
        for (const key of keys) {
          if (!cached.has(key)) cached.set(key, pieceEntries(list, found[key]));
        }
      }
    }
    const pieces = Object.fromEntries(byList.map(([list, keys]) => [list.field, keys.map((key) => ({ key, entries: cached.get(key) }))]));
    // Only the pieces the head names are kept: any other is gone from storage or soon will be.
    cached = itemsByKey(pieces);
    known = { pieces, nextPiece: firstFreePiece(head) };
    if (first) await dropStrays(keysOf(pieces));
    return stateOf(head, pieces);
  }

  /**
   * Stores `state`: first the pieces whose items changed, under new keys, then the head that
   * names them, then the old pieces go. Until the head is written the stored state is the old
   * one, whole; after it, the new one.
   */
  async function writeStored(state) {
    const read = known !== null;
    const base = known || nothingKnown();
    known = null;
    const pieces = {};
    const keys = {};
    let next = base.nextPiece;
    const fresh = {};
    for (const list of LISTS) {
      const laid = layOut(list, itemsOf(state, list), base.pieces[list.field], WRITER, next);
      next = laid.nextPiece;
      pieces[list.field] = laid.pieces.map(({ key, entries }) => ({ key, entries }));
      keys[list.field] = laid.pieces.map((piece) => piece.key);
      for (const piece of laid.pieces) {
        if (piece.fresh) fresh[piece.key] = piece.entries;
      }
    }
    if (Object.keys(fresh).length) await area().set(fresh);
    await area().set({ [STORAGE_KEY]: headOf(state, keys, next) });
    known = { pieces, nextPiece: next };
    cached = itemsByKey(pieces);
    // Written over a state that could not be read: whatever pieces it had are unknown here.
    if (!read) {
      await dropStrays(keysOf(pieces));
      return;
    }
    const named = new Set(keysOf(pieces));
    const gone = keysOf(base.pieces).filter((key) => !named.has(key));
    if (gone.length) await area().remove(gone).catch(() => {});
  }

  globalThis.Q7CaptureStore = Object.freeze({ readStored, writeStored });
})();
