// Qorva Vault listing walk: a profile's listing read page after page in a background tab, at the
// run's pace and under its restriction rules, every submission link found joining the queue. The
// walk's place is stored with the links of each page, so a walk cut short goes on from there.
(function () {
  'use strict';

  const { RUN_LOCK, messageOf, blockedText, ownerFromAddress, addRows } = Q7CaptureRules;
  const {
    WALK_ENDS, walkStep, newWalk, walkProgressText, walkTallyText, firstPageOf, walkTabText, continuableWalk,
  } = Q7ListingRules;

  const { sleep, tabOf, runParser, pageListing } = Q7CaptureBrowser;

  /**
   * The listing walk of one console. `page` gives: `walking` (this tab's walk: `running`,
   * `stopRequested`, `progress`, the line of the last page read, and `tab`, the tab it has
   * open), `state()`, `log(line)`, `render()` and `changeStoredState(change)`.
   */
  function walker(page) {
    const flags = page.walking;
    const state = () => page.state();
    const { log, render } = page;
    // When this console last asked the site for a page, and how to cut a pause short.
    let lastRequest = 0;
    let wake = null;

    /** Waits out the delay since the last request; a stop ends the wait at once. */
    async function paced() {
      const wait = lastRequest + state().delay - Date.now();
      if (wait <= 0 || flags.stopRequested) return;
      await Promise.race([sleep(wait), new Promise((resolve) => { wake = resolve; })]);
      wake = null;
    }

    /** The listing answer of the walk's next page: the chosen tab itself for a new walk's first page. */
    async function readNext(w, tabId) {
      if (tabId) return runParser(tabId, 'listing');
      await paced();
      if (flags.stopRequested) return null;
      try {
        return await pageListing(w.next, (tab) => { flags.tab = tab; });
      } finally {
        lastRequest = Date.now();
        flags.tab = null;
      }
    }

    function restricted(result) {
      return Boolean(result && (result.rateLimited || result.refused || result.restricted || (result.error && blockedText(result.error))));
    }

    /**
     * Adds a page's links and moves the stored walk on, in one change of the stored state, so a
     * console closed at any moment keeps links and place together. Gives the step taken.
     */
    function takePage(w, result) {
      const found = Array.isArray(result.found) ? result.found : [];
      return page.changeStoredState((fresh) => {
        const queued = new Set(fresh.queue.map((entry) => entry.id));
        const ids = found.map((row) => String(row.id));
        const unseen = ids.filter((id) => !w.seen.includes(id));
        const unknown = ids.filter((id) => !queued.has(id)).length;
        const { added } = addRows(fresh, found);
        w.visited.push(w.next);
        w.seen.push(...unseen);
        w.fresh += added;
        if (Number.isInteger(result.total) && result.total >= 0) fresh.expectedTotal = result.total;
        const step = walkStep(w, result, unseen.length, unknown);
        flags.progress = walkProgressText(w);
        if (step.next) {
          w.next = step.next;
          w.page += 1;
        } else if (WALK_ENDS[step.end].done) {
          w.next = '';
        }
        fresh.walk = w;
        return step;
      });
    }

    async function storeWalk(w) {
      await page.changeStoredState((fresh) => { fresh.walk = w; });
    }

    /** Reads pages until the walk ends; gives the key of WALK_ENDS and its detail. */
    async function pages(w, tabId) {
      let fromTab = tabId;
      for (;;) {
        if (flags.stopRequested) return { end: 'stopped' };
        let result;
        try {
          result = await readNext(w, fromTab);
        } catch (error) {
          const why = messageOf(error);
          return blockedText(why) ? { end: 'restricted' } : { end: 'failed', detail: why };
        }
        if (fromTab) {
          // The chosen tab counts as the walk's first request: the next one waits the delay.
          lastRequest = Date.now();
          fromTab = 0;
        }
        if (!result) return { end: 'stopped' };
        if (restricted(result)) return { end: 'restricted' };
        if (result.error) return { end: 'failed', detail: String(result.error) };
        const step = await takePage(w, result);
        log(flags.progress);
        render();
        if (step.end) return step;
      }
    }

    /**
     * Walks the listing shown in tab `tabId`: `mode` 'all' reads every page from the tab's own
     * page, 'new' reads from the listing's first page until a page brings nothing new. A walk of
     * the same mode cut short on the same listing (or with no tab chosen) goes on where it
     * stopped instead.
     */
    async function walk(mode, tabId) {
      const ran = await navigator.locks.request(RUN_LOCK, { ifAvailable: true }, async (lock) => {
        if (!lock) return false;
        flags.running = true;
        flags.stopRequested = false;
        render();
        try {
          await walkHeld(mode, tabId);
        } finally {
          flags.running = false;
          render();
        }
        return true;
      });
      if (!ran) log('A capture run or a listing walk is going on in another console tab; wait for it to end first.');
    }

    async function walkHeld(mode, tabId) {
      const tab = tabId ? await tabOf(tabId) : null;
      const stored = continuableWalk(state(), mode, tab ? tab.url : '');
      const refused = tab && !stored ? walkTabText(tab.url) : '';
      if (refused) {
        log(refused);
        return;
      }
      const detected = !tab || state().owner ? '' : ownerFromAddress(tab.url);
      if (detected) {
        log('Detected profile username: ' + detected);
        await page.changeStoredState((fresh) => { if (!fresh.owner) fresh.owner = detected; });
      }
      let w;
      let fromTab = 0;
      if (stored) {
        w = stored;
        log('Continuing the ' + (mode === 'new' ? 'check for new submissions' : 'listing walk') + ' from page ' + w.page + '.');
      } else if (mode === 'new') {
        w = newWalk('new', firstPageOf(tab.url));
        log('Checking for new submissions from the first listing page; ' + state().delay / 1000 + 's between pages.');
      } else {
        w = newWalk('all', tab.url);
        fromTab = tabId;
        log('Reading every listing page from ' + (tab.title || w.first) + '; ' + state().delay / 1000 + 's between pages.');
      }
      await storeWalk(w);
      const { end, detail } = await pages(w, fromTab);
      log(WALK_ENDS[end].line(w, detail));
      log(walkTallyText(w));
    }

    function stop() {
      if (!flags.running || flags.stopRequested) return;
      flags.stopRequested = true;
      log('Stop requested. The listing walk ends after the current page.');
      if (wake) wake();
    }

    return Object.freeze({ walk, stop });
  }

  globalThis.Q7CaptureWalk = Object.freeze({ walker });
})();
