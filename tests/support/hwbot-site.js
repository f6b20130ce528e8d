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
};
