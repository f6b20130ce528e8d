// Qorva Vault capture rules: the console's tunable limits and the pure decisions over its state
// and over what pages and downloads answered. Nothing here reaches the page or the browser;
// what a rule needs comes in as arguments, so every rule runs as it is in a test.
(function () {
  'use strict';

  // ---------------------------------------------------------------- constants

  const SITE = Object.freeze({ domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' });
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
  // Storage key of the last run's report, so that a console opened or reloaded later shows it.
  const RUN_REPORT_KEY = 'q7vault.report';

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
  // Pages a run reads before its pace says anything about the time left, and the recent pages
  // the pace is taken from.
  const PACE_PAGES = 3;
  const PACE_WINDOW = 20;
  const RUN_NOTICE_ID = 'q7vault.run-end';
  // The alarm that wakes the extension's service worker during a run to see whether the
  // console that runs it is still there, and the notice it shows when it is not.
  const RUN_WATCH_ALARM = 'q7vault.run-watch';
  const RUN_WATCH_MS = 30000;
  const RUN_LOST_NOTICE_ID = 'q7vault.run-lost';
  const SUMMARY_MAX = 250;
  // Page loads that fail one after another mean the connection or the site is down.
  const LOAD_FAILURE_LIMIT = 3;
  // A run that pages no longer reach (no answer, or the site's own 5xx) waits, then tries one
  // page, at these growing intervals; after the last, at the last one again.
  const SITE_WAIT_STEPS_MS = [60000, 120000, 300000, 600000, 1200000, 1800000];
  // The longest wait a rate limit may ask for and still be resumed after, when the user opted in.
  const RESUME_LIMIT_S = 3 * 3600;
  // How long a run waits for the site unless the user chose otherwise: a night.
  const SITE_WAIT_DEFAULT_MS = 6 * 3600000;
  // Pages the parser cannot read, one after another: the site answers with pages of another
  // kind (a block, a challenge), so the run stops rather than flag every entry left.
  const UNREADABLE_LIMIT = 3;
  // Statuses of a submission page by which the site refuses the user, whatever the page says.
  const REFUSAL_STATUSES = [401, 403, 407];
  // An entry whose page did not load in this many runs is flagged, so it cannot hold the queue.
  // Entries that runs tried and left queued come after those never tried.
  const ATTEMPT_LIMIT = 3;

  // Storage and the scripting bridge hand objects back with their keys sorted, so every
  // object whose key order is written out is rebuilt from these lists.
  // `keepAwake` is stored only when turned off; `siteWait` only when not the default;
  // `reservedPart` only while a part number handed to a download is not yet counted in `parts`;
  // `expectedTotal` once a listing page stated the profile's total; `walk` once a listing walk
  // began (where it is, what it read); `resumeAfterLimit` only when turned on; `partFiles` (part
  // number → the name of the file it was saved as) once a part was saved.
  const STATE_FIELDS = ['owner', 'queue', 'parts', 'partFiles', 'missingOrigins', 'batch', 'delay', 'keepAwake', 'siteWait', 'resumeAfterLimit',
    'reservedPart', 'expectedTotal', 'walk'];
  // An archived entry also names the part that holds it and when its page was read.
  const ENTRY_FIELDS = ['id', 'url', 'summary', 'status', 'issue', 'part', 'capturedAt'];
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

  // The lines that end a run early; the first of them says why a run paused.
  const STOP_LINE = /^(?:STOP:|Stop requested\.|Access restriction detected\.|ARCHIVE SAVE FAILED:|Collection stopped due to error:|Could not store the console state:)/;

  const RESTRICTION_LINE = 'Access restriction detected. Stopping collection.';

  // ---------------------------------------------------------------- words

  /** The text of any value; null and undefined give the empty text. */
  function textOf(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  function escapeHtml(value) {
    return textOf(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  /** An error's message, or the error itself as text when it carries none. */
  function messageOf(error) {
    if (error && typeof error.message === 'string' && error.message) return error.message;
    return String(error);
  }

  /** An answer that stops the whole run; `address` is the image refused, when it was one. */
  class StopError extends Error {
    constructor(message, address) {
      super(message);
      this.address = textOf(address);
    }
  }

  /**
   * A page that did not load; `answered` when the site sent an answer (an HTTP 5xx), with the
   * Retry-After it came with, if any.
   */
  class LoadError extends Error {
    constructor(message, answered, retryAfter) {
      super(message);
      this.answered = Boolean(answered);
      this.retryAfter = textOf(retryAfter);
    }
  }

  /** An image failure that may pass: retrying the fetch later can succeed. */
  class PassingError extends Error {}

  // ---------------------------------------------------------------- answers of the site

  // Image failures a later try can mend: the connection, a time-out, the server's own trouble.
  function passingStatus(status) {
    return status === 408 || status >= 500;
  }

  /** Seconds a Retry-After value (seconds, or an HTTP date) asks for; null when it says nothing usable. */
  function retryAfterSeconds(value, now) {
    const raw = textOf(value).trim();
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

  /** True for the site domain and any host under it. */
  function isSiteHost(hostname) {
    const host = String(hostname).toLowerCase();
    return host === SITE.domain || host.endsWith('.' + SITE.domain);
  }

  function validSubmission(address) {
    let url;
    try {
      url = new URL(textOf(address));
    } catch (_) {
      return null;
    }
    if (url.protocol !== 'https:' || !isSiteHost(url.hostname)) return null;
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
    const safe = textOf(name).trim().replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 70);
    return safe || 'User';
  }

  /** The benchmark's family: its name up to the version or year that follows it. */
  function familyOf(benchmark) {
    if (benchmark === null || benchmark === undefined) return 'Other';
    const value = String(benchmark);
    const cut = /( - |\s+\d{4})/.exec(value);
    const family = cut ? value.slice(0, cut.index) : value;
    return family || 'Other';
  }

  function isOwner(a, b) {
    return textOf(a).trim().toLowerCase() === textOf(b).trim().toLowerCase();
  }

  // Status codes count only as whole numbers: tab 1403 or submission 4290001 are no refusal.
  function blockedText(value) {
    return /(?<!\d)(?:429|403)(?!\d)|access[\s\S]denied|captcha|rate limit|too many requests|verify you are human/i
      .test(textOf(value));
  }

  /**
   * The site's own refusal, or a rate limit from any host, stops the whole run; but the second
   * 403 for an address already refused in an earlier run (`refusedBefore`) is a missing file
   * while the site's pages load.
   */
  function stopsRun(response, requested, refusedBefore = []) {
    if (response.status === 403 && refusedBefore.includes(requested)) return false;
    if (response.status === 429) return true;
    if (response.status !== 403) return false;
    try {
      return isSiteHost(new URL(response.url || requested).hostname);
    } catch (_) {
      return false;
    }
  }

  function extFromMime(mime) {
    return Object.prototype.hasOwnProperty.call(MIME_EXTENSIONS, mime) ? MIME_EXTENSIONS[mime] : undefined;
  }

  function mimeOf(contentType) {
    return textOf(contentType).split(';')[0].trim().toLowerCase();
  }

  // ---------------------------------------------------------------- stored state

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
      id: textOf(entry.id),
      url: textOf(entry.url),
      summary: textOf(entry.summary),
      status: textOf(entry.status),
      issue: textOf(entry.issue),
    };
    if (Number.isInteger(entry.part) && entry.part > 0) out.part = entry.part;
    if (typeof entry.capturedAt === 'string' && entry.capturedAt) out.capturedAt = entry.capturedAt;
    Object.assign(out, inOrder(entry, [], ENTRY_FIELDS));
    // The image hosts a saved record lacked; a damaged list is dropped, which makes the entry
    // count as one saved before hosts were recorded per entry.
    if ('missingOrigins' in out) {
      const origins = stringList(out.missingOrigins);
      if (origins) out.missingOrigins = origins;
      else delete out.missingOrigins;
    }
    // Images of the site's host that refused the user in an earlier run (a 403); absent for none.
    if ('refusedImages' in out) {
      const refused = stringList(out.refusedImages);
      if (refused && refused.length) out.refusedImages = refused;
      else delete out.refusedImages;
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

  function validBatch(value) {
    return Number.isInteger(value) && value > 0;
  }

  function validDelay(value) {
    return Number.isFinite(value) && value >= 0;
  }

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
    if (!(validDelay(merged.siteWait) && merged.siteWait !== SITE_WAIT_DEFAULT_MS)) delete merged.siteWait;
    if (merged.resumeAfterLimit !== true) delete merged.resumeAfterLimit;
    if (!(Number.isInteger(merged.reservedPart) && merged.reservedPart > merged.parts)) delete merged.reservedPart;
    if (!(Number.isInteger(merged.expectedTotal) && merged.expectedTotal >= 0)) delete merged.expectedTotal;
    const partFiles = partFilesFromStored(merged.partFiles);
    if (partFiles) merged.partFiles = partFiles;
    else delete merged.partFiles;
    const walk = walkFromStored(merged.walk);
    if (walk) merged.walk = walk;
    else delete merged.walk;
    return merged;
  }

  /**
   * The stored part files that can be used: keys part numbers in decimal, values plain file
   * names; null for none.
   */
  function partFilesFromStored(value) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
    const out = {};
    for (const [part, name] of Object.entries(value)) {
      if (/^[1-9]\d*$/.test(part) && typeof name === 'string' && name && !/[/\\]/.test(name)) out[part] = name;
    }
    return Object.keys(out).length ? out : null;
  }

  /** The name of the file a part was saved as: the base name of where it went, else the name asked for. */
  function partFileName(savedPath, requested) {
    const full = textOf(savedPath) || textOf(requested);
    return full.slice(Math.max(full.lastIndexOf('/'), full.lastIndexOf('\\')) + 1);
  }

  /**
   * Lays a run's unstored progress (`entries`: changes by id, `origins`, `parts`, `partFiles`
   * by part number) over a state read from storage; gives that state.
   */
  function withUnstoredProgress(target, unstored) {
    if (!unstored) return target;
    const files = unstored.partFiles ? Object.entries(unstored.partFiles) : [];
    if (files.length) target.partFiles = Object.assign({}, target.partFiles, Object.fromEntries(files));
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

  /**
   * What a capture run knows as it starts (`start`: { at, owner }), or before any run (no
   * `start`: no report and no unstored progress yet). `running` is the console's own flag and is
   * not part of it. `stopRequested` outlives the run: the console then shows PAUSED.
   * `unstored` exists only while a run goes on: the entry changes, image hosts, part count and
   * part files it has not stored yet.
   */
  function newRun(start = null) {
    return {
      stopRequested: false,
      startedAt: start ? start.at : 0,
      // The account the run archives for: an edit of the name applies to the next run.
      owner: start ? start.owner : '',
      visited: new Set(),
      deferred: new Set(),
      // Entries whose attempt this run counted already, and deferred entries it tried again.
      charged: new Set(),
      retried: new Set(),
      // What the run says while it waits for the site, and what ends that wait at once; whether
      // it resumed once after a rate limit already.
      siteWait: '',
      wake: null,
      resumed: false,
      // Pages read so far and the time they took, the delay between them included; the recent ones.
      pace: { pages: 0, ms: 0, recent: [] },
      // The entry being read now, and those captured into a part not written yet.
      reading: '',
      captured: new Set(),
      // What became of the entries, for the report at the end, and that report once made.
      report: start ? { archivedNew: [], archivedAgain: [], skipped: [], flagged: [], deferred: [], parts: [], stopped: false } : null,
      reported: null,
      spool: null,
      unstored: start ? { entries: new Map(), origins: [], parts: 0, partFiles: {} } : null,
      // The first line that ended the run early; what the run notes in storage; parts written.
      stopLine: '',
      record: null,
      archived: 0,
    };
  }

  // ---------------------------------------------------------------- queue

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
      const fresh = { id: address.id, url: address.url, summary: textOf(row.summary).slice(0, SUMMARY_MAX), status: 'queued', issue: '' };
      target.queue.push(fresh);
      known.set(fresh.id, fresh);
      added += 1;
    }
    return { added, retried };
  }

  /**
   * The counters of a queue: `waiting` (queued, never archived), `saved` (archived, also those
   * queued again to recover their images), `flagged`, `skipped` (another owner's), which add up
   * to the queue; and `pending`, every entry a run would visit.
   */
  function queueCounts(queue) {
    const counts = { pending: 0, waiting: 0, saved: 0, flagged: 0, skipped: 0 };
    for (const entry of queue) {
      if (entry.status === 'queued') counts.pending += 1;
      if (isArchived(entry)) counts.saved += 1;
      else if (entry.status === 'queued') counts.waiting += 1;
      else if (entry.status === 'error') counts.flagged += 1;
      else if (entry.status === 'skipped') counts.skipped += 1;
    }
    return counts;
  }

  /** How far the queue has come, as a percentage: 100 when no entry is left to visit. */
  function progressPercent(queue) {
    const total = queue.length;
    const left = queue.filter((entry) => entry.status === 'queued').length;
    return total ? (100 * (total - left)) / total : 0;
  }

  /**
   * The time one page takes at the pace of the recent pages (`recent`, their times in ms):
   * the middle one, so that a page that spanned a sleep of the computer does not count.
   */
  function recentPace(recent) {
    const sorted = recent.slice().sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  /**
   * The next batch: queued entries the run has not `visited`, those never tried before those
   * that earlier runs tried and left queued, else in queue order; `room` entries at most.
   */
  function nextBatchIds(queue, visited, room) {
    // Each entry is visited at most once per run, so a page that does not load waits for the next run.
    const waiting = queue.filter((entry) => entry.status === 'queued' && !visited.has(entry.id));
    const attempts = (entry) => Number(entry.attempts) || 0;
    return waiting.map((entry, at) => ({ entry, at }))
      .sort((a, b) => attempts(a.entry) - attempts(b.entry) || a.at - b.at)
      .slice(0, room).map(({ entry }) => entry.id);
  }

  /** The number the next part gets: none already saved or handed to a download is used again. */
  function nextPartNumber(state) {
    return Math.max(state.parts, state.reservedPart || 0) + 1;
  }

  // ---------------------------------------------------------------- records and parts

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

  /** Bytes a record and its members add to a part: its index text, its files, their headers. */
  function partShare(record, files) {
    let bytes = new TextEncoder().encode(JSON.stringify(record, null, 2)).length + 8;
    for (const file of files) bytes += file.data.size + 2 * file.name.length + 100;
    return bytes;
  }

  /** The spool file that holds the part member `path`. */
  function spoolName(path) {
    return path.replace(/\//g, '_');
  }

  function partName(owner, partNumber, createdAt) {
    return 'QorvaVault_' + safeOwner(owner) + '_part' + String(partNumber).padStart(4, '0') +
      '_' + createdAt.slice(0, 10) + '.zip';
  }

  /** True when a saved file's full path puts it in a folder named like the parts folder. */
  function inPartsFolder(fullPath) {
    const segments = textOf(fullPath).split(/[\\/]/);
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

  // ---------------------------------------------------------------- outcomes of a visit

  function restrictionStop(entry) {
    return { kind: 'stop', line: 'STOP: site restriction while reading #' + entry.id + '. No further requests.' };
  }

  // The site's own host refusing one image: it may be a ban, or a file deleted from its storage;
  // the line says which the next run will tell.
  function imageRefusalStop(entry, address) {
    return {
      kind: 'stop',
      refusedImage: address,
      line: 'STOP: the site refused an image of #' + entry.id + ' with HTTP 403 (' + address + '). No further requests. ' +
        'Refused again in a later run, that image is recorded as missing and the submission archived.',
    };
  }

  function refusalStop(entry, status) {
    return { kind: 'stop', line: 'STOP: the site refused #' + entry.id + ' with HTTP ' + status + '. No further requests.' };
  }

  // A submission page that ended elsewhere: the site sent the user to sign in, or is down for
  // maintenance; no page after it would read otherwise.
  function redirectStop(entry, address) {
    return {
      kind: 'stop',
      line: 'STOP: #' + entry.id + ' led to ' + address + ', not to its submission page (a sign-in, maintenance or error page). No further requests.',
    };
  }

  /**
   * Follows the run's streak of pages the parser could not read (`streak.unreadable`, each
   * `{ id, status, issue }` as the entry was before); true when it reaches UNREADABLE_LIMIT.
   * Any other outcome ends the streak.
   */
  function unreadableSeen(entry, outcome, streak) {
    if (!(outcome.kind === 'flagged' && outcome.unreadable)) {
      streak.unreadable = [];
      return false;
    }
    streak.unreadable.push({ id: entry.id, status: entry.status, issue: entry.issue });
    return streak.unreadable.length >= UNREADABLE_LIMIT;
  }

  function unreadableStop(held) {
    return 'STOP: ' + held.length + ' pages in a row could not be read (' + held.map((h) => '#' + h.id).join(', ') +
      '); the site answers pages that the console cannot read. They stay queued. No further requests.';
  }

  // The site refusing the user: the run stops as for a restriction the parser reads, and
  // says how long the site asked to wait when it did.
  function rateLimitStop(retryAfter, now) {
    const seconds = retryAfterSeconds(retryAfter, now);
    return {
      kind: 'stop',
      wait: seconds,
      line: RESTRICTION_LINE + (seconds === null ? '' : ' The site answered HTTP 429 and asked to wait ' + waitText(seconds) + '.'),
    };
  }

  /**
   * What each outcome of a visit does: the entry's new status and issue (none: it stays as it
   * is until the batch is saved, or stays queued), the log line (given the entry's id, the
   * outcome and the account the run archives for), whether it is a page that did not load, and
   * whether it stops the run.
   */
  const OUTCOMES = {
    captured: {
      line: (id, outcome) => {
        const mediaItems = outcome.record.media;
        const preserved = mediaItems.filter((item) => item.status === 'downloaded').length;
        return 'Captured #' + id + ': ' + outcome.record.benchmark + ', ' + preserved + (preserved === 1 ? ' preserved file, ' : ' preserved files, ') +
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
      line: (id, outcome, runOwner) => 'SKIPPED #' + id + ': belongs to ' + outcome.owner + ', not ' + runOwner,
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
  for (const rule of Object.values(OUTCOMES)) Object.freeze(rule);
  Object.freeze(OUTCOMES);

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

  /**
   * Follows the run's streak of pages that did not load (`streak.failedLoads`: no answer at
   * all, or the site's own 5xx) and the ids it deferred; true when the streak means the site is
   * down or in maintenance. The Retry-After of the streak's last answer goes to `streak.retryAfter`.
   */
  function outageSeen(id, outcome, rule, streak, deferred) {
    // A page that failed to load before fails by its own fault as likely as by the site's: it
    // tells nothing of the site, so a night of known broken pages is never waited on.
    if (outcome.failedBefore && rule.loadFailure && rule.loadFailure(outcome)) {
      if (outcome.kind === 'deferred') deferred.add(id);
      streak.failedLoads = 0;
      return false;
    }
    if (!(rule.loadFailure && rule.loadFailure(outcome))) {
      streak.failedLoads = 0;
      streak.retryAfter = '';
      deferred.delete(id);
      return false;
    }
    streak.failedLoads += 1;
    streak.retryAfter = textOf(outcome.retryAfter);
    if (outcome.kind === 'deferred') deferred.add(id);
    return streak.failedLoads >= LOAD_FAILURE_LIMIT;
  }

  /** The wait before the run's try number `tries` (0 for the first), never under the site's Retry-After. */
  function siteWaitMs(tries, retryAfter, now) {
    const step = SITE_WAIT_STEPS_MS[Math.min(tries, SITE_WAIT_STEPS_MS.length - 1)];
    const asked = retryAfterSeconds(retryAfter, now);
    return Math.max(step, asked === null ? 0 : asked * 1000);
  }

  /**
   * The seconds to wait before the one resume a rate limit allows, or null for none: the user
   * opted in, the site said how long (up to RESUME_LIMIT_S), and the run has not resumed before.
   */
  function resumeWait(outcome, state, resumedBefore) {
    if (resumedBefore || state.resumeAfterLimit !== true) return null;
    return Number.isInteger(outcome.wait) && outcome.wait <= RESUME_LIMIT_S ? outcome.wait : null;
  }

  /** How long a run of this state waits for the site at most; 0 for not at all. */
  function siteWaitLimit(state) {
    return validDelay(state.siteWait) ? state.siteWait : SITE_WAIT_DEFAULT_MS;
  }

  function ordinal(n) {
    const tens = n % 100;
    const suffix = tens >= 11 && tens <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th';
    return n + suffix;
  }

  /** "Waiting for the site: next try at 02:40, the 3rd" */
  function siteWaitText(clockTime, tries) {
    return 'Waiting for the site: next try at ' + clockTime + ', the ' + ordinal(tries);
  }

  // ---------------------------------------------------------------- texts of a run

  /** "About 2 h 5 min left at 310 submissions per hour" from the time one page takes. */
  function timeLeftText(msPerPage, remaining) {
    const perHour = Math.max(1, Math.round(3600000 / Math.max(1, msPerPage)));
    const minutes = Math.max(1, Math.round((remaining * msPerPage) / 60000));
    const left = minutes < 60 ? minutes + ' min' : Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min';
    return 'About ' + left + ' left at ' + perHour + (perHour === 1 ? ' submission' : ' submissions') + ' per hour';
  }

  /** The notice of a run whose console died. */
  function runLostNotice() {
    return {
      title: 'Qorva Vault: capture run stopped',
      message: 'The capture stopped: its tab was closed or crashed. Open the console to continue.',
    };
  }

  /** "Paused with 27 still queued" */
  function stillQueuedText(left) {
    return 'Paused with ' + left + ' still queued';
  }

  /** "12 submissions archived in this run, 2 of them again for their images." */
  function archivedText(archived, again) {
    return archived + (archived === 1 ? ' submission' : ' submissions') + ' archived in this run' +
      (again ? ', ' + again + ' of them again for their images.' : '.');
  }

  /**
   * The closing notice of a run: its title and message. `paused` when it stopped early (`why`:
   * the line that stopped it); `left` entries still queued; `archived` records written, `again`
   * of them archived before.
   */
  function runNotice(paused, why, archived, left = 0, again = 0) {
    const count = archivedText(archived, again);
    if (!paused && !left) return { title: 'Qorva Vault: capture run finished', message: 'The queue pass is complete. ' + count };
    const reason = !paused ? '' : !why ? 'The run stopped. ' : why.startsWith('Stop requested.') ? 'You stopped the run. ' : why + ' ';
    const queued = left ? stillQueuedText(left) + '. ' : '';
    return { title: 'Qorva Vault: capture run paused', message: reason + queued + count };
  }

  /**
   * What a run did, for its report: `report` holds the ids archived new and again, skipped,
   * flagged and deferred, and the parts written; `queue` is the queue as it stands after it.
   * Gives the summary lines and the flagged entries with their address and reason.
   */
  function runReport(report, queue) {
    const byId = new Map(queue.map((entry) => [entry.id, entry]));
    const left = queue.filter((entry) => entry.status === 'queued');
    const deferred = left.filter((entry) => report.deferred.includes(entry.id)).length;
    const flagged = report.flagged.map((id) => byId.get(id)).filter((entry) => entry && entry.status === 'error')
      .map((entry) => ({ id: entry.id, url: entry.url, reason: entry.issue }));
    const lines = [
      'Archived in this run: ' + (report.archivedNew.length + report.archivedAgain.length) + ' (' +
        report.archivedNew.length + ' new, ' + report.archivedAgain.length + ' again for their images).',
      'Skipped, another owner\'s: ' + report.skipped.length + '.',
      'Flagged: ' + flagged.length + '.',
      'Still queued: ' + left.length + (left.length ? ' (' + deferred + ' could not be loaded, ' + (left.length - deferred) +
        (report.stopped ? ' not reached before the run stopped).' : ' not reached).') : '.'),
      'Parts written: ' + (report.parts.length ? report.parts.join(', ') : 'none') + '.',
    ];
    return { lines, flagged };
  }

  /** A stored run report as the console shows it ({ lines, flagged }), or null when there is none or it is damaged. */
  function reportFromStored(value) {
    if (!value || typeof value !== 'object' || !Array.isArray(value.lines) || !Array.isArray(value.flagged)) return null;
    if (!value.lines.every((line) => typeof line === 'string')) return null;
    const fields = ['id', 'url', 'reason'];
    if (!value.flagged.every((entry) => entry && typeof entry === 'object' && fields.every((key) => typeof entry[key] === 'string'))) return null;
    return { lines: value.lines.slice(), flagged: value.flagged.map((entry) => ({ id: entry.id, url: entry.url, reason: entry.reason })) };
  }

  // ---------------------------------------------------------------- the stored listing walk

  /** A stored walk as it can be used, or null when it is damaged. */
  function walkFromStored(value) {
    if (!value || typeof value !== 'object') return null;
    const strings = (list) => Array.isArray(list) && list.every((item) => typeof item === 'string');
    if (!['all', 'new'].includes(value.mode) || typeof value.first !== 'string' || typeof value.next !== 'string') return null;
    if (!Number.isInteger(value.page) || value.page < 1 || !Number.isInteger(value.fresh) || value.fresh < 0) return null;
    if (!strings(value.visited) || !strings(value.seen)) return null;
    return { mode: value.mode, first: value.first, next: value.next, page: value.page, visited: value.visited, seen: value.seen, fresh: value.fresh };
  }

  globalThis.Q7CaptureRules = Object.freeze({
    RUN_WATCH_ALARM, RUN_WATCH_MS, RUN_LOST_NOTICE_ID, runLostNotice,
    RESUME_LIMIT_S, resumeWait,
    SITE_WAIT_STEPS_MS, SITE_WAIT_DEFAULT_MS, siteWaitMs, siteWaitLimit, siteWaitText, ordinal,
    VERSION, STORAGE_KEY, ARCHIVE_SCHEMA, INVENTORY_SCHEMA, PRODUCER, PARTS_FOLDER,
    STATE_LOCK, RUN_LOCK, RUN_RECORD_KEY, RUN_REPORT_KEY, reportFromStored,
    PAGE_LOAD_MS, SETTLE_MS, PAGE_READ_MS, DOWNLOAD_STALL_MS, DOWNLOAD_POLL_MS, DOWNLOAD_TRIES,
    PART_CAP_BYTES, OBJECT_URL_MS, MEDIA_FETCH_MS, MAX_MEDIA_BYTES, MAX_CANDIDATES, GRANT_LIMIT,
    TABLE_ROWS, LOG_SHOWN, PACE_PAGES, RUN_NOTICE_ID, SUMMARY_MAX, LOAD_FAILURE_LIMIT, ATTEMPT_LIMIT,
    UNRESOLVED, STOP_MARKER, SPOOL_FOLDER, STOP_LINE, RESTRICTION_LINE, UNREADABLE_LIMIT, REFUSAL_STATUSES,
    textOf, escapeHtml, messageOf, StopError, LoadError, PassingError,
    passingStatus, retryAfterSeconds, waitText, isSiteHost, validSubmission, ownerFromAddress, safeOwner,
    familyOf, isOwner, blockedText, stopsRun, extFromMime, mimeOf,
    orderedEntry, orderedState, validBatch, validDelay, defaultState, stateFromStored, withUnstoredProgress,
    partFilesFromStored, partFileName, newRun,
    isArchived, retryableEntry, fixableBy, addRows, queueCounts, progressPercent, nextBatchIds, nextPartNumber,
    archiveRecord, blockedOrigins, partShare, spoolName, partName, inPartsFolder, noticeText,
    restrictionStop, imageRefusalStop, refusalStop, redirectStop, unreadableSeen, unreadableStop, rateLimitStop, OUTCOMES, outcomeRule, counted, outageSeen,
    timeLeftText, runNotice, runReport, recentPace, stillQueuedText, archivedText, PACE_WINDOW,
    SITE, walkFromStored,
  });
})();
