'use strict';
// HWBOT-like pages for the fake site of fakesite.js: hand-written fixtures from ./hwbot-pages and a
// generator for submission detail pages, all served at their real addresses on the results host.
//
//   const { startFakeSite } = require('./fakesite');
//   const hwbot = require('./hwbot-site');
//   const site = await startFakeSite();
//   const pages = hwbot.registerFixtures(site);          // pages.listing, pages.detail, ...
//   const url = hwbot.serveDetail(site, { id: 5000001, owner: 'demo_user', media: [hwbot.mediaUrl(5000001, 1)] });
//   hwbot.serveImages(site, [hwbot.mediaUrl(5000001, 1)]);  // real PNG bytes for media capture
//   const listing = hwbot.serveListing(site, { ids: [...], perPage: 20 });  // listing.url, listing.requestedPages()
//
// Every address lives on hwbot.org hosts, which fakesite.js already answers for; an image host of
// another name must be passed to startFakeSite({ hosts }).
const fs = require('node:fs');
const path = require('node:path');
const { encodePng } = require('./png');

const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };
const RESULTS_ORIGIN = `https://${SITE.resultsHost}`;
const PAGES_DIR = path.join(__dirname, 'hwbot-pages');
const HTML = { 'content-type': 'text/html; charset=utf-8' };

function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

/** Address of a submission detail page: https://esports.hwbot.org/submissions/{id}. */
function submissionUrl(id) {
  return `${RESULTS_ORIGIN}/submissions/${id}`;
}

/** Address of the n-th media image of a submission, image-like by its ".png" ending. */
function mediaUrl(id, n) {
  return `${RESULTS_ORIGIN}/uploads/${id}/media-${n}.png`;
}

/** The page title the site gives a submission: "{owner}'s {benchmark} Score {score} with {hardware} | HWBOT". */
function detailTitle({ owner = 'demo_user', benchmark = 'SuperPi 1M', score = '7sec 512ms', hardware = 'Core i7 920' } = {}) {
  return `${owner}'s ${benchmark} Score ${score}${hardware ? ` with ${hardware}` : ''} | HWBOT`;
}

const CLUTTER = `
<header class="site-header">
  <a class="logo" href="${RESULTS_ORIGIN}/"><img src="/static/images/logo.png" alt="HWBOT"></a>
  <nav><ul class="main-nav">
    <li><a href="/benchmarks">Benchmarks</a></li><li><a href="/hardware">Hardware</a></li>
    <li><a href="/rankings">Rankings</a></li><li><a href="/competitions">Competitions</a></li>
    <li><a href="https://${SITE.wwwHost}/news">News</a></li>
  </ul></nav>
  <a class="account" href="/login">Sign in</a>
</header>`;

function mediaItem(item) {
  if (typeof item === 'string') {
    return `<a href="${esc(item)}"><img src="${esc(item)}" alt="Screenshot"></a>`;
  }
  const attrs = Object.entries(item.attrs || {}).map(([k, v]) => ` ${k}="${esc(v)}"`).join('');
  const img = `<img${item.src != null ? ` src="${esc(item.src)}"` : ''}${item.alt != null ? ` alt="${esc(item.alt)}"` : ''}${attrs}>`;
  if (item.href == null) return img;
  return `<a href="${esc(item.href)}"${item.title != null ? ` title="${esc(item.title)}"` : ''}>${img}</a>`;
}

/**
 * HTML of a submission detail page laid out like the site's: header clutter, "Submission Details"
 * with the "Submitted {date}" line, "Media", "Hardware Details", "Comments", "Result History".
 *   id, owner, benchmark, score, hardware  the submission; the title is detailTitle(...)
 *   title         replaces the whole <title> text
 *   date          the words after "Submitted" ("5 March 2019" by default); null leaves the line out
 *   hardwareRows  [[label, value], ...] for the hardware table (default: processor = hardware)
 *   hardwareHtml  markup that replaces the whole "Hardware Details" section; '' leaves it out
 *   media         list of image addresses (each one linked image, one candidate) or objects
 *                 {src, alt, href, title, attrs: {'data-full': ...}}; null leaves the section out
 *   mediaHtml     extra markup appended inside the Media section
 *   comments      text under "Comments"
 *   notice        text shown first in the body (a captcha notice, say)
 *   footerNote    text shown last, after a long block of filler text
 */
