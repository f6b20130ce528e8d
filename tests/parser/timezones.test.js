'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./harness');

const TITLE = "demo_user's SuperPi 1M Score 7sec 512ms with Core i7 920 | HWBOT";

// Phrase on the page -> stored date. The same in every time zone.
const DATES = [
  ['Submitted 5 March 2019 by demo_user', '2019-03-05'],
  ['submitted 05 mar 2019', '2019-03-05'],
  ['SUBMITTED 5 MARCH 2019', '2019-03-05'],
  ['Submitted 31 December 1999', '1999-12-31'],
  ['Submitted 1 January 2020', '2020-01-01'],
  ['Submitted 29 February 2020', '2020-02-29'],
  ['Submitted 5 September 2019', '2019-09-05'],
  ['Resubmitted 7 June 2019, then Submitted 8 June 2019', '2019-06-08'],
  ['Submitted 5 March 2019 and later Submitted 6 March 2019', '2019-03-05'],
  ['Submitted 5 Brumaire 2019', ''],
  ['Submitted 5 Septemberxx 2019', ''],
  ['Submitted 5 M\u00e4rz 2019', ''],
  ['Submitted 31 February 2019', ''],
  ['Submitted 1 January 0099', ''],
  ['Submitted 123 March 2019', ''],
  ['Submitted on 5 March 2019', ''],
  ['No date on this page', ''],
];

// Far apart: UTC+14, UTC and UTC-11. Offsets as getTimezoneOffset gives them on 5 March 2019.
const ZONES = [['Pacific/Kiritimati', -840], ['UTC', 0], ['Pacific/Pago_Pago', 660]];

// One browser for every zone: each page gets its zone of its own.
let h;
let urls;
before(async () => {
  h = await startHarness();
  urls = DATES.map(([phrase], i) => {
    const path = `/submissions/${4500000 + i}`;
    h.site.page('esports.hwbot.org', path,
      `<!DOCTYPE html><title>${TITLE}</title><body><h2>Submission Details</h2><p>${phrase}</p></body>`);
    return `https://esports.hwbot.org${path}`;
  });
});
after(async () => { if (h) await h.close(); });

for (const [zone, offset] of ZONES) {
  test(`dates read the same in ${zone}`, async (t) => {
    const first = await h.parse(urls[0], 'details', { timezoneId: zone });
    assert.equal(first.tzOffset, offset, 'the time zone is in effect where the parser runs');
    const { capturedAt } = first.ordered.record;
    assert.match(capturedAt, /Z$/);
    assert.ok(Math.abs(Date.parse(capturedAt) - Date.now()) < 60000, 'capturedAt is UTC now');

    for (const [i, [phrase, expected]] of DATES.entries()) {
      await t.test(phrase, async () => {
        const out = i === 0 ? first : await h.parse(urls[i], 'details', { timezoneId: zone });
        assert.equal(out.ordered.record.date, expected);
      });
    }
  });
}
