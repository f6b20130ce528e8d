// Qorva Vault capture console: the page's state, its drawing, its buttons and its start-up.
// The rules, the browser's side and the run come from the scripts loaded before this one.
(function () {
  'use strict';

  const {
    STORAGE_KEY, INVENTORY_SCHEMA, PARTS_FOLDER, STATE_LOCK, RUN_LOCK, GRANT_LIMIT, TABLE_ROWS, LOG_SHOWN,
    PACE_PAGES, STOP_LINE,
    textOf, escapeHtml, messageOf, ownerFromAddress, safeOwner, orderedState, validBatch, validDelay,
    defaultState, newRun, partFileName, withUnstoredProgress, isArchived, retryableEntry, fixableBy, addRows, queueCounts,
    progressPercent, timeLeftText, SITE_WAIT_DEFAULT_MS, siteWaitLimit, stillQueuedText, recentPace, reportFromStored,
  } = Q7CaptureRules;
  const { unresolvedKinds } = Q7CaptureTexts;
  const { readStored, writeStored } = Q7CaptureStore;

  const { sortPasted, notAddedText, historyText, continuableWalk } = Q7ListingRules;

  const {
    runHeldElsewhere, readRunReport, removeRunReport, siteTabs, tabOf, runParser, dropTab, downloadBlob, savedPath, keepAwake,
    releaseAwake, setBadge, showPartsFolder, focusViewerTab,
  } = Q7CaptureBrowser;

  // ---------------------------------------------------------------- state

  // What the console shows: the stored state as last read, with the running capture's
  // progress that is not stored yet laid over it.
  let state = defaultState();

  // What this tab's capture run knows (newRun); whether a run goes on is the console's to say.
  const run = { running: false, ...newRun() };

  // Every log line of this page, as shown, for "Export log".
  const logKept = [];
  const clock = new Intl.DateTimeFormat('en-US', { hourCycle: 'h23', hour: '2-digit', minute: '2-digit', second: '2-digit' });

  const ui = {};
  for (const id of ['qCount', 'savedCount', 'errorCount', 'partCount', 'owner', 'batch', 'delay',
    'tabs', 'refreshTabs', 'captureListing', 'urls', 'addUrls', 'clearQueue', 'runState',
    'permissionConfirm', 'start', 'stop', 'grantImages', 'retryImages', 'progressFill', 'progressText',
    'queueBody', 'log', 'exportInventory', 'resetAll']) {
    ui[id] = document.getElementById(id);
  }
  for (const id of ['keepAwake', 'timeLeft', 'exportLog', 'siteWait', 'skippedCount', 'report', 'reportLines',
    'reportFlagged', 'requeueFlagged', 'resumeAfterLimit']) ui[id] = document.getElementById(id);
  for (const id of ['listingNote', 'runNote', 'exportNote', 'runEnd', 'runEndText', 'runEndImages', 'openViewer', 'showParts',
    'runEndNote']) ui[id] = document.getElementById(id);
  for (const id of ['captureAll', 'checkNew', 'walkProgress', 'history', 'pasteNote']) ui[id] = document.getElementById(id);

  // What this tab's listing walk is doing: `progress` is the line of the last page it read,
  // `tab` the listing tab it has open.
  const walking = { running: false, stopRequested: false, progress: '', tab: null };

  function storeError(error) {
    return new Error('Could not store the console state: ' + messageOf(error));
  }

  /**
   * Applies `change` to the state as stored now and stores the result; gives what `change`
   * gives. Every console tab changes the state this way, one at a time, so no tab writes back
   * an old copy, and nothing is written when the stored state cannot be read, unless `replaces`
   * says the change puts a whole new state in its place (Reset).
   */
  function changeStoredState(change, replaces = false) {
    return navigator.locks.request(STATE_LOCK, async () => {
      let fresh;
      try {
        fresh = await readStored();
      } catch (error) {
        if (!replaces) throw storeError(error);
        fresh = defaultState();
      }
      const result = change ? change(fresh) : undefined;
      try {
        await writeStored(fresh);
      } catch (error) {
        throw storeError(error);
      }
      state = withUnstoredProgress(fresh, run.unstored);
      return result;
    });
  }

  let refreshWaiting = false;

  /** Follows a change of the stored state (another tab's, or this one's), then redraws. */
  function refresh() {
    if (refreshWaiting) return;
    refreshWaiting = true;
    navigator.locks.request(STATE_LOCK, async () => {
      refreshWaiting = false;
      state = withUnstoredProgress(await readStored(), run.unstored);
    }).then(render, (error) => {
      refreshWaiting = false;
      log('Could not read the console state: ' + messageOf(error));
    });
  }

  // ---------------------------------------------------------------- rendering

  function log(line) {
    const shown = '[' + clock.format(new Date()) + '] ' + line + '\n';
    logKept.push(shown);
    // The box holds only the newest lines, so a line costs the same however long the run.
    ui.log.append(shown);
    if (ui.log.childNodes.length > LOG_SHOWN) ui.log.firstChild.remove();
    scrollLogToEnd();
    if (run.running && !run.stopLine && STOP_LINE.test(line)) run.stopLine = line;
    console.info('[Qorva Vault]', line);
  }

  let logScrollPending = false;

  // Scrolled once a frame, not per line: reading the box's height would lay out all of its
  // text again for every line.
  function scrollLogToEnd() {
    if (logScrollPending) return;
    logScrollPending = true;
    requestAnimationFrame(() => {
      logScrollPending = false;
      ui.log.scrollTop = ui.log.scrollHeight;
    });
  }

  /** Answers an action beside its control (the note under it) and in the log. */
  function answer(note, line, warn = false) {
    ui[note].textContent = line;
    ui[note].classList.toggle('warn', warn);
    log(line);
  }

  /** A queue row's state: what the run is doing with it now, else its status. */
  function rowState(entry) {
    if (run.running && entry.id === run.reading) return 'READING';
    if (run.captured.has(entry.id) && entry.status === 'queued') return 'CAPTURED';
    return textOf(entry.status).toUpperCase();
  }

  function render() {
    const { pending, waiting, saved, flagged, skipped } = queueCounts(state.queue);
    ui.qCount.textContent = String(waiting);
    ui.savedCount.textContent = String(saved);
    ui.errorCount.textContent = String(flagged);
    ui.skippedCount.textContent = String(skipped);
    ui.partCount.textContent = String(state.parts);

    // Another tab's changes redraw this one too: never overwrite a name being typed.
    if (document.activeElement !== ui.owner) ui.owner.value = state.owner;
    ui.batch.value = String(state.batch);
    ui.delay.value = String(state.delay);
    ui.siteWait.value = String(siteWaitLimit(state));
    ui.resumeAfterLimit.checked = state.resumeAfterLimit === true;
    ui.keepAwake.checked = state.keepAwake !== false;

    ui.runState.textContent = run.running ? (run.stopRequested ? 'STOPPING' : 'RUNNING')
      : run.stopRequested || (run.startedAt && pending) ? 'PAUSED' : 'READY';

    // A run and a listing walk both read the site: one at a time.
    const busy = run.running || walking.running;
    ui.start.disabled = busy || pending === 0;
    // A stop already asked for cannot be asked again.
    ui.stop.disabled = !busy || (run.running && run.stopRequested);
    for (const id of ['captureListing', 'addUrls', 'clearQueue', 'resetAll', 'captureAll', 'checkNew']) ui[id].disabled = busy;
    renderWalk();

    const percent = progressPercent(state.queue);
    ui.progressFill.style.width = percent.toFixed(1) + '%';
    ui.progressText.textContent = saved + ' archived / ' + waiting + ' queued / ' + flagged + ' flagged / ' + skipped +
      ' skipped. ' + state.parts + ' independent ZIP part(s).' +
      (pending > waiting ? ' ' + (pending - waiting) + ' archived queued again for their images.' : '');
    renderReport(flagged);
    renderRunProgress(percent);

    const newest = state.queue.slice(-TABLE_ROWS).reverse();
    ui.queueBody.innerHTML = newest.length
      ? newest.map((entry) => '<tr' + (run.running && entry.id === run.reading ? ' class="reading" aria-current="true"' : '') +
          '><td title="' + escapeHtml(entry.url) + '"><span class="cut">#' + escapeHtml(entry.id) + ' ' +
          escapeHtml(textOf(entry.summary).slice(0, 48)) + '</span></td><td>' + escapeHtml(rowState(entry)) + '</td></tr>').join('')
      : '<tr><td colspan="2">No submissions queued.</td></tr>';

    ui.grantImages.disabled = run.running || state.missingOrigins.length === 0;
    ui.grantImages.title = state.missingOrigins.length
      ? state.missingOrigins.join(', ') : 'No blocked image hosts have been encountered';
    const retryable = state.queue.filter(retryableEntry).length;
    ui.retryImages.disabled = run.running || retryable === 0;
    ui.retryImages.title = retryable
      ? retryable + ' archived submissions have images that failed for a reason that may pass'
      : 'No images failed for a reason that may pass';
  }

  /** The walk's buttons, its progress line and the history's size against the stated total. */
  function renderWalk() {
    const all = continuableWalk(state, 'all', chosenTabUrl());
    const fresh = continuableWalk(state, 'new', chosenTabUrl());
    ui.captureAll.textContent = all ? 'Continue listing pages from page ' + all.page : 'Capture all listing pages';
    ui.checkNew.textContent = fresh ? 'Continue the check from page ' + fresh.page : 'Check for new submissions';
    ui.walkProgress.textContent = walking.progress;
    const found = state.queue.filter((entry) => entry.status !== 'skipped').length;
    ui.history.textContent = historyText(state.expectedTotal, found, queueCounts(state.queue).saved);
  }

  // ---------------------------------------------------------------- a run seen from outside the page

  const PAGE_TITLE = document.title;
  let badgeShown = '';

  /** The time-left line, the tab's title and the toolbar badge, from the progress percentage. */
  function renderRunProgress(percent) {
    ui.timeLeft.textContent = run.siteWait || runTimeLeft();
    const whole = Math.floor(percent) + '%';
    document.title = run.siteWait ? 'Waiting for the site · Qorva Vault capture'
      : run.running ? whole + ' · Qorva Vault capture' : PAGE_TITLE;
    // Only the tab that runs shows its progress on the badge: one shared by every tab.
    const badge = run.running ? whole : '';
    if (badge === badgeShown) return;
    badgeShown = badge;
    setBadge(badge);
  }

  function runTimeLeft() {
    if (!run.startedAt) return '';
    if (!run.running) {
      const left = queueCounts(state.queue).pending;
      return left ? stillQueuedText(left) : run.stopRequested ? 'Paused' : 'Done';
    }
    if (run.pace.pages < PACE_PAGES) return '';
    const remaining = state.queue.filter((entry) => entry.status === 'queued' && !run.visited.has(entry.id)).length;
    return timeLeftText(recentPace(run.pace.recent), remaining);
  }

  /** The last run's report, and the flagged entries it lists with "Queue these again". */
  function renderReport(flaggedNow) {
    const reported = run.reported;
    ui.report.hidden = !reported;
    if (!reported) return;
    ui.reportLines.innerHTML = reported.lines.map((line) => '<li>' + escapeHtml(line) + '</li>').join('');
    ui.reportFlagged.innerHTML = reported.flagged.map((entry) => '<li><a href="' + escapeHtml(entry.url) +
      '" target="_blank" rel="noopener noreferrer">#' + escapeHtml(entry.id) + '</a> ' + escapeHtml(entry.reason) + '</li>').join('');
    ui.requeueFlagged.disabled = run.running || flaggedNow === 0;
  }

  /** Keeps the computer from sleeping while the run goes on, when the setting asks for it. */
  function holdAwake() {
    keepAwake(run.running && state.keepAwake !== false);
  }

  /** A run that is gone holds the computer awake no longer and shows no progress on the toolbar. */
  function dropRunSignals() {
    releaseAwake();
    badgeShown = '';
    setBadge('');
  }

  const captureRun = Q7CaptureRun.runner({
    run,
    state: () => state,
    log,
    render,
    changeStoredState,
    dropRunSignals,
  });

  const listingWalk = Q7CaptureWalk.walker({
    walking,
    state: () => state,
    log,
    render,
    changeStoredState,
  });

  // ---------------------------------------------------------------- handlers

  /** The address of the tab chosen in the tab chooser, '' for none. */
  function chosenTabUrl() {
    const option = ui.tabs.selectedOptions[0];
    return option && option.value ? textOf(option.dataset.url) : '';
  }

  async function refreshTabs() {
    const kept = await siteTabs();
    ui.tabs.innerHTML = kept.length
      ? kept.map((tab) => '<option value="' + escapeHtml(tab.id) + '" data-url="' + escapeHtml(tab.url) + '">' +
          escapeHtml(String(tab.title || 'HWBOT').slice(0, 72)) + '</option>').join('')
      : '<option value="">Open a HWBOT tab first</option>';
    // Whether a walk cut short goes on depends on the tab chosen.
    renderWalk();
  }

  /** Adds the rows to the stored queue, redraws; gives the numbers added and retried. */
  async function addAll(rows) {
    const added = await changeStoredState((fresh) => addRows(fresh, rows));
    render();
    return added;
  }

  function logRetried(retried) {
    if (retried) log('Queued ' + retried + ' flagged submissions again for another try.');
  }

  async function captureListing() {
    const tabId = Number(ui.tabs.value);
    if (!tabId) {
      answer('listingNote', 'Open a HWBOT profile or submissions search tab, then click Refresh tabs.', true);
      return;
    }
    try {
      const tab = await tabOf(tabId);
      if (!state.owner) {
        const detected = ownerFromAddress(tab.url);
        if (detected) {
          state.owner = detected;
          log('Detected profile username: ' + detected);
          await changeStoredState((fresh) => { if (!fresh.owner) fresh.owner = detected; });
        }
      }
      const result = (await runParser(tabId, 'listing')) || {};
      const rows = Array.isArray(result.found) ? result.found : [];
      const { added, retried } = await changeStoredState((fresh) => {
        if (Number.isInteger(result.total) && result.total >= 0) fresh.expectedTotal = result.total;
        return addRows(fresh, rows);
      });
      render();
      const count = result.count === null || result.count === undefined ? 0 : result.count;
      answer('listingNote', 'Inventory: ' + added + ' new submission links from ' + (result.title || result.source || 'page') +
        '. Total links found on page: ' + count + '.');
      logRetried(retried);
    } catch (error) {
      answer('listingNote', 'Capture listing failed: ' + messageOf(error), true);
    }
  }

  // Lines that are not added stay in the box, with the reasons beside it.
  async function addPasted() {
    const { rows, left } = sortPasted(ui.urls.value, state.queue);
    const outcome = await addAll(rows);
    ui.urls.value = left.map((item) => item.piece).join('\n');
    ui.pasteNote.textContent = notAddedText(left);
    log('Added ' + outcome.added + ' distinct submission IDs from pasted URLs.');
    logRetried(outcome.retried);
    if (left.length) log(notAddedText(left));
  }

  /** "Capture all listing pages" (`mode` 'all') and "Check for new submissions" ('new'). */
  async function walkListing(mode) {
    if (run.running || walking.running) return;
    if (!ui.permissionConfirm.checked) {
      log('Confirm the site permission checkbox before reading listing pages.');
      return;
    }
    const tabId = Number(ui.tabs.value);
    if (!tabId && !continuableWalk(state, mode, '')) {
      log('Open a HWBOT profile or submissions search tab, then click Refresh tabs.');
      return;
    }
    try {
      await listingWalk.walk(mode, tabId);
    } catch (error) {
      log('Listing walk failed: ' + messageOf(error));
    }
  }

  const BUSY_ELSEWHERE = 'A capture run is going on in another console tab; wait for it to end, or stop it there, first.';

  async function clearQueue() {
    if (await runHeldElsewhere()) {
      log(BUSY_ELSEWHERE);
      return;
    }
    if (!confirm('Delete only unarchived and failed entries from the queue? Previously downloaded ZIPs remain untouched.')) return;
    await changeStoredState((fresh) => { fresh.queue = fresh.queue.filter(isArchived); });
    render();
    log('Unarchived queue cleared.');
  }

  async function resetAll() {
    if (await runHeldElsewhere()) {
      log(BUSY_ELSEWHERE);
      return;
    }
    if (!confirm('Reset all extension inventory, status, and settings? Downloaded ZIP files will NOT be deleted.')) return;
    await changeStoredState((fresh) => {
      for (const key of Object.keys(fresh)) delete fresh[key];
      Object.assign(fresh, defaultState());
    }, true);
    await removeRunReport();
    run.reported = null;
    render();
    log('Console reset. Downloaded ZIP archives remain in your Downloads folder.');
  }

  async function changeSettings() {
    const owner = ui.owner.value.trim();
    // A drop-down shows no choice when the stored value is not one it offers; keep that value.
    const batch = ui.batch.value === '' ? NaN : Number(ui.batch.value);
    const delay = ui.delay.value === '' ? NaN : Number(ui.delay.value);
    const keepAwakeChecked = ui.keepAwake.checked;
    const siteWait = ui.siteWait.value === '' ? NaN : Number(ui.siteWait.value);
    const resumeAfterLimit = ui.resumeAfterLimit.checked;
    await changeStoredState((fresh) => {
      if (keepAwakeChecked) delete fresh.keepAwake;
      else fresh.keepAwake = false;
      fresh.owner = owner;
      if (validBatch(batch)) fresh.batch = batch;
      if (validDelay(delay)) fresh.delay = delay;
      if (resumeAfterLimit) fresh.resumeAfterLimit = true;
      else delete fresh.resumeAfterLimit;
      if (siteWait === SITE_WAIT_DEFAULT_MS) delete fresh.siteWait;
      else if (validDelay(siteWait)) fresh.siteWait = siteWait;
    });
    render();
    // A change of the power setting applies to the run going on.
    if (run.running) holdAwake();
  }

  /** "in C:\Users\me\Downloads\QorvaVault" once the browser has named the file, else the folder it was asked for. */
  async function whereSaved(downloadId, name) {
    for (let tries = 0; tries < 20; tries += 1) {
      const path = await savedPath(downloadId);
      if (path) {
        const file = partFileName(path);
        return { file, folder: path.slice(0, path.length - file.length - 1) };
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return { file: name, folder: 'Downloads/' + PARTS_FOLDER };
  }

  /** Says beside the export buttons which file an export became, and where; the log has its start already. */
  async function answerSaved(what, downloadId, name) {
    const { file, folder } = await whereSaved(downloadId, name);
    ui.exportNote.textContent = what + ' saved as ' + file + ' in ' + folder + '.';
    ui.exportNote.classList.remove('warn');
  }

  async function exportInventory() {
    const savedAt = new Date().toISOString();
    const inventory = Object.assign({ schema: INVENTORY_SCHEMA, savedAt }, orderedState(state));
    inventory.schema = INVENTORY_SCHEMA;
    inventory.savedAt = savedAt;
    const name = 'QorvaVault_' + safeOwner(state.owner) + '_inventory.json';
    let downloadId;
    try {
      downloadId = await downloadBlob(new Blob([JSON.stringify(inventory, null, 2)], { type: 'application/json' }),
        PARTS_FOLDER + '/' + name);
      log('Inventory JSON download started.');
    } catch (_) {
      // A refused export download is not reported.
      return;
    }
    await answerSaved('Inventory', downloadId, name);
  }

  /** Saves every log line of this page, also those no longer shown, as a text file. */
  async function exportLog() {
    const lines = logKept.length;
    const blob = new Blob([logKept.join('')], { type: 'text/plain' });
    const day = new Date().toISOString().slice(0, 10);
    const name = 'QorvaVault_' + safeOwner(state.owner) + '_log_' + day + '.txt';
    let downloadId;
    try {
      downloadId = await downloadBlob(blob, PARTS_FOLDER + '/' + name);
      log('Log download started: ' + lines + ' lines.');
    } catch (error) {
      answer('exportNote', 'Log export failed: ' + messageOf(error), true);
      return;
    }
    await answerSaved('Log', downloadId, name);
  }

  async function start() {
    if (run.running) return;
    if (!ui.permissionConfirm.checked) {
      answer('runNote', 'Confirm the site permission checkbox before running automated capture.', true);
      return;
    }
    if (!state.owner) {
      answer('runNote', 'Enter the account name used to verify submission ownership.', true);
      return;
    }
    run.running = true;
    ui.runNote.textContent = '';
    ui.runEnd.hidden = true;
    // One run at a time across every console tab: two would visit and archive the same entries.
    const ran = await navigator.locks.request(RUN_LOCK, { ifAvailable: true }, async (lock) => {
      if (!lock) return false;
      await captureRun.clearInterruptedRun();
      await captureRun.capture();
      return true;
    }).catch((error) => {
      run.running = false;
      throw error;
    });
    if (!ran) {
      run.running = false;
      render();
      answer('runNote', 'Another console tab is running a capture already. Only one run can go on at a time.', true);
      return;
    }
    renderRunEnd();
  }

  /** The end of a run: what is left of its images and how to fix each kind, and the way on. */
  function renderRunEnd() {
    ui.runNote.textContent = '';
    // The run's own report says what it did; this says where to go from here.
    ui.runEndText.textContent = 'Next: import the ' + (state.parts === 1 ? 'ZIP part' : state.parts + ' ZIP parts') +
      ' in the viewer to see them.';
    ui.runEndImages.innerHTML = unresolvedKinds(state).map((kind) => '<li>' + escapeHtml(kind.text) +
      (kind.fix === 'grant' && !ui.grantImages.disabled ? ' <button type="button" class="btn secondary" data-fix="grant">Allow flagged image hosts</button>' : '') +
      (kind.fix === 'retry' && !ui.retryImages.disabled ? ' <button type="button" class="btn secondary" data-fix="retry">Retry failed images</button>' : '') +
      '</li>').join('');
    ui.runEndNote.textContent = '';
    ui.runEnd.hidden = false;
  }

  async function openViewer() {
    if (await focusViewerTab()) {
      ui.runEndNote.textContent = 'The viewer is in front: use Import archive there and pick the parts.';
      return;
    }
    answer('runEndNote', 'Open the viewer from the Qorva Vault shortcut on your Desktop or in the Start menu, ' +
      'then use Import archive and pick the parts in Downloads/' + PARTS_FOLDER + '.');
  }

  function showParts() {
    showPartsFolder();
    ui.runEndNote.textContent = 'The parts are in the ' + PARTS_FOLDER + ' folder of the downloads folder just shown.';
  }

  function stop() {
    if (walking.running) {
      listingWalk.stop();
      return;
    }
    if (!run.running || run.stopRequested) return;
    run.stopRequested = true;
    // Shown at once: the page being read may take a while to finish.
    ui.stop.disabled = true;
    ui.runState.textContent = 'STOPPING';
    ui.runNote.textContent = 'Stopping after this page…';
    ui.runNote.classList.remove('warn');
    log('Stop requested. Finishing the current page and saving any completed batch before stopping.');
    if (run.wake) run.wake();
  }

  // The permission request must be the first thing the click does: it only counts as the
  // user's own gesture while the click is still being handled.
  function grantImages() {
    const origins = state.missingOrigins.slice(0, GRANT_LIMIT);
    if (!origins.length) return;
    let request;
    try {
      request = chrome.permissions.request({ origins: origins.map((origin) => origin + '/*') });
    } catch (error) {
      request = Promise.reject(error);
    }
    request.then(async (granted) => {
      if (!granted) {
        answer('runNote', 'Image host access was declined; links remain recorded in ZIP metadata.', true);
        return;
      }
      // Only entries that lack an image from a host just allowed can gain from another capture.
      const requeued = await changeStoredState((fresh) => {
        let count = 0;
        for (const entry of fresh.queue) {
          if (!fixableBy(entry, origins)) continue;
          entry.status = 'queued';
          count += 1;
        }
        fresh.missingOrigins = fresh.missingOrigins.filter((origin) => !origins.includes(origin));
        return count;
      });
      render();
      answer('runNote', 'Image host access granted. Requeued ' + requeued +
        ' submissions with unresolved media for a new recovery part. Previously downloaded ZIPs remain safe.');
    }, (error) => {
      answer('runNote', 'Permission request failed: ' + messageOf(error), true);
    }).catch((error) => log(messageOf(error)));
  }

  /** Queues every flagged entry again, as adding its address again would. */
  async function requeueFlagged() {
    const requeued = await changeStoredState((fresh) => addRows(fresh, fresh.queue.filter((entry) => entry.status === 'error')).retried);
    render();
    logRetried(requeued);
  }

  /** Queues saved entries whose images failed for a reason that may pass, as a grant does. */
  async function retryImages() {
    const requeued = await changeStoredState((fresh) => {
      let count = 0;
      for (const entry of fresh.queue) {
        if (!retryableEntry(entry)) continue;
        entry.status = 'queued';
        count += 1;
      }
      return count;
    });
    render();
    answer('runNote', 'Requeued ' + requeued + ' submissions with failed images for a new recovery part. Previously downloaded ZIPs remain safe.');
  }

  // ---------------------------------------------------------------- wiring

  // Failures reach the log as the finished sentence they carry.
  function guarded(handler) {
    return (event) => {
      try {
        Promise.resolve(handler(event)).catch((error) => log(messageOf(error)));
      } catch (error) {
        log(messageOf(error));
      }
    };
  }

  ui.refreshTabs.addEventListener('click', guarded(refreshTabs));
  ui.tabs.addEventListener('change', renderWalk);
  ui.captureListing.addEventListener('click', guarded(captureListing));
  ui.captureAll.addEventListener('click', guarded(() => walkListing('all')));
  ui.checkNew.addEventListener('click', guarded(() => walkListing('new')));
  ui.addUrls.addEventListener('click', guarded(addPasted));
  ui.clearQueue.addEventListener('click', guarded(clearQueue));
  ui.exportInventory.addEventListener('click', guarded(exportInventory));
  ui.resetAll.addEventListener('click', guarded(resetAll));
  for (const id of ['owner', 'batch', 'delay', 'siteWait']) ui[id].addEventListener('change', guarded(changeSettings));
  ui.start.addEventListener('click', guarded(start));
  ui.stop.addEventListener('click', guarded(stop));
  ui.grantImages.addEventListener('click', grantImages);
  ui.retryImages.addEventListener('click', guarded(retryImages));
  ui.openViewer.addEventListener('click', guarded(openViewer));
  ui.showParts.addEventListener('click', guarded(showParts));
  // The fixing buttons of the run's end do what the run panel's own do; a grant must stay the click's first act.
  ui.runEndImages.addEventListener('click', (event) => {
    const fix = event.target instanceof Element ? event.target.closest('[data-fix]') : null;
    if (!fix) return;
    if (fix.getAttribute('data-fix') === 'grant') grantImages();
    else guarded(retryImages)();
    fix.closest('li').remove();
  });
  ui.requeueFlagged.addEventListener('click', guarded(requeueFlagged));

  // Every console tab follows the stored state, so none shows or writes back an old copy.
  chrome.storage.onChanged.addListener((changes, area) => {
    if (area === 'local' && Object.prototype.hasOwnProperty.call(changes, STORAGE_KEY)) refresh();
  });

  ui.exportLog.addEventListener('click', guarded(exportLog));
  ui.keepAwake.addEventListener('change', guarded(changeSettings));
  ui.resumeAfterLimit.addEventListener('change', guarded(changeSettings));
  // Closing the console ends its run or its walk: the user confirms that first.
  window.addEventListener('beforeunload', (event) => {
    if (!run.running && !walking.running) return;
    event.preventDefault();
    event.returnValue = '';
  });
  // A closed console holds the computer awake no longer and leaves no progress on the toolbar;
  // the next console clears the rest.
  window.addEventListener('pagehide', () => {
    if (run.running) dropRunSignals();
    // A walk's page not yet read stays its place in the stored walk; only its tab goes.
    if (walking.tab) dropTab(walking.tab.id);
  });

  // ---------------------------------------------------------------- start-up

  (async function startUp() {
    try {
      await navigator.locks.request(STATE_LOCK, async () => {
        state = await readStored();
      });
      // The last run's report, as a console that ran it showed it.
      run.reported = reportFromStored(await readRunReport().catch(() => undefined));
      render();
      await captureRun.recoverInterruptedRun();
      await refreshTabs();
      log('Ready. Open your HWBOT submissions listing, capture links, then start a permitted archive run.');
    } catch (error) {
      render();
      log('Initialization failed: ' + messageOf(error));
    }
  })();
})();