function detailPage(options = {}) {
  const {
    id = 4000001, owner = 'demo_user', benchmark = 'SuperPi 1M', score = '7sec 512ms', hardware = 'Core i7 920',
    date = '5 March 2019', hardwareRows = null, hardwareHtml = null, media = [], mediaHtml = '',
    comments = 'Nice run.', notice = null, footerNote = null,
  } = options;
  const title = options.title != null ? options.title : detailTitle({ owner, benchmark, score, hardware });
  const rows = hardwareRows || [['Processor', hardware || 'Unknown'], ['Motherboard', 'ASUS Rampage II Extreme'], ['Memory', '6 GB DDR3-1600']];
  const hardwareSection = hardwareHtml != null ? hardwareHtml : `
  <section class="hardware">
    <h2>Hardware Details</h2>
    <table class="hw-table"><tbody>${rows.map(([k, v]) => `<tr><th>${esc(k)}</th><td>${esc(v)}</td></tr>`).join('')}</tbody></table>
  </section>`;
  const mediaSection = media == null ? '' : `
  <section class="media">
    <h2>Media</h2>
    <div class="gallery">${media.map(mediaItem).join('\n')}</div>${mediaHtml}
  </section>`;
  const filler = footerNote == null ? '' : Array.from({ length: 60 }, (_, i) =>
    `<p>Season ${2000 + i} recap: scores, points and rankings were recalculated for every league and every hardware category.</p>`).join('\n');
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${esc(title)}</title></head>
<body>${notice != null ? `\n<div class="notice">${esc(notice)}</div>` : ''}
${CLUTTER}
<main class="submission">
  <div class="breadcrumbs"><a href="/benchmarks">Benchmarks</a> / ${esc(benchmark)} / ${esc(id)}</div>
  <section class="details">
    <h2>Submission Details</h2>
    <p class="score">${esc(score)}</p>
    ${date == null ? '' : `<p class="meta">Submitted ${esc(date)} by <a href="/users/${encodeURIComponent(owner)}">${esc(owner)}</a></p>`}
  </section>${mediaSection}${hardwareSection}
  <section class="comments"><h3>Comments</h3><p>${esc(comments)}</p></section>
  <section class="history"><h4>Result History</h4><p>${esc(date || '')} ${esc(score)}</p></section>
</main>
${filler}${footerNote != null ? `\n<p class="footer-note">${esc(footerNote)}</p>` : ''}
<footer><p>&copy; HWBOT</p></footer>
</body>
</html>
`;
}

/** Serves detailPage(options) at options.url (default submissionUrl(options.id)); returns the address. */
function serveDetail(site, options = {}) {
  const url = new URL(options.url || submissionUrl(options.id == null ? 4000001 : options.id));
  site.page(url.hostname, url.pathname, detailPage(options));
  return url.href;
}

/** Answers `fromUrl` with a 302 to the sign-in page, as the site does for a page that needs a login. */
function serveSignInRedirect(site, fromUrl) {
  const from = new URL(fromUrl);
  const target = `${RESULTS_ORIGIN}/login?redirect=${encodeURIComponent(from.pathname)}`;
  site.page(SITE.resultsHost, '/login', fs.readFileSync(path.join(PAGES_DIR, 'sign-in.html')));
  site.route(from.hostname, from.pathname, (req, res) => { res.writeHead(302, { location: target }); res.end(); });
  return target;
}

/** A valid RGB PNG of width x height whose pixels depend on `seed`, so each seed gives other bytes. */
function pngImage(seed = 0, width = 4, height = 3) {
  let s = 0;
  for (const ch of String(seed)) s = (s * 31 + ch.charCodeAt(0)) >>> 0;
  // Each byte of a row steps by 7 and each row by 13, whichever channel the byte belongs to.
  return encodePng({ width, height, sample: (x, y, c) => (s + (x * 3 + c) * 7 + y * 13) & 0xff });
}

/** Serves a distinct PNG at each address (query ignored); returns Map(address -> bytes). */
function serveImages(site, urls) {
  const served = new Map();
  for (const u of urls) {
    const url = new URL(u);
    const bytes = pngImage(url.href);
    site.page(url.hostname, url.pathname, bytes, { 'content-type': 'image/png', 'content-length': String(bytes.length) });
    served.set(u, bytes);
  }
  return served;
}

// ---------------------------------------------------------------- listings over several pages

const BENCHMARKS = ['SuperPi 1M', '3DMark06', 'Cinebench R15', 'wPrime 32M', 'GPUPI 1B', 'Geekbench 4 Multi Core'];

/** The listing's rows: one table row per submission, linked the way the site links them. */
function listingRows(ids) {
  return ids.map((id, k) => `<tr><td><a href="/submissions/${esc(id)}">${esc(BENCHMARKS[k % BENCHMARKS.length])}</a></td>`
    + `<td>${1000 + (Number(id) % 9000)} points</td><td>Core i7 920</td><td>5 March 2019</td></tr>`).join('\n');
}

/**
 * Pagination markup of page `n` of `count`, addressed by `href(k)`; `next` replaces the address
 * of the link onward (on the last page too, when given). Styles:
 *   numbered  page numbers only ("1 2 [3] 4 5"), the current one not linked; a `next` given
 *             is added as a "»" link marked rel="next"
 *   next      « Previous, page numbers, Next »; on the last page "Next »" is a disabled span
 *   rel       one link marked rel="next" whose words are not "Next", and rel="prev"
 *   arrows    ‹ and › around the numbers
 *   none      no pagination at all
 */
function pager(style, n, count, href, next) {
  const onward = next !== undefined ? next : n < count ? href(n + 1) : null;
  const numbers = Array.from({ length: count }, (_, i) => i + 1)
    .map((k) => (k === n ? `<li class="active"><span>${k}</span></li>` : `<li><a href="${esc(href(k))}">${k}</a></li>`)).join('');
  const link = (text, address, rel) => (address == null
    ? `<li class="disabled"><span>${text}</span></li>`
    : `<li><a href="${esc(address)}"${rel ? ` rel="${rel}"` : ''}>${text}</a></li>`);
  switch (style) {
    case 'none': return '';
    // A link onward given outright is marked rel="next", which a reader takes before any number.
    case 'numbered': return `<ul class="pagination">${numbers}${next !== undefined ? link('&raquo;', next, 'next') : ''}</ul>`;
    case 'next': return `<ul class="pagination">${link('&laquo; Previous', n > 1 ? href(n - 1) : null)}${numbers}${link('Next &raquo;', onward)}</ul>`;
    case 'rel': return `<p class="older">${n > 1 ? `<a rel="prev" href="${esc(href(n - 1))}">Newer submissions</a> ` : ''}`
      + `${onward == null ? '' : `<a rel="next" href="${esc(onward)}">Older submissions</a>`}</p>`;
    case 'arrows': return `<ul class="pagination">${link('&lsaquo;', n > 1 ? href(n - 1) : null)}${numbers}${link('&rsaquo;', onward)}</ul>`;
    default: throw new Error(`unknown pager style ${style}`);
  }
}

/**
 * HTML of one page of a profile's submissions listing.
 *   owner, ids     the account and this page's submission ids
 *   n, count       this page's number and the number of pages
 *   href(k)        address of page k
 *   style          pagination style (see pager); 'numbered' by default
 *   next           address of the link onward instead of page n + 1
 *   totalText      text stating the total ("Submissions: 1,234"), or null for none
 */
function listingPage({ owner = 'demo_user', ids = [], n = 1, count = 1, href = (k) => `?page=${k}`, style = 'numbered', next, totalText = null }) {
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${esc(owner)} - Submissions | HWBOT</title></head>
<body>
${CLUTTER}
<main class="profile">
  <h1>${esc(owner)}</h1>
  ${totalText == null ? '' : `<p class="profile-stats">${esc(totalText)}</p>`}
  <h2>Submissions</h2>
  <table class="submissions"><thead><tr><th>Benchmark</th><th>Score</th><th>Hardware</th><th>Date</th></tr></thead>
  <tbody>
${listingRows(ids)}
  </tbody></table>
  <nav class="pages">${pager(style, n, count, href, next)}</nav>
</main>
<footer><p>&copy; HWBOT</p></footer>
</body>
</html>
`;
}

