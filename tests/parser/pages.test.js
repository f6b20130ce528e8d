'use strict';
// The listing's way on: which link leads to the next page in each pagination style, none on a
// last page, a link that leaves the site; the profile's stated total; a restricted listing.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, hwbot } = require('./harness');

// Addresses in the tables are paths: each case is served on a host of its own under the site's
// domain, and its answers are read against that host.
const BASE = '/users/demo_user/submissions';
const query = (k) => `${BASE}?page=${k}`;
const segment = (k) => `${BASE}/page/${k}`;

let h;
let served = 0;
before(async () => { h = await startHarness(); });
after(async () => { if (h) await h.close(); });

/** Serves `html` at `address` (a path and query) on a fresh host; gives the host's origin and the page's address. */
function serveAt(address, html) {
  const origin = `https://case${++served}.hwbot.org`;
  const url = new URL(address, origin);
  h.site.page(url.hostname, url.pathname, html);
  return { origin, at: url.href };
}

const IDS = ['5100001', '5100002', '5100003'];
const page = (fields) => hwbot.listingPage({ ids: IDS, ...fields });
const bare = (pagination) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Submissions | HWBOT</title>${pagination.head || ''}</head>`
  + `<body><table><tr><td><a href="/submissions/5100001">SuperPi 1M</a></td></tr></table>${pagination.body || ''}</body></html>`;

// [case, page address, page markup, next, offSiteNext]
const CASES = [
  ['numbered page= links, first page', BASE, page({ n: 1, count: 5, href: query }), query(2), ''],
  ['numbered page= links, a middle page', query(3), page({ n: 3, count: 5, href: query }), query(4), ''],
  ['numbered path-segment links', segment(2), page({ n: 2, count: 5, href: segment }), segment(3), ''],
  ['"Next »" with numbers', query(2), page({ n: 2, count: 5, href: query, style: 'next' }), query(3), ''],
  ['"Next »" without numbers', BASE, bare({ body: `<p><a href="${query(2)}">Next &raquo;</a></p>` }), query(2), ''],
  ['a "Next page" label on an icon link', BASE, bare({ body: `<a href="${query(2)}" aria-label="Next page"><img alt=""></a>` }), query(2), ''],
  ['rel="next" whose words are not "Next"', query(2), page({ n: 2, count: 4, href: query, style: 'rel' }), query(3), ''],
  ['rel="next" in the head only', BASE, bare({ head: `<link rel="next" href="${query(2)}">` }), query(2), ''],
  ['"›" arrows', query(4), page({ n: 4, count: 6, href: query, style: 'arrows' }), query(5), ''],
  ['a "»" meaning the last page loses to the next number', query(2), bare({
    body: `<ul class="pagination"><li><a href="${query(1)}">1</a></li><li class="active"><span>2</span></li>`
      + `<li><a href="${query(3)}">3</a></li><li><a href="${query(9)}">&raquo;</a></li></ul>`,
  }), query(3), ''],
  ['the current page marked only by the pagination', `${BASE}?sort=date`, bare({
    body: `<ul class="pagination"><li><a href="${BASE}?sort=date&page=2">2</a></li><li aria-current="page">3</li>`
      + `<li><a href="${BASE}?sort=date&page=4">4</a></li></ul>`,
  }), `${BASE}?sort=date&page=4`, ''],
  ['the page number from the address when the pagination marks none', query(3), bare({
    body: [2, 3, 4].map((k) => `<a href="${query(k)}">${k}</a>`).join(' '),
  }), query(4), ''],
  ['the page number from a path segment when the pagination marks none', segment(3), bare({
    body: [2, 3, 4].map((k) => `<a href="${segment(k)}">${k}</a>`).join(' '),
  }), segment(4), ''],
  ['a lone "»"', BASE, bare({ body: `<a href="${query(2)}">&raquo;</a>` }), query(2), ''],
  ['the fragment of the next address is dropped', BASE, bare({ body: `<a rel="next" href="${query(2)}#results">Older</a>` }), query(2), ''],
  ['last page, numbered', query(5), page({ n: 5, count: 5, href: query }), '', ''],
  ['last page, "Next »" disabled', query(5), page({ n: 5, count: 5, href: query, style: 'next' }), '', ''],
  ['last page, a disabled "Next" link', query(3), bare({ body: `<ul><li class="disabled"><a href="${query(4)}">Next</a></li></ul>` }), '', ''],
  ['last page, a "Next" marked aria-disabled', query(3), bare({ body: `<a aria-disabled="true" href="${query(4)}">Next</a>` }), '', ''],
  ['last page, "Next" back to the page itself', query(3), bare({ body: `<a href="${query(3)}#top">Next</a>` }), '', ''],
  ['a "Next" that goes nowhere', BASE, bare({ body: '<a href="#" rel="next">Next</a><a href="javascript:void(0)">Next</a>' }), '', ''],
  ['a single page without pagination', BASE, page({ style: 'none' }), '', ''],
  ['a listing whose pages repeat: page 3 leads back to page 1', query(3), page({ n: 3, count: 3, href: query, style: 'next', next: BASE }), BASE, ''],
  ['an on-site next link on the www host', BASE, bare({ body: `<a href="https://www.hwbot.org${query(2)}">Next</a>` }), `https://www.hwbot.org${query(2)}`, ''],
  ['a next link to another site', query(2), page({ n: 2, count: 5, href: query, style: 'next', next: 'https://mirror.example.net/users/demo_user/submissions?page=3' }),
    '', 'https://mirror.example.net/users/demo_user/submissions?page=3'],
  ['a next link to a look-alike host', BASE, bare({ body: '<a rel="next" href="https://hwbot.org.example.net/list?page=2#x">Next</a>' }),
    '', 'https://hwbot.org.example.net/list?page=2'],
];

