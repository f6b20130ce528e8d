'use strict';
// What the console makes of the site's answers: waits asked for, refusals in text and in status
// codes, submission addresses, account names in profile addresses, image types.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadRules } = require('./helpers');

const R = loadRules();
const NOW = Date.parse('2026-05-01T12:00:00Z');

describe('retryAfterSeconds', () => {
  // [header value, seconds it asks for, or null]
  const CASES = [
    ['120', 120],
    ['  7 ', 7],
    ['0', 0],
    ['007', 7],
    ['Fri, 01 May 2026 12:05:00 GMT', 300],
    ['Fri, 01 May 2026 12:00:00 GMT', 0],
    ['Fri, 01 May 2026 11:00:00 GMT', 0],
    ['Fri, 01 May 2026 12:00:01 GMT', 1],
    ['', null],
    ['   ', null],
    [null, null],
    [undefined, null],
    ['soon', null],
  ];
  for (const [value, seconds] of CASES) {
    it(`${JSON.stringify(value)} asks for ${seconds}`, () => assert.equal(R.retryAfterSeconds(value, NOW), seconds));
  }
});

describe('waitText', () => {
  const CASES = [[0, '0 seconds'], [1, '1 second'], [2, '2 seconds'], [119, '119 seconds'], [120, '2 minutes'],
    [150, '3 minutes'], [7199, '120 minutes'], [7200, '2 hours'], [9000, '2.5 hours'], [86400, '24 hours']];
  for (const [seconds, text] of CASES) it(`${seconds} s reads "${text}"`, () => assert.equal(R.waitText(seconds), text));
});

describe('blockedText', () => {
  // [text, whether it reads as a refusal of the site]
  const CASES = [
    ['HTTP 429', true],
    ['STOP_ACCESS_RESTRICTED 403', true],
    ['403', true],
    ['Access denied', true],
    ['ACCESS-DENIED', true],
    ['Please verify you are human', true],
    ['CAPTCHA required', true],
    ['Rate limit reached', true],
    ['Too Many Requests', true],
    ['https://login.example/signin?next=/submissions/4290001&tab=1403', false],
    ['submission 14290', false],
    ['HTTP 4031', false],
    ['Page timed out after 45 seconds', false],
    ['', false],
    [null, false],
  ];
  for (const [text, blocked] of CASES) it(`${JSON.stringify(text)}: ${blocked}`, () => assert.equal(R.blockedText(text), blocked));
});

describe('stopsRun and passingStatus', () => {
  // [status, the answer's address, the address asked for, stops the run, may pass]
  const CASES = [
    [429, 'https://img.example/a.png', 'https://img.example/a.png', true, false],
    [403, 'https://esports.hwbot.org/a.png', 'https://esports.hwbot.org/a.png', true, false],
    [403, 'https://img.hwbot.org/a.png', 'https://img.example/a.png', true, false],
    [403, '', 'https://hwbot.org/a.png', true, false],
    [403, 'https://img.example/a.png', 'https://img.example/a.png', false, false],
    [403, 'https://hwbot.org.example/a.png', 'https://hwbot.org.example/a.png', false, false],
    [404, 'https://esports.hwbot.org/a.png', 'https://esports.hwbot.org/a.png', false, false],
    [408, 'https://img.example/a.png', 'https://img.example/a.png', false, true],
    [500, 'https://img.example/a.png', 'https://img.example/a.png', false, true],
    [503, 'https://esports.hwbot.org/a.png', 'https://esports.hwbot.org/a.png', false, true],
    [410, 'https://img.example/a.png', 'https://img.example/a.png', false, false],
  ];
  it('a 403 for an address the site refused in an earlier run is a missing file; a 429 stops whatever came before', () => {
    const before = ['https://esports.hwbot.org/gone.png'];
    assert.equal(R.stopsRun({ status: 403, url: before[0] }, before[0], before), false);
    assert.equal(R.stopsRun({ status: 403, url: 'https://esports.hwbot.org/other.png' }, 'https://esports.hwbot.org/other.png', before), true);
    assert.equal(R.stopsRun({ status: 429, url: before[0] }, before[0], before), true);
    assert.deepEqual(R.orderedEntry({ id: 1, refusedImages: [before[0], 3] }).refusedImages, before);
    for (const damaged of [[], 'x', null]) assert.equal('refusedImages' in R.orderedEntry({ id: 1, refusedImages: damaged }), false);
  });
  for (const [status, url, requested, stops, passes] of CASES) {
    it(`HTTP ${status} from ${url || requested}`, () => {
      assert.equal(R.stopsRun({ status, url }, requested), stops, 'stops the run');
      assert.equal(R.passingStatus(status), passes, 'may pass');
    });
  }
});