/** The text the site shows with a profile's total, its number grouped by commas. */
function totalText(total) {
  return `Submissions: ${Number(total).toLocaleString('en-US')}`;
}

/** A page the site shows instead of a listing once it restricts the user. */
const RESTRICTED_PAGE = '<!DOCTYPE html><html><head><title>Too Many Requests | HWBOT</title></head>'
  + '<body><h1>Too many requests</h1><p>Please verify you are human before viewing more results.</p></body></html>';

/**
 * Serves a profile's submissions listing over as many pages as its ids need, drawn from the
 * live `ids` at every request, so that a test can add submissions between two walks.
 *   owner     'demo_user' by default
 *   ids       submission ids, newest first (kept and changed in place by prepend)
 *   perPage   20 by default
 *   paging    'query' (?page=n) or 'path' (/page/n); page 1 is the bare listing address
 *   style     pagination style (see pager)
 *   total     true shows the number of ids, a number shows that number, false shows none
 * Gives:
 *   url, pageUrl(n), pageCount(), ids
 *   prepend(newIds)        new submissions appear at the top of page 1, pushing the rest on
 *   answer(n, how)         page n answers otherwise: { status, html }, { next } (its link onward),
 *                          or { wait } (a promise: the page is sent once it settles)
 *   requestedPages()       page numbers requested so far, in order (site.clearRequests() resets)
 *   requestTimes()         times (ms) of those requests
 */
