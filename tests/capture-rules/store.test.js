'use strict';
// How the console state lies in extension storage: which form a stored value is, a queue and
// the part files laid out in pieces against the pieces stored now (only those whose items
// changed get new keys), the head's fields, the next free piece number and the stray pieces a
// cut-off save left.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadStoreRules, entry } = require('./helpers');

const S = loadStoreRules();
const N = S.PIECE_ENTRIES;
const [QUEUE, PART_FILES] = S.LISTS;
const queueOf = (count, from = 1) => Array.from({ length: count }, (_, k) => entry(from + k, k % 3 ? 'saved' : 'queued', '', { part: k + 1 }));
const copy = (queue) => queue.map((e) => S.copyEntry(e));

describe('storedForm', () => {
  const CASES = [
    [undefined, 'none'], [null, 'none'], ['text', 'none'], [{}, 'none'], [{ queue: 'x' }, 'none'],
    [{ queue: [] }, 'whole'], [{ owner: 'a', queue: [entry(1)] }, 'whole'],
    [{ queuePieces: [] }, 'pieces'], [{ queuePieces: ['q7vault.queue.a.0'], queue: [entry(1)] }, 'pieces'],
    // A damaged name is read as a missing piece, never as no pieces at all.
    [{ queuePieces: ['q7vault.queue.a.0', 3] }, 'pieces'],
  ];
  for (const [value, form] of CASES) {
    it(`${JSON.stringify(value)} is ${form}`, () => assert.equal(S.storedForm(value), form));
  }
});

describe('layOut', () => {
  const stored = (queue) => S.layOut(QUEUE, queue, [], 'w', 0).pieces.map(({ key, entries }) => ({ key, entries }));
  // [what happened, the queue as changed from a stored queue of 2.4 pieces, the pieces written anew]
  const CASES = [
    ['nothing', (q) => q, []],
    ['one entry in the middle piece', (q) => { q[N + 7].status = 'saved'; q[N + 7].part = 99; }, [1]],
    ['a list added to an entry of the last piece', (q) => { q[2 * N + 1].missingOrigins = ['https://img.example.net']; }, [2]],
    ['a list item changed', (q) => { q[3].missingOrigins = ['https://other.example.net']; }, [0]],
    ['fields set to what the stored form leaves out', (q) => Object.assign(q[5], { attempts: 0, loadFailures: 0, refusedImages: [], retryableImages: false }), []],
    ['a field dropped', (q) => { delete q[N].part; }, [1]],
    ['entries added at the end', (q) => q.push(...queueOf(3, 9000)), [2]],
    ['entries added filling the last piece and one more', (q) => q.push(...queueOf(N, 9000)), [2, 3]],
    ['an entry removed from the first piece', (q) => q.splice(1, 1), [0, 1, 2]],
    ['the last piece emptied', (q) => q.splice(2 * N), []],
    ['the queue emptied', (q) => q.splice(0), []],
  ];
  const base = queueOf(2 * N + 100);
  for (const [what, change, fresh] of CASES) {
    it(`writes anew only the pieces changed: ${what}`, () => {
      const known = stored(base);
      const queue = copy(base);
      change(queue);
      const { pieces, nextPiece } = S.layOut(QUEUE, queue, known, 'x', 3);
      assert.deepEqual(pieces.map((p, i) => (p.fresh ? i : -1)).filter((i) => i >= 0), fresh);
      assert.equal(nextPiece, 3 + fresh.length);
      // Kept pieces keep their keys; new ones take the next numbers with this writer's mark.
      let next = 3;
      pieces.forEach((p, i) => assert.equal(p.key, p.fresh ? `q7vault.queue.x.${next++}` : known[i].key));
      // Put together, the pieces are the queue as the stored form has it.
      assert.ok(pieces.every((p, i) => p.entries.length === Math.min(N, queue.length - i * N)));
      const expected = stored(queue).flatMap((p) => p.entries);
      assert.deepEqual(pieces.flatMap((p) => p.entries), expected);
    });
  }

  it('lays out a queue with nothing stored yet in whole pieces, the last one short', () => {
    const { pieces, nextPiece } = S.layOut(QUEUE, queueOf(N * 2 + 1), [], 'w', 0);
    assert.deepEqual(pieces.map((p) => [p.key, p.entries.length, p.fresh]),
      [['q7vault.queue.w.0', N, true], ['q7vault.queue.w.1', N, true], ['q7vault.queue.w.2', 1, true]]);
    assert.equal(nextPiece, 3);
    assert.deepEqual(S.layOut(QUEUE, [], [], 'w', 5), { pieces: [], nextPiece: 5 });
  });

  it('writes entries of its own in the stored field order: a later change to the queue does not reach them', () => {
    const queue = [{ status: 'saved', id: '1', extra: ['a'], url: 'u', summary: '', issue: '' }];
    const [piece] = S.layOut(QUEUE, queue, [], 'w', 0).pieces;
    queue[0].status = 'queued';
    queue[0].extra.push('b');
    assert.deepEqual(piece.entries, [{ id: '1', url: 'u', summary: '', status: 'saved', issue: '', extra: ['a'] }]);
    assert.deepEqual(Object.keys(piece.entries[0]), ['id', 'url', 'summary', 'status', 'issue', 'extra']);
  });
});

