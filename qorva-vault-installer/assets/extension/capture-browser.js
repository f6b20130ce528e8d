// Qorva Vault capture, the browser's side: the run's note, tabs and their pages, image fetches
// and their spool, downloads, the toolbar badge, notifications and the power setting. Each
// function reaches the browser only when it is called; none keeps state of the console.
(function () {
  'use strict';

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };

  const {
    RUN_LOCK, RUN_RECORD_KEY, RUN_REPORT_KEY, PAGE_LOAD_MS, SETTLE_MS, PAGE_READ_MS, DOWNLOAD_STALL_MS,
    DOWNLOAD_POLL_MS, OBJECT_URL_MS, MEDIA_FETCH_MS, MAX_MEDIA_BYTES, MAX_CANDIDATES, RUN_NOTICE_ID,
    STOP_MARKER, SPOOL_FOLDER, RUN_WATCH_ALARM, RUN_WATCH_MS,
    REFUSAL_STATUSES,
    textOf, messageOf, StopError, LoadError, PassingError, passingStatus, isSiteHost, validSubmission, blockedText,
    stopsRun, extFromMime, mimeOf, spoolName,
  } = Q7CaptureRules;

  // ---------------------------------------------------------------- pauses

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

  /** Settles with `work`, or fails with `error` once `ms` have passed. */
  function withinLimit(work, ms, error) {
    let timer = 0;
    const limit = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(error), ms);
    });
    return Promise.race([work, limit]).finally(() => clearTimeout(timer));
  }

  // ---------------------------------------------------------------- the run's note and locks

  async function runHeldElsewhere() {
    const { held } = await navigator.locks.query();
    return held.some((lock) => lock.name === RUN_LOCK);
  }

  /** The note of what the run in progress is doing, as stored; undefined when there is none. */
  async function readRunRecord() {
    const stored = await chrome.storage.local.get(RUN_RECORD_KEY);
    return stored ? stored[RUN_RECORD_KEY] : undefined;
  }

  function writeRunRecord(record) {
    return chrome.storage.local.set({ [RUN_RECORD_KEY]: record });
  }

  function removeRunRecord() {
    return chrome.storage.local.remove(RUN_RECORD_KEY);
  }

  /** The last run's report as stored; undefined when there is none. */
  async function readRunReport() {
    const stored = await chrome.storage.local.get(RUN_REPORT_KEY);
    return stored ? stored[RUN_REPORT_KEY] : undefined;
  }

  function writeRunReport(report) {
    return chrome.storage.local.set({ [RUN_REPORT_KEY]: report });
  }

  function removeRunReport() {
    return chrome.storage.local.remove(RUN_REPORT_KEY);
  }

  // ---------------------------------------------------------------- tabs and pages

  /** The open tabs of the site. */
  async function siteTabs() {
    const tabs = await chrome.tabs.query({});
    return tabs.filter((tab) => {
      try {
        return isSiteHost(new URL(tab.url).hostname);
      } catch (_) {
        return false;
      }
    });
  }

  function tabOf(tabId) {
    return chrome.tabs.get(tabId);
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

  /**
   * Watches tabs load, from before the tab opens. Chromium follows tabs for extensions only
   * from the first tab listener on and never reports the load of a page that committed before
   * it; on a busy machine the first page of a fresh browser can commit before tabs.create has
   * answered. `loaded(tabId)` settles once that tab's page has loaded and fails when the tab
   * closes first or the time limit passes; `stop` ends the watch.
   */
  function watchLoad() {
    // How each tab's load ended while the watch went on: loaded (null) or closed (an error).
    const ended = new Map();
    let waiting = null;
    const end = (id, error) => {
      if (!ended.has(id)) ended.set(id, error);
      if (waiting && waiting.tabId === id) waiting.settle(ended.get(id));
    };
    const onUpdated = (id, change) => {
      if (change && change.status === 'complete') end(id, null);
    };
    // A tab closed while it loads will never load: no need to wait out the time limit.
    const onRemoved = (id) => end(id, new LoadError('The tab was closed before the page loaded'));
    chrome.tabs.onUpdated.addListener(onUpdated);
    chrome.tabs.onRemoved.addListener(onRemoved);
    let timer = 0;
    const loaded = (tabId) => new Promise((resolve, reject) => {
      const settle = (error) => {
        if (!waiting || waiting.tabId !== tabId) return;
        waiting = null;
        clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };
      waiting = { tabId, settle };
      if (ended.has(tabId)) {
        settle(ended.get(tabId));
        return;
      }
      timer = setTimeout(() => settle(new LoadError('Page timed out after ' + PAGE_LOAD_MS / 1000 + ' seconds')), PAGE_LOAD_MS);
      chrome.tabs.get(tabId).then(
        (tab) => { if (tab && tab.status === 'complete') settle(); },
        (error) => settle(error));
    });
    const stop = () => {
      clearTimeout(timer);
      chrome.tabs.onUpdated.removeListener(onUpdated);
      chrome.tabs.onRemoved.removeListener(onRemoved);
    };
    return { loaded, stop };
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
      const header = (details.responseHeaders || []).find((h) => textOf(h.name).toLowerCase() === 'retry-after');
      seen.set(details.tabId, header ? textOf(header.value) : '');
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
   * Reads a loaded page: where it ended, its status, then the parser's `method` ("details" or
   * "listing"). Gives the parser's result; for a submission page, `{ landedOn }` when it ended
   * on an address that is no submission page (a redirect to a sign-in, maintenance or error
   * page); `{ refused }` with the status of a page the site refused (401, 403, 407);
   * `{ rateLimited, retryAfter }` for an HTTP 429 page.
   */
  async function readPage(tabId, retryAfter, method) {
    const tab = await chrome.tabs.get(tabId);
    const shown = textOf(tab && (tab.url || tab.pendingUrl));
    if (method === 'details' && shown && !validSubmission(shown)) return { landedOn: shown.split(/[?#]/)[0] };
    const status = await statusOf(tabId);
    if (status === 429) return { rateLimited: true, retryAfter: retryAfter.of(tabId) };
    if (REFUSAL_STATUSES.includes(status)) return { refused: status };
    const result = await runParser(tabId, method);
    // A challenge page may come with a 5xx status: the restriction it shows wins.
    if (result && (result.restricted === true || (result.error && blockedText(result.error)))) return result;
    if (status >= 500) throw new LoadError('The site answered HTTP ' + status, true, retryAfter.of(tabId));
    return result;
  }

  /**
   * The parser's details of a submission page; `opened(tab)` hears of its tab as soon as it
   * exists. Throws when the page could not be loaded: a time-out, a network error page, a
   * closed tab, or the site failing with a 5xx status.
   */
  function pageDetails(url, opened) {
    return pageRead(url, 'details', opened);
  }

  /** The parser's listing of a listing page, loaded in a background tab as pageDetails loads its page. */
  function pageListing(url, opened) {
    return pageRead(url, 'listing', opened);
  }

  async function pageRead(url, method, opened) {
    const retryAfter = watchRetryAfter();
    const load = watchLoad();
    let tab;
    try {
      tab = await chrome.tabs.create({ url, active: false });
    } catch (error) {
      load.stop();
      retryAfter.stop();
      throw error;
    }
    opened(tab);
    try {
      await load.loaded(tab.id);
      await sleep(SETTLE_MS);
      return await withinLimit(readPage(tab.id, retryAfter, method), PAGE_READ_MS,
        new LoadError('The page did not answer within ' + PAGE_READ_MS / 1000 + ' seconds'));
    } finally {
      load.stop();
      retryAfter.stop();
      try {
        await chrome.tabs.remove(tab.id);
      } catch (_) {
        // The tab may already be gone.
      }
    }
  }

  /** Closes a tab without waiting for it: a page that is going away cannot wait. */
  function dropTab(tabId) {
    try {
      chrome.tabs.remove(tabId).catch(() => {});
    } catch (_) {
      // Already closed.
    }
  }

  async function closeLeftoverTab(record) {
    const tabId = Number(record.tabId);
    if (!Number.isInteger(tabId) || !record.url) return;
    try {
      const tab = await chrome.tabs.get(tabId);
      // Tab ids start again after a browser restart: only the run's own page is closed.
      const shown = textOf(tab.url || tab.pendingUrl).split(/[?#]/)[0];
      if (shown === record.url) await chrome.tabs.remove(tabId);
    } catch (_) {
      // Already closed.
    }
  }

  // ---------------------------------------------------------------- images of a record

  /** Runs a network step; its network failure or time-out becomes a PassingError. */
  async function overNetwork(step) {
    try {
      return await step();
    } catch (error) {
      // fetch reports a lost connection as TypeError, and AbortSignal.timeout as TimeoutError.
      const name = error && error.name;
      if (name === 'TypeError' || name === 'TimeoutError' || name === 'AbortError' || name === 'NetworkError') {
        throw new PassingError(messageOf(error));
      }
      throw error;
    }
  }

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
  async function emptySpool(spool, keep = []) {
    if (!spool) return;
    const names = [];
    for await (const name of spool.keys()) names.push(name);
    for (const name of names) {
      if (!keep.includes(name)) await spool.removeEntry(name).catch(() => {});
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

  /** The image's bytes as a Blob backed by a spool file, or held in memory when that fails. */
  async function spoolImage(spool, bytes, mime, name) {
    if (spool) {
      try {
        const handle = await spool.getFileHandle(name, { create: true });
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

  /**
   * Fetches one media candidate. Gives `{ item }` when it ends without an image (no permission
   * for its host, which `missingOrigin(origin)` hears of; not an image) or `{ bytes, mime,
   * extension }`; throws what made it fail, and the stop error when the answer stops the whole run.
   */
  async function fetchCandidate(label, sourceUrl, missingOrigin, refusedBefore) {
    const address = new URL(sourceUrl);
    const origin = address.origin;
    if (address.protocol !== 'https:') throw new Error('Only HTTPS media supported');
    if (!(await chrome.permissions.contains({ origins: [origin + '/*'] }))) {
      missingOrigin(origin);
      return { item: { label, sourceUrl, status: 'permission-required' } };
    }
    const signal = AbortSignal.timeout(MEDIA_FETCH_MS);
    const response = await overNetwork(() => fetch(sourceUrl, { credentials: 'include', redirect: 'follow', signal }));
    if (stopsRun(response, sourceUrl, refusedBefore)) {
      discardBody(response);
      throw new StopError(STOP_MARKER + ' ' + response.status, response.status === 403 ? sourceUrl : '');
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
  async function storeImage(label, sourceUrl, fetched, hash, path, files, spool) {
    const { bytes, mime } = fetched;
    const item = { label, sourceUrl, status: 'downloaded', path, mime, sha256: hash, size: bytes.length };
    // The bytes go to disk and the part is assembled from the files, with the CRC taken
    // here in the one pass: a batch of large images never sits in memory whole.
    const crc32 = Q7Zip.crc32(bytes);
    const blob = await spoolImage(spool, bytes, mime, spoolName(path));
    const size = await imageSize(blob);
    if (size) {
      item.width = size.width;
      item.height = size.height;
    }
    files.push({ name: path, data: blob, crc32 });
    return item;
  }

  /**
   * Fetches the record's media candidates into `files`, spooled in `spool`; gives the record's
   * media items. `missingOrigin(origin)` hears of each host the extension may not fetch from;
   * `refusedBefore` lists the addresses the site's host refused in an earlier run.
   */
  async function captureMedia(record, files, spool, missingOrigin, refusedBefore = []) {
    const candidates = Array.isArray(record.mediaCandidates) ? record.mediaCandidates.slice(0, MAX_CANDIDATES) : [];
    const items = [];
    const knownHashes = new Set();
    let stored = 0;
    for (const candidate of candidates) {
      const label = candidate && candidate.label ? String(candidate.label) : 'Submission media';
      const sourceUrl = candidate ? candidate.sourceUrl : undefined;
      try {
        const fetched = await fetchCandidate(label, sourceUrl, missingOrigin, refusedBefore);
        if (fetched.item) {
          items.push(fetched.item);
          continue;
        }
        const hash = await sha256Hex(fetched.bytes);
        if (knownHashes.has(hash)) continue;
        knownHashes.add(hash);
        stored += 1;
        const path = 'media/' + record.id + '/' + String(stored).padStart(2, '0') + '.' + fetched.extension;
        items.push(await storeImage(label, sourceUrl, fetched, hash, path, files, spool));
      } catch (error) {
        if (error instanceof StopError) throw error;
        const item = { label, sourceUrl, status: 'fetch-failed', error: messageOf(error).slice(0, 140) };
        if (error instanceof PassingError) item.retryable = true;
        items.push(item);
      }
    }
    return items;
  }

  // ---------------------------------------------------------------- downloads

  /**
   * Starts the download of `blob` as `filename` (its address given back after a while);
   * settles when the browser has taken it on.
   */
  /** Starts the download of an in-page file; gives its download id. */
  async function downloadBlob(blob, filename) {
    const url = URL.createObjectURL(blob);
    try {
      return await chrome.downloads.download({ url, filename, saveAs: false, conflictAction: 'uniquify' });
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
    }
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

  async function savedPath(downloadId) {
    try {
      const [item] = await chrome.downloads.search({ id: downloadId });
      return item ? textOf(item.filename) : '';
    } catch (_) {
      return '';
    }
  }

  /** Opens the browser's own view of its downloads folder, where the parts folder is. */
  function showPartsFolder() {
    chrome.downloads.showDefaultFolder();
  }

  // The viewer's page title: how an open viewer tab is known, wherever it was installed.
  const VIEWER_TITLE = 'Qorva Vault — Preserve the MHz';

  /** Brings an open viewer tab to the front; false when none is open. */
  async function focusViewerTab() {
    const tabs = await chrome.tabs.query({});
    const viewer = tabs.find((tab) => tab.title === VIEWER_TITLE || /\/site\/index\.html(?:[?#]|$)/.test(String(tab.url || '')));
    if (!viewer) return false;
    await chrome.tabs.update(viewer.id, { active: true });
    if (chrome.windows && viewer.windowId !== undefined) await chrome.windows.update(viewer.windowId, { focused: true }).catch(() => {});
    return true;
  }

  // ---------------------------------------------------------------- signals outside the page

  /** Keeps the computer from sleeping while `wanted`, else lets it sleep again. */
  function keepAwake(wanted) {
    if (!wanted) {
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

  /** Has the extension's service worker look at the run every RUN_WATCH_MS while it goes on. */
  function watchRun(on) {
    try {
      if (on) chrome.alarms.create(RUN_WATCH_ALARM, { periodInMinutes: RUN_WATCH_MS / 60000 }).catch(() => {});
      else chrome.alarms.clear(RUN_WATCH_ALARM).catch(() => {});
    } catch (_) {
      // Without alarms a dead console is noticed by the next one only.
    }
  }

  function setBadge(text) {
    chrome.action.setBadgeText({ text }).catch(() => {});
  }

  /** Shows the run's closing notice (`title`, `message`) outside the browser. */
  function notifyRunEnd(notice) {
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

  globalThis.Q7CaptureBrowser = Object.freeze({
    sleep, withinLimit,
    runHeldElsewhere, readRunRecord, writeRunRecord, removeRunRecord, readRunReport, writeRunReport, removeRunReport,
    siteTabs, tabOf, runParser, pageDetails, pageListing, dropTab, closeLeftoverTab,
    openSpool, emptySpool, removeSpool, captureMedia,
    downloadBlob, downloadVerified, savedPath, showPartsFolder, focusViewerTab,
    keepAwake, releaseAwake, setBadge, notifyRunEnd, watchRun,
  });
})();
