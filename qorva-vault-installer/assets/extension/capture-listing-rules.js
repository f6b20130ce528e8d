// Qorva Vault listing rules: pasted lines sorted into what the queue takes and what it leaves out,
// and the walk over a listing's pages (where it goes next, why it ends, what it says). Pure like
// capture-rules.js, whose general helpers it takes as it loads.
(function () {
  'use strict';

  const { SITE, textOf, isSiteHost, validSubmission } = Q7CaptureRules;

  // ---------------------------------------------------------------- pasted addresses

  // Why pasted pieces were not added, in the order the note names them: [one, several].
  const PASTE_PROBLEMS = {
    notSubmission: ['is not a submission link', 'are not submission links'],
    offSite: ['is not on ' + SITE.domain, 'are not on ' + SITE.domain],
    plainHttp: ['uses http:// (use https://)', 'use http:// (use https://)'],
    queued: ['is already in the queue', 'are already in the queue'],
  };

  /** What keeps a pasted piece from being a submission address: a key of PASTE_PROBLEMS, or ''. */
  function pasteProblem(piece) {
    let url;
    try {
      url = new URL(piece);
    } catch (_) {
      return 'notSubmission';
    }
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return 'notSubmission';
    if (!isSiteHost(url.hostname)) return 'offSite';
    // The path decides first: an http:// profile link would not become a submission over https.
    if (!validSubmission('https:' + url.href.slice(url.protocol.length))) return 'notSubmission';
    return url.protocol === 'http:' ? 'plainHttp' : '';
  }

  /**
   * Sorts the paste box's text into the rows to add and the pieces left out, each with its
   * problem. A submission queued already, or twice in the paste, is left out as queued; one
   * flagged earlier is added, so that adding it queues it again.
   */
  function sortPasted(value, queue) {
    const queued = new Set(queue.filter((entry) => entry.status !== 'error').map((entry) => entry.id));
    const rows = [];
    const left = [];
    for (const piece of textOf(value).split(/\s+/).filter(Boolean)) {
      const problem = pasteProblem(piece);
      const address = problem ? null : validSubmission(piece);
      if (address && queued.has(address.id)) {
        left.push({ piece, problem: 'queued' });
      } else if (address) {
        queued.add(address.id);
        rows.push({ url: piece });
      } else {
        left.push({ piece, problem });
      }
    }
    return { rows, left };
  }

  /**
   * "5 lines not added: 2 are not submission links, 1 is not on hwbot.org, 1 uses http://
   * (use https://), 1 is already in the queue." for the pieces left out; '' for none.
   */
  function notAddedText(left) {
    if (!left.length) return '';
    const reasons = Object.keys(PASTE_PROBLEMS).map((problem) => {
      const n = left.filter((item) => item.problem === problem).length;
      return n ? n + ' ' + PASTE_PROBLEMS[problem][n === 1 ? 0 : 1] : '';
    }).filter(Boolean);
    return left.length + (left.length === 1 ? ' line' : ' lines') + ' not added: ' + reasons.join(', ') + '.';
  }

  // ---------------------------------------------------------------- listing walks

  /** A count as the console writes it: 1,234. */
  function grouped(n) {
    return Number(n).toLocaleString('en-US');
  }

  /**
   * The history's size against the profile's stated total: "1,180 of 1,234 submissions found",
   * and once any are archived "; 1,176 of 1,234 archived". '' while no total is known.
   */
  function historyText(total, found, archived) {
    if (!(Number.isInteger(total) && total >= 0)) return '';
    const line = grouped(found) + ' of ' + grouped(total) + ' submissions found';
    return archived ? line + '; ' + grouped(archived) + ' of ' + grouped(total) + ' archived' : line;
  }

  /** "Listing page 12: 240 links so far, 231 new". */
  function walkProgressText(walk) {
    return 'Listing page ' + walk.page + ': ' + grouped(walk.seen.length) + ' links so far, ' + grouped(walk.fresh) + ' new';
  }

  /** The closing tally of a walk: "Listing walk: 140 links on 7 pages, 140 of them new in the queue." */
  function walkTallyText(walk) {
    const pages = walk.visited.length;
    return 'Listing walk: ' + grouped(walk.seen.length) + ' links on ' + grouped(pages) + (pages === 1 ? ' page, ' : ' pages, ') +
      grouped(walk.fresh) + ' of them new in the queue.';
  }

  /**
   * How a listing walk ends: `done` when the listing has nothing more to give (a next walk in
   * the same mode starts from the first page again), else the walk can go on later from the
   * page it did not read. `line(walk, detail)` is the log line.
   */
  const WALK_ENDS = {
    last: { done: true, line: (w) => 'Listing walk finished: page ' + w.page + ' is the last page.' },
    empty: { done: true, line: (w) => 'Listing walk finished: page ' + w.page + ' holds no submission links.' },
    known: { done: true, line: (w) => 'Check finished: page ' + w.page + ' holds only submissions already queued.' },
    repeats: { done: true, line: (w) => 'Listing walk ended: page ' + w.page + ' repeats links already read; the listing goes round.' },
    loop: { done: true, line: (w, to) => 'Listing walk ended: the next link of page ' + w.page + ' leads back to a page already read (' + to + ').' },
    offSite: { done: true, line: (w, to) => 'Listing walk ended: the next link of page ' + w.page + ' leaves ' + SITE.domain + ' (' + to + '); it is not followed.' },
    restricted: {
      done: false,
      line: (w) => 'STOP: site restriction on listing page ' + w.page + '. No further requests; the links found so far are kept.',
    },
    stopped: { done: false, line: (w) => 'Listing walk stopped before page ' + w.page + '.' },
    failed: { done: false, line: (w, why) => 'Listing walk stopped: page ' + w.page + ' did not load (' + why + ').' },
  };

  /** The address without its fragment, for telling pages apart. */
  function pageKey(address) {
    try {
      const url = new URL(address);
      return url.origin + url.pathname + url.search;
    } catch (_) {
      return textOf(address);
    }
  }

  /** The first page of the listing that `address` shows a page of: without its page number. */
  function firstPageOf(address) {
    let url;
    try {
      url = new URL(address);
    } catch (_) {
      return textOf(address);
    }
    url.hash = '';
    url.searchParams.delete('page');
    url.pathname = url.pathname.replace(/\/page\/\d+\/?$/i, '');
    return url.href;
  }

  /**
   * Where a walk goes after reading a page (`walk.page`, its address already in `walk.visited`):
   * `{ next }`, the address to read next, or `{ end, detail }`, a key of WALK_ENDS.
   * `result` is the parser's listing answer; `unseen` the page's links this walk had not read
   * before, `unknown` those that were not queued before.
   */
  function walkStep(walk, result, unseen, unknown) {
    if (result.restricted) return { end: 'restricted' };
    const found = Array.isArray(result.found) ? result.found.length : 0;
    if (!found) return { end: 'empty' };
    if (walk.mode === 'new' && !unknown) return { end: 'known' };
    if (!unseen) return { end: 'repeats' };
    if (textOf(result.offSiteNext)) return { end: 'offSite', detail: textOf(result.offSiteNext) };
    const next = textOf(result.next);
    if (!next) return { end: 'last' };
    let url;
    try {
      url = new URL(next);
    } catch (_) {
      return { end: 'last' };
    }
    // The walk never leaves the site, and never reads a page twice.
    if (url.protocol !== 'https:' || !isSiteHost(url.hostname)) return { end: 'offSite', detail: pageKey(next) };
    if (walk.visited.includes(pageKey(next))) return { end: 'loop', detail: pageKey(next) };
    return { next: pageKey(next) };
  }

  /**
   * Why no walk starts from the chosen tab at `address`, or '' when one can: the tab may have
   * gone elsewhere since it was offered, and a walk's first request is made from its address.
   */
  function walkTabText(address) {
    try {
      const url = new URL(textOf(address));
      if (url.protocol === 'https:' && isSiteHost(url.hostname)) return '';
    } catch (_) {
      // Not an address at all: no walk either.
    }
    return 'The chosen tab is not on https://' + SITE.domain + ' (' + textOf(address) + '); choose a listing tab of the site, then click Refresh tabs.';
  }

  /** A fresh walk from `first` in `mode` ('all' pages, or 'new' submissions only). */
  function newWalk(mode, first) {
    return { mode, first: pageKey(first), next: pageKey(first), page: 1, visited: [], seen: [], fresh: 0 };
  }

  /**
   * The stored walk of `mode` that was cut short and can go on from the chosen tab (`tabUrl`,
   * '' for none), or null. A tab that shows another listing starts a walk of its own instead.
   */
  function continuableWalk(state, mode, tabUrl) {
    const walk = state.walk;
    if (!(walk && walk.mode === mode && walk.next)) return null;
    return !tabUrl || firstPageOf(tabUrl) === firstPageOf(walk.first) ? walk : null;
  }

  globalThis.Q7ListingRules = Object.freeze({
    PASTE_PROBLEMS, pasteProblem, sortPasted, notAddedText, historyText, walkProgressText, walkTallyText,
    WALK_ENDS, pageKey, firstPageOf, walkStep, walkTabText, newWalk, continuableWalk,
  });
})();
