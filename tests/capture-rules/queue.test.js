'use strict';
// The queue as the console keeps it: rows added, the next batch chosen, counters and progress,
// a stored state read back whole or with its damaged fields mended, a run's progress laid over it.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules, entry } = require('./helpers');

const R = loadRules();
const url = (id) => `https://esports.hwbot.org/submissions/${id}`;

describe('addRows', () => {
  it('adds each valid id once with its first address, cuts summaries and skips what is not a submission', () => {
    const target = { queue: [entry(1, 'saved')] };
    const rows = [
      { url: url(2), summary: 'first' },
      { url: 'https://hwbot.org/benchmarks/x/submissions/2?again', summary: 'again' },
      { url: url(1) },
      { url: 'http://esports.hwbot.org/submissions/3' },
      null,
      {},
      { url: url(4), summary: 's'.repeat(300) },
      { url: url(5), summary: null },
    ];
    assert.deepEqual(R.addRows(target, rows), { added: 3, retried: 0 });
    assert.deepEqual(target.queue, [
      entry(1, 'saved'),
      { id: '2', url: url(2), summary: 'first', status: 'queued', issue: '' },
      { id: '4', url: url(4), summary: 's'.repeat(250), status: 'queued', issue: '' },
      { id: '5', url: url(5), summary: '', status: 'queued', issue: '' },
    ]);
  });

  it('queues a flagged entry again with its counts cleared; other states stay', () => {
    const queue = [
      entry(1, 'error', 'Page timed out', { attempts: 2, loadFailures: 2, summary: 'kept' }),
      entry(2, 'saved'),
      entry(3, 'skipped', 'Belongs to x'),
      entry(4, 'queued', '', { attempts: 1 }),
      entry(5, 'saved', R.UNRESOLVED),
    ];
    const target = { queue: queue.map((e) => ({ ...e })) };
    assert.deepEqual(R.addRows(target, [1, 2, 3, 4, 5, 1].map((id) => ({ url: url(id) }))), { added: 0, retried: 1 });
    assert.deepEqual(target.queue, [{ ...entry(1, 'queued', '', { summary: 'kept' }) }, ...queue.slice(1)]);
  });
});

describe('nextBatchIds', () => {
  // [queue as [id, status, attempts], visited ids, room, ids of the next batch]
  const CASES = [
    [[[1, 'queued'], [2, 'queued'], [3, 'queued']], [], 2, ['1', '2']],
    [[[1, 'queued', 2], [2, 'queued'], [3, 'queued', 1], [4, 'queued']], [], 10, ['2', '4', '3', '1']],
    [[[1, 'queued'], [2, 'saved'], [3, 'error'], [4, 'skipped'], [5, 'queued']], [], 10, ['1', '5']],
    [[[1, 'queued'], [2, 'queued'], [3, 'queued']], ['1', '3'], 10, ['2']],
    [[[1, 'queued', 1], [2, 'queued', 1]], [], 1, ['1']],
    [[[1, 'queued']], [], 0, []],
    [[], [], 5, []],
  ];
  for (const [rows, visited, room, ids] of CASES) {
    it(`${JSON.stringify(rows)} visited ${visited} room ${room}`, () => {
      const queue = rows.map(([id, status, attempts]) => entry(id, status, '', attempts ? { attempts } : {}));
      assert.deepEqual(R.nextBatchIds(queue, new Set(visited), room), ids);
    });
  }
});