describe('validSubmission', () => {
  // [address, the entry it gives (id, url), or null when it is refused]
  const CASES = [
    ['https://esports.hwbot.org/benchmarks/superpi_1m/submissions/1001', ['1001', 'https://esports.hwbot.org/benchmarks/superpi_1m/submissions/1001']],
    ['https://hwbot.org/submissions/1002/', ['1002', 'https://hwbot.org/submissions/1002/']],
    ['https://www.hwbot.org/submissions/1003?tab=media#photos', ['1003', 'https://www.hwbot.org/submissions/1003']],
    ['http://esports.hwbot.org/submissions/1004', null],
    ['https://hwbot.org.example.net/submissions/1005', null],
    ['https://esports.hwbot.org.example.net/submissions/1006', null],
    ['https://nothwbot.org/submissions/1007', null],
    ['https://esports.hwbot.org/submissions/1008abc', null],
    ['https://esports.hwbot.org/benchmarks/x/SUBMISSIONS/1009', ['1009', 'https://esports.hwbot.org/benchmarks/x/SUBMISSIONS/1009']],
    ['https://ESPORTS.HWBOT.ORG/submissions/1010', ['1010', 'https://esports.hwbot.org/submissions/1010']],
    ['https://esports.hwbot.org/submissions/1011/comments', ['1011', 'https://esports.hwbot.org/submissions/1011/comments']],
    ['https://esports.hwbot.org/submissions/', null],
    ['https://esports.hwbot.org/submissions/abc', null],
    ['https://esports.hwbot.org/users/1012', null],
    ['esports.hwbot.org/submissions/1013', null],
    ['ftp://hwbot.org/submissions/1014', null],
    ['not-an-address', null],
    ['', null],
    [null, null],
  ];
  for (const [address, want] of CASES) {
    it(`${JSON.stringify(address)}`, () => {
      assert.deepEqual(R.validSubmission(address), want && { id: want[0], url: want[1] });
    });
  }
});

describe('ownerFromAddress, isOwner and safeOwner', () => {
  it('reads the account from a profile address only', () => {
    const CASES = [
      ['https://esports.hwbot.org/users/Some%20Name/submissions', 'Some Name'],
      ['https://hwbot.org/USERS/demo_user', 'demo_user'],
      ['https://esports.hwbot.org/submissions/1', ''],
      ['https://esports.hwbot.org/', ''],
      ['not an address', ''],
    ];
    for (const [address, owner] of CASES) assert.equal(R.ownerFromAddress(address), owner, address);
  });

  it('compares account names without case or surrounding spaces', () => {
    const CASES = [['demo_user', ' Demo_User ', true], ['demo_user', 'demo user', false], ['', null, true], ['a', 'ab', false]];
    for (const [a, b, same] of CASES) assert.equal(R.isOwner(a, b), same, `${a} / ${b}`);
  });

  it('gives a name fit for file names', () => {
    const CASES = [['demo_user', 'demo_user'], [' A b/c\\d ', 'A_b_c_d'], ['Ünï.cöde-1', '_n_.c_de-1'], ['', 'User'],
      ['   ', 'User'], [null, 'User'], ['x'.repeat(90), 'x'.repeat(70)]];
    for (const [name, safe] of CASES) assert.equal(R.safeOwner(name), safe, String(name));
  });
});

describe('mimeOf and extFromMime', () => {
  const CASES = [['image/jpeg', 'jpg'], ['IMAGE/PNG; charset=binary', 'png'], [' image/webp ', 'webp'], ['image/gif', 'gif'],
    ['image/bmp', 'bmp'], ['image/avif', 'avif'], ['image/svg+xml', undefined], ['text/html', undefined], ['', undefined],
    [null, undefined], ['constructor', undefined], ['__proto__', undefined]];
  for (const [type, extension] of CASES) {
    it(`${JSON.stringify(type)} gives ${extension}`, () => assert.equal(R.extFromMime(R.mimeOf(type)), extension));
  }
});
