'use strict';
// The console's rules for pasted lines, for walks over a listing's pages and for what an archived
// entry and the stored state keep of them, as tables over the shipped
// capture-listing-rules.js and capture-rules.js.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules, loadListingRules, entry } = require('./helpers');

const R = loadRules();
const LR = loadListingRules();

const S = 'https://esports.hwbot.org/submissions/';

test('pasted pieces: what is added and why the rest is not', async (t) => {
  const queue = [
    { id: '700', status: 'saved' }, { id: '701', status: 'queued' }, { id: '702', status: 'skipped' }, { id: '703', status: 'error' },
  ];
  // [piece, problem ('' when it is added)]
  const CASES = [
    [`${S}1001`, ''],
    ['https://hwbot.org/benchmarks/superpi_1m/submissions/1002/?tab=media', ''],
    ['https://esports.hwbot.org/users/demo_user', 'notSubmission'],
    ['esports.hwbot.org/submissions/1003', 'notSubmission'],
    ['https://esports.hwbot.org/submissions/1004abc', 'notSubmission'],
    ['ftp://hwbot.org/submissions/1005', 'notSubmission'],
    ['mailto:someone@hwbot.org', 'notSubmission'],
    ['https://example.com/submissions/1006', 'offSite'],
    ['https://hwbot.org.example.net/submissions/1007', 'offSite'],
    ['http://esports.hwbot.org/submissions/1008', 'plainHttp'],
    ['http://esports.hwbot.org/users/demo_user', 'notSubmission'],
    [`${S}700`, 'queued'],
    [`${S}701`, 'queued'],
    [`${S}702`, 'queued'],
    // A flagged entry is queued again by adding it.
    [`${S}703`, ''],
    // The same submission twice in one paste, by another address the second time.
    ['https://hwbot.org/submissions/1001', 'queued'],
  ];
  for (const [piece, problem] of CASES) {
    await t.test(piece, () => {
      const { rows, left } = (LR.sortPasted(`${S}1001\n${piece}`, queue));
      if (piece === `${S}1001`) return assert.deepEqual([rows, left], [[{ url: piece }], [{ piece, problem: 'queued' }]]);
      assert.deepEqual(left, problem ? [{ piece, problem }] : []);
      assert.deepEqual(rows.map((r) => r.url), problem ? [`${S}1001`] : [`${S}1001`, piece]);
    });
  }
});

test('the note for pieces not added', async (t) => {
  const of = (...problems) => problems.map((problem, i) => ({ piece: `p${i}`, problem }));
  const CASES = [
    [of(), ''],
    [of('queued'), '1 line not added: 1 is already in the queue.'],
    // The six lines of a first try: a profile link, another site, http://, no scheme, one good and its duplicate.
    [of('notSubmission', 'offSite', 'plainHttp', 'notSubmission', 'queued'),
      '5 lines not added: 2 are not submission links, 1 is not on hwbot.org, 1 uses http:// (use https://), 1 is already in the queue.'],
    [of('plainHttp', 'plainHttp', 'offSite', 'offSite', 'queued', 'queued', 'notSubmission'),
      '7 lines not added: 1 is not a submission link, 2 are not on hwbot.org, 2 use http:// (use https://), 2 are already in the queue.'],
  ];
  for (const [left, text] of CASES) {
    await t.test(text || 'none', () => assert.equal(LR.notAddedText(left), text));
  }
});

test('the history against the stated total, and the walk progress line', () => {
  const CASES = [
    [[null, 12, 0], ''],
    [[undefined, 12, 3], ''],
    [[140, 140, 0], '140 of 140 submissions found'],
    [[1234, 1180, 0], '1,180 of 1,234 submissions found'],
    [[1234, 1180, 1176], '1,180 of 1,234 submissions found; 1,176 of 1,234 archived'],
    [[0, 0, 0], '0 of 0 submissions found'],
  ];
  for (const [args, text] of CASES) assert.equal(LR.historyText(...args), text, JSON.stringify(args));
  const walk = { page: 12, seen: Array.from({ length: 240 }, (_, i) => String(i)), fresh: 231 };
  assert.equal(LR.walkProgressText(walk), 'Listing page 12: 240 links so far, 231 new');
  assert.equal(LR.walkProgressText({ page: 3, seen: Array(1500).fill('x'), fresh: 1200 }), 'Listing page 3: 1,500 links so far, 1,200 new');
});

test('the first page of a listing, from any of its pages', () => {
  const L = 'https://esports.hwbot.org/users/demo_user/submissions';
  const CASES = [
    [L, L],
    [`${L}?page=3`, L],
    [`${L}?sort=date&page=3#list`, `${L}?sort=date`],
    [`${L}/page/12`, L],
    [`${L}/page/12/`, L],
    // A segment that only looks like a page number stays.
    ['https://esports.hwbot.org/users/page/7/submissions', 'https://esports.hwbot.org/users/page/7/submissions'],
  ];
  for (const [address, first] of CASES) assert.equal(LR.firstPageOf(address), first, address);
});