describe('counters and progress', () => {
  // [statuses (a queued entry with the unresolved issue written "queued*"), counts, percent]
  const CASES = [
    [[], { pending: 0, waiting: 0, saved: 0, flagged: 0, skipped: 0 }, 0],
    [['queued', 'queued'], { pending: 2, waiting: 2, saved: 0, flagged: 0, skipped: 0 }, 0],
    [['saved', 'saved', 'saved', 'skipped', 'error', 'error', 'queued', 'queued', 'queued', 'queued'],
      { pending: 4, waiting: 4, saved: 3, flagged: 2, skipped: 1 }, 60],
    [['saved', 'queued*'], { pending: 1, waiting: 0, saved: 2, flagged: 0, skipped: 0 }, 50],
    [['error'], { pending: 0, waiting: 0, saved: 0, flagged: 1, skipped: 0 }, 100],
    [['skipped', 'saved', 'error'], { pending: 0, waiting: 0, saved: 1, flagged: 1, skipped: 1 }, 100],
    [['skipped', 'saved', 'queued'], { pending: 1, waiting: 1, saved: 1, flagged: 0, skipped: 1 }, 200 / 3],
  ];
  for (const [statuses, counts, percent] of CASES) {
    it(`${statuses.join(', ') || 'an empty queue'}`, () => {
      const queue = statuses.map((s, i) => (s === 'queued*' ? entry(i, 'queued', R.UNRESOLVED) : entry(i, s)));
      const got = R.queueCounts(queue);
      assert.deepEqual(got, counts);
      assert.equal(got.waiting + got.saved + got.flagged + got.skipped, queue.length, 'the counters add up to the queue');
      assert.equal(R.progressPercent(queue), percent);
    });
  }

  it('takes the pace from the middle of the recent pages', () => {
    const CASES = [[[8000], 8000], [[8000, 9000], 8500], [[8000, 3600000, 9000], 9000], [[1, 2, 3, 4000000, 5], 3]];
    for (const [recent, ms] of CASES) assert.equal(R.recentPace(recent), ms, JSON.stringify(recent));
  });

  it('tells archived, retryable and grant-fixable entries apart', () => {
    const A = 'https://a.example';
    const B = 'https://b.example';
    // [entry, archived, retryable, fixable by a grant of A]
    const CASES = [
      [entry(1, 'saved'), true, false, false],
      [entry(2, 'saved', R.UNRESOLVED), true, false, true],
      [entry(3, 'saved', R.UNRESOLVED, { missingOrigins: [A] }), true, false, true],
      [entry(4, 'saved', R.UNRESOLVED, { missingOrigins: [B] }), true, false, false],
      [entry(5, 'saved', R.UNRESOLVED, { missingOrigins: [], retryableImages: true }), true, true, false],
      [entry(6, 'saved', '', { retryableImages: true }), true, false, false],
      [entry(7, 'queued', R.UNRESOLVED), true, false, false],
      [entry(8, 'queued'), false, false, false],
      [entry(9, 'error', R.UNRESOLVED), false, false, false],
    ];
    for (const [e, archived, retryable, fixable] of CASES) {
      assert.deepEqual([R.isArchived(e), R.retryableEntry(e), R.fixableBy(e, [A])], [archived, retryable, fixable], e.id);
    }
  });

  it('numbers the next part past both the saved parts and a reserved one', () => {
    const CASES = [[{ parts: 0 }, 1], [{ parts: 4 }, 5], [{ parts: 4, reservedPart: 6 }, 7], [{ parts: 7, reservedPart: 6 }, 8]];
    for (const [state, next] of CASES) assert.equal(R.nextPartNumber(state), next, JSON.stringify(state));
  });
});

