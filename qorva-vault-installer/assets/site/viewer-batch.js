(function (global) {
  'use strict';

  // A batch of picked files imported one by one into the viewer's collection, with its progress
  // shown (which file, how far, the time left) and a Cancel that stops the file being read and
  // those after it. The batch being read is the one state of its own; the collection changes only
  // through the page's commits. Nothing happens while it loads. Published as the one global
  // Q7ViewerBatch.

  const { sizeText, partLabel } = global.Q7ViewerRules;
  const { heldAlready, readText } = global.Q7ViewerCollection;
  const { canHash, memberLanes, importWatched, isCancelled, failureText } = global.Q7ViewerImport;
  const { LIBRARY_TEXT } = global.Q7ViewerKeeping;

  // The import's progress shows once a batch has taken this long, so a quick one does not flash
  // it; its time left once a file has been read this long and is expected to take this much more.
  const PROGRESS_SHOW_MS = 250;
  const TIME_LEFT_AFTER_MS = 2000;
  const TIME_LEFT_FROM_MS = 4000;

  /** "about 40 s left", "about 3 min left", or '' while too early to tell or nearly done; `elapsed` in ms. */
  function timeLeftText(elapsed, fraction) {
    if (elapsed < TIME_LEFT_AFTER_MS || fraction <= 0.01) return '';
    const left = elapsed * (1 - fraction) / fraction;
    if (left < TIME_LEFT_FROM_MS) return '';
    return left < 90000 ? 'about ' + Math.ceil(left / 1000) + ' s left' : 'about ' + Math.ceil(left / 60000) + ' min left';
  }

  /**
   * What the progress says of the file being read at `now` (ms): { what, left, fraction }. The
   * images' check counts them; the reading counts bytes and says the time left.
   */
  function progressOf({ files, at, file, bytes, images, started }, now) {
    const which = file.name + (files.length > 1 ? ' (' + (at + 1) + ' of ' + files.length + ')' : '');
    if (images !== null && images.total > 0) {
      return { what: 'Checking the images of ' + which + ': ' + images.done + ' of ' + images.total, left: '', fraction: images.done / images.total };
    }
    const fraction = file.size > 0 ? Math.min(1, bytes / file.size) : 0;
    return { what: 'Reading ' + which + ': ' + sizeText(bytes) + ' of ' + sizeText(file.size),
      left: images !== null ? '' : timeLeftText(now - started, fraction), fraction };
  }

  /** What the closing toast says of a batch cancelled at the file `cancelledAt` (-1: not cancelled). */
  function cancelText(files, cancelledAt) {
    if (cancelledAt === -1) return '';
    const rest = files.length - cancelledAt - 1;
    return 'Import cancelled: ' + files[cancelledAt].name + ' was not imported'
      + (rest > 0 ? ', nor the ' + (rest === 1 ? 'file' : rest + ' files') + ' after it' : '') + '.';
  }

  /**
   * The batch import of a page: `state` the page's state, `commits` those an import goes
   * through, `keeping` the library's actions (Q7ViewerKeeping), `draw` the page's drawing and
   * `elements` the progress panel's parts { panel, what, left, fill, cancel }.
   */
  function create({ state, commits, keeping, draw, elements }) {
    const { commitFailure, commitInventory, commitImport } = commits;
    const { keepPackages, keepInventory, notKeptText, offerKeeping } = keeping;
    const { notify, renderInTurns, show, drawSafely, renderIntegrity } = draw;

    // The batch being imported: its files, the one being read, and how to cancel it.
    let importing = null;

    /** Redraws the import's progress from `importing`: which file, how far, the time left. */
    function renderImportProgress() {
      if (importing === null || !importing.shown) {
        elements.panel.hidden = true;
        return;
      }
      const { what, left, fraction } = progressOf(importing, Date.now());
      elements.what.textContent = what;
      elements.left.textContent = left;
      elements.fill.style.width = (100 * fraction).toFixed(1) + '%';
      elements.cancel.disabled = importing.cancelled;
      elements.panel.hidden = false;
    }

    async function importBatch(input, files) {
      let total = 0;
      let failed = 0;
      let imported = 0;
      // Why the browser could not keep a file of this batch, when it could not.
      let notKept = '';
      let cancelledAt = -1;
      importing = { files, at: 0, file: files[0], bytes: 0, images: null, started: Date.now(), shown: false, cancelled: false, watch: null };
      const showTimer = setTimeout(() => {
        if (importing === null) return;
        importing.shown = true;
        renderImportProgress();
      }, PROGRESS_SHOW_MS);
      // Redrawn at most once a frame, however often the reading reports.
      let frame = 0;
      const redraw = () => {
        if (frame === 0) frame = requestAnimationFrame(() => { frame = 0; renderImportProgress(); });
      };
      // What files that held older captures than those shown, and inventories, say of them.
      const history = [];
      let inventories = 0;
      let duplicates = 0;
      // Submissions the archive held before this batch, and those its files bring.
      const known = new Set(state.captures.keys());
      const brought = new Set();
      try {
        for (const [at, file] of files.entries()) {
          // Cancel pressed between two files (while the last was kept) stops the batch here.
          if (importing.cancelled) {
            cancelledAt = at;
            break;
          }
          const lanes = memberLanes(canHash());
          // Work of a file given up as stalled may still report: only the current file's counts.
          const current = () => importing !== null && importing.watch === watch;
          const watch = {
            onRead: (bytes) => { if (current()) { importing.bytes = bytes; redraw(); } },
            onImage: (done, count) => { if (current()) { importing.images = { done, total: count }; redraw(); } },
          };
          Object.assign(importing, { at, file, bytes: 0, images: null, started: Date.now(), watch });
          redraw();
          let result;
          try {
            result = await importWatched(file, lanes, watch);
          } catch (error) {
            if (isCancelled(error)) {
              cancelledAt = at;
              break;
            }
            console.error(error);
            failed += 1;
            const message = failureText(error);
            commitFailure(file.name, message);
            notify('Could not import ' + file.name + ': ' + message);
            continue;
          } finally {
            lanes.close();
          }
          if (result.inventory) {
            commitInventory(result.name, result.inventory);
            await keepInventory();
            history.push(LIBRARY_TEXT.inventoryRead(result.name, result.inventory.entries.length));
            inventories += 1;
            continue;
          }
          if (heldAlready(state.library.packages, result)) {
            history.push((result.part !== null ? partLabel(result.part) : result.name) + ' is already in the archive.');
            duplicates += 1;
            continue;
          }
          for (const record of result.records) brought.add(record.id);
          const taken = commitImport(result);
          total += taken.count;
          if (taken.older > 0) history.push(LIBRARY_TEXT.olderCaptures(file.name, taken.older));
          imported += 1;
          if (state.library.status === 'kept') {
            const { error } = await keepPackages(state.library.packages.slice(-1));
            if (error !== null) notKept = notKeptText(error);
          }
        }
        const cancelNote = cancelText(files, cancelledAt);
        const outcome = notKept !== '' ? notKept
          : (cancelNote !== '' ? cancelNote + ' ' : '')
            + (imported > 0 || inventories + duplicates === 0
              ? readText(total, cancelledAt === -1 ? files.length : cancelledAt, brought, known) : '')
            + (failed > 0 ? ' ' + failed + ' could not be imported.' : '')
            + history.map((line) => ' ' + line).join('');
        if (imported > 0) offerKeeping();
        if (total > 0 || inventories > 0 || duplicates > 0) {
          const problem = await renderInTurns();
          show('overview');
          notify((problem === '' ? outcome : outcome + ' ' + problem).trim());
        } else if (notKept !== '') {
          const problem = drawSafely([['the integrity report', renderIntegrity]]);
          notify(problem === '' ? outcome : outcome + ' ' + problem);
        } else if (cancelledAt !== -1) {
          notify(outcome);
        } else if (failed > 0) {
          // Nothing new to show but the failed files in the integrity report; the view stays.
          const problem = drawSafely([['the integrity report', renderIntegrity]]);
          // A lone file's own failure toast says more than a count.
          if (files.length > 1 || problem !== '') notify(files.length > 1 ? (outcome + ' ' + problem).trim() : problem);
        }
      } finally {
        clearTimeout(showTimer);
        cancelAnimationFrame(frame);
        importing = null;
        renderImportProgress();
        input.value = '';
      }
    }

    /** Cancels the file being read and the files after it; those before it stay imported. */
    function cancelImport() {
      if (importing === null || importing.cancelled || importing.watch === null || !importing.watch.cancel) return;
      importing.cancelled = true;
      renderImportProgress();
      importing.watch.cancel();
    }

    return Object.freeze({ importBatch, cancelImport });
  }

  global.Q7ViewerBatch = Object.freeze({ timeLeftText, progressOf, cancelText, create });
}(typeof window !== 'undefined' ? window : globalThis));
