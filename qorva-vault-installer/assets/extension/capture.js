(function () {
  'use strict';

  // ---------------------------------------------------------------- constants

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };
  const VERSION = '0.2.0';
  const STORAGE_KEY = 'q7vault.state';
  const ARCHIVE_SCHEMA = 'q7vault.archive/1';
  const INVENTORY_SCHEMA = 'q7vault.inventory/1';
  const PRODUCER = 'Qorva Vault Capture';

  const PAGE_LOAD_MS = 45000;
  const SETTLE_MS = 1300;
  const DOWNLOAD_MS = 120000;
  const OBJECT_URL_MS = 15000;
  const MEDIA_FETCH_MS = 25000;
  const MAX_MEDIA_BYTES = 25 * 1024 * 1024;
  const MAX_CANDIDATES = 30;
  const GRANT_LIMIT = 12;
  const TABLE_ROWS = 150;
  const SUMMARY_MAX = 250;

  // Storage and the scripting bridge hand objects back with their keys sorted, so every
  // object whose key order is written out is rebuilt from these lists.
  const STATE_FIELDS = ['owner', 'queue', 'parts', 'missingOrigins', 'batch', 'delay'];
  const ENTRY_FIELDS = ['id', 'url', 'summary', 'status', 'issue'];
  const RECORD_FIELDS = ['id', 'source', 'owner', 'benchmark', 'score', 'hardwareSummary', 'date',
    'rawText', 'mediaCandidates', 'mediaNote', 'capturedAt', 'pageTitle'];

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

  // ---------------------------------------------------------------- pure helpers

  function esc(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  function errorText(error) {
    if (error && typeof error.message === 'string' && error.message) return error.message;
    return String(error);
  }

  function onSite(hostname) {
    const host = String(hostname).toLowerCase();
    return host === SITE.domain || host.endsWith('.' + SITE.domain);
  }

  function validSubmission(text) {
    let address;
    try {
      address = new URL(String(text));
    } catch (_) {
      return null;
    }
    if (address.protocol !== 'https:' || !onSite(address.hostname)) return null;
    const match = /\/submissions\/(\d+)(?:\/|$)/i.exec(address.pathname);
    if (!match) return null;
    return { id: match[1], url: address.origin + address.pathname };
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
    const text = String(name === null || name === undefined ? '' : name).trim();
    const safe = text.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 70);
    return safe || 'User';
  }

  function familyOf(benchmark) {
    if (benchmark === null || benchmark === undefined) return 'Other';
    const text = String(benchmark);
    const cut = /( - |\s+\d{4})/.exec(text);
    const family = cut ? text.slice(0, cut.index) : text;
    return family || 'Other';
  }

  function isOwner(a, b) {
    const norm = (name) => String(name === null || name === undefined ? '' : name).trim().toLowerCase();
    return norm(a) === norm(b);
  }

  function blockedText(text) {
    const value = text === null || text === undefined ? '' : String(text);
    return /429|403|access[\s\S]denied|captcha|rate limit|too many requests|verify you are human/i.test(value);
  }

  function extFromMime(mime) {
    return Object.prototype.hasOwnProperty.call(MIME_EXTENSIONS, mime) ? MIME_EXTENSIONS[mime] : undefined;
  }

  function mimeOf(contentType) {
    return String(contentType || '').split(';')[0].trim().toLowerCase();
  }

  function partName(owner, partNumber, createdAt) {
    return 'QorvaVault_' + safeOwner(owner) + '_part' + String(partNumber).padStart(4, '0') +
      '_' + createdAt.slice(0, 10) + '.zip';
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

  function orderedEntry(entry) {
    const text = (value) => (value === null || value === undefined ? '' : String(value));
    const out = {
      id: text(entry.id),
      url: text(entry.url),
      summary: text(entry.summary),
      status: text(entry.status),
      issue: text(entry.issue),
    };
    return Object.assign(out, inOrder(entry, [], ENTRY_FIELDS));
  }

  function orderedState(source) {
    const out = inOrder(source, STATE_FIELDS);
    out.queue = source.queue.map(orderedEntry);
    return out;
  }

  // The archived record: the parser's fields in the parser's order without the candidates,
  // then the family and the media items.
  function archiveRecord(pageRecord, media) {
    const record = inOrder(pageRecord, RECORD_FIELDS, ['mediaCandidates', 'family', 'media']);
    delete record.mediaCandidates;
    record.family = familyOf(pageRecord.benchmark);
    record.media = media;
    return record;
  }

  function validBatch(value) {
    return Number.isInteger(value) && value > 0;
  }

  function validDelay(value) {
    return Number.isFinite(value) && value >= 0;
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // Runs inside the submission tab, in the world where parser.js was injected.
  function callParser(method) {
    const parser = globalThis.Q7HWBOT;
    const member = parser && parser[method];
    const value = typeof member === 'function' ? member.call(parser) : undefined;
    return value || { error: 'Parser unavailable' };
  }

  // ---------------------------------------------------------------- state

  function defaults() {
    return { owner: '', queue: [], parts: 0, missingOrigins: [], batch: 10, delay: 8000 };
  }

  // Stored fields win over the defaults; values that cannot be used as what they stand for
  // fall back to their default so one damaged field cannot break the whole console.
  function fromStored(stored) {
    const merged = Object.assign(defaults(), stored);
    const fallback = defaults();
    merged.owner = typeof merged.owner === 'string' ? merged.owner : fallback.owner;
    merged.queue = merged.queue.filter((entry) => entry && typeof entry === 'object').map(orderedEntry);
    const parts = Number(merged.parts);
    merged.parts = Number.isInteger(parts) && parts >= 0 ? parts : fallback.parts;
    merged.missingOrigins = Array.isArray(merged.missingOrigins)
      ? merged.missingOrigins.filter((origin) => typeof origin === 'string') : fallback.missingOrigins;
    const batch = Number(merged.batch);
    merged.batch = validBatch(batch) ? batch : fallback.batch;
    const delay = Number(merged.delay);
    merged.delay = validDelay(delay) ? delay : fallback.delay;
    return merged;
  }

  let state = defaults();
  let running = false;
  let stopRequested = false;

  const ui = {};
  for (const id of ['qCount', 'savedCount', 'errorCount', 'partCount', 'owner', 'batch', 'delay',
    'tabs', 'refreshTabs', 'captureListing', 'urls', 'addUrls', 'clearQueue', 'runState',
    'permissionConfirm', 'start', 'stop', 'grantImages', 'progressFill', 'progressText',
    'queueBody', 'log', 'exportInventory', 'resetAll']) {
    ui[id] = document.getElementById(id);
  }

  function counts() {
    let pending = 0;
    let saved = 0;
    let errors = 0;
    for (const entry of state.queue) {
      if (entry.status === 'queued') pending += 1;
      else if (entry.status === 'saved') saved += 1;
      else if (entry.status === 'error' || entry.status === 'skipped') errors += 1;
    }
    return { pending, saved, errors };
  }

  // ---------------------------------------------------------------- rendering

  function log(text) {
    const time = new Date().toLocaleTimeString('en-US', {
      hourCycle: 'h23', hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
    ui.log.append('[' + time + '] ' + text + '\n');
    ui.log.scrollTop = ui.log.scrollHeight;
    console.info('[Qorva Vault]', text);
  }

  function render() {
    const { pending, saved, errors } = counts();
    ui.qCount.textContent = String(pending);
    ui.savedCount.textContent = String(saved);
    ui.errorCount.textContent = String(errors);
    ui.partCount.textContent = String(state.parts);

    ui.owner.value = state.owner;
    ui.batch.value = String(state.batch);
    ui.delay.value = String(state.delay);

    ui.runState.textContent = running ? 'RUNNING' : stopRequested ? 'PAUSED' : 'READY';

    ui.start.disabled = running || pending === 0;
    ui.stop.disabled = !running;
    for (const id of ['captureListing', 'addUrls', 'clearQueue', 'resetAll']) ui[id].disabled = running;

    const total = state.queue.length;
    const flagged = state.queue.filter((entry) => entry.status === 'error').length;
    const percent = total ? (100 * (total - pending - flagged)) / total : 0;
    ui.progressFill.style.width = percent.toFixed(1) + '%';
    ui.progressText.textContent = saved + ' archived / ' + pending + ' queued / ' + errors +
      ' flagged. ' + state.parts + ' independent ZIP part(s).';

    const newest = state.queue.slice(-TABLE_ROWS).reverse();
    ui.queueBody.innerHTML = newest.length
      ? newest.map((entry) => '<tr><td title="' + esc(entry.url) + '"><span class="cut">#' + esc(entry.id) + ' ' +
          esc(String(entry.summary === null || entry.summary === undefined ? '' : entry.summary).slice(0, 48)) +
          '</span></td><td>' + esc(String(entry.status).toUpperCase()) + '</td></tr>').join('')
      : '<tr><td colspan="2">No submissions queued.</td></tr>';

    ui.grantImages.disabled = running || state.missingOrigins.length === 0;
    ui.grantImages.title = state.missingOrigins.length
      ? state.missingOrigins.join(', ') : 'No blocked image hosts have been encountered';
  }

  // ---------------------------------------------------------------- browser operations

  function save() {
    return chrome.storage.local.set({ [STORAGE_KEY]: orderedState(state) });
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

  async function extract(tabId, method) {
    await chrome.scripting.executeScript({ target: { tabId }, files: ['parser.js'] });
    const results = await chrome.scripting.executeScript({ target: { tabId }, func: callParser, args: [method] });
    const first = results && results[0];
    return first && first.result !== undefined && first.result !== null ? first.result : { error: 'No response' };
  }

  async function addAll(rows) {
    const known = new Set(state.queue.map((entry) => entry.id));
    let added = 0;
    for (const row of rows) {
      const address = validSubmission(row && row.url);
      if (!address || known.has(address.id)) continue;
      known.add(address.id);
      const summary = row.summary === null || row.summary === undefined ? '' : String(row.summary);
      state.queue.push({ id: address.id, url: address.url, summary: summary.slice(0, SUMMARY_MAX), status: 'queued', issue: '' });
      added += 1;
    }
    await save();
    render();
    return added;
  }

  function waitForLoad(tabId) {
    return new Promise((resolve, reject) => {
      let settled = false;
      const settle = (error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        chrome.tabs.onUpdated.removeListener(onUpdated);
        if (error) reject(error);
        else resolve();
      };
      const onUpdated = (id, change) => {
        if (id === tabId && change && change.status === 'complete') settle();
      };
      chrome.tabs.onUpdated.addListener(onUpdated);
      const timer = setTimeout(() => settle(new Error('Page timed out after 45 seconds')), PAGE_LOAD_MS);
      chrome.tabs.get(tabId).then(
        (tab) => { if (tab && tab.status === 'complete') settle(); },
        (error) => settle(error));
    });
  }

  async function pageDetails(url) {
    const tab = await chrome.tabs.create({ url, active: false });
    try {
      await waitForLoad(tab.id);
      await sleep(SETTLE_MS);
      return await extract(tab.id, 'details');
    } finally {
      try {
        await chrome.tabs.remove(tab.id);
      } catch (_) {
        // The tab may already be gone.
      }
    }
  }

  // Resolves once the browser reports the file completely written. The listener goes on
  // before the download starts: a fast download can finish before download() resolves.
  function downloadVerified(url, filename) {
    return new Promise((resolve, reject) => {
      let downloadId = null;
      let settled = false;
      const early = [];
      const settle = (error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        chrome.downloads.onChanged.removeListener(onChanged);
        if (error) reject(error);
        else resolve(downloadId);
      };
      const judge = (change) => {
        const current = change.state && change.state.current;
        if (current === 'complete') settle();
        else if (current === 'interrupted') {
          settle(new Error((change.error && change.error.current) || 'Download interrupted'));
        }
      };
      const onChanged = (change) => {
        if (downloadId === null) early.push(change);
        else if (change.id === downloadId) judge(change);
      };
      chrome.downloads.onChanged.addListener(onChanged);
      const timer = setTimeout(() => settle(new Error('Download timed out')), DOWNLOAD_MS);
      chrome.downloads.download({ url, filename, saveAs: false, conflictAction: 'uniquify' }).then((id) => {
        downloadId = id;
        for (const change of early.splice(0)) if (change.id === id) judge(change);
        if (settled) return;
        chrome.downloads.search({ id }).then((items) => {
          const item = items && items[0];
          if (!item) return;
          if (item.state === 'complete') settle();
          else if (item.state === 'interrupted') settle(new Error(item.error || 'Download interrupted'));
        }, () => { /* the change events still decide */ });
      }, (error) => settle(error));
    });
  }

  async function saveZip(records, files) {
    if (!records.length) return false;
    const partNumber = state.parts + 1;
    const createdAt = new Date().toISOString();
    const owner = state.owner;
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
    const name = partName(owner, partNumber, createdAt);
    const url = URL.createObjectURL(zip);
    try {
      await downloadVerified(url, 'QorvaVault/' + name);
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
    }
    state.parts = partNumber;
    log('DOWNLOAD VERIFIED: ' + name + ' (' + records.length + ' submissions, ' + files.length +
      ' images, ' + (zip.size / 1048576).toFixed(1) + ' MiB)');
    return true;
  }

  async function sha(bytes) {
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
  // without a length is never held whole in memory.
  async function readLimited(response) {
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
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

  async function imageSize(bytes, mime) {
    try {
      const bitmap = await createImageBitmap(new Blob([bytes], { type: mime }));
      const size = { width: bitmap.width, height: bitmap.height };
      bitmap.close();
      return size;
    } catch (_) {
      return null;
    }
  }

  async function captureMedia(record, files) {
    const candidates = Array.isArray(record.mediaCandidates) ? record.mediaCandidates.slice(0, MAX_CANDIDATES) : [];
    const items = [];
    const knownHashes = new Set();
    let stored = 0;
    for (const candidate of candidates) {
      const label = candidate && candidate.label ? String(candidate.label) : 'Submission media';
      const sourceUrl = candidate ? candidate.sourceUrl : undefined;
      let stop = null;
      try {
        const address = new URL(sourceUrl);
        const origin = address.origin;
        if (address.protocol !== 'https:') throw new Error('Only HTTPS media supported');
        if (!(await chrome.permissions.contains({ origins: [origin + '/*'] }))) {
          if (!state.missingOrigins.includes(origin)) state.missingOrigins.push(origin);
          items.push({ label, sourceUrl, status: 'permission-required' });
          continue;
        }
        const response = await fetch(sourceUrl, {
          credentials: 'include',
          redirect: 'follow',
          signal: AbortSignal.timeout(MEDIA_FETCH_MS),
        });
        if (response.status === 429 || response.status === 403) {
          discardBody(response);
          stop = new Error(STOP_MARKER + ' ' + response.status);
          throw stop;
        }
        if (!response.ok) {
          discardBody(response);
          throw new Error('HTTP ' + response.status);
        }
        if ((Number(response.headers.get('content-length')) || 0) > MAX_MEDIA_BYTES) {
          discardBody(response);
          throw new Error('Image larger than 25MB');
        }
        const mime = mimeOf(response.headers.get('content-type'));
        const extension = extFromMime(mime);
        if (!extension) {
          discardBody(response);
          items.push({ label, sourceUrl, status: 'not-an-image' });
          continue;
        }
        const bytes = await readLimited(response);
        const hash = await sha(bytes);
        if (knownHashes.has(hash)) continue;
        knownHashes.add(hash);
        stored += 1;
        const path = 'media/' + record.id + '/' + String(stored).padStart(2, '0') + '.' + extension;
        const item = { label, sourceUrl, status: 'downloaded', path, mime, sha256: hash, size: bytes.length };
        const size = await imageSize(bytes, mime);
        if (size) {
          item.width = size.width;
          item.height = size.height;
        }
        files.push({ name: path, data: bytes });
        items.push(item);
      } catch (error) {
        if (stop && error === stop) throw error;
        items.push({ label, sourceUrl, status: 'fetch-failed', error: errorText(error).slice(0, 140) });
      }
    }
    return items;
  }

  // ---------------------------------------------------------------- handlers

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
        }
      }
      const result = (await extract(tabId, 'listing')) || {};
      const added = await addAll(Array.isArray(result.found) ? result.found : []);
      const count = result.count === null || result.count === undefined ? 0 : result.count;
      log('Inventory: ' + added + ' new submission links from ' + (result.title || result.source || 'page') +
        '. Total links found on page: ' + count + '.');
    } catch (error) {
      log('Capture listing failed: ' + errorText(error));
    }
  }

  async function addPasted() {
    const rows = ui.urls.value.split(/\s+/).filter(Boolean).map((url) => ({ url }));
    const added = await addAll(rows);
    ui.urls.value = '';
    log('Added ' + added + ' distinct submission IDs from pasted URLs.');
  }

  async function clearQueue() {
    if (!confirm('Delete only unarchived and failed entries from the queue? Previously downloaded ZIPs remain untouched.')) return;
    state.queue = state.queue.filter((entry) => entry.status === 'saved');
    await save();
    render();
    log('Unarchived queue cleared.');
  }

  async function resetAll() {
    if (!confirm('Reset all extension inventory, status, and settings? Downloaded ZIP files will NOT be deleted.')) return;
    state = defaults();
    await save();
    render();
    log('Console reset. Downloaded ZIP archives remain in your Downloads folder.');
  }

  async function changeSettings() {
    state.owner = ui.owner.value.trim();
    // A drop-down shows no choice when the stored value is not one it offers; keep that value.
    if (ui.batch.value !== '' && validBatch(Number(ui.batch.value))) state.batch = Number(ui.batch.value);
    if (ui.delay.value !== '' && validDelay(Number(ui.delay.value))) state.delay = Number(ui.delay.value);
    await save();
    render();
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
        filename: 'QorvaVault/QorvaVault_' + safeOwner(state.owner) + '_inventory.json',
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

  function markEntry(entry, status, issue) {
    entry.status = status;
    entry.issue = issue;
  }

  async function run() {
    if (running) return;
    if (!ui.permissionConfirm.checked) {
      log('Confirm the site permission checkbox before running automated capture.');
      return;
    }
    if (!state.owner) {
      log('Enter the account name used to verify submission ownership.');
      return;
    }
    running = true;
    stopRequested = false;
    render();
    log('Starting collection of ' + counts().pending + ' queued results for ' + state.owner +
      '; minimum ' + state.delay / 1000 + 's between pages.');
    try {
      while (!stopRequested) {
        const entries = state.queue.filter((entry) => entry.status === 'queued').slice(0, state.batch);
        if (!entries.length) break;
        const batchRecords = [];
        const files = [];
        const completed = [];
        let restricted = false;

        for (const entry of entries) {
          if (stopRequested) break;
          log('Opening #' + entry.id + ' (' + (batchRecords.length + 1) + '/' + entries.length + ' in this ZIP batch)');
          try {
            const result = await pageDetails(entry.url);
            const record = result && result.record;
            if (result && result.error) {
              if (blockedText(result.error)) {
                log('Access restriction detected. Stopping collection.');
                restricted = true;
                stopRequested = true;
                break;
              }
              markEntry(entry, 'error', String(result.error));
              log('FLAGGED #' + entry.id + ': ' + result.error);
            } else if (!record || !String(record.owner === null || record.owner === undefined ? '' : record.owner).trim()) {
              markEntry(entry, 'error', 'Could not determine submission owner');
              log('FLAGGED #' + entry.id + ': owner uncertain; refusing to associate result with ' + state.owner);
            } else if (!isOwner(record.owner, state.owner)) {
              markEntry(entry, 'skipped', 'Belongs to ' + record.owner);
              log('SKIPPED #' + entry.id + ': belongs to ' + record.owner + ', not ' + state.owner);
            } else {
              const media = await captureMedia(record, files);
              const archived = archiveRecord(record, media);
              batchRecords.push(archived);
              completed.push(entry);
              const preserved = media.filter((item) => item.status === 'downloaded').length;
              log('Captured #' + entry.id + ': ' + archived.benchmark + ', ' + preserved + ' preserved files, ' +
                (media.length - preserved) + ' unresolved.');
            }
          } catch (error) {
            const text = errorText(error);
            if (blockedText(text)) {
              log('STOP: site restriction while reading #' + entry.id + '. No further requests.');
              restricted = true;
              stopRequested = true;
              break;
            }
            markEntry(entry, 'error', text);
            log('FLAGGED #' + entry.id + ': ' + text);
          }
          render();
          if (!stopRequested) await sleep(state.delay);
        }

        if (batchRecords.length) {
          try {
            await saveZip(batchRecords, files);
            completed.forEach((entry, i) => {
              const unresolved = batchRecords[i].media.some((item) => item.status !== 'downloaded');
              markEntry(entry, 'saved', unresolved ? 'unresolved media' : '');
            });
            await save();
            render();
          } catch (error) {
            log('ARCHIVE SAVE FAILED: ' + errorText(error) + '; entries remain queued for retry.');
            stopRequested = true;
          }
        }
        await save();
        render();
        if (restricted) break;
        if (!batchRecords.length && entries.every((entry) => entry.status === 'queued')) {
          log('No completed records; stopping to prevent an endless loop.');
          break;
        }
      }
    } catch (error) {
      log('Collection stopped due to error: ' + errorText(error));
    }
    running = false;
    render();
    try {
      await save();
    } catch (error) {
      log('Could not store the console state: ' + errorText(error));
    }
    log(stopRequested
      ? 'Collection paused. Already downloaded ZIP parts are safe.'
      : 'Queue pass completed. Check flagged results and gallery integrity.');
  }

  function stop() {
    if (!running) return;
    stopRequested = true;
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
      let requeued = 0;
      for (const entry of state.queue) {
        if (entry.status === 'saved' && entry.issue === 'unresolved media') {
          markEntry(entry, 'queued', '');
          requeued += 1;
        }
      }
      state.missingOrigins = state.missingOrigins.filter((origin) => !origins.includes(origin));
      await save();
      render();
      log('Image host access granted. Requeued ' + requeued +
        ' submissions with unresolved media for a new recovery part. Previously downloaded ZIPs remain safe.');
    }, (error) => {
      log('Permission request failed: ' + errorText(error));
    }).catch((error) => log(errorText(error)));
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
  ui.start.addEventListener('click', guarded(run));
  ui.stop.addEventListener('click', guarded(stop));
  ui.grantImages.addEventListener('click', grantImages);

  // ---------------------------------------------------------------- start-up

  (async function startUp() {
    try {
      const stored = await chrome.storage.local.get(STORAGE_KEY);
      const value = stored && stored[STORAGE_KEY];
      if (value && typeof value === 'object' && Array.isArray(value.queue)) state = fromStored(value);
      render();
      await refreshTabs();
      log('Ready. Open your HWBOT submissions listing, capture links, then start a permitted archive run.');
    } catch (error) {
      render();
      log('Initialization failed: ' + errorText(error));
    }
  })();
})();
