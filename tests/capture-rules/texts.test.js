'use strict';
// The console's words for values, errors and markup, and the texts and names of what a run
// writes: part names, the part's read-me, archived records, the time left and the closing notice.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules, loadTexts } = require('./helpers');

const R = loadRules();
const T = loadTexts();

describe('words', () => {
  it('textOf, escapeHtml and messageOf', () => {
    for (const [value, text] of [[null, ''], [undefined, ''], [0, '0'], [false, 'false'], ['a', 'a'], [12.5, '12.5']]) {
      assert.equal(R.textOf(value), text, String(value));
    }
    assert.equal(R.escapeHtml('<img src=x onerror="a(\'b\')"> & more'), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt; &amp; more');
    assert.equal(R.escapeHtml(null), '');
    assert.equal(R.escapeHtml(42), '42');
    const CASES = [[new Error('Page timed out'), 'Page timed out'], [new Error(''), 'Error'], ['plain', 'plain'],
      [{ message: 'carried' }, 'carried'], [{ message: 5 }, '[object Object]'], [null, 'null'], [undefined, 'undefined']];
    for (const [error, message] of CASES) assert.equal(R.messageOf(error), message);
  });
});

describe('what a part holds and is called', () => {
  it('names parts by owner, number and day, and knows the parts folder in any path', () => {
    assert.equal(R.partName('demo user', 7, '2026-05-01T23:59:59.000Z'), 'QorvaVault_demo_user_part0007_2026-05-01.zip');
    assert.equal(R.partName('', 12345, '2026-01-02T00:00:00.000Z'), 'QorvaVault_User_part12345_2026-01-02.zip');
    const CASES = [['C:\\Users\\me\\Downloads\\QorvaVault\\a.zip', true], ['/home/me/Downloads/QorvaVault/a.zip', true],
      ['/home/me/Desktop/a.zip', false], ['QorvaVault', false], ['/QorvaVault/sub/a.zip', false], ['', false], [null, false]];
    for (const [where, inside] of CASES) assert.equal(R.inPartsFolder(where), inside, String(where));
  });

  it('writes the read-me of a part', () => {
    const text = R.noticeText('demo_user', 3, '2026-05-01T10:00:00.000Z');
    assert.ok(text.startsWith('QORVA VAULT - PERSONAL ARCHIVE\nOwner: demo_user\nPart: 3\nCaptured: 2026-05-01T10:00:00.000Z\n\n'));
    assert.ok(text.endsWith('Keep every ZIP part. Import them together into the Qorva Vault viewer.\n'));
    assert.ok(!text.includes('\r'));
  });

  it('archives the parser\'s record in its field order, without candidates, with family and media last', () => {
    const page = { pageTitle: 't', capturedAt: 'c', mediaCandidates: [{}], id: '1', owner: 'o', benchmark: 'Cinebench - R15',
      extra: 'x', family: 'stale', media: 'stale', source: 's' };
    const media = [{ status: 'downloaded' }];
    const record = R.archiveRecord(page, media);
    assert.deepEqual(Object.keys(record), ['id', 'source', 'owner', 'benchmark', 'capturedAt', 'pageTitle', 'extra', 'family', 'media']);
    assert.equal(record.family, 'Cinebench');
    assert.equal(record.media, media);
  });

  it('gives a benchmark\'s family', () => {
    const CASES = [['SuperPi - 1M', 'SuperPi'], ['3DMark 2001 SE', '3DMark'], ['Cinebench R23', 'Cinebench R23'],
      ['Geekbench3 - Multi Core', 'Geekbench3'], [' - odd', 'Other'], ['', 'Other'], [null, 'Other'], [undefined, 'Other'], [2001, '2001']];
    for (const [benchmark, family] of CASES) assert.equal(R.familyOf(benchmark), family, String(benchmark));
  });

  it('lists the hosts a record lacked permission for, each once', () => {
    const items = [
      { status: 'permission-required', sourceUrl: 'https://a.example/1.png' },
      { status: 'permission-required', sourceUrl: 'https://a.example/2.png' },
      { status: 'fetch-failed', sourceUrl: 'https://b.example/1.png' },
      { status: 'permission-required', sourceUrl: 'https://c.example:8443/1.png' },
      { status: 'permission-required', sourceUrl: 'not an address' },
    ];
    assert.deepEqual(R.blockedOrigins(items), ['https://a.example', 'https://c.example:8443']);
  });

  it('sizes a record\'s share of a part from its index text, its files and their headers', () => {
    const record = { id: 'é' };
    const files = [{ name: 'media/1/01.png', data: { size: 1000 } }, { name: 'a', data: { size: 0 } }];
    const text = Buffer.byteLength(JSON.stringify(record, null, 2)) + 8;
    assert.equal(R.partShare(record, files), text + 1000 + 2 * 14 + 100 + 0 + 2 + 100);
    assert.equal(R.partShare(record, []), text);
    assert.equal(R.spoolName('media/123/01.png'), 'media_123_01.png');
  });
});

describe('what a run says', () => {
  it('tells the time left from the pace', () => {
    const CASES = [
      [8000, 1, 'About 1 min left at 450 submissions per hour'],
      [8000, 10, 'About 1 min left at 450 submissions per hour'],
      [8000, 100, 'About 13 min left at 450 submissions per hour'],
      [10000, 750, 'About 2 h 5 min left at 360 submissions per hour'],
      [0, 5, 'About 1 min left at 3600000 submissions per hour'],
      [7200000, 1, 'About 2 h 0 min left at 1 submission per hour'],
    ];
    for (const [ms, remaining, text] of CASES) assert.equal(R.timeLeftText(ms, remaining), text, `${ms} ms x ${remaining}`);
  });

  it('counts with their words, and a captured entry named by its benchmark and score', () => {
    for (const [count, text] of [[0, '0 preserved files'], [1, '1 preserved file'], [2, '2 preserved files']]) {
      assert.equal(T.plural(count, 'preserved file'), text);
    }
    assert.equal(T.capturedTitle({ benchmark: 'SuperPi - 1M', score: '7sec 123ms' }), 'SuperPi - 1M · 7sec 123ms');
    assert.equal(T.capturedTitle({ benchmark: 'SuperPi - 1M' }), 'SuperPi - 1M');
    assert.equal(T.capturedTitle({ benchmark: 'x'.repeat(400), score: '1' }).length, 250);
  });

  it('names each kind of unresolved image of the archived entries with what fixes it', () => {
    const saved = (id, fields) => ({ id, status: 'saved', issue: 'unresolved media', ...fields });
    const queue = [
      saved('1', { missingOrigins: ['https://img.example'] }),
      saved('2', { missingOrigins: [], retryableImages: true }),
      saved('3', { missingOrigins: [] }),
      saved('4', { missingOrigins: [] }),
      { id: '5', status: 'saved', issue: '' },
      { id: '6', status: 'queued', issue: 'unresolved media' },
    ];
    const kinds = T.unresolvedKinds({ queue, missingOrigins: ['https://img.example'] });
    assert.deepEqual(kinds.map((k) => k.fix), ['grant', 'retry', '']);
    assert.match(kinds[0].text, /^1 archived submission has images on hosts not allowed yet \(img\.example\): “Allow flagged image hosts”/);
    assert.match(kinds[1].text, /^1 archived submission has images that failed for a reason that may pass: “Retry failed images”/);
    assert.match(kinds[2].text, /^2 archived submissions have images that could not be fetched/);
    // With no host left to allow, an entry that lacked one counts with the rest.
    assert.deepEqual(T.unresolvedKinds({ queue, missingOrigins: [] }).map((k) => k.fix), ['retry', '']);
    assert.deepEqual(T.unresolvedKinds({ queue: queue.slice(4), missingOrigins: [] }), []);
  });

  it('tells of a run whose console died', () => {
    assert.deepEqual(R.runLostNotice(), { title: 'Qorva Vault: capture run stopped',
      message: 'The capture stopped: its tab was closed or crashed. Open the console to continue.' });
  });

  it('closes a run with a notice that says how it ended', () => {
    const FINISHED = 'Qorva Vault: capture run finished';
    const PAUSED = 'Qorva Vault: capture run paused';
    const CASES = [
      [false, '', 0, FINISHED, 'The queue pass is complete. 0 submissions archived in this run.'],
      [false, 'STOP: x', 1, FINISHED, 'The queue pass is complete. 1 submission archived in this run.'],
      [true, '', 2, PAUSED, 'The run stopped. 2 submissions archived in this run.'],
      [true, 'Stop requested. Finishing the current page.', 3, PAUSED, 'You stopped the run. 3 submissions archived in this run.'],
      [true, 'STOP: 3 page loads failed in a row.', 1, PAUSED, 'STOP: 3 page loads failed in a row. 1 submission archived in this run.'],
    ];
    for (const [paused, why, archived, title, message] of CASES) assert.deepEqual(R.runNotice(paused, why, archived), { title, message });
    // Entries left queued make any end a pause, and records archived before are told apart.
    const LEFT = [
      [false, '', 10, 27, 2, 'Paused with 27 still queued. 10 submissions archived in this run, 2 of them again for their images.'],
      [true, 'Stop requested. x', 1, 3, 0, 'You stopped the run. Paused with 3 still queued. 1 submission archived in this run.'],
      [true, 'STOP: the site refused #5 with HTTP 403. No further requests.', 0, 1, 0,
        'STOP: the site refused #5 with HTTP 403. No further requests. Paused with 1 still queued. 0 submissions archived in this run.'],
    ];
    for (const [paused, why, archived, left, again, message] of LEFT) {
      assert.deepEqual(R.runNotice(paused, why, archived, left, again), { title: PAUSED, message });
    }
  });

  it('reports a run: archived new and again, skipped, flagged with address and reason, still queued and why, parts', () => {
    const url = (id) => `https://esports.hwbot.org/submissions/${id}`;
    const queue = [
      { id: '1', url: url(1), status: 'saved', issue: '' },
      { id: '2', url: url(2), status: 'saved', issue: R.UNRESOLVED },
      { id: '3', url: url(3), status: 'skipped', issue: 'Belongs to x' },
      { id: '4', url: url(4), status: 'error', issue: 'Submission data was not recognized' },
      { id: '5', url: url(5), status: 'queued', issue: '' },
      { id: '6', url: url(6), status: 'queued', issue: '' },
      { id: '7', url: url(7), status: 'queued', issue: '' },
      // Flagged in the run, then queued again by the user: no longer listed.
      { id: '8', url: url(8), status: 'queued', issue: '' },
    ];
    const report = { archivedNew: ['1'], archivedAgain: ['2'], skipped: ['3'], flagged: ['4', '8'], deferred: ['5', '9'], parts: ['a.zip', 'b.zip'], stopped: true };
    assert.deepEqual(R.runReport(report, queue), {
      lines: [
        'Archived in this run: 2 (1 new, 1 again for their images).',
        "Skipped, another owner's: 1.",
        'Flagged: 1.',
        'Still queued: 4 (1 could not be loaded, 3 not reached before the run stopped).',
        'Parts written: a.zip, b.zip.',
      ],
      flagged: [{ id: '4', url: url(4), reason: 'Submission data was not recognized' }],
    });
    const quiet = R.runReport({ archivedNew: [], archivedAgain: [], skipped: [], flagged: [], deferred: [], parts: [], stopped: false }, []);
    assert.deepEqual(quiet.lines.slice(3), ['Still queued: 0.', 'Parts written: none.']);
  });

  it('reads a stored report back as it was made, and nothing of a damaged one', () => {
    const made = { lines: ['Archived in this run: 1 (1 new, 0 again for their images).'], flagged: [{ id: '4', url: 'https://esports.hwbot.org/submissions/4', reason: 'Page timed out' }] };
    // [stored value, what the console shows]
    const CASES = [
      [made, made],
      [{ ...made, flagged: [] }, { ...made, flagged: [] }],
      [{ ...made, flagged: [{ ...made.flagged[0], later: true }] }, made],
      [undefined, null], [null, null], ['text', null], [{}, null],
      [{ lines: 'x', flagged: [] }, null], [{ lines: [3], flagged: [] }, null],
      [{ lines: [], flagged: [null] }, null], [{ lines: [], flagged: [{ id: '4', url: 'u' }] }, null],
    ];
    for (const [stored, shown] of CASES) assert.deepEqual(R.reportFromStored(stored), shown, JSON.stringify(stored));
  });
});