test('the next page in each pagination style, none on a last page, another site reported', async (t) => {
  for (const [name, address, html, next, offSiteNext] of CASES) {
    await t.test(name, async () => {
      const { origin, at } = serveAt(address, html);
      const { ordered } = await h.parse(at, 'listing');
      assert.deepEqual([ordered.next, ordered.offSiteNext], [next && new URL(next, origin).href, offSiteNext]);
      assert.ok(ordered.found.length > 0, "the page's submissions are listed as before");
    });
  }
});

// [case, statement on the page, total]
const TOTALS = [
  ['"Submissions: 1,234"', hwbot.totalText(1234), 1234],
  ['"of N submissions" in a range', 'Showing 21\u201340 of 1,234 submissions', 1234],
  ['in brackets', 'Submissions (87)', 87],
  ['a no-break space groups the thousands', '1\u00a0234 submissions', 1234],
  ['dots group the thousands', '12.345 Submissions', 12345],
  ['a sentence', 'demo_user has 140 submissions', 140],
  ['a page count before it is not part of the number', 'Page 2 of 7, 140 submissions', 140],
  ['a broken number is no total', 'Submissions counted: 1,2345 submissions', null],
  ['not stated', 'Team: Example Overclockers', null],
];

test('the total of submissions where the page states it', async (t) => {
  for (const [name, statement, total] of TOTALS) {
    await t.test(name, async () => {
      const { at } = serveAt(BASE, hwbot.listingPage({ ids: IDS, totalText: statement }));
      const { ordered } = await h.parse(at, 'listing');
      assert.equal(ordered.total, total);
    });
  }
});

test('a restricted listing page says so; a listing that mentions the words far down does not', async () => {
  const blocked = serveAt(BASE, hwbot.RESTRICTED_PAGE);
  const out = (await h.parse(blocked.at, 'listing')).ordered;
  assert.deepEqual([out.restricted, out.count, out.next], [true, 0, '']);
  const filler = Array.from({ length: 40 }, (_, i) => `<p>Season ${2000 + i} recap: every league and hardware category was recalculated.</p>`).join('');
  const far = serveAt(BASE, hwbot.listingPage({ ids: IDS }).replace('</main>', `${filler}<p>Too many requests? Read the FAQ.</p></main>`));
  assert.equal((await h.parse(far.at, 'listing')).ordered.restricted, false);
});

test('the fake site serves a profile over pages the parser walks from first to last', async () => {
  const ids = Array.from({ length: 45 }, (_, i) => String(5200001 + i));
  for (const [paging, style] of [['query', 'numbered'], ['path', 'next'], ['query', 'rel']]) {
    const listing = hwbot.serveListing(h.site, { owner: `walker_${paging}_${style}`, ids: [...ids], perPage: 20, paging, style });
    const seen = [];
    const totals = [];
    let address = listing.url;
    for (let hops = 0; address && hops < 5; hops++) {
      const { ordered } = await h.parse(address, 'listing');
      seen.push(...ordered.found.map((e) => e.id));
      totals.push(ordered.total);
      address = ordered.next;
    }
    assert.deepEqual(seen, ids, `${paging} ${style}: every id once, in order`);
    assert.deepEqual(totals, [45, 45, 45]);
    assert.deepEqual(listing.requestedPages(), [1, 2, 3]);
    assert.equal(address, '', 'the last page has no next');
  }
});
