'use strict';
// What each outcome of a page visit does to its entry, the log and the run: the OUTCOMES table,
// the attempt counts, the outage streak and the lines that stop a run.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules, entry } = require('./helpers');

const R = loadRules();
const OWNER = 'demo_user';

describe('outcomes of a visit', () => {
  const record = { benchmark: 'SuperPi - 1M', media: [{ status: 'downloaded' }, { status: 'fetch-failed' }, { status: 'downloaded' }] };
  // [outcome, a recovery (the entry was archived before), status, issue, line, stops, a page that did not load]
  const CASES = [
    [{ kind: 'captured', record }, false, undefined, undefined, 'Captured #7: SuperPi - 1M, 2 preserved files, 1 unresolved.', false, false],
    [{ kind: 'flagged', reason: 'Parser unavailable' }, false, 'error', 'Parser unavailable', 'FLAGGED #7: Parser unavailable', false, false],
    [{ kind: 'flagged', reason: 'Could not determine submission owner', line: 'owner uncertain' }, false, 'error',
      'Could not determine submission owner', 'FLAGGED #7: owner uncertain', false, false],
    [{ kind: 'skipped', owner: 'teammate' }, false, 'skipped', 'Belongs to teammate', `SKIPPED #7: belongs to teammate, not ${OWNER}`, false, false],
    [{ kind: 'deferred', reason: 'Page timed out' }, false, undefined, undefined, 'DEFERRED #7: Page timed out; it stays queued for the next run.', false, true],
    [{ kind: 'abandoned', reason: 'HTTP 500' }, false, 'error', 'HTTP 500', 'FLAGGED #7: HTTP 500; its page did not load in 3 runs.', false, true],
    [{ kind: 'stop', line: 'STOP: x' }, false, undefined, undefined, 'STOP: x', true, false],
    [{ kind: 'flagged', reason: 'gone' }, true, 'saved', R.UNRESOLVED, 'RECOVERY FAILED #7: gone; it stays archived in an earlier part.', false, false],
    [{ kind: 'skipped', owner: 'teammate' }, true, 'saved', R.UNRESOLVED,
      'RECOVERY FAILED #7: belongs to teammate; it stays archived in an earlier part.', false, false],
    [{ kind: 'abandoned', reason: 'HTTP 500' }, true, 'saved', R.UNRESOLVED,
      'RECOVERY FAILED #7: HTTP 500; it stays archived in an earlier part.', false, true],
    [{ kind: 'deferred', reason: 'x' }, true, undefined, undefined, 'DEFERRED #7: x; it stays queued for the next run.', false, true],
    [{ kind: 'captured', record }, true, undefined, undefined, 'Captured #7: SuperPi - 1M, 2 preserved files, 1 unresolved.', false, false],
  ];
  for (const [outcome, recovery, status, issue, line, stops, loadFailure] of CASES) {
    it(`${outcome.kind}${recovery ? ' in a recovery' : ''}`, () => {
      const rule = R.outcomeRule(outcome, recovery);
      assert.equal(rule.status, status);
      assert.equal(rule.issue ? rule.issue(outcome) : undefined, issue);
      assert.equal(rule.line('7', outcome, OWNER), line);
      assert.equal(Boolean(rule.stops), stops);
      assert.equal(Boolean(rule.loadFailure && rule.loadFailure(outcome)), loadFailure);
    });
  }

  it('the table cannot be changed', () => {
    assert.ok(Object.isFrozen(R.OUTCOMES));
    for (const rule of Object.values(R.OUTCOMES)) assert.ok(Object.isFrozen(rule));
  });
});

describe('counted', () => {
  // [outcome kind, entry's attempts and load failures, the kind it becomes, its new counts]
  const CASES = [
    ['captured', {}, 'captured', undefined],
    ['flagged', { attempts: 2 }, 'flagged', undefined],
    ['skipped', {}, 'skipped', undefined],
    ['stop', {}, 'stop', { attempts: 1 }],
    ['stop', { attempts: 2, loadFailures: 1 }, 'stop', { attempts: 3 }],
    ['deferred', {}, 'deferred', { attempts: 1, loadFailures: 1 }],
    ['deferred', { attempts: 4, loadFailures: 1 }, 'deferred', { attempts: 5, loadFailures: 2 }],
    ['deferred', { attempts: 2, loadFailures: 2 }, 'abandoned', { attempts: 0, loadFailures: 0 }],
    ['deferred', { loadFailures: 'x' }, 'deferred', { attempts: 1, loadFailures: 1 }],
  ];
  for (const [kind, counts, becomes, newCounts] of CASES) {
    it(`${kind} after ${JSON.stringify(counts)}`, () => {
      const outcome = { kind, reason: 'r' };
      const out = R.counted(outcome, entry(1, 'queued', '', counts));
      assert.equal(out.kind, becomes);
      assert.deepEqual(out.counts, newCounts);
      assert.equal(out.reason, 'r');
      assert.deepEqual(outcome, { kind, reason: 'r' }, 'the outcome given is left as it was');
    });
  }
});