test('where a walk goes after a page', async (t) => {
  const L = 'https://esports.hwbot.org/users/demo_user/submissions';
  const walk = (mode) => ({ mode, page: 3, visited: [L, `${L}?page=2`, `${L}?page=3`] });
  const page = (fields) => ({ found: [{ id: '1' }], next: `${L}?page=4`, offSiteNext: '', restricted: false, ...fields });
  // [case, mode, listing answer, links new to the walk, links not queued before, step]
  const CASES = [
    ['on to the next page', 'all', page(), 20, 20, { next: `${L}?page=4` }],
    ['its fragment dropped', 'all', page({ next: `${L}?page=4#list` }), 20, 0, { next: `${L}?page=4` }],
    ['on, when some are queued already', 'new', page(), 20, 1, { next: `${L}?page=4` }],
    ['the last page', 'all', page({ next: '' }), 20, 20, { end: 'last' }],
    ['a restriction first of all', 'all', page({ restricted: true, found: [], next: '' }), 0, 0, { end: 'restricted' }],
    ['a page without links', 'all', page({ found: [] }), 0, 0, { end: 'empty' }],
    ['checking: a page of known links', 'new', page(), 20, 0, { end: 'known' }],
    ['walking all: a page of known links goes on', 'all', page(), 20, 0, { next: `${L}?page=4` }],
    ['a page that repeats what was read', 'all', page(), 0, 0, { end: 'repeats' }],
    ['a next link the parser saw leave the site', 'all', page({ next: '', offSiteNext: 'https://mirror.example.net/s?page=4' }), 20, 20,
      { end: 'offSite', detail: 'https://mirror.example.net/s?page=4' }],
    ['a next address off the site', 'all', page({ next: 'https://example.net/s?page=4' }), 20, 20, { end: 'offSite', detail: 'https://example.net/s?page=4' }],
    ['a next address over http', 'all', page({ next: 'http://esports.hwbot.org/x?page=4' }), 20, 20, { end: 'offSite', detail: 'http://esports.hwbot.org/x?page=4' }],
    ['a next link back to a page read', 'all', page({ next: `${L}#top` }), 20, 20, { end: 'loop', detail: L }],
    ['a next link back to the page itself', 'new', page({ next: `${L}?page=3` }), 20, 20, { end: 'loop', detail: `${L}?page=3` }],
    ['an unreadable next address', 'all', page({ next: 'https://[x' }), 20, 20, { end: 'last' }],
  ];
  for (const [name, mode, result, unseen, unknown, step] of CASES) {
    await t.test(name, () => assert.deepEqual((LR.walkStep(walk(mode), result, unseen, unknown)), step));
  }
});

test('walk end lines, and which ends leave a walk to continue', () => {
  const w = { page: 4 };
  const lines = Object.fromEntries(Object.entries(LR.WALK_ENDS).map(([key, end]) => [key, [end.done, end.line(w, 'X')]]));
  assert.deepEqual(lines, {
    last: [true, 'Listing walk finished: page 4 is the last page.'],
    empty: [true, 'Listing walk finished: page 4 holds no submission links.'],
    known: [true, 'Check finished: page 4 holds only submissions already queued.'],
    repeats: [true, 'Listing walk ended: page 4 repeats links already read; the listing goes round.'],
    loop: [true, 'Listing walk ended: the next link of page 4 leads back to a page already read (X).'],
    offSite: [true, 'Listing walk ended: the next link of page 4 leaves hwbot.org (X); it is not followed.'],
    restricted: [false, 'STOP: site restriction on listing page 4. No further requests; the links found so far are kept.'],
    stopped: [false, 'Listing walk stopped before page 4.'],
    failed: [false, 'Listing walk stopped: page 4 did not load (X).'],
  });
});

test('a stored walk is used only when whole', () => {
  const good = { mode: 'all', first: 'https://esports.hwbot.org/u', next: 'https://esports.hwbot.org/u?page=2', page: 2, visited: ['a'], seen: ['1', '2'], fresh: 2 };
  assert.deepEqual((R.walkFromStored({ ...good, extra: 1 })), good);
  for (const broken of [null, 'walk', { ...good, mode: 'some' }, { ...good, page: 0 }, { ...good, fresh: -1 }, { ...good, seen: [1] },
    { ...good, visited: 'a' }, { ...good, next: null }]) {
    assert.equal(R.walkFromStored(broken), null, JSON.stringify(broken));
  }
  assert.deepEqual((LR.newWalk('new', 'https://esports.hwbot.org/u?page=1#x')),
    { mode: 'new', first: 'https://esports.hwbot.org/u?page=1', next: 'https://esports.hwbot.org/u?page=1', page: 1, visited: [], seen: [], fresh: 0 });
});

