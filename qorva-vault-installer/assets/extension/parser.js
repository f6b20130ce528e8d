// Qorva Vault page parser: reads a HWBOT listing or submission page and hands plain data back to
// the capture console. It only reads the document; it never changes the page or calls anything.
(function () {
  'use strict';

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };

  const NOT_DETAIL = 'Not a HWBOT submission detail page';
  const RESTRICTED = 'Access restriction or rate limit detected. Collection stopped.';
  const UNRECOGNIZED = 'Submission data was not recognized; page parser needs review';
  const RESTRICTION_PHRASES = ['too many requests', 'access denied', 'verify you are human', 'captcha', 'temporarily blocked'];
  const MEDIA_END_HEADINGS = ['hardware details', 'comments', 'result history'];
  const LAZY_IMAGE_ATTRS = ['data-full', 'data-original', 'data-src'];
  const LAZY_ELEMENT_ATTRS = ['data-full', 'data-original', 'data-image-url', 'data-src'];
  const MAX_MEDIA = 40;
  const MAX_SECTION = 19000;
  const MAX_LINE = 260;

  /** The text of any value; null and undefined give the empty text. */
  function textOf(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  // \s covers tabs, line breaks, no-break and the other Unicode spaces.
  function norm(value) {
    return textOf(value).replace(/\s+/g, ' ').trim();
  }

  function renderedText(el) {
    return norm(el.innerText) || norm(el.textContent);
  }

  function pageText() {
    return document.body ? norm(document.body.innerText) : '';
  }

  function resolve(address) {
    try {
      return new URL(address, location.href);
    } catch (err) {
      return null;
    }
  }

  function onSite(url) {
    const host = url.hostname.toLowerCase();
    return host === SITE.domain || host.endsWith('.' + SITE.domain);
  }

  function subID(address) {
    const url = resolve(address);
    if (!url || !onSite(url)) return '';
    const m = /\/submissions\/(\d+)/i.exec(url.pathname);
    return m ? m[1] : '';
  }

  function after(reference, node) {
    return Boolean(reference.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING);
  }

  function headings() {
    return Array.from(document.querySelectorAll('h1, h2, h3, h4'));
  }

  function headingNamed(names, from) {
    return headings().find((h) => (!from || after(from, h)) && names.includes(norm(h.textContent).toLowerCase())) || null;
  }

  function valueFromTitle() {
    const title = norm(String(document.title || '').replace(/\s*\|[\s\S]*$/, ''));
    const full = /^(.*?)'s\s+(.+?)\s+Score\s+(.+?)\s+with\s+(.+)$/i.exec(title);
    const short = full ? null : /^(.*?)'s\s+(.+?)\s+Score\s+(.+)$/i.exec(title);
    const m = full || short;
    if (!m) return { owner: '', benchmark: '', score: '', hardware: '' };
    return { owner: norm(m[1]), benchmark: norm(m[2]), score: norm(m[3]), hardware: full ? norm(m[4]) : '' };
  }

  function pad(n, width) {
    return String(n).padStart(width, '0');
  }

  function submittedDate(text) {
    const m = /\bSubmitted\s+(\d{1,2})\s+([A-Za-z]{3,10})\s+(\d{4})/i.exec(text);
    if (!m) return '';
    const local = new Date(m[1] + ' ' + m[2] + ' ' + m[3]);
    // The browser rolls "31 February" over into March and reads year "0099" as 1999: a date that
    // is not the phrase's own day and year is no date at all.
    if (isNaN(local.getTime()) || local.getDate() !== Number(m[1]) || local.getFullYear() !== Number(m[3])) return '';
    return pad(local.getFullYear(), 4) + '-' + pad(local.getMonth() + 1, 2) + '-' + pad(local.getDate(), 2);
  }

  function sectionText(title, stopTitle) {
    const heading = headingNamed([title.toLowerCase()]);
    if (!heading) return '';
    const stop = headingNamed([stopTitle.toLowerCase()], heading);
    const lines = [];
    let length = -1;
    for (const el of document.querySelectorAll('p, li, dt, dd, table, div, span')) {
      if (!after(heading, el)) continue;
      if (stop && !after(el, stop)) continue;
      if (el.children.length > 2) continue;
      const line = renderedText(el);
      if (!line || line.length >= MAX_LINE || lines.includes(line)) continue;
      lines.push(line);
      length += line.length + 1;
      if (length > MAX_SECTION) break;
    }
    return lines.join('\n').slice(0, MAX_SECTION);
  }

  function imageLike(address) {
    return /\.(png|jpe?g|webp|gif|bmp|avif)(\?|#|$)/i.test(address) ||
      /\/(media|images|uploads|screenshots|attachments)\//i.test(address);
  }

  function mediaCandidates() {
    const start = headingNamed(['media']);
    if (!start) return { candidates: [], note: 'No Media section detected' };
    const end = headingNamed(MEDIA_END_HEADINGS, start);
    const inMediaZone = (node) => after(start, node) && (!end || after(node, end));
    const candidates = [];
    const seen = new Set();

    function add(address, label) {
      const raw = textOf(address).trim();
      if (!raw || /^(data|blob):/i.test(raw) || candidates.length >= MAX_MEDIA) return;
      const url = resolve(raw);
      if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:') || seen.has(url.href)) return;
      seen.add(url.href);
      candidates.push({ sourceUrl: url.href, label: (norm(label) || 'Media attachment').slice(0, 120) });
    }

    function firstAttr(el, names) {
      for (const name of names) {
        const value = el.getAttribute(name);
        if (value) return value;
      }
      return '';
    }

    function linkAddress(link) {
      const url = resolve(link.getAttribute('href') || '');
      return url ? url.href : '';
    }

    for (const img of document.querySelectorAll('img')) {
      if (!inMediaZone(img)) continue;
      const alt = norm(img.getAttribute('alt'));
      const link = img.closest('a[href]');
      if (link && imageLike(linkAddress(link))) {
        add(linkAddress(link), alt || norm(link.getAttribute('title')) || 'Original media');
      }
      add(firstAttr(img, LAZY_IMAGE_ATTRS) || img.currentSrc || img.getAttribute('src'), alt || 'Media image');
      if (img.hasAttribute('srcset')) {
        const sources = img.getAttribute('srcset').split(',').map((piece) => piece.trim().split(/\s+/)[0]).filter(Boolean);
        if (sources.length) add(sources[sources.length - 1], alt || 'Media image');
      }
    }
    for (const link of document.querySelectorAll('a[href]')) {
      if (!inMediaZone(link) || !imageLike(linkAddress(link))) continue;
      add(linkAddress(link), norm(link.innerText) || norm(link.getAttribute('title')) || 'Linked original');
    }
    for (const el of document.querySelectorAll(LAZY_ELEMENT_ATTRS.map((a) => '[' + a + ']').join(', '))) {
      if (inMediaZone(el)) add(firstAttr(el, LAZY_ELEMENT_ATTRS), 'Media attachment');
    }
    return {
      candidates,
      note: candidates.length ? 'Media candidates detected; original-resolution availability must be verified'
        : 'Media section exists but no usable URLs found',
    };
  }

  // ---------------------------------------------------------------- pagination and total

  // A text that names the next page, on the link itself or in its aria-label or title.
  const NEXT_WORDS = /^next(?:\s+page)?(?:\s*[\u203a\u00bb>\u2192])?$/i;
  const NEXT_ARROW = '\u203a';
  // On some paginations "»" means the last page: it only counts when no numbered link does.
  const LAST_OR_NEXT_ARROW = '\u00bb';
  const NUMBER = "(\\d{1,3}(?:[,.'\\u00a0\\u202f\\u2009]\\d{3})+|\\d+)(?![\\d,.]\\d)";
  // In order of trust: "of 1,234 submissions", "Submissions: 1,234" or "Submissions (1,234)", "1,234 submissions".
  const TOTAL_PATTERNS = [
    new RegExp('\\bof\\s+' + NUMBER + '\\s+submissions\\b', 'i'),
    new RegExp('\\bsubmissions\\s*(?::|\\()\\s*' + NUMBER, 'i'),
    new RegExp('(?<![\\d,.])' + NUMBER + '\\s+submissions\\b', 'i'),
  ];

  function withoutHash(url) {
    return url.origin + url.pathname + url.search;
  }

  function pageNumberOf(url) {
    const query = url.searchParams.get('page');
    if (query !== null && /^\d+$/.test(query)) return Number(query);
    const m = /\/page\/(\d+)\/?$/i.exec(url.pathname);
    return m ? Number(m[1]) : 0;
  }

  // The page shown: its address says so, or the pagination marks it, or it is the first.
  function currentPage(here) {
    const fromAddress = pageNumberOf(here);
    if (fromAddress) return fromAddress;
    for (const el of document.querySelectorAll('[aria-current="page"], .pagination .active, .pagination .current, .pager .current')) {
      const shown = norm(el.textContent);
      if (/^\d+$/.test(shown)) return Number(shown);
    }
    return 1;
  }

  function disabledLink(link) {
    if (link.getAttribute('aria-disabled') === 'true') return true;
    const holder = link.closest('li') || link;
    return /\bdisabled\b/i.test(String(link.getAttribute('class') || '') + ' ' + String(holder.getAttribute('class') || ''));
  }

  function linkTexts(link) {
    return [norm(link.innerText) || norm(link.textContent), norm(link.getAttribute('aria-label')), norm(link.getAttribute('title'))]
      .filter(Boolean);
  }

  // A link to page `wanted` of this listing: its text is that number and its address carries it
  // as the page query or as a path segment.
  function numberedLink(url, link, wanted) {
    if (!linkTexts(link).includes(String(wanted))) return false;
    if (url.searchParams.get('page') === String(wanted)) return true;
    return url.pathname.split('/').includes(String(wanted)) && !subID(url.href);
  }

  /**
   * The listing's next page: the first of a rel="next" link, a "Next" link, a "›" link, the link
   * to the following page number and a "»" link. An address that would not move on (itself,
   * a fragment, a script) does not count; the first that does decides, so a next link that
   * leaves the site ends the listing there and is reported as `offSite`.
   */
  function nextPage() {
    const here = new URL(location.href);
    const wanted = currentPage(here) + 1;
    const links = Array.from(document.querySelectorAll('a[href], link[href]'));
    const anchors = links.filter((link) => link.localName === 'a' && !disabledLink(link));
    const relNext = (link) => String(link.getAttribute('rel') || '').toLowerCase().split(/\s+/).includes('next');
    const ranked = [
      ...links.filter(relNext),
      ...anchors.filter((a) => linkTexts(a).some((t) => NEXT_WORDS.test(t))),
      ...anchors.filter((a) => linkTexts(a).includes(NEXT_ARROW)),
      ...anchors.filter((a) => { const url = resolve(a.getAttribute('href')); return url && numberedLink(url, a, wanted); }),
      ...anchors.filter((a) => linkTexts(a).includes(LAST_OR_NEXT_ARROW)),
    ];
    for (const link of ranked) {
      const url = resolve(link.getAttribute('href'));
      if (!url || (url.protocol !== 'https:' && url.protocol !== 'http:')) continue;
      if (withoutHash(url) === withoutHash(here)) continue;
      if (!onSite(url)) return { next: '', offSite: withoutHash(url) };
      return { next: withoutHash(url), offSite: '' };
    }
    return { next: '', offSite: '' };
  }

  // The profile's total of submissions where the page states it, else null.
  function submissionTotal() {
    const raw = document.body ? String(document.body.innerText || '') : '';
    for (const pattern of TOTAL_PATTERNS) {
      const m = pattern.exec(raw);
      if (m) return Number(m[1].replace(/\D/g, ''));
    }
    return null;
  }

  function restricted(text) {
    const head = text.slice(0, 1200).toLowerCase();
    return RESTRICTION_PHRASES.some((phrase) => head.includes(phrase));
  }

  function listing() {
    const found = [];
    const ids = new Set();
    for (const link of document.querySelectorAll('a[href]')) {
      const id = subID(link.getAttribute('href'));
      if (!id || ids.has(id)) continue;
      let text = norm(link.innerText) || norm(link.textContent);
      const holder = link.closest('tr, article, li');
      const holderText = holder ? norm(holder.innerText).slice(0, 250) : '';
      if (holderText) text = holderText;
      const url = resolve(link.getAttribute('href'));
      ids.add(id);
      found.push({ id, url: url.origin + url.pathname, summary: text.slice(0, 250) });
    }
    const pager = nextPage();
    return {
      source: location.href,
      title: document.title,
      found,
      count: found.length,
      next: pager.next,
      offSiteNext: pager.offSite,
      total: submissionTotal(),
      restricted: restricted(pageText()),
    };
  }

  function details() {
    const id = subID(location.href);
    if (!id) return { error: NOT_DETAIL };
    const text = pageText();
    if (restricted(text)) return { error: RESTRICTED };
    const parsed = valueFromTitle();
    if (!parsed.benchmark && !/submission details/i.test(text.slice(0, 1500))) return { error: UNRECOGNIZED };
    const date = submittedDate(text);
    const hardwareText = sectionText('Hardware Details', 'Comments');
    const foundMedia = mediaCandidates();
    return {
      record: {
        id,
        source: location.origin + location.pathname,
        owner: parsed.owner,
        benchmark: parsed.benchmark || 'Unknown benchmark',
        score: parsed.score,
        hardwareSummary: parsed.hardware,
        date,
        rawText: hardwareText || text.slice(0, 6000),
        mediaCandidates: foundMedia.candidates,
        mediaNote: foundMedia.note,
        capturedAt: new Date().toISOString(),
        pageTitle: document.title,
      },
    };
  }

  window.Q7HWBOT = Object.freeze({ listing, details });
})();