describe('outageSeen', () => {
  it('counts pages that did not load one after another, answered or not, with the last Retry-After, and remembers the deferred ids', () => {
    const streak = { failedLoads: 0, retryAfter: '' };
    const deferred = new Set();
    const noAnswer = { kind: 'deferred', reason: 'timed out', noAnswer: true, retryAfter: '' };
    const answered = { kind: 'deferred', reason: 'HTTP 503', noAnswer: false, retryAfter: '120' };
    const captured = { kind: 'captured', record: { media: [] } };
    // [id, outcome, the site seen down, streak after, Retry-After after]
    const STEPS = [
      ['1', noAnswer, false, 1, ''],
      ['2', noAnswer, false, 2, ''],
      ['1', captured, false, 0, ''],
      ['3', answered, false, 1, '120'],
      ['4', noAnswer, false, 2, ''],
      ['5', answered, true, 3, '120'],
      ['6', { kind: 'abandoned', reason: 'x', noAnswer: true }, true, 4, ''],
      ['7', { kind: 'skipped', owner: 'x' }, false, 0, ''],
    ];
    for (const [id, outcome, seen, after, retryAfter] of STEPS) {
      assert.equal(R.outageSeen(id, outcome, R.outcomeRule(outcome, false), streak, deferred), seen, `#${id}`);
      assert.equal(streak.failedLoads, after, `#${id}`);
      assert.equal(streak.retryAfter, retryAfter, `#${id}`);
    }
    assert.deepEqual([...deferred], ['2', '3', '4', '5']);
  });
});

describe('waiting for the site', () => {
  const NOW = Date.parse('2026-05-01T02:00:00Z');
  it('waits 1, 2, 5, 10, 20 and 30 minutes, then every 30, never under the Retry-After', () => {
    const minutes = [0, 1, 2, 3, 4, 5, 6, 20].map((tries) => R.siteWaitMs(tries, '', NOW) / 60000);
    assert.deepEqual(minutes, [1, 2, 5, 10, 20, 30, 30, 30]);
    const CASES = [[0, '3600', 3600000], [5, '60', 1800000], [0, 'soon', 60000], [1, 'Fri, 01 May 2026 02:10:00 GMT', 600000], [0, '0', 60000]];
    for (const [tries, retryAfter, ms] of CASES) assert.equal(R.siteWaitMs(tries, retryAfter, NOW), ms, `${tries} ${retryAfter}`);
  });

  it('for as long as the setting allows, 6 hours unless chosen', () => {
    const CASES = [[{}, 21600000], [{ siteWait: 0 }, 0], [{ siteWait: 3600000 }, 3600000], [{ siteWait: -1 }, 21600000], [{ siteWait: 'x' }, 21600000]];
    for (const [state, ms] of CASES) assert.equal(R.siteWaitLimit(state), ms, JSON.stringify(state));
    assert.deepEqual(R.stateFromStored({ queue: [], siteWait: 0 }).siteWait, 0);
    assert.equal('siteWait' in R.stateFromStored({ queue: [], siteWait: 21600000 }), false, 'the default is not stored');
    assert.equal('siteWait' in R.stateFromStored({ queue: [], siteWait: 'long' }), false);
  });

  it('says when the next try comes and which it is', () => {
    const CASES = [[1, '1st'], [2, '2nd'], [3, '3rd'], [4, '4th'], [11, '11th'], [12, '12th'], [13, '13th'], [21, '21st'], [22, '22nd'], [101, '101st'], [111, '111th']];
    for (const [n, text] of CASES) assert.equal(R.ordinal(n), text);
    assert.equal(R.siteWaitText('02:40', 3), 'Waiting for the site: next try at 02:40, the 3rd');
  });
});