test("a walk's closing tally", () => {
  const CASES = [
    [{ visited: ['a'], seen: ['1'], fresh: 0 }, 'Listing walk: 1 links on 1 page, 0 of them new in the queue.'],
    [{ visited: Array(62).fill('a'), seen: Array(1234).fill('1'), fresh: 1180 }, 'Listing walk: 1,234 links on 62 pages, 1,180 of them new in the queue.'],
  ];
  for (const [walk, text] of CASES) assert.equal(LR.walkTallyText(walk), text);
});

test('an archived entry keeps its part and capture time in order; damaged values go', () => {
  const at = '2027-01-03T22:40:00.000Z';
  const CASES = [
    [entry(1, 'saved', '', { capturedAt: at, part: 3 }), ['id', 'url', 'summary', 'status', 'issue', 'part', 'capturedAt'], [3, at]],
    [entry(2, 'saved', '', { zzz: 1, capturedAt: at, part: 3 }), ['id', 'url', 'summary', 'status', 'issue', 'part', 'capturedAt', 'zzz'], [3, at]],
    [entry(3, 'saved', '', { part: 0, capturedAt: '' }), ['id', 'url', 'summary', 'status', 'issue'], [undefined, undefined]],
    [entry(4, 'saved', '', { part: '2', capturedAt: 7 }), ['id', 'url', 'summary', 'status', 'issue'], [undefined, undefined]],
    [entry(5), ['id', 'url', 'summary', 'status', 'issue'], [undefined, undefined]],
  ];
  for (const [given, keys, [part, capturedAt]] of CASES) {
    const out = R.orderedEntry(given);
    assert.deepEqual(Object.keys(out), keys, given.id);
    assert.deepEqual([out.part, out.capturedAt], [part, capturedAt], given.id);
  }
});

test('the stored total and walk are kept in the state\'s order, or dropped when damaged', () => {
  const walk = LR.newWalk('all', 'https://esports.hwbot.org/users/u/submissions');
  const base = { owner: 'u', queue: [], parts: 0, missingOrigins: [], batch: 10, delay: 8000 };
  const kept = R.stateFromStored({ walk, expectedTotal: 1234, ...base });
  assert.deepEqual(Object.keys(R.orderedState(kept)), ['owner', 'queue', 'parts', 'missingOrigins', 'batch', 'delay', 'expectedTotal', 'walk']);
  assert.deepEqual([kept.expectedTotal, kept.walk], [1234, walk]);
  for (const [expectedTotal, damaged] of [[-1, { ...walk, mode: 'x' }], ['12', 'walk'], [1.5, { ...walk, seen: null }]]) {
    const out = R.stateFromStored({ ...base, expectedTotal, walk: damaged });
    assert.ok(!('expectedTotal' in out) && !('walk' in out), JSON.stringify([expectedTotal, damaged]));
  }
});

test('a walk cut short goes on only on its own listing, or with no tab chosen', () => {
  const L = 'https://esports.hwbot.org/users/demo_user/submissions';
  const cut = { ...LR.newWalk('all', L), next: `${L}?page=4`, page: 4 };
  const done = { ...cut, next: '' };
  // [stored walk, mode asked, chosen tab, goes on]
  const CASES = [
    [cut, 'all', '', true],
    [cut, 'all', L, true],
    [cut, 'all', `${L}?page=2#x`, true],
    [cut, 'all', 'https://esports.hwbot.org/users/someone_else/submissions', false],
    [cut, 'new', L, false],
    [done, 'all', L, false],
    [undefined, 'all', '', false],
  ];
  for (const [walk, mode, tabUrl, goesOn] of CASES) {
    assert.equal(LR.continuableWalk({ walk }, mode, tabUrl), goesOn ? walk : null, JSON.stringify([walk && walk.next, mode, tabUrl]));
  }
});


test('a walk starts only from a tab that shows a page of the site over https', () => {
  // [the chosen tab's address, it can start a walk]
  const CASES = [
    ['https://esports.hwbot.org/users/demo_user/submissions?page=2', true],
    ['https://hwbot.org/users/demo_user', true],
    ['https://www.hwbot.org/users/demo_user', true],
    ['http://esports.hwbot.org/users/demo_user/submissions', false],
    ['https://hwbot.org.example.net/users/demo_user/submissions', false],
    ['https://mirror.example.net/users/demo_user/submissions', false],
    ['chrome://newtab/', false],
    ['', false],
  ];
  for (const [address, starts] of CASES) {
    assert.equal(LR.walkTabText(address), starts ? ''
      : `The chosen tab is not on https://hwbot.org (${address}); choose a listing tab of the site, then click Refresh tabs.`, address);
  }
});
