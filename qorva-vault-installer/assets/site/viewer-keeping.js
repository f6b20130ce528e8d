(function (global) {
  'use strict';

  // The library kept in this browser as the viewer page uses it: keeping the page's packages,
  // noticing another tab's changes, its figures, "Verify library" and forgetting. It holds no
  // state of its own: it reads the page's state and changes it only through the page's commits,
  // then asks the page to draw. Nothing happens while it loads; the page makes its one instance
  // once it has its state. Published as the one global Q7ViewerKeeping.

  const { sizeText, reasonOf, messageOf } = global.Q7ViewerRules;
  const { PRIVATE_NOTE } = global.Q7ViewerViews;
  const { memberLanes } = global.Q7ViewerImport;

  // What the page says of the library kept in this browser.
  const LIBRARY_TEXT = {
    notKept: (reason) => 'Imported, but this browser could not keep it: ' + reason + '. It will be gone when this page closes.',
    changed: 'Imported, but not kept: this library was changed in another tab. Reload to see what it holds now.',
    kept: (count) => 'Kept ' + count + ' submission records in this browser. ' + PRIVATE_NOTE,
    // Some parts kept, the next one not: the rest are named, with the space they need when it ran out.
    partly: (kept, total, rest, reason, full) => 'Kept ' + kept + ' of ' + total + ' parts; ' + rest
      + (full ? ' did not fit: free space or ask to keep persistently. ' : (rest.includes(' and ') ? ' were' : ' was') + ' not kept: ' + reason + '. ')
      + PRIVATE_NOTE,
    keepFailed: (reason) => 'This browser could not keep the collection: ' + reason + '. It will be gone when this page closes.',
    unavailable: 'this page cannot use the browser\'s storage',
    inventoryRead: (name, count) => 'Read the console\'s inventory ' + name + ': ' + count
      + (count === 1 ? ' submission' : ' submissions') + ' known.',
    olderCaptures: (name, count) => name + ': ' + count + (count === 1 ? ' older capture' : ' older captures')
      + ' kept as history; newer ones still shown.',
  };
  // The status of a kept image that the browser can no longer read.
  const LOST_STATUS = 'missing-from-library';

  /**
   * The library's actions for a page: `library` the store (library.js) or null, `state` the
   * page's state, `commits` the commit functions they change it through, `draw` the page's
   * drawing (renderBanners, renderLibrary, renderIntegrity, renderInTurns, notifyProblem, notify)
   * and `confirm` the question asked before forgetting.
   */
  function create({ library, state, commits, draw, confirm }) {
    const { commitKept, commitLibraryStatus, commitStale, commitKeepOffer, commitDamaged, commitUsage, commitVerifying, commitForgotten,
      commitForgetAll } = commits;
    const { renderBanners, renderLibrary, renderIntegrity, renderInTurns, notifyProblem, notify } = draw;

    /** The form in which the library stores a package of the page. */
    function storedForm(entry) {
      return { row: entry.row, records: entry.records, images: entry.blobs || new Map() };
    }

    /**
     * Keeps packages of the page one by one, up to the first the browser cannot keep. Gives
     * { kept: how many, error: null or why the next was not }.
     */
    async function keepPackages(entries) {
      if (entries.length === 0) return { kept: 0, error: null };
      if (library === null) return { kept: 0, error: new Error(LIBRARY_TEXT.unavailable) };
      const outcome = await library.keep(entries.map(storedForm));
      commitKept(entries, outcome.kept.map((item) => item.id));
      const error = outcome.error;
      // The first keep takes the inventory picked before it.
      if (outcome.kept.length > 0 && error === null) await keepInventory();
      if (error !== null) {
        console.error(error);
        if (error.name === 'NewerLibrary') commitLibraryStatus('newer');
        else if (error.name === 'LibraryChanged') commitStale();
      }
      renderBanners();
      refreshUsage();
      return { kept: outcome.kept.length, error };
    }

    /**
     * Keeps the inventory last picked with the kept library, so that the ledger is there after a
     * restart; a page whose library is not kept, or was changed in another tab, keeps none.
     */
    async function keepInventory() {
      const lib = state.library;
      if (library === null || state.inventory === null || lib.status !== 'kept' || lib.stale) return;
      try {
        await library.keepInventory(state.inventory);
      } catch (error) {
        console.error(error);
        if (error && error.name === 'LibraryChanged') libraryChanged();
      }
    }

    /** Why a package imported into a kept library was not kept, as the batch's closing toast says it. */
    function notKeptText(error) {
      return error.name === 'LibraryChanged' ? LIBRARY_TEXT.changed : LIBRARY_TEXT.notKept(reasonOf(error));
    }

    /**
     * A package of the page that is not kept and could be: one read from a library since
     * forgotten no longer has its images or its records' snapshots in the page, and is never
     * kept without them.
     */
    function keepable(entry) {
      return entry.keptId === null && (entry.blobs !== null || (entry.images.length === 0 && !entry.records.some((record) => record.rawTextKept === true)));
    }

    /** Whether the page holds packages it could still keep. */
    function canKeepMore() {
      const lib = state.library;
      return library !== null && lib.status !== 'newer' && !lib.stale && lib.packages.some(keepable);
    }

    /** After an import in a page whose library is not kept, asks once whether to keep it. */
    function offerKeeping() {
      const lib = state.library;
      commitKeepOffer((lib.status === 'none' || lib.status === 'unavailable') && !lib.declined && !lib.stale);
      renderBanners();
    }

    /** Names packages with the space each needs: "a.zip (2.0 MB), b.zip (1.1 GB) and c.zip (4 KB)". */
    function namesWithSizes(entries) {
      const names = entries.map((entry) => entry.row.name + ' (' + sizeText(library.sizeOf(storedForm(entry))) + ')');
      return names.length === 1 ? names[0] : names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
    }

    /** "Keep": stores the page's packages part by part, and later imports as they come. */
    async function keepCollection() {
      commitKeepOffer(false);
      renderBanners();
      const entries = state.library.packages.filter(keepable);
      if (entries.length === 0) return;
      const { kept, error } = await keepPackages(entries);
      if (error !== null && kept === 0) {
        notify(error.name === 'LibraryChanged' ? LIBRARY_TEXT.changed : LIBRARY_TEXT.keepFailed(reasonOf(error)));
      } else if (error !== null) {
        notify(LIBRARY_TEXT.partly(kept, entries.length, namesWithSizes(entries.slice(kept)), reasonOf(error), error.name === 'QuotaExceededError'));
      } else {
        // Files imported while these were being stored are kept too.
        const later = state.library.packages.filter((entry) => keepable(entry) && !entries.includes(entry));
        let laterError = null;
        for (const entry of later) {
          const outcome = await keepPackages([entry]);
          if (outcome.error !== null) laterError = outcome.error;
        }
        notify(laterError !== null ? notKeptText(laterError) : LIBRARY_TEXT.kept(state.records.length));
      }
      renderIntegrity();
    }

    /** Another page kept or forgot something: this one says so and offers to reload. */
    function libraryChanged() {
      commitStale();
      renderBanners();
      renderLibrary();
    }

    /** Kept images the browser can no longer read show as missing; looked for once the page has opened. */
    async function findLostImages() {
      if (library === null || state.library.status !== 'kept') return;
      const lost = await library.unreadable();
      if (lost.length === 0) return;
      commitDamaged(lost.map((item) => ({ packageId: item.packageId, path: item.path, status: LOST_STATUS })));
      notifyProblem(await renderInTurns());
    }

    async function refreshUsage() {
      if (library === null) return;
      commitUsage(await library.usage());
      renderLibrary();
    }

    async function keepPersistently() {
      const granted = library !== null && await library.persist();
      notify(granted ? 'This browser now keeps the library persistently.'
        : 'This browser did not agree to keep the library persistently; it may clear it when space runs low.');
      await refreshUsage();
    }

    async function verifyLibrary() {
      commitVerifying('Reading the kept images back…', null);
      renderLibrary();
      let drawn = 0;
      let report;
      // The import's hashing workers read and hash the kept images, off the page's thread.
      const lanes = memberLanes(true);
      try {
        report = await library.verify(({ done, total, bytes }) => {
          commitVerifying('Verifying kept images: ' + done + ' of ' + total + ' (' + sizeText(bytes) + ')…', null);
          // At most a few redraws a second, whatever the number of images.
          if (performance.now() - drawn > 200 || done === total) {
            drawn = performance.now();
            renderLibrary();
          }
        }, (blob) => lanes.prepare(blob).then((prepared) => prepared.sha256));
      } catch (error) {
        console.error(error);
        commitVerifying('', null);
        renderLibrary();
        notify('Could not verify the library: ' + messageOf(error));
        return;
      } finally {
        lanes.close();
      }
      commitVerifying('', report);
      if (report.failures.length > 0) {
        commitDamaged(report.failures.map((failure) => ({ packageId: failure.packageId, path: failure.path,
          status: failure.kind === 'missing' ? LOST_STATUS : 'hash-mismatch' })));
        notifyProblem(await renderInTurns());
      } else {
        renderLibrary();
      }
    }

    async function forgetPackage(shownId) {
      const entry = state.library.packages.find((item) => item.keptId !== null && String(item.keptId) === shownId);
      if (!entry || library === null) return;
      const name = entry.row.name;
      if (!confirm('Forget ' + name + ' in this browser? Its records and images leave the kept library and this page. '
        + 'A submission that another kept package also holds shows that package\'s copy.')) return;
      try {
        await library.forget(entry.keptId);
      } catch (error) {
        console.error(error);
        if (error && error.name === 'LibraryChanged') libraryChanged();
        notify('Could not forget ' + name + ': ' + messageOf(error));
        return;
      }
      commitForgotten(entry.keptId);
      notifyProblem(await renderInTurns());
      notify('Forgot ' + name + ' in this browser.');
      refreshUsage();
    }

    async function forgetLibrary() {
      if (library === null) return;
      if (!confirm('Forget this library? Everything kept in this browser is removed, and the next visit starts in sample mode. '
        + 'This page shows the collection until it closes, without the kept images it has not shown yet; your ZIP parts are not touched.')) return;
      try {
        await library.forgetAll();
      } catch (error) {
        console.error(error);
        if (error && error.name === 'LibraryChanged') libraryChanged();
        notify('Could not forget the library: ' + messageOf(error));
        return;
      }
      commitForgetAll();
      notifyProblem(await renderInTurns());
      notify('This browser no longer keeps the library. The next visit starts in sample mode.');
      refreshUsage();
    }

    return Object.freeze({
      keepPackages, keepInventory, notKeptText, canKeepMore, offerKeeping, keepCollection, libraryChanged, findLostImages, refreshUsage, keepPersistently,
      verifyLibrary, forgetPackage, forgetLibrary,
    });
  }

  global.Q7ViewerKeeping = Object.freeze({ LIBRARY_TEXT, create });
}(typeof window !== 'undefined' ? window : globalThis));