describe('lines that stop a run', () => {
  it('a restriction names the entry, a rate limit says how long the site asked to wait', () => {
    assert.deepEqual(R.restrictionStop({ id: '12' }), { kind: 'stop', line: 'STOP: site restriction while reading #12. No further requests.' });
    const now = Date.parse('2026-05-01T12:00:00Z');
    const CASES = [
      ['', 'Access restriction detected. Stopping collection.'],
      ['soon', 'Access restriction detected. Stopping collection.'],
      ['1', 'Access restriction detected. Stopping collection. The site answered HTTP 429 and asked to wait 1 second.'],
      ['3600', 'Access restriction detected. Stopping collection. The site answered HTTP 429 and asked to wait 60 minutes.'],
      ['Fri, 01 May 2026 15:00:00 GMT', 'Access restriction detected. Stopping collection. The site answered HTTP 429 and asked to wait 3 hours.'],
    ];
    for (const [retryAfter, line] of CASES) {
      assert.deepEqual(R.rateLimitStop(retryAfter, now), { kind: 'stop', wait: R.retryAfterSeconds(retryAfter, now), line }, retryAfter);
    }
  });

  it('a rate limit is resumed after once, only when chosen, when the site said how long, up to 3 hours', () => {
    const on = { resumeAfterLimit: true };
    // [outcome's wait, the state, resumed before in this run, the wait before resuming]
    const CASES = [
      [2, on, false, 2], [10800, on, false, 10800], [10801, on, false, null], [null, on, false, null],
      [2, on, true, null], [2, {}, false, null], [2, { resumeAfterLimit: 'yes' }, false, null], [undefined, on, false, null],
    ];
    for (const [wait, state, before, seconds] of CASES) {
      assert.equal(R.resumeWait({ kind: 'stop', wait }, state, before), seconds, `${wait} ${JSON.stringify(state)} ${before}`);
    }
    assert.equal(R.stateFromStored({ queue: [], resumeAfterLimit: true }).resumeAfterLimit, true);
    assert.equal('resumeAfterLimit' in R.stateFromStored({ queue: [], resumeAfterLimit: 1 }), false);
  });

  it('the first such line is what a paused run reports', () => {
    const CASES = [
      ['STOP: 3 page loads failed in a row', true],
      ['Stop requested. Finishing the current page', true],
      ['Access restriction detected. Stopping collection.', true],
      ['ARCHIVE SAVE FAILED: x', true],
      ['Collection stopped due to error: x', true],
      ['Could not store the console state: x', true],
      ['SKIPPED #1: belongs to x', false],
      ['DOWNLOAD FAILED: x; trying once more.', false],
      [' STOP: indented', false],
    ];
    for (const [line, stops] of CASES) assert.equal(R.STOP_LINE.test(line), stops, line);
  });
});

describe('refusals that stop a run', () => {
  it('name the entry and the status, or where the page ended', () => {
    assert.deepEqual(R.refusalStop({ id: '5' }, 401), { kind: 'stop', line: 'STOP: the site refused #5 with HTTP 401. No further requests.' });
    assert.deepEqual(R.redirectStop({ id: '5' }, 'https://esports.hwbot.org/maintenance'), { kind: 'stop',
      line: 'STOP: #5 led to https://esports.hwbot.org/maintenance, not to its submission page (a sign-in, maintenance or error page). No further requests.' });
    assert.deepEqual(R.REFUSAL_STATUSES, [401, 403, 407]);
    assert.deepEqual(R.imageRefusalStop({ id: '5' }, 'https://esports.hwbot.org/a.png'), { kind: 'stop', refusedImage: 'https://esports.hwbot.org/a.png',
      line: 'STOP: the site refused an image of #5 with HTTP 403 (https://esports.hwbot.org/a.png). No further requests. '
        + 'Refused again in a later run, that image is recorded as missing and the submission archived.' });
  });

  it('three unreadable pages in a row, whatever else ends the streak, keep what each entry was', () => {
    const streak = { unreadable: [] };
    const unreadable = { kind: 'flagged', reason: 'Submission data was not recognized', unreadable: true };
    // [entry, outcome, the limit reached, ids held after]
    const STEPS = [
      [{ id: '1', status: 'queued', issue: '' }, unreadable, false, ['1']],
      [{ id: '2', status: 'queued', issue: '' }, { kind: 'flagged', reason: 'Could not determine submission owner' }, false, []],
      [{ id: '3', status: 'queued', issue: R.UNRESOLVED }, unreadable, false, ['3']],
      [{ id: '4', status: 'queued', issue: '' }, unreadable, false, ['3', '4']],
      [{ id: '5', status: 'queued', issue: '' }, { kind: 'skipped', owner: 'x' }, false, []],
      [{ id: '6', status: 'queued', issue: '' }, unreadable, false, ['6']],
      [{ id: '7', status: 'queued', issue: '' }, { kind: 'deferred', reason: 'x' }, false, []],
      [{ id: '8', status: 'queued', issue: R.UNRESOLVED }, unreadable, false, ['8']],
      [{ id: '9', status: 'queued', issue: '' }, unreadable, false, ['8', '9']],
      [{ id: '10', status: 'queued', issue: '' }, unreadable, true, ['8', '9', '10']],
    ];
    for (const [e, outcome, reached, held] of STEPS) {
      assert.equal(R.unreadableSeen(e, outcome, streak), reached, `#${e.id}`);
      assert.deepEqual(streak.unreadable.map((h) => h.id), held, `#${e.id}`);
    }
    assert.deepEqual(streak.unreadable[0], { id: '8', status: 'queued', issue: R.UNRESOLVED });
    assert.equal(R.unreadableStop(streak.unreadable),
      'STOP: 3 pages in a row could not be read (#8, #9, #10); the site answers pages that the console cannot read. They stay queued. No further requests.');
  });
});
