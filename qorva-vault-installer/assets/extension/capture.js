(function () {
  'use strict';

  // ---------------------------------------------------------------- constants

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };
  const VERSION = '0.2.0';
  const STORAGE_KEY = 'q7vault.state';
  const ARCHIVE_SCHEMA = 'q7vault.archive/1';
  const INVENTORY_SCHEMA = 'q7vault.inventory/1';
  const PRODUCER = 'Qorva Vault Capture';
  const PARTS_FOLDER = 'QorvaVault';

  // Web Locks are shared by every console tab of the extension: one guards each
  // read-change-write of the stored state, the other is held for the whole of a capture run.
  const STATE_LOCK = 'q7vault.state';
  const RUN_LOCK = 'q7vault.run';
  // Storage key of what the run in progress is doing, so that a console opened after the run
  // was cut off can say so and clear up after it.
  const RUN_RECORD_KEY = 'q7vault.run';

  const PAGE_LOAD_MS = 45000;
  const SETTLE_MS = 1300;
  // Reading a loaded page (the parser and the status read) ends here: a page whose own script
  // hangs would otherwise hold the run and its lock for good.
  const PAGE_READ_MS = 20000;
  // A part's download fails when no bytes have arrived for this long, after it has a name.
  const DOWNLOAD_STALL_MS = 120000;
  const DOWNLOAD_POLL_MS = 2000;
  // A part that failed to download is written once more from the spooled images.
  const DOWNLOAD_TRIES = 2;
  // The viewer opens files up to 1100 MiB; a submission brings at most 40 images of 25 MB.
  const PART_CAP_BYTES = 1024 * 1024 * 1024;
  const OBJECT_URL_MS = 15000;
  const MEDIA_FETCH_MS = 25000;
  const MAX_MEDIA_BYTES = 25 * 1024 * 1024;
  const MAX_CANDIDATES = 30;
  const GRANT_LIMIT = 12;
  const TABLE_ROWS = 150;
  // Log lines shown in the page; the page keeps every line for "Export log".
  const LOG_SHOWN = 1000;
  // Pages a run reads before its pace says anything about the time left.
  const PACE_PAGES = 3;
  const RUN_NOTICE_ID = 'q7vault.run-end';
  const SUMMARY_MAX = 250;
  // Page loads that fail one after another mean the connection or the site is down.
  const LOAD_FAILURE_LIMIT = 3;
  // An entry whose page did not load in this many runs is flagged, so it cannot hold the queue.
  // Entries that runs tried and left queued come after those never tried.
  const ATTEMPT_LIMIT = 3;

  // Storage and the scripting bridge hand objects back with their keys sorted, so every
  // object whose key order is written out is rebuilt from these lists.
  // `keepAwake` is stored only when turned off; `reservedPart` only while a part number handed
  // to a download is not yet counted in `parts`.
  const STATE_FIELDS = ['owner', 'queue', 'parts', 'missingOrigins', 'batch', 'delay', 'keepAwake', 'reservedPart'];
  const ENTRY_FIELDS = ['id', 'url', 'summary', 'status', 'issue'];
  const RECORD_FIELDS = ['id', 'source', 'owner', 'benchmark', 'score', 'hardwareSummary', 'date',
    'rawText', 'mediaCandidates', 'mediaNote', 'capturedAt', 'pageTitle'];

  // The issue of a saved entry whose record lacks some media. A queued entry that carries it was
  // archived before and is queued again only to recover that media: it still counts as archived.
  const UNRESOLVED = 'unresolved media';

  const MIME_EXTENSIONS = {
    'image/jpeg': 'jpg',
    'image/png': 'png',
    'image/webp': 'webp',
    'image/gif': 'gif',
    'image/bmp': 'bmp',
    'image/avif': 'avif',
  };

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  const STOP_MARKER = 'STOP_ACCESS_RESTRICTED';
  // Folder of the extension's private file system that holds the images of the batch in progress.
  const SPOOL_FOLDER = 'q7vault.batch';

  // ---------------------------------------------------------------- pure helpers

  /** The text of any value; null and undefined give the empty text. */
  function text(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  function esc(value) {
    return text(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  /** An answer that stops the whole run. */
  class StopError extends Error {}

  /** A page that did not load; `answered` when the site sent an answer (an HTTP 5xx). */
  class LoadError extends Error {
    constructor(message, answered) {
      super(message);
      this.answered = Boolean(answered);
    }
  }

  /** An image failure that may pass: retrying the fetch later can succeed. */
  class PassingError extends Error {}

  // Image failures a later try can mend: the connection, a time-out, the server's own trouble.
  function passingStatus(status) {
    return status === 408 || status >= 500;
  }

  /** Runs a network step; its network failure or time-out becomes a PassingError. */
  async function overNetwork(step) {
    try {
      return await step();
    } catch (error) {
      // fetch reports a lost connection as TypeError, and AbortSignal.timeout as TimeoutError.
      const name = error && error.name;
      if (name === 'TypeError' || name === 'TimeoutError' || name === 'AbortError' || name === 'NetworkError') {
        throw new PassingError(errorText(error));
      }
      throw error;
    }
  }

  /** Seconds a Retry-After value (seconds, or an HTTP date) asks for; null when it says nothing usable. */
  function retryAfterSeconds(value, now) {
    const raw = text(value).trim();
    if (!raw) return null;
    if (/^\d+$/.test(raw)) return Number(raw);
    const at = Date.parse(raw);
    return Number.isNaN(at) ? null : Math.max(0, Math.round((at - now) / 1000));
  }

  function waitText(seconds) {
    if (seconds < 120) return seconds + (seconds === 1 ? ' second' : ' seconds');
    if (seconds < 7200) return Math.round(seconds / 60) + ' minutes';
    return (seconds / 3600).toFixed(1).replace(/\.0$/, '') + ' hours';
  }

  function errorText(error) {
    if (error && typeof error.message === 'string' && error.message) return error.message;
    return String(error);
  }

  function onSite(hostname) {
    const host = String(hostname).toLowerCase();
    return host === SITE.domain || host.endsWith('.' + SITE.domain);
  }

  function validSubmission(address) {
    let url;
    try {
      url = new URL(text(address));
    } catch (_) {
      return null;
    }
    if (url.protocol !== 'https:' || !onSite(url.hostname)) return null;
    const match = /\/submissions\/(\d+)(?:\/|$)/i.exec(url.pathname);
    if (!match) return null;
    return { id: match[1], url: url.origin + url.pathname };
  }

  function ownerFromAddress(address) {
    try {
      const match = /^\/users\/([^/]+)/i.exec(new URL(address).pathname);
      return match ? decodeURIComponent(match[1]) : '';
    } catch (_) {
      return '';
    }
  }

  function safeOwner(name) {
    const safe = text(name).trim().replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 70);
    return safe || 'User';
  }

  function familyOf(benchmark) {
    if (benchmark === null || benchmark === undefined) return 'Other';
    const value = String(benchmark);
    const cut = /( - |\s+\d{4})/.exec(value);
    const family = cut ? value.slice(0, cut.index) : value;
    return family || 'Other';
  }

  function isOwner(a, b) {
    return text(a).trim().toLowerCase() === text(b).trim().toLowerCase();
  }

  // Status codes count only as whole numbers: tab 1403 or submission 4290001 are no refusal.
  function blockedText(value) {
    return /(?<!\d)(?:429|403)(?!\d)|access[\s\S]denied|captcha|rate limit|too many requests|verify you are human/i
      .test(text(value));
  }

  function extFromMime(mime) {
    return Object.prototype.hasOwnProperty.call(MIME_EXTENSIONS, mime) ? MIME_EXTENSIONS[mime] : undefined;
  }

  function mimeOf(contentType) {
    return text(contentType).split(';')[0].trim().toLowerCase();
  }

  // Copies `source` with `fields` first, in that order, then any other keys it carries.
  function inOrder(source, fields, skip) {
    const out = {};
    for (const key of fields) {
      if (Object.prototype.hasOwnProperty.call(source, key)) out[key] = source[key];
    }
    for (const key of Object.keys(source)) {
      if (!fields.includes(key) && !(skip && skip.includes(key))) out[key] = source[key];
    }
    return out;
  }

  function stringList(value) {
    return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : null;
  }

  function orderedEntry(entry) {
    const out = {
      id: text(entry.id),
      url: text(entry.url),
      summary: text(entry.summary),
      status: text(entry.status),
      issue: text(entry.issue),
    };
    Object.assign(out, inOrder(entry, [], ENTRY_FIELDS));
    // The image hosts a saved record lacked; a damaged list is dropped, which makes the entry
    // count as one saved before hosts were recorded per entry.
    if ('missingOrigins' in out) {
      const origins = stringList(out.missingOrigins);
      if (origins) out.missingOrigins = origins;
      else delete out.missingOrigins;
    }
    // Runs that tried it and left it queued, and runs in which its page did not load; absent for none.
    for (const count of ['attempts', 'loadFailures']) {
      if (!(Number.isInteger(out[count]) && out[count] > 0)) delete out[count];
    }
    // A saved record holds images whose failure may pass.
    if (out.retryableImages !== true) delete out.retryableImages;
    return out;
  }

  function orderedState(source) {
    const out = inOrder(source, STATE_FIELDS);
    out.queue = source.queue.map(orderedEntry);
    return out;
  }

  // The archived record: the parser's fields in the parser's order without the candidates,
  // then the family and the media items.
  function archiveRecord(pageRecord, mediaItems) {
    const record = inOrder(pageRecord, RECORD_FIELDS, ['mediaCandidates', 'family', 'media']);
    delete record.mediaCandidates;
    record.family = familyOf(pageRecord.benchmark);
    record.media = mediaItems;
    return record;
  }

  /** Origins of the record's media that were not fetched for lack of permission, each once. */
  function blockedOrigins(mediaItems) {
    const origins = [];
    for (const item of mediaItems) {
      if (item.status !== 'permission-required') continue;
      try {
        const origin = new URL(item.sourceUrl).origin;
        if (!origins.includes(origin)) origins.push(origin);
      } catch (_) {
        // Only parseable addresses reach the permission test.
      }
    }
    return origins;
  }

  /** Archived: saved, or saved before and queued again to recover its media. */
  function isArchived(entry) {
    return entry.status === 'saved' || (entry.status === 'queued' && entry.issue === UNRESOLVED);
  }

  /** A saved entry whose record holds images that failed for a reason that may pass. */
  function retryableEntry(entry) {
    return entry.status === 'saved' && entry.issue === UNRESOLVED && entry.retryableImages === true;
  }

  /** A saved entry that a grant of these origins can complete. */
  function fixableBy(entry, origins) {
    if (entry.status !== 'saved' || entry.issue !== UNRESOLVED) return false;
    // Entries saved before hosts were recorded per entry say nothing of which host they lack.
    if (!Array.isArray(entry.missingOrigins)) return true;
    return entry.missingOrigins.some((origin) => origins.includes(origin));
  }

  /**
   * Adds the rows' submissions to `target`'s queue; an entry flagged "error" is queued again.
   * Gives the numbers of entries added and of flagged entries queued again.
   */
  function addRows(target, rows) {
    const known = new Map(target.queue.map((entry) => [entry.id, entry]));
    let added = 0;
    let retried = 0;
    for (const row of rows) {
      const address = validSubmission(row && row.url);
      if (!address) continue;
      const entry = known.get(address.id);
      if (entry) {
        if (entry.status === 'error') {
          entry.status = 'queued';
          entry.issue = '';
          delete entry.attempts;
          delete entry.loadFailures;
          retried += 1;
        }
        continue;
      }
      const fresh = { id: address.id, url: address.url, summary: text(row.summary).slice(0, SUMMARY_MAX), status: 'queued', issue: '' };
      target.queue.push(fresh);
      known.set(fresh.id, fresh);
      added += 1;
    }
    return { added, retried };
  }

  function validBatch(value) {
    return Number.isInteger(value) && value > 0;
  }

  function validDelay(value) {
    return Number.isFinite(value) && value >= 0;
  }

  // ---- pauses of a run
  // Chromium wakes the timers of a hidden tab at most once a second, and timers armed from
  // another timer's callback (a chain) at most once a minute after five minutes hidden. A
  // pause therefore ends on whichever comes first: an alarm, which the browser itself keeps
  // and which no tab's throttling delays, or a timer armed from a fresh message task, which
  // is never part of a chain. The timer serves where alarms are not precise or not there.
  const PAUSE_PREFIX = 'q7vault.pause.' + Math.random().toString(36).slice(2) + '.';
  let pauses = 0;

  function sleep(ms) {
    return new Promise((resolve) => {
      const name = PAUSE_PREFIX + (pauses += 1);
      let done = false;
      const onAlarm = (alarm) => {
        if (alarm.name === name) finish();
      };
      const finish = () => {
        if (done) return;
        done = true;
        try {
          chrome.alarms.onAlarm.removeListener(onAlarm);
          chrome.alarms.clear(name).catch(() => {});
        } catch (_) {
          // No alarms: the timer ended the pause.
        }
        resolve();
      };
      try {
        chrome.alarms.onAlarm.addListener(onAlarm);
        chrome.alarms.create(name, { when: Date.now() + ms }).catch(() => {});
      } catch (_) {
        // The timer alone ends the pause.
      }
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        setTimeout(finish, ms);
      };
      channel.port2.postMessage(null);
    });
  }

  /** "About 2 h 5 min left at 310 submissions per hour" from the time one page takes. */
  function timeLeftText(msPerPage, remaining) {
    const perHour = Math.max(1, Math.round(3600000 / Math.max(1, msPerPage)));
    const minutes = Math.max(1, Math.round((remaining * msPerPage) / 60000));
    const left = minutes < 60 ? minutes + ' min' : Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min';
    return 'About ' + left + ' left at ' + perHour + ' submissions per hour';
  }

  // The lines that end a run early; the first of them says why a run paused.
  const STOP_LINE = /^(?:STOP:|Stop requested\.|Access restriction detected\.|ARCHIVE SAVE FAILED:|Collection stopped due to error:|Could not store the console state:)/;

  /** The closing notice of a run: its title and message. */
  function runNotice(paused, why, archived) {
    const count = archived + (archived === 1 ? ' submission' : ' submissions') + ' archived in this run.';
    if (!paused) return { title: 'Qorva Vault: capture run finished', message: 'The queue pass is complete. ' + count };
    const reason = !why ? 'The run stopped.' : why.startsWith('Stop requested.') ? 'You stopped the run.' : why;
    return { title: 'Qorva Vault: capture run paused', message: reason + ' ' + count };
  }

  // Runs inside the submission tab, in the world where parser.js was injected.
  function callParser(method) {
    const parser = globalThis.Q7HWBOT;
    const member = parser && parser[method];
    const value = typeof member === 'function' ? member.call(parser) : undefined;
    return value || { error: 'Parser unavailable' };
  }

  // Runs inside the submission tab: the HTTP status its document came with, or 0 when unknown.
  function documentStatus() {
    const entry = performance.getEntriesByType('navigation')[0];
    return entry && entry.responseStatus ? entry.responseStatus : 0;
  }

  // ---------------------------------------------------------------- state

  function defaultState() {
    return { owner: '', queue: [], parts: 0, missingOrigins: [], batch: 10, delay: 8000 };
  }

  // Stored fields win over the defaults; values that cannot be used as what they stand for
  // fall back to their default so one damaged field cannot break the whole console.
  function stateFromStored(stored) {
    const merged = Object.assign(defaultState(), stored);
    const fallback = defaultState();
    merged.owner = typeof merged.owner === 'string' ? merged.owner : fallback.owner;
    merged.queue = merged.queue.filter((entry) => entry && typeof entry === 'object').map(orderedEntry);
    const parts = Number(merged.parts);
    merged.parts = Number.isInteger(parts) && parts >= 0 ? parts : fallback.parts;
    merged.missingOrigins = stringList(merged.missingOrigins) || fallback.missingOrigins;
    const batch = Number(merged.batch);
    merged.batch = validBatch(batch) ? batch : fallback.batch;
    const delay = Number(merged.delay);
    merged.delay = validDelay(delay) ? delay : fallback.delay;
    if (merged.keepAwake !== false) delete merged.keepAwake;
    if (!(Number.isInteger(merged.reservedPart) && merged.reservedPart > merged.parts)) delete merged.reservedPart;
    return merged;
  }

  // What the console shows: the stored state as last read, with the running capture's
  // progress that is not stored yet laid over it.
  let state = defaultState();

  // What this tab's capture run knows. `stopRequested` outlives the run: the console then
  // shows PAUSED. `unstored` exists only while a run goes on: the entry changes, image hosts
  // and part count it has not stored yet.
  const run = {
    running: false,
    stopRequested: false,
    startedAt: 0,
    // The account the run archives for: an edit of the name applies to the next run.
    owner: '',
    visited: new Set(),
    deferred: new Set(),
    // Pages read so far and the time they took, the delay between them included.
    pace: { pages: 0, ms: 0 },
    spool: null,
    unstored: null,
    // The first line that ended the run early; what the run notes in storage; parts written.
    stopLine: '',
    record: null,
    archived: 0,
  };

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
  for (const id of ['keepAwake', 'timeLeft', 'exportLog']) ui[id] = document.getElementById(id);

  /** Lays the run's unstored progress over a state read from storage; gives that state. */
  function withUnstoredProgress(target) {
    const unstored = run.unstored;
    if (!unstored) return target;
    for (const entry of target.queue) {
      const change = unstored.entries.get(entry.id);
      if (change) Object.assign(entry, change);
    }
    for (const origin of unstored.origins) {
      if (!target.missingOrigins.includes(origin)) target.missingOrigins.push(origin);
    }
    if (unstored.parts > target.parts) target.parts = unstored.parts;
    // A reserved number the part count has reached is no longer outstanding.
    if (target.reservedPart <= target.parts) delete target.reservedPart;
    return target;
  }

  function entryById(id) {
    return state.queue.find((entry) => entry.id === id);
  }

  /** Records an outcome of the run: shown at once, stored with the batch. */
  function setEntry(id, change) {
    const changes = run.unstored.entries;
    changes.set(id, Object.assign(changes.get(id) || {}, change));
    const entry = entryById(id);
    if (entry) Object.assign(entry, change);
  }

  function noteMissingOrigin(origin) {
    if (!run.unstored.origins.includes(origin)) run.unstored.origins.push(origin);
    if (!state.missingOrigins.includes(origin)) state.missingOrigins.push(origin);
  }

  function queueCounts() {
    let pending = 0;
    let saved = 0;
    let errors = 0;
    // An entry queued again to recover media is archived in an earlier part: it counts as
    // archived while it also waits in the queue.
    for (const entry of state.queue) {
      if (entry.status === 'queued') pending += 1;
      if (isArchived(entry)) saved += 1;
      else if (entry.status === 'error' || entry.status === 'skipped') errors += 1;
    }
    return { pending, saved, errors };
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

  function render() {
    const { pending, saved, errors } = queueCounts();
    ui.qCount.textContent = String(pending);
    ui.savedCount.textContent = String(saved);
    ui.errorCount.textContent = String(errors);
    ui.partCount.textContent = String(state.parts);

    // Another tab's changes redraw this one too: never overwrite a name being typed.
    if (document.activeElement !== ui.owner) ui.owner.value = state.owner;
    ui.batch.value = String(state.batch);
    ui.delay.value = String(state.delay);
    ui.keepAwake.checked = state.keepAwake !== false;

    ui.runState.textContent = run.running ? 'RUNNING' : run.stopRequested ? 'PAUSED' : 'READY';

    ui.start.disabled = run.running || pending === 0;
    ui.stop.disabled = !run.running;
    for (const id of ['captureListing', 'addUrls', 'clearQueue', 'resetAll']) ui[id].disabled = run.running;

    const total = state.queue.length;
    const flagged = state.queue.filter((entry) => entry.status === 'error').length;
    const waiting = state.queue.filter((entry) => entry.status === 'queued' && !isArchived(entry)).length;
    const percent = total ? (100 * (total - waiting - flagged)) / total : 0;
    ui.progressFill.style.width = percent.toFixed(1) + '%';
    ui.progressText.textContent = saved + ' archived / ' + pending + ' queued / ' + errors +
      ' flagged. ' + state.parts + ' independent ZIP part(s).';
    renderRunProgress(percent);

    const newest = state.queue.slice(-TABLE_ROWS).reverse();
    ui.queueBody.innerHTML = newest.length
      ? newest.map((entry) => '<tr><td title="' + esc(entry.url) + '"><span class="cut">#' + esc(entry.id) + ' ' +
          esc(text(entry.summary).slice(0, 48)) + '</span></td><td>' + esc(text(entry.status).toUpperCase()) + '</td></tr>').join('')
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

  // ---------------------------------------------------------------- browser operations

  async function readStored() {
    const stored = await chrome.storage.local.get(STORAGE_KEY);
    const value = stored && stored[STORAGE_KEY];
    return value && typeof value === 'object' && Array.isArray(value.queue) ? stateFromStored(value) : defaultState();
  }

  function storeError(error) {
    return new Error('Could not store the console state: ' + errorText(error));
  }

  /**
   * Applies `change` to the state as stored now and stores the result; gives what `change`
   * gives. Every console tab changes the state this way, one at a time, so no tab writes back
   * an old copy, and nothing is written when the stored state cannot be read.
   */
  function changeStoredState(change) {
    return navigator.locks.request(STATE_LOCK, async () => {
      let fresh;
      try {
        fresh = await readStored();
      } catch (error) {
        throw storeError(error);
      }
      const result = change ? change(fresh) : undefined;
      try {
        await chrome.storage.local.set({ [STORAGE_KEY]: orderedState(fresh) });
      } catch (error) {
        throw storeError(error);
      }
      state = withUnstoredProgress(fresh);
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
      state = withUnstoredProgress(await readStored());
    }).then(render, (error) => {
      refreshWaiting = false;
      log('Could not read the console state: ' + errorText(error));
    });
  }

  async function runHeldElsewhere() {
    const { held } = await navigator.locks.query();
    return held.some((lock) => lock.name === RUN_LOCK);
  }

  async function refreshTabs() {
    const tabs = await chrome.tabs.query({});
    const kept = tabs.filter((tab) => {
      try {
        return onSite(new URL(tab.url).hostname);
      } catch (_) {
        return false;
      }
    });
    ui.tabs.innerHTML = kept.length
      ? kept.map((tab) => '<option value="' + esc(tab.id) + '">' +
          esc(String(tab.title || 'HWBOT').slice(0, 72)) + '</option>').join('')
      : '<option value="">Open a HWBOT tab first</option>';
  }

  async function runParser(tabId, method) {
    await chrome.scripting.executeScript({ target: { tabId }, files: ['parser.js'] });
    const results = await chrome.scripting.executeScript({ target: { tabId }, func: callParser, args: [method] });
    const first = results && results[0];
    return first && first.result !== undefined && first.result !== null ? first.result : { error: 'No response' };
  }

  async function statusOf(tabId) {
    const results = await chrome.scripting.executeScript({ target: { tabId }, func: documentStatus });
    return Number(results && results[0] && results[0].result) || 0;
  }

  /** Adds the rows to the stored queue, redraws; gives the numbers added and retried. */
  async function addAll(rows) {
    const added = await changeStoredState((fresh) => addRows(fresh, rows));
    render();
    return added;
  }

  /** Settles with `work`, or fails with `error` once `ms` have passed. */
  function withinLimit(work, ms, error) {
    let timer = 0;
    const limit = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(error), ms);
    });
    return Promise.race([work, limit]).finally(() => clearTimeout(timer));
  }

  function waitForLoad(tabId) {
    return new Promise((resolve, reject) => {
      let settled = false;
      const settle = (error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        chrome.tabs.onUpdated.removeListener(onUpdated);
        chrome.tabs.onRemoved.removeListener(onRemoved);
        if (error) reject(error);
        else resolve();
      };
      const onUpdated = (id, change) => {
        if (id === tabId && change && change.status === 'complete') settle();
      };
      // A tab closed while it loads will never load: no need to wait out the time limit.
      const onRemoved = (id) => {
        if (id === tabId) settle(new LoadError('The tab was closed before the page loaded'));
      };
      chrome.tabs.onUpdated.addListener(onUpdated);
      chrome.tabs.onRemoved.addListener(onRemoved);
      const timer = setTimeout(() => settle(new LoadError('Page timed out after ' + PAGE_LOAD_MS / 1000 + ' seconds')), PAGE_LOAD_MS);
      chrome.tabs.get(tabId).then(
        (tab) => { if (tab && tab.status === 'complete') settle(); },
        (error) => settle(error));
    });
  }

  /**
   * Watches the answers to the site's page requests for their Retry-After header, from before
   * the tab opens so that no answer can come first. `of(tabId)` gives the last one seen for a
   * tab, `stop` ends the watch.
   */
  function watchRetryAfter() {
    const seen = new Map();
    const watch = { of: (tabId) => seen.get(tabId) || '', stop: () => {} };
    if (!chrome.webRequest || !chrome.webRequest.onHeadersReceived) return watch;
    const onHeaders = (details) => {
      const header = (details.responseHeaders || []).find((h) => text(h.name).toLowerCase() === 'retry-after');
      seen.set(details.tabId, header ? text(header.value) : '');
    };
    try {
      chrome.webRequest.onHeadersReceived.addListener(onHeaders,
        { urls: ['https://' + SITE.domain + '/*', 'https://*.' + SITE.domain + '/*'], types: ['main_frame'] },
        ['responseHeaders']);
      watch.stop = () => chrome.webRequest.onHeadersReceived.removeListener(onHeaders);
    } catch (_) {
      // Without the header the stop line only lacks the wait the site asked for.
    }
    return watch;
  }

  /**
   * Reads a loaded submission page: its status first, then the parser's details. Gives the
   * details result, or `{ rateLimited, retryAfter }` for an HTTP 429 page.
   */
  async function readPage(tabId, retryAfter) {
    const status = await statusOf(tabId);
    if (status === 429) return { rateLimited: true, retryAfter: retryAfter.of(tabId) };
    const result = await runParser(tabId, 'details');
    // A challenge page may come with a 5xx status: the restriction it shows wins.
    if (result && result.error && blockedText(result.error)) return result;
    if (status >= 500) throw new LoadError('The site answered HTTP ' + status, true);
    return result;
  }

  /**
   * The parser's details of a submission page. Throws when the page could not be loaded: a
   * time-out, a network error page, a closed tab, or the site failing with a 5xx status.
   */
  async function pageDetails(url) {
    const retryAfter = watchRetryAfter();
    let tab;
    try {
      tab = await chrome.tabs.create({ url, active: false });
    } catch (error) {
      retryAfter.stop();
      throw error;
    }
    recordRun({ part: nextPartNumber(), tabId: tab.id, url });
    try {
      await waitForLoad(tab.id);
      await sleep(SETTLE_MS);
      return await withinLimit(readPage(tab.id, retryAfter), PAGE_READ_MS,
        new LoadError('The page did not answer within ' + PAGE_READ_MS / 1000 + ' seconds'));
    } finally {
      retryAfter.stop();
      try {
        await chrome.tabs.remove(tab.id);
      } catch (_) {
        // The tab may already be gone.
      }
    }
  }

  // ---------------------------------------------------------------- images of a record

  async function sha256Hex(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    let hex = '';
    for (const byte of digest) hex += byte.toString(16).padStart(2, '0');
    return hex;
  }

  function discardBody(response) {
    try {
      if (response.body) response.body.cancel().catch(() => {});
    } catch (_) {
      // Nothing to release.
    }
  }

  // Reads the body but gives up as soon as it passes the limit, so an oversize image sent
  // without a length is never held whole in memory. A body of announced length is read in one
  // piece: gathering chunks would hold it twice.
  async function readLimited(response, announced) {
    if (!response.body || announced > 0) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length > MAX_MEDIA_BYTES) throw new Error('Image larger than 25MB');
      return bytes;
    }
    const reader = response.body.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > MAX_MEDIA_BYTES) {
        reader.cancel().catch(() => {});
        throw new Error('Image larger than 25MB');
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.byteLength;
    }
    return bytes;
  }

  /** Opens an empty spool folder for a run; null when the private file system is unavailable. */
  async function openSpool() {
    try {
      const root = await navigator.storage.getDirectory();
      // Only the tab that holds the run lock gets here: what is left is a closed tab's batch.
      await root.removeEntry(SPOOL_FOLDER, { recursive: true }).catch(() => {});
      return await root.getDirectoryHandle(SPOOL_FOLDER, { create: true });
    } catch (_) {
      return null;
    }
  }

  /** Empties the spool but for the files named in `keep`. */
  async function emptySpool(keep = []) {
    if (!run.spool) return;
    const names = [];
    for await (const name of run.spool.keys()) names.push(name);
    for (const name of names) {
      if (!keep.includes(name)) await run.spool.removeEntry(name).catch(() => {});
    }
  }

  /** The spool file that holds the part member `path`. */
  function spoolName(path) {
    return path.replace(/\//g, '_');
  }

  /** The image's bytes as a Blob backed by a spool file, or held in memory when that fails. */
  async function spoolImage(bytes, mime, name) {
    if (run.spool) {
      try {
        const handle = await run.spool.getFileHandle(name, { create: true });
        const writable = await handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        const file = await handle.getFile();
        return file.slice(0, file.size, mime);
      } catch (_) {
        // A full disk or a refused folder: memory still works for a normal batch.
      }
    }
    return new Blob([bytes], { type: mime });
  }

  async function imageSize(blob) {
    try {
      const bitmap = await createImageBitmap(blob);
      const size = { width: bitmap.width, height: bitmap.height };
      bitmap.close();
      return size;
    } catch (_) {
      return null;
    }
  }

  /** The site's own refusal, or a rate limit from any host, stops the whole run. */
  function stopsRun(response, requested) {
    if (response.status === 429) return true;
    if (response.status !== 403) return false;
    try {
      return onSite(new URL(response.url || requested).hostname);
    } catch (_) {
      return false;
    }
  }

  /**
   * Fetches one media candidate. Gives `{ item }` when it ends without an image (no permission
   * for its host, not an image) or `{ bytes, mime, extension }`; throws what made it fail, and
   * the stop error when the answer stops the whole run.
   */
  async function fetchCandidate(label, sourceUrl) {
    const address = new URL(sourceUrl);
    const origin = address.origin;
    if (address.protocol !== 'https:') throw new Error('Only HTTPS media supported');
    if (!(await chrome.permissions.contains({ origins: [origin + '/*'] }))) {
      noteMissingOrigin(origin);
      return { item: { label, sourceUrl, status: 'permission-required' } };
    }
    const signal = AbortSignal.timeout(MEDIA_FETCH_MS);
    const response = await overNetwork(() => fetch(sourceUrl, { credentials: 'include', redirect: 'follow', signal }));
    if (stopsRun(response, sourceUrl)) {
      discardBody(response);
      throw new StopError(STOP_MARKER + ' ' + response.status);
    }
    if (!response.ok) {
      discardBody(response);
      const failure = 'HTTP ' + response.status;
      throw passingStatus(response.status) ? new PassingError(failure) : new Error(failure);
    }
    const announced = Number(response.headers.get('content-length')) || 0;
    if (announced > MAX_MEDIA_BYTES) {
      discardBody(response);
      throw new Error('Image larger than 25MB');
    }
    const mime = mimeOf(response.headers.get('content-type'));
    const extension = extFromMime(mime);
    if (!extension) {
      discardBody(response);
      return { item: { label, sourceUrl, status: 'not-an-image' } };
    }
    return { bytes: await overNetwork(() => readLimited(response, announced)), mime, extension };
  }

  /** Spools a fetched image as the part member `path`; gives its media item. */
  async function storeImage(label, sourceUrl, fetched, hash, path, files) {
    const { bytes, mime } = fetched;
    const item = { label, sourceUrl, status: 'downloaded', path, mime, sha256: hash, size: bytes.length };
    // The bytes go to disk and the part is assembled from the files, with the CRC taken
    // here in the one pass: a batch of large images never sits in memory whole.
    const crc32 = Q7Zip.crc32(bytes);
    const blob = await spoolImage(bytes, mime, spoolName(path));
    const size = await imageSize(blob);
    if (size) {
      item.width = size.width;
      item.height = size.height;
    }
    files.push({ name: path, data: blob, crc32 });
    return item;
  }

  /** Fetches the record's media candidates into `files`; gives the record's media items. */
  async function captureMedia(record, files) {
    const candidates = Array.isArray(record.mediaCandidates) ? record.mediaCandidates.slice(0, MAX_CANDIDATES) : [];
    const items = [];
    const knownHashes = new Set();
    let stored = 0;
    for (const candidate of candidates) {
      const label = candidate && candidate.label ? String(candidate.label) : 'Submission media';
      const sourceUrl = candidate ? candidate.sourceUrl : undefined;
      try {
        const fetched = await fetchCandidate(label, sourceUrl);
        if (fetched.item) {
          items.push(fetched.item);
          continue;
        }
        const hash = await sha256Hex(fetched.bytes);
        if (knownHashes.has(hash)) continue;
        knownHashes.add(hash);
        stored += 1;
        const path = 'media/' + record.id + '/' + String(stored).padStart(2, '0') + '.' + fetched.extension;
        items.push(await storeImage(label, sourceUrl, fetched, hash, path, files));
      } catch (error) {
        if (error instanceof StopError) throw error;
        const item = { label, sourceUrl, status: 'fetch-failed', error: errorText(error).slice(0, 140) };
        if (error instanceof PassingError) item.retryable = true;
        items.push(item);
      }
    }
    return items;
  }

  // ---------------------------------------------------------------- handlers

  function logRetried(retried) {
    if (retried) log('Queued ' + retried + ' flagged submissions again for another try.');
  }

  async function captureListing() {
    const tabId = Number(ui.tabs.value);
    if (!tabId) {
      log('Open a HWBOT profile or submissions search tab, then click Refresh tabs.');
      return;
    }
    try {
      const tab = await chrome.tabs.get(tabId);
      if (!state.owner) {
        const detected = ownerFromAddress(tab.url);
        if (detected) {
          state.owner = detected;
          log('Detected profile username: ' + detected);
          await changeStoredState((fresh) => { if (!fresh.owner) fresh.owner = detected; });
        }
      }
      const result = (await runParser(tabId, 'listing')) || {};
      const { added, retried } = await addAll(Array.isArray(result.found) ? result.found : []);
      const count = result.count === null || result.count === undefined ? 0 : result.count;
      log('Inventory: ' + added + ' new submission links from ' + (result.title || result.source || 'page') +
        '. Total links found on page: ' + count + '.');
      logRetried(retried);
    } catch (error) {
      log('Capture listing failed: ' + errorText(error));
    }
  }

  async function addPasted() {
    const rows = ui.urls.value.split(/\s+/).filter(Boolean).map((url) => ({ url }));
    let outcome;
    try {
      outcome = await addAll(rows);
    } finally {
      ui.urls.value = '';
    }
    log('Added ' + outcome.added + ' distinct submission IDs from pasted URLs.');
    logRetried(outcome.retried);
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
    });
    render();
    log('Console reset. Downloaded ZIP archives remain in your Downloads folder.');
  }

  async function changeSettings() {
    const owner = ui.owner.value.trim();
    // A drop-down shows no choice when the stored value is not one it offers; keep that value.
    const batch = ui.batch.value === '' ? NaN : Number(ui.batch.value);
    const delay = ui.delay.value === '' ? NaN : Number(ui.delay.value);
    const keepAwake = ui.keepAwake.checked;
    await changeStoredState((fresh) => {
      if (keepAwake) delete fresh.keepAwake;
      else fresh.keepAwake = false;
      fresh.owner = owner;
      if (validBatch(batch)) fresh.batch = batch;
      if (validDelay(delay)) fresh.delay = delay;
    });
    render();
    // A change of the power setting applies to the run going on.
    if (run.running) holdAwake();
  }

  async function exportInventory() {
    const savedAt = new Date().toISOString();
    const inventory = Object.assign({ schema: INVENTORY_SCHEMA, savedAt }, orderedState(state));
    inventory.schema = INVENTORY_SCHEMA;
    inventory.savedAt = savedAt;
    const url = URL.createObjectURL(new Blob([JSON.stringify(inventory, null, 2)], { type: 'application/json' }));
    try {
      await chrome.downloads.download({
        url,
        filename: PARTS_FOLDER + '/QorvaVault_' + safeOwner(state.owner) + '_inventory.json',
        saveAs: false,
        conflictAction: 'uniquify',
      });
      log('Inventory JSON download started.');
    } catch (_) {
      // A refused export download is not reported.
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
    }
  }

  // ---------------------------------------------------------------- ZIP parts

  function partName(owner, partNumber, createdAt) {
    return 'QorvaVault_' + safeOwner(owner) + '_part' + String(partNumber).padStart(4, '0') +
      '_' + createdAt.slice(0, 10) + '.zip';
  }

  /** True when a saved file's full path puts it in a folder named like the parts folder. */
  function inPartsFolder(fullPath) {
    const segments = text(fullPath).split(/[\\/]/);
    return segments.length >= 2 && segments[segments.length - 2] === PARTS_FOLDER;
  }

  function noticeText(owner, partNumber, createdAt) {
    return [
      'QORVA VAULT - PERSONAL ARCHIVE',
      'Owner: ' + owner,
      'Part: ' + partNumber,
      'Captured: ' + createdAt,
      '',
      'index.json contains structured submission metadata.',
      'media/ contains downloaded verification images and photographs.',
      'Missing or inaccessible media is recorded in index.json with explicit status.',
      '',
      'This is a personal copy, not a HWBOT database export.',
      'Keep every ZIP part. Import them together into the Qorva Vault viewer.',
    ].join('\n') + '\n';
  }

  /**
   * Resolves with the download's id once the browser reports the file completely written.
   * It fails when no bytes have arrived for DOWNLOAD_STALL_MS, counted from the moment the
   * browser has a name for the file, so a save dialog that the user takes time to answer does
   * not count and a large part on a slow disk is not cut short while it moves. A stalled
   * download is cancelled, so that it cannot land later beside the part that repeats its records.
   */
  function downloadVerified(url, filename) {
    return new Promise((resolve, reject) => {
      let downloadId = null;
      let settled = false;
      let expired = false;
      let poller = 0;
      let received = -1;
      let movedAt = 0;
      const early = [];
      const settle = (error) => {
        if (settled) return;
        settled = true;
        clearInterval(poller);
        chrome.downloads.onChanged.removeListener(onChanged);
        if (error) reject(error);
        else resolve(downloadId);
      };
      const expire = async () => {
        expired = true;
        clearInterval(poller);
        try {
          await chrome.downloads.cancel(downloadId);
        } catch (_) {
          // Already finished or gone: the search below tells which.
        }
        let item = null;
        try {
          [item] = await chrome.downloads.search({ id: downloadId });
        } catch (_) {
          // Counts as not finished.
        }
        settle(item && item.state === 'complete' ? null : new Error('Download timed out'));
      };
      // The change events do not report bytes, so the download's progress is polled.
      const poll = async () => {
        let item = null;
        try {
          [item] = await chrome.downloads.search({ id: downloadId });
        } catch (_) {
          // Counts as no progress.
        }
        if (settled || expired) return;
        const bytes = item ? Number(item.bytesReceived) || 0 : received;
        if (bytes !== received) {
          received = bytes;
          movedAt = Date.now();
        } else if (Date.now() - movedAt >= DOWNLOAD_STALL_MS) {
          expire();
        }
      };
      const named = () => {
        if (poller || settled) return;
        movedAt = Date.now();
        poller = setInterval(poll, Math.max(50, Math.min(DOWNLOAD_POLL_MS, DOWNLOAD_STALL_MS / 4)));
      };
      const judge = (current, error) => {
        if (current === 'complete') settle();
        else if (current === 'interrupted') settle(new Error(expired ? 'Download timed out' : error || 'Download interrupted'));
      };
      const onChanged = (change) => {
        if (downloadId === null) {
          early.push(change);
          return;
        }
        if (change.id !== downloadId) return;
        if (change.filename && change.filename.current) named();
        judge(change.state && change.state.current, change.error && change.error.current);
      };
      chrome.downloads.onChanged.addListener(onChanged);
      chrome.downloads.download({ url, filename, saveAs: false, conflictAction: 'uniquify' }).then((id) => {
        downloadId = id;
        for (const change of early.splice(0)) onChanged(change);
        if (settled) return;
        chrome.downloads.search({ id }).then((items) => {
          const item = items && items[0];
          if (!item) return;
          if (item.filename) named();
          judge(item.state, item.error);
        }, () => { /* the change events still decide */ });
      }, (error) => settle(error));
    });
  }

  /**
   * Downloads the part; a failed or cancelled download is tried once more from the same
   * spooled images before the batch is given up. Gives the download's id.
   */
  async function downloadPart(zip, name) {
    for (let attempt = 1; ; attempt += 1) {
      const url = URL.createObjectURL(zip);
      try {
        return await downloadVerified(url, PARTS_FOLDER + '/' + name);
      } catch (error) {
        if (attempt >= DOWNLOAD_TRIES) throw error;
        log('DOWNLOAD FAILED: ' + name + ': ' + errorText(error) + '; trying once more.');
      } finally {
        setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
      }
    }
  }

  async function savedPath(downloadId) {
    try {
      const [item] = await chrome.downloads.search({ id: downloadId });
      return item ? text(item.filename) : '';
    } catch (_) {
      return '';
    }
  }

  async function saveZip(records, files) {
    if (!records.length) return false;
    const partNumber = nextPartNumber();
    const createdAt = new Date().toISOString();
    const owner = run.owner;
    const index = {
      schema: ARCHIVE_SCHEMA,
      version: 1,
      owner,
      createdAt,
      producer: { name: PRODUCER, version: VERSION },
      records,
    };
    const encoder = new TextEncoder();
    const members = [
      { name: 'index.json', data: encoder.encode(JSON.stringify(index, null, 2)) },
      { name: 'README.txt', data: encoder.encode(noticeText(owner, partNumber, createdAt)) },
      ...files,
    ];
    const zip = await Q7Zip.zip(members);
    await reservePart(partNumber);
    const name = partName(owner, partNumber, createdAt);
    let downloadId;
    try {
      downloadId = await downloadPart(zip, name);
    } catch (error) {
      await releasePart(partNumber);
      throw error;
    }
    run.unstored.parts = partNumber;
    state.parts = partNumber;
    run.archived += records.length;
    log('DOWNLOAD VERIFIED: ' + name + ' (' + records.length + ' submissions, ' + files.length +
      ' images, ' + (zip.size / 1048576).toFixed(1) + ' MiB)');
    // With "Ask where to save each file" the user may have picked another place.
    const where = await savedPath(downloadId);
    if (where && !inPartsFolder(where)) {
      log('SAVED ELSEWHERE: part ' + partNumber + ' is at ' + where + ', not in Downloads/' + PARTS_FOLDER +
        '. Keep it with your other parts.');
    }
    return true;
  }

  // ---------------------------------------------------------------- a run seen from outside the page

  const PAGE_TITLE = document.title;
  let badgeShown = '';

  /** The time-left line, the tab's title and the toolbar badge, from the progress percentage. */
  function renderRunProgress(percent) {
    ui.timeLeft.textContent = runTimeLeft();
    const whole = Math.floor(percent) + '%';
    document.title = run.running ? whole + ' · Qorva Vault capture' : PAGE_TITLE;
    // Only the tab that runs shows its progress on the badge: one shared by every tab.
    const badge = run.running ? whole : '';
    if (badge === badgeShown) return;
    badgeShown = badge;
    chrome.action.setBadgeText({ text: badge }).catch(() => {});
  }

  function runTimeLeft() {
    if (!run.startedAt) return '';
    if (!run.running) return run.stopRequested ? 'Paused' : 'Done';
    if (run.pace.pages < PACE_PAGES) return '';
    const remaining = state.queue.filter((entry) => entry.status === 'queued' && !run.visited.has(entry.id)).length;
    return timeLeftText(run.pace.ms / run.pace.pages, remaining);
  }

  /** Keeps the computer from sleeping while the run goes on, when the setting asks for it. */
  function holdAwake() {
    if (!run.running || state.keepAwake === false) {
      releaseAwake();
      return;
    }
    try {
      chrome.power.requestKeepAwake('system');
    } catch (_) {
      // Without the power service the run only risks the computer's sleep.
    }
  }

  function releaseAwake() {
    try {
      chrome.power.releaseKeepAwake();
    } catch (_) {
      // Nothing was held.
    }
  }

  /** A run that is gone holds the computer awake no longer and shows no progress on the toolbar. */
  function dropRunSignals() {
    releaseAwake();
    badgeShown = '';
    chrome.action.setBadgeText({ text: '' }).catch(() => {});
  }

  /** Tells the user, outside the browser, that the run ended and why. */
  function notifyRunEnd(archived) {
    const notice = runNotice(run.stopRequested, run.stopLine, archived);
    try {
      chrome.notifications.create(RUN_NOTICE_ID, {
        type: 'basic',
        iconUrl: 'icon128.png',
        title: notice.title,
        message: notice.message,
      }).catch(() => {});
    } catch (_) {
      // The log says the same.
    }
  }

  /**
   * Stores what the run is doing (`part`: the part it builds; `tabId`, `url`: the submission
   * tab it has open). Writes in the order made; a failed write only loses the note.
   */
  function recordRun(fields) {
    run.record = Object.assign(run.record || {}, fields);
    chrome.storage.local.set({ [RUN_RECORD_KEY]: run.record }).catch(() => {});
  }

  function forgetRun() {
    run.record = null;
    return chrome.storage.local.remove(RUN_RECORD_KEY).catch(() => {});
  }

  /** The number the next part gets: none already saved or handed to a download is used again. */
  function nextPartNumber() {
    return Math.max(state.parts, state.reservedPart || 0) + 1;
  }

  /**
   * Stores the part's number as taken before its download starts. When the state cannot be
   * stored, no part is written: nothing would say that its number is taken, and a later run
   * would write the same number again. The batch stays queued and the run pauses.
   */
  async function reservePart(partNumber) {
    recordRun({ part: partNumber });
    await changeStoredState((fresh) => {
      if (!(fresh.reservedPart >= partNumber)) fresh.reservedPart = partNumber;
    });
  }

  /**
   * Gives back the number of a part whose download the browser reports failed or cancelled:
   * no file carries it, so the batch's next try keeps the numbers without a gap. A number
   * whose download may have finished (the console closed meanwhile) stays taken.
   */
  async function releasePart(partNumber) {
    try {
      await changeStoredState((fresh) => {
        if (fresh.reservedPart === partNumber) delete fresh.reservedPart;
      });
    } catch (_) {
      // It stays taken: a number skipped, none used twice.
    }
  }

  async function closeLeftoverTab(record) {
    const tabId = Number(record.tabId);
    if (!Number.isInteger(tabId) || !record.url) return;
    try {
      const tab = await chrome.tabs.get(tabId);
      // Tab ids start again after a browser restart: only the run's own page is closed.
      const shown = text(tab.url || tab.pendingUrl).split(/[?#]/)[0];
      if (shown === record.url) await chrome.tabs.remove(tabId);
    } catch (_) {
      // Already closed.
    }
  }

  async function removeSpool() {
    try {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(SPOOL_FOLDER, { recursive: true });
    } catch (_) {
      // No spool left, or no private file system.
    }
  }

  /**
   * A run whose record is still stored while no console tab holds the run lock was cut off:
   * its console tab closed or the browser quit. Says so and clears up after it.
   */
  async function recoverInterruptedRun() {
    const stored = await chrome.storage.local.get(RUN_RECORD_KEY);
    if (!stored || !stored[RUN_RECORD_KEY]) return;
    await navigator.locks.request(RUN_LOCK, { ifAvailable: true }, async (lock) => {
      // Held: the run goes on in another console tab.
      if (lock) await clearInterruptedRun();
    });
  }

  /**
   * With the run lock held: reports and clears what a run that ended without finishing left
   * behind (its note, its submission tab, its spooled images). Also run before every start, for
   * a run that was interrupted in another console while this one was open.
   */
  async function clearInterruptedRun() {
    const record = (await chrome.storage.local.get(RUN_RECORD_KEY))[RUN_RECORD_KEY];
    if (!record || typeof record !== 'object') return;
    const part = Number.isInteger(record.part) ? record.part : nextPartNumber();
    log('The last run stopped unexpectedly during part ' + part + '; ' + queueCounts().pending +
      ' entries remain queued. Start to continue.');
    await closeLeftoverTab(record);
    await removeSpool();
    dropRunSignals();
    await chrome.storage.local.remove(RUN_RECORD_KEY);
  }

  /** Saves every log line of this page, also those no longer shown, as a text file. */
  async function exportLog() {
    const lines = logKept.length;
    const url = URL.createObjectURL(new Blob([logKept.join('')], { type: 'text/plain' }));
    const day = new Date().toISOString().slice(0, 10);
    try {
      await chrome.downloads.download({
        url,
        filename: PARTS_FOLDER + '/QorvaVault_' + safeOwner(state.owner) + '_log_' + day + '.txt',
        saveAs: false,
        conflictAction: 'uniquify',
      });
      log('Log download started: ' + lines + ' lines.');
    } catch (error) {
      log('Log export failed: ' + errorText(error));
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
    }
  }

  // ---------------------------------------------------------------- capture run

  function restrictionStop(entry) {
    return { kind: 'stop', line: 'STOP: site restriction while reading #' + entry.id + '. No further requests.' };
  }

  const RESTRICTION_LINE = 'Access restriction detected. Stopping collection.';

  // The site refusing the user: the run stops as for a restriction the parser reads, and
  // says how long the site asked to wait when it did.
  function rateLimitStop(retryAfter) {
    const seconds = retryAfterSeconds(retryAfter, Date.now());
    return {
      kind: 'stop',
      line: RESTRICTION_LINE + (seconds === null ? '' : ' The site answered HTTP 429 and asked to wait ' + waitText(seconds) + '.'),
    };
  }

  /**
   * Reads one queued entry, its media into `files`. Gives what became of it as `kind` with its
   * details: `captured` (`record`), `flagged` (`reason`, and `line` when the log says more),
   * `skipped` (`owner`: another account's), `deferred` (`reason`, and `noAnswer` when the site
   * sent no answer at all), or `stop` (`line`).
   */
  async function visit(entry, files) {
    let result;
    try {
      result = await pageDetails(entry.url);
    } catch (error) {
      const reason = errorText(error);
      if (blockedText(reason)) return restrictionStop(entry);
      return { kind: 'deferred', reason, noAnswer: !(error instanceof LoadError && error.answered) };
    }
    if (result && result.rateLimited) return rateLimitStop(result.retryAfter);
    if (result && result.error) {
      if (blockedText(result.error)) return { kind: 'stop', line: RESTRICTION_LINE };
      return { kind: 'flagged', reason: String(result.error) };
    }
    const record = result && result.record;
    if (record && text(record.id) !== entry.id) {
      // A redirect to another submission: nothing of that page belongs to this entry.
      return { kind: 'flagged', reason: 'The page showed submission #' + text(record.id) + ', not #' + entry.id };
    }
    if (!record || !text(record.owner).trim()) {
      return { kind: 'flagged', reason: 'Could not determine submission owner', line: 'owner uncertain; refusing to associate result with ' + run.owner };
    }
    if (!isOwner(record.owner, run.owner)) return { kind: 'skipped', owner: text(record.owner) };
    try {
      const mediaItems = await captureMedia(record, files);
      return { kind: 'captured', record: archiveRecord(record, mediaItems) };
    } catch (error) {
      const reason = errorText(error);
      if (blockedText(reason)) return restrictionStop(entry);
      return { kind: 'flagged', reason };
    }
  }

  /**
   * What each outcome of a visit does: the entry's new status and issue (none: it stays as it
   * is until the batch is saved, or stays queued), the log line, whether it is a page that did
   * not load, and whether it stops the run.
   */
  const OUTCOMES = {
    captured: {
      line: (id, outcome) => {
        const mediaItems = outcome.record.media;
        const preserved = mediaItems.filter((item) => item.status === 'downloaded').length;
        return 'Captured #' + id + ': ' + outcome.record.benchmark + ', ' + preserved + ' preserved files, ' +
          (mediaItems.length - preserved) + ' unresolved.';
      },
    },
    // An entry queued again to recover its media: its earlier part still holds it, so a failed
    // retry changes nothing.
    recoveryFailed: {
      status: 'saved',
      issue: () => UNRESOLVED,
      loadFailure: (outcome) => outcome.kind === 'abandoned',
      line: (id, outcome) => 'RECOVERY FAILED #' + id + ': ' +
        (outcome.kind === 'skipped' ? 'belongs to ' + outcome.owner : outcome.reason) + '; it stays archived in an earlier part.',
    },
    skipped: {
      status: 'skipped',
      issue: (outcome) => 'Belongs to ' + outcome.owner,
      line: (id, outcome) => 'SKIPPED #' + id + ': belongs to ' + outcome.owner + ', not ' + run.owner,
    },
    flagged: {
      status: 'error',
      issue: (outcome) => outcome.reason,
      line: (id, outcome) => 'FLAGGED #' + id + ': ' + (outcome.line || outcome.reason),
    },
    deferred: {
      loadFailure: () => true,
      line: (id, outcome) => 'DEFERRED #' + id + ': ' + outcome.reason + '; it stays queued for the next run.',
    },
    // A page that did not load in ATTEMPT_LIMIT runs: flagged, so it can never hold the queue.
    abandoned: {
      status: 'error',
      issue: (outcome) => outcome.reason,
      loadFailure: () => true,
      line: (id, outcome) => 'FLAGGED #' + id + ': ' + outcome.reason + '; its page did not load in ' +
        ATTEMPT_LIMIT + ' runs.',
    },
    stop: { stops: true, line: (id, outcome) => outcome.line },
  };

  /** The row of OUTCOMES that applies to an entry's outcome. */
  function outcomeRule(outcome, recovery) {
    if (recovery && ['flagged', 'skipped', 'abandoned'].includes(outcome.kind)) return OUTCOMES.recoveryFailed;
    return OUTCOMES[outcome.kind];
  }

  /**
   * The outcome with the entry's new counts (`counts`): a run that leaves it queued, deferred
   * or stopped on it, counts as an attempt; a deferred page that has now failed to load in
   * ATTEMPT_LIMIT runs is given up.
   */
  function counted(outcome, entry) {
    const attempts = (Number(entry.attempts) || 0) + 1;
    if (outcome.kind === 'stop') return Object.assign({}, outcome, { counts: { attempts } });
    if (outcome.kind !== 'deferred') return outcome;
    const loadFailures = (Number(entry.loadFailures) || 0) + 1;
    if (loadFailures >= ATTEMPT_LIMIT) {
      return Object.assign({}, outcome, { kind: 'abandoned', counts: { attempts: 0, loadFailures: 0 } });
    }
    return Object.assign({}, outcome, { counts: { attempts, loadFailures } });
  }

  /** Stores the run's progress with the state as it is stored now; false when that failed. */
  async function storeProgress() {
    try {
      await changeStoredState(withUnstoredProgress);
      run.unstored.entries.clear();
      run.unstored.origins.length = 0;
      return true;
    } catch (error) {
      log(errorText(error));
      return false;
    }
  }

  /**
   * The next batch: queued entries this run has not visited, those never tried before those
   * that earlier runs tried and left queued, else in queue order; `room` entries at most.
   */
  function nextBatchIds(room) {
    // Each entry is visited at most once per run, so a page that does not load waits for the next run.
    const waiting = state.queue.filter((entry) => entry.status === 'queued' && !run.visited.has(entry.id));
    const attempts = (entry) => Number(entry.attempts) || 0;
    return waiting.map((entry, at) => ({ entry, at }))
      .sort((a, b) => attempts(a.entry) - attempts(b.entry) || a.at - b.at)
      .slice(0, room).map(({ entry }) => entry.id);
  }

  /** Bytes a record and its members add to a part: its index text, its files, their headers. */
  function partShare(record, files) {
    let bytes = new TextEncoder().encode(JSON.stringify(record, null, 2)).length + 8;
    for (const file of files) bytes += file.data.size + 2 * file.name.length + 100;
    return bytes;
  }

  /** A batch that opens with `carried` (a captured record that did not fit the last part). */
  function newBatch(carried) {
    const batch = { records: [], ids: [], files: [], bytes: 1024, restricted: false, carry: null };
    if (carried) addToBatch(batch, carried);
    return batch;
  }

  function addToBatch(batch, captured) {
    batch.records.push(captured.record);
    batch.ids.push(captured.id);
    batch.files.push(...captured.files);
    batch.bytes += captured.bytes;
  }

  /**
   * Follows the run's streak of pages that did not load; true when it means an outage. Only a
   * site that does not answer at all looks like one: a 5xx page is an answer and ends the streak.
   */
  function outageSeen(id, outcome, rule, streak) {
    if (!(rule.loadFailure && rule.loadFailure(outcome))) {
      streak.failedLoads = 0;
      run.deferred.delete(id);
      return false;
    }
    streak.failedLoads = outcome.noAnswer ? streak.failedLoads + 1 : 0;
    if (outcome.kind === 'deferred') run.deferred.add(id);
    return streak.failedLoads >= LOAD_FAILURE_LIMIT;
  }

  /**
   * Visits the batch's entries and applies their outcomes. Gives the captured records with
   * their entries' ids and the spooled files, whether a restriction stopped the run, and the
   * captured record that did not fit the part (`carry`), which opens the next one.
   */
  async function visitBatch(ids, streak, carried) {
    const batch = newBatch(carried);
    const total = ids.length + batch.records.length;
    for (const id of ids) {
      if (run.stopRequested) break;
      const entry = entryById(id);
      run.visited.add(id);
      if (!entry || entry.status !== 'queued') continue;
      const began = Date.now();
      const recovery = isArchived(entry);
      log('Opening #' + id + ' (' + (batch.records.length + 1) + '/' + total + ' in this ZIP batch)');
      const files = [];
      const outcome = counted(await visit(entry, files), entry);
      const rule = outcomeRule(outcome, recovery);
      log(rule.line(id, outcome));
      if (outcome.counts) setEntry(id, outcome.counts);
      if (rule.stops) {
        // Images stored for a record whose capture a restriction cut short go in the part too,
        // unless they would take it past its size cap.
        const share = files.reduce((sum, file) => sum + file.data.size, 0);
        if (batch.bytes + share <= PART_CAP_BYTES) {
          batch.files.push(...files);
          batch.bytes += share;
        }
        batch.restricted = true;
        run.stopRequested = true;
        break;
      }
      if (outageSeen(id, outcome, rule, streak)) {
        if (rule.status) setEntry(id, { status: rule.status, issue: rule.issue(outcome) });
        log('STOP: ' + streak.failedLoads + ' page loads failed in a row; the connection or the site seems to be down. ' +
          'The entries stay queued: start again when the site is back.');
        run.stopRequested = true;
        break;
      }
      if (outcome.kind === 'captured') {
        const captured = { id, record: outcome.record, files, bytes: partShare(outcome.record, files) };
        // A part stays under the cap: the record that would pass it opens the next part.
        if (batch.records.length && batch.bytes + captured.bytes > PART_CAP_BYTES) batch.carry = captured;
        else addToBatch(batch, captured);
      } else if (rule.status) {
        setEntry(id, { status: rule.status, issue: rule.issue(outcome) });
      }
      render();
      if (!run.stopRequested) await sleep(state.delay);
      run.pace.pages += 1;
      run.pace.ms += Date.now() - began;
      if (batch.carry) break;
    }
    return batch;
  }

  /** Spool file names of a batch's members. */
  function spoolNames(files) {
    return files.map((file) => spoolName(file.name));
  }

  /** Saves the batch's part, marks its entries saved, empties the spool and stores progress. */
  async function finishBatch(batch) {
    if (batch.records.length) {
      try {
        await saveZip(batch.records, batch.files);
        batch.ids.forEach((id, i) => {
          const mediaItems = batch.records[i].media;
          const unresolved = mediaItems.some((item) => item.status !== 'downloaded');
          setEntry(id, {
            status: 'saved',
            issue: unresolved ? UNRESOLVED : '',
            missingOrigins: blockedOrigins(mediaItems),
            attempts: 0,
            loadFailures: 0,
            retryableImages: mediaItems.some((item) => item.retryable === true),
          });
        });
      } catch (error) {
        log('ARCHIVE SAVE FAILED: ' + errorText(error) + '; entries remain queued for retry.');
        run.stopRequested = true;
      }
    }
    // Progress first: a console closed in between leaves images to clear, never a part
    // whose entries were dropped with them. The record carried to the next part keeps its
    // spooled images.
    if (!(await storeProgress())) run.stopRequested = true;
    await emptySpool(batch.carry ? spoolNames(batch.carry.files) : []);
    render();
  }

  /** Ends the run: stores what is left, and says how it ended. */
  async function finishRun() {
    run.running = false;
    render();
    const unstored = run.unstored;
    if ((unstored.entries.size || unstored.origins.length) && !(await storeProgress())) run.stopRequested = true;
    await emptySpool().catch(() => {});
    const deferred = run.deferred.size;
    run.unstored = null;
    run.spool = null;
    render();
    if (deferred && !run.stopRequested) {
      log(deferred + ' submissions could not be loaded and stay queued; start again to retry them.');
    }
    log(run.stopRequested
      ? 'Collection paused. Already downloaded ZIP parts are safe.'
      : 'Queue pass completed. Check flagged results and gallery integrity.');
    await endRunTraces();
  }

  /** Whatever the end: the notes, the held power and the badge go, and the user is told. */
  async function endRunTraces() {
    releaseAwake();
    // Gone before the run lock is, so a console opening next never takes this run for an interrupted one.
    await forgetRun();
    render();
    notifyRunEnd(run.archived);
  }

  function beginRun() {
    Object.assign(run, {
      stopRequested: false,
      startedAt: Date.now(),
      owner: state.owner,
      visited: new Set(),
      deferred: new Set(),
      pace: { pages: 0, ms: 0 },
      spool: null,
      unstored: { entries: new Map(), origins: [], parts: 0 },
      stopLine: '',
      record: null,
      archived: 0,
    });
    recordRun({ part: nextPartNumber(), startedAt: new Date(run.startedAt).toISOString() });
    holdAwake();
  }

  async function capture() {
    beginRun();
    render();
    log('Starting collection of ' + queueCounts().pending + ' queued results for ' + run.owner +
      '; minimum ' + state.delay / 1000 + 's between pages.');
    // Pages that failed to load one after another, across batches.
    const streak = { failedLoads: 0 };
    let carry = null;
    try {
      run.spool = await openSpool();
      // A captured record waiting for the next part is written even after a stop.
      while (!run.stopRequested || carry) {
        const ids = run.stopRequested ? [] : nextBatchIds(state.batch - (carry ? 1 : 0));
        if (!ids.length && !carry) break;
        const batch = await visitBatch(ids, streak, carry);
        await finishBatch(batch);
        carry = batch.carry;
        if (batch.restricted && !carry) break;
      }
    } catch (error) {
      log('Collection stopped due to error: ' + errorText(error));
      run.stopRequested = true;
    }
    await finishRun();
  }

  async function start() {
    if (run.running) return;
    if (!ui.permissionConfirm.checked) {
      log('Confirm the site permission checkbox before running automated capture.');
      return;
    }
    if (!state.owner) {
      log('Enter the account name used to verify submission ownership.');
      return;
    }
    run.running = true;
    // One run at a time across every console tab: two would visit and archive the same entries.
    const ran = await navigator.locks.request(RUN_LOCK, { ifAvailable: true }, async (lock) => {
      if (!lock) return false;
      await clearInterruptedRun();
      await capture();
      return true;
    }).catch((error) => {
      run.running = false;
      throw error;
    });
    if (!ran) {
      run.running = false;
      render();
      log('Another console tab is running a capture already. Only one run can go on at a time.');
    }
  }

  function stop() {
    if (!run.running) return;
    run.stopRequested = true;
    log('Stop requested. Finishing the current page and saving any completed batch before stopping.');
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
        log('Image host access was declined; links remain recorded in ZIP metadata.');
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
      log('Image host access granted. Requeued ' + requeued +
        ' submissions with unresolved media for a new recovery part. Previously downloaded ZIPs remain safe.');
    }, (error) => {
      log('Permission request failed: ' + errorText(error));
    }).catch((error) => log(errorText(error)));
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
    log('Requeued ' + requeued + ' submissions with failed images for a new recovery part. Previously downloaded ZIPs remain safe.');
  }

  // ---------------------------------------------------------------- wiring

  // Failures reach the log as the finished sentence they carry.
  function guarded(handler) {
    return (event) => {
      try {
        Promise.resolve(handler(event)).catch((error) => log(errorText(error)));
      } catch (error) {
        log(errorText(error));
      }
    };
  }

  ui.refreshTabs.addEventListener('click', guarded(refreshTabs));
  ui.captureListing.addEventListener('click', guarded(captureListing));
  ui.addUrls.addEventListener('click', guarded(addPasted));
  ui.clearQueue.addEventListener('click', guarded(clearQueue));
  ui.exportInventory.addEventListener('click', guarded(exportInventory));
  ui.resetAll.addEventListener('click', guarded(resetAll));
  for (const id of ['owner', 'batch', 'delay']) ui[id].addEventListener('change', guarded(changeSettings));
  ui.start.addEventListener('click', guarded(start));
  ui.stop.addEventListener('click', guarded(stop));
  ui.grantImages.addEventListener('click', grantImages);
  ui.retryImages.addEventListener('click', guarded(retryImages));

  // Every console tab follows the stored state, so none shows or writes back an old copy.
  chrome.storage.onChanged.addListener((changes, area) => {
    if (area === 'local' && Object.prototype.hasOwnProperty.call(changes, STORAGE_KEY)) refresh();
  });

  ui.exportLog.addEventListener('click', guarded(exportLog));
  ui.keepAwake.addEventListener('change', guarded(changeSettings));
  // Closing the console ends its run: the user confirms that first.
  window.addEventListener('beforeunload', (event) => {
    if (!run.running) return;
    event.preventDefault();
    event.returnValue = '';
  });
  // A closed console holds the computer awake no longer and leaves no progress on the toolbar;
  // the next console clears the rest.
  window.addEventListener('pagehide', () => {
    if (run.running) dropRunSignals();
  });

  // ---------------------------------------------------------------- start-up

  (async function startUp() {
    try {
      await navigator.locks.request(STATE_LOCK, async () => {
        state = await readStored();
      });
      render();
      await recoverInterruptedRun();
      await refreshTabs();
      log('Ready. Open your HWBOT submissions listing, capture links, then start a permitted archive run.');
    } catch (error) {
      render();
      log('Initialization failed: ' + errorText(error));
    }
  })();
})();