function serveListing(site, options = {}) {
  const owner = options.owner || 'demo_user';
  const ids = (options.ids || []).map(String);
  const perPage = options.perPage || 20;
  const paging = options.paging || 'query';
  const style = options.style || 'numbered';
  const total = options.total === undefined ? true : options.total;
  const base = `/users/${encodeURIComponent(owner)}/submissions`;
  const overrides = new Map();
  const pageCount = () => Math.max(1, Math.ceil(ids.length / perPage));
  const pagePath = (n) => (n === 1 || paging === 'query' ? base : `${base}/page/${n}`);
  const pageUrl = (n) => `${RESULTS_ORIGIN}${pagePath(n)}${n > 1 && paging === 'query' ? `?page=${n}` : ''}`;
  const pageOf = (url) => {
    if (paging === 'query') return Number(url.searchParams.get('page') || 1);
    const m = /\/page\/(\d+)$/.exec(url.pathname);
    return m ? Number(m[1]) : 1;
  };

  async function handler(req, res, url) {
    const n = pageOf(url);
    const how = overrides.get(n) || {};
    if (how.wait) await how.wait;
    if (how.html != null || how.status) {
      res.writeHead(how.status || 200, HTML);
      res.end(how.html != null ? how.html : RESTRICTED_PAGE);
      return;
    }
    const count = pageCount();
    if (n < 1 || n > count) {
      res.writeHead(404, HTML);
      res.end('<!DOCTYPE html><title>Not found | HWBOT</title><p>No such page.</p>');
      return;
    }
    const shown = total === true ? ids.length : total;
    res.writeHead(200, HTML);
    res.end(listingPage({
      owner, ids: ids.slice((n - 1) * perPage, n * perPage), n, count, href: pageUrl, style,
      next: how.next, totalText: shown === false || shown == null ? null : totalText(shown),
    }));
  }

  let routed = 0;
  function route() {
    for (; routed < pageCount() + 2; routed++) site.route(SITE.resultsHost, pagePath(routed + 1), handler);
  }
  route();

  const isListing = (r) => r.host === SITE.resultsHost && (r.path === base || r.path.startsWith(`${base}/page/`));
  const requests = () => site.requests.filter(isListing);
  return {
    url: pageUrl(1),
    ids,
    pageUrl,
    pageCount,
    prepend(newIds) {
      ids.unshift(...newIds.map(String));
      route();
    },
    answer(n, how) { overrides.set(n, how); },
    requestedPages: () => requests().map((r) => pageOf(new URL(r.path + r.search, RESULTS_ORIGIN))),
    requestTimes: () => requests().map((r) => r.time),
  };
}

/**
 * Registers the hand-written fixtures at their real addresses and returns them by name:
 *   listing           profile submissions listing (/users/demo_user/submissions)
 *   detail            full detail page of submission 4123456 with clutter, media and hardware
 *   signInRedirect    a detail address (/submissions/4200001) that redirects to the sign-in page
 *   signIn            the sign-in page itself (/login?redirect=...)
 *   captchaTop        a detail page (4200002) with a captcha notice above everything
 *   captchaFar        a detail page (4200003) with the same notice far down the page
 */
function registerFixtures(site) {
  const read = (name) => fs.readFileSync(path.join(PAGES_DIR, name));
  site.page(SITE.resultsHost, '/users/demo_user/submissions', read('profile-submissions.html'));
  site.page(SITE.resultsHost, '/submissions/4123456', read('submission-4123456.html'));
  const signInRedirect = submissionUrl(4200001);
  const signIn = serveSignInRedirect(site, signInRedirect);
  const notice = 'Please complete the CAPTCHA to verify you are human before viewing more results.';
  return {
    listing: `${RESULTS_ORIGIN}/users/demo_user/submissions`,
    detail: submissionUrl(4123456),
    signInRedirect,
    signIn,
    captchaTop: serveDetail(site, { id: 4200002, notice }),
    captchaFar: serveDetail(site, { id: 4200003, footerNote: notice }),
  };
}

module.exports = {
  SITE, RESULTS_ORIGIN, PAGES_DIR,
  submissionUrl, mediaUrl, detailTitle, detailPage, serveDetail, serveSignInRedirect,
  pngImage, serveImages, registerFixtures,
  listingPage, totalText, serveListing, RESTRICTED_PAGE,
};