describe('the stored state', () => {
  it('reads damaged fields as their defaults and keeps the rest', () => {
    // [stored fields, what the console reads]
    const CASES = [
      [{ queue: [] }, R.defaultState()],
      [{ queue: [], owner: 7, parts: -1, missingOrigins: 'x', batch: 0, delay: -5 }, R.defaultState()],
      [{ queue: [], parts: '3', batch: '20', delay: '12000', owner: 'me' }, { ...R.defaultState(), owner: 'me', parts: 3, batch: 20, delay: 12000 }],
      [{ queue: [], parts: 2.5, batch: 1.5, delay: 'slow' }, R.defaultState()],
      [{ queue: [], missingOrigins: ['https://a', 4, null] }, { ...R.defaultState(), missingOrigins: ['https://a'] }],
      [{ queue: [], keepAwake: false }, { ...R.defaultState(), keepAwake: false }],
      [{ queue: [], keepAwake: 'no' }, R.defaultState()],
      [{ queue: [], parts: 3, reservedPart: 4 }, { ...R.defaultState(), parts: 3, reservedPart: 4 }],
      [{ queue: [], parts: 3, reservedPart: 3 }, { ...R.defaultState(), parts: 3 }],
      [{ queue: [], reservedPart: '4' }, R.defaultState()],
      [{ queue: [null, 5, 'x', entry(1)] }, { ...R.defaultState(), queue: [entry(1)] }],
      [{ queue: [], extra: { kept: true } }, { ...R.defaultState(), extra: { kept: true } }],
      [{ queue: [], partFiles: { 3: 'QorvaVault_a_part0003_2026-05-01.zip', 12: 'b (1).zip' } },
        { ...R.defaultState(), partFiles: { 3: 'QorvaVault_a_part0003_2026-05-01.zip', 12: 'b (1).zip' } }],
      [{ queue: [], partFiles: { 0: 'a.zip', '03': 'b.zip', x: 'c.zip', 4: 'd/e.zip', 5: 'd\\e.zip', 6: '', 7: 7, 8: 'kept.zip' } },
        { ...R.defaultState(), partFiles: { 8: 'kept.zip' } }],
      [{ queue: [], partFiles: {} }, R.defaultState()],
      [{ queue: [], partFiles: ['a.zip'] }, R.defaultState()],
      [{ queue: [], partFiles: 'a.zip' }, R.defaultState()],
    ];
    for (const [stored, read] of CASES) assert.deepEqual(R.stateFromStored(stored), read, JSON.stringify(stored));
  });

  it('writes entries with their fields in order, their counts only when positive, their lists only when whole', () => {
    const CASES = [
      [{ status: 'queued', id: 1, extra: 'x', issue: null, url: 'u' },
        { id: '1', url: 'u', summary: '', status: 'queued', issue: '', extra: 'x' }],
      [{ ...entry(2, 'saved'), attempts: 0, loadFailures: 2.5, retryableImages: 'yes', missingOrigins: ['a', 1] },
        { ...entry(2, 'saved'), missingOrigins: ['a'] }],
      [{ ...entry(3), attempts: 2, loadFailures: 1, retryableImages: true, missingOrigins: 'a' },
        { ...entry(3), attempts: 2, loadFailures: 1, retryableImages: true }],
    ];
    for (const [stored, written] of CASES) {
      const out = R.orderedEntry(stored);
      assert.deepEqual(out, written);
      assert.deepEqual(Object.keys(out), Object.keys(written));
    }
    const state = R.orderedState({ reservedPart: 2, queue: [{ url: 'u', id: '1' }], delay: 1, owner: 'o', parts: 1, batch: 5, missingOrigins: [], x: 1 });
    assert.deepEqual(Object.keys(state), ['owner', 'queue', 'parts', 'missingOrigins', 'batch', 'delay', 'reservedPart', 'x']);
    assert.deepEqual(Object.keys(state.queue[0]), ['id', 'url', 'summary', 'status', 'issue']);
  });

  it('lays a run\'s unstored progress over a state read from storage', () => {
    const read = { queue: [entry(1), entry(2), entry(3, 'saved')], missingOrigins: ['https://a'], parts: 4, reservedPart: 5 };
    const unstored = {
      entries: new Map([['1', { status: 'saved', attempts: 0 }], ['9', { status: 'error' }]]),
      origins: ['https://a', 'https://b'],
      parts: 5,
    };
    assert.equal(R.withUnstoredProgress(read, unstored), read);
    assert.deepEqual(read, {
      queue: [entry(1, 'saved', '', { attempts: 0 }), entry(2), entry(3, 'saved')],
      missingOrigins: ['https://a', 'https://b'],
      parts: 5,
    });
    const untouched = { queue: [entry(1)], missingOrigins: [], parts: 2, reservedPart: 3 };
    assert.deepEqual(R.withUnstoredProgress(untouched, null), { queue: [entry(1)], missingOrigins: [], parts: 2, reservedPart: 3 });
    const older = { queue: [], missingOrigins: [], parts: 6, reservedPart: 7 };
    assert.deepEqual(R.withUnstoredProgress(older, { entries: new Map(), origins: [], parts: 5 }), older);
    // The part files written are added to those stored, a number written again takes its new name.
    const named = { queue: [], missingOrigins: [], parts: 4, partFiles: { 3: 'c.zip', 4: 'd.zip' } };
    R.withUnstoredProgress(named, { entries: new Map(), origins: [], parts: 5, partFiles: { 4: 'd (1).zip', 5: 'e.zip' } });
    assert.deepEqual(named.partFiles, { 3: 'c.zip', 4: 'd (1).zip', 5: 'e.zip' });
    const none = { queue: [], missingOrigins: [], parts: 0 };
    assert.deepEqual(R.withUnstoredProgress(none, { entries: new Map(), origins: [], parts: 0, partFiles: {} }), none);
  });

  it('names a part by the file it was saved as: the base name of where it went, else the name asked for', () => {
    // [saved path, name asked for, the part's file]
    const CASES = [
      ['/home/me/Downloads/QorvaVault/QorvaVault_a_part0003_2026-05-01.zip', 'QorvaVault_a_part0003_2026-05-01.zip', 'QorvaVault_a_part0003_2026-05-01.zip'],
      ['/home/me/Downloads/QorvaVault/QorvaVault_a_part0003_2026-05-01 (1).zip', 'QorvaVault_a_part0003_2026-05-01.zip', 'QorvaVault_a_part0003_2026-05-01 (1).zip'],
      ['C:\\Users\\me\\Desktop\\mine.zip', 'QorvaVault_a_part0003_2026-05-01.zip', 'mine.zip'],
      ['', 'QorvaVault_a_part0004_2026-05-01.zip', 'QorvaVault_a_part0004_2026-05-01.zip'],
      [undefined, 'QorvaVault_a_part0004_2026-05-01.zip', 'QorvaVault_a_part0004_2026-05-01.zip'],
    ];
    for (const [saved, asked, file] of CASES) assert.equal(R.partFileName(saved, asked), file, String(saved));
  });

  it('starts each run from nothing the run before it left, and leaves the console\'s running flag alone', () => {
    const idle = R.newRun();
    assert.deepEqual([idle.startedAt, idle.owner, idle.report, idle.unstored], [0, '', null, null]);
    const first = R.newRun({ at: 1000, owner: 'demo_user' });
    first.visited.add('1');
    first.captured.add('1');
    first.pace.recent.push(5);
    first.report.archivedNew.push('1');
    first.unstored.entries.set('1', { status: 'saved' });
    first.unstored.origins.push('https://a');
    const next = R.newRun({ at: 2000, owner: 'other' });
    assert.deepEqual([next.startedAt, next.owner, next.visited.size, next.captured.size, next.pace.recent.length], [2000, 'other', 0, 0, 0]);
    assert.deepEqual([next.unstored.entries.size, next.unstored.origins.length, next.unstored.parts], [0, 0, 0]);
    assert.deepEqual(R.runReport(next.report, []).lines.at(-1), 'Parts written: none.');
    const state = { queue: [entry(1)], missingOrigins: [], parts: 2 };
    assert.deepEqual(R.withUnstoredProgress(state, next.unstored), { queue: [entry(1)], missingOrigins: [], parts: 2 });
    assert.equal('running' in next, false);
  });
});