describe('the part files in pieces', () => {
  const files = (from, to) => Object.fromEntries(Array.from({ length: to - from + 1 }, (_, k) => [String(from + k), `QorvaVault_a_part${from + k}.zip`]));

  it('are items in the order of their numbers, and an object again with none left out', () => {
    const items = S.itemsOf({ partFiles: { 10: 'j.zip', 9: 'i.zip', 100: 'x.zip' } }, PART_FILES);
    assert.deepEqual(items, [{ part: '9', file: 'i.zip' }, { part: '10', file: 'j.zip' }, { part: '100', file: 'x.zip' }]);
    assert.deepEqual(S.fieldOf(PART_FILES, items), { 9: 'i.zip', 10: 'j.zip', 100: 'x.zip' });
    assert.deepEqual(S.itemsOf({}, PART_FILES), []);
    assert.equal(S.fieldOf(PART_FILES, []), undefined);
  });

  it('a new part written changes only the last piece', () => {
    const before = S.layOut(PART_FILES, S.itemsOf({ partFiles: files(1, N + 10) }, PART_FILES), [], 'w', 0);
    const known = before.pieces.map(({ key, entries }) => ({ key, entries }));
    const after = S.layOut(PART_FILES, S.itemsOf({ partFiles: files(1, N + 11) }, PART_FILES), known, 'w', before.nextPiece);
    assert.deepEqual(after.pieces.map((p) => [p.key, p.fresh]), [['q7vault.partFiles.w.0', false], ['q7vault.partFiles.w.2', true]]);
    assert.deepEqual(after.pieces[1].entries.at(-1), { part: String(N + 11), file: `QorvaVault_a_part${N + 11}.zip` });
  });
});

describe('sameEntry and copyEntry', () => {
  const a = entry(1, 'saved', '', { part: 2, missingOrigins: ['https://a', 'https://b'] });
  const CASES = [
    [{ ...a }, true],
    [{ ...a, missingOrigins: ['https://a', 'https://b'] }, true],
    [{ ...a, missingOrigins: ['https://b', 'https://a'] }, false],
    [{ ...a, missingOrigins: ['https://a'] }, false],
    [{ ...a, part: '2' }, false],
    [{ ...a, capturedAt: '2026-05-01T00:00:00.000Z' }, false],
    [(({ part, ...rest }) => rest)(a), false],
  ];
  CASES.forEach(([b, same], i) => {
    it(`case ${i}: ${same ? 'the same' : 'not the same'} either way round`, () => {
      assert.equal(S.sameEntry(a, b), same);
      assert.equal(S.sameEntry(b, a), same);
    });
  });

  it('a copy has lists of its own', () => {
    const c = S.copyEntry(a);
    c.missingOrigins.push('https://c');
    assert.deepEqual(a.missingOrigins, ['https://a', 'https://b']);
  });
});

describe('the head', () => {
  it('holds every state field but the lists, names their pieces, and gives the fields back without its own', () => {
    const state = { owner: 'a', queue: [entry(1)], parts: 3, partFiles: { 3: 'c.zip' }, missingOrigins: [], batch: 10, delay: 8000, walk: { page: 2 } };
    const fields = { owner: 'a', parts: 3, missingOrigins: [], batch: 10, delay: 8000, walk: { page: 2 } };
    const head = S.headOf(state, { queue: ['q7vault.queue.w.4'], partFiles: ['q7vault.partFiles.w.5'] }, 6);
    assert.deepEqual(head, { ...fields, queuePieces: ['q7vault.queue.w.4'], partFilePieces: ['q7vault.partFiles.w.5'], nextPiece: 6 });
    assert.deepEqual(S.headFields({ ...head, queue: [] }), fields);
    // A list with no pieces: the queue is named all the same, no part files are not.
    assert.deepEqual(S.headOf({ ...state, queue: [], partFiles: {} }, { queue: [], partFiles: [] }, 0), { ...fields, queuePieces: [], nextPiece: 0 });
    assert.deepEqual(S.namedPieces(head, PART_FILES), ['q7vault.partFiles.w.5']);
    assert.deepEqual(S.namedPieces({ queuePieces: [] }, PART_FILES), []);
  });

  // [nextPiece, keys, the first free number]
  const CASES = [
    [4, [], 4], [4, ['q7vault.queue.w.2'], 4], [4, ['q7vault.queue.w.9', 'q7vault.queue.v.3'], 10],
    [undefined, ['q7vault.queue.w.1'], 2], [-1, [], 0], [1.5, ['q7vault.queue.odd'], 0],
  ];
  for (const [nextPiece, keys, free] of CASES) {
    it(`the first free piece number with ${nextPiece} and ${keys.join(', ') || 'no pieces'} is ${free}`, () => {
      assert.equal(S.firstFreePiece({ nextPiece, queuePieces: keys }), free);
    });
  }
  it('the first free piece number counts the part files\' pieces too', () => {
    assert.equal(S.firstFreePiece({ nextPiece: 2, queuePieces: ['q7vault.queue.w.1'], partFilePieces: ['q7vault.partFiles.w.6'] }), 7);
  });

  it('names as strays the stored pieces the head does not name, and nothing else', () => {
    const stored = ['q7vault.state', 'q7vault.run', 'q7vault.queue.w.1', 'q7vault.queue.w.2', 'q7vault.queue.v.0', 'q7vault.report', 'q7vault.partFiles.w.3'];
    assert.deepEqual(S.strayPieces(stored, ['q7vault.queue.w.2']), ['q7vault.queue.w.1', 'q7vault.queue.v.0', 'q7vault.partFiles.w.3']);
    assert.deepEqual(S.strayPieces(stored, ['q7vault.queue.w.1', 'q7vault.queue.w.2', 'q7vault.queue.v.0', 'q7vault.partFiles.w.3']), []);
  });
});
