(function () {
  'use strict';

  // ---------- Fixed values and pure helpers ----------

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };

  const ARCHIVE_SCHEMA = 'q7vault.archive/1';
  const MAX_FILE_BYTES = 1100 * 1024 * 1024;
  const MAX_RECORDS = 20000;
  const MAX_MEDIA_ITEMS = 200;
  const ID_LENGTH = 80;
  const SNAPSHOT_LENGTH = 15000;
  const RECENT_CARDS = 3;
  const TOP_FAMILIES = 5;
  const UNRESOLVED_ROWS = 200;
  const UNVERIFIED_ROWS = 100;
  const TOAST_MS = 5500;
  const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp', 'image/bmp', 'image/avif'];
  const INDEX_NAMES = ['index.json', 'manifest.json'];
  // Said of an image that passed every check but its hash, which this page cannot compute.
  const UNVERIFIED_STATUS = 'unverified-no-crypto';
  // Set on an item only by this page, when it gave the item UNVERIFIED_STATUS itself: a package
  // that carries that status is not believed, as it could point at any other record's image.
  const CHECKED_WITHOUT_HASH = 'checkedWithoutHash';
  // The capture stores no image larger than this, so each image it wrote is hashed and copied while
  // the rest of its part is still being checked; a larger member waits until an item names it.
  const EARLY_MEMBER_BYTES = 25 * 1024 * 1024;
  // An image is hashed whole, so one larger than this is never read: the capture keeps none
  // over 25 MiB, and a hand-made index naming a huge member must not fill the page's memory.
  const MAX_IMAGE_BYTES = 64 * 1024 * 1024;
  const TOO_LARGE_STATUS = 'too-large';
  // Members hashed and copied at the same time, each by a worker of its own.
  const MEMBER_LANES = 2;
  // A file whose reading makes no progress for this long has stalled.
  const STALL_MS = 30000;
  // The codec's refusal of an archive that unpacks to more than one file may hold, and what the
  // toast adds to it.
  const BUDGET_MESSAGE = 'ZIP content too large: ';
  const BUDGET_NOTE = "1100 MiB unpacked is the viewer's limit";
  // Cards built per turn while a large import is being drawn.
  const CARD_BATCH = 500;

  // Scores of the benchmark site: a time ("5min 1sec 10ms", "7sec 512ms") or a number with an
  // optional unit word ("41 233 marks", "4 012 MHz").
  const DURATION_FORM = /^(?:(\d+)\s*h\s*)?(?:(\d+)\s*min\s*)?(?:(\d+(?:\.\d+)?)\s*(?:sec|s)\s*)?(?:(\d+)\s*ms)?$/;
  const DURATION_UNITS = [3600000, 60000, 1000, 1];
  const DURATION_NAMES = ['h', 'min', 'sec', 'ms'];
  const NUMBER_FORM = /^(\d{1,3}(?:[ ,]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)(?:\s*([\p{L}%][\p{L}%./]*(?:\s[\p{L}%][\p{L}%./]*)*))?$/u;
  // Axis steps for times, in milliseconds: round seconds and minutes rather than powers of ten.
  const TIME_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000,
    60000, 120000, 300000, 600000, 900000, 1800000, 3600000];
  const CHART_TICKS = 4;
  const MAX_TICKS = 12;
  // The chart is drawn in pixels of the width it has, between these bounds; its margins hold the axis labels.
  const CHART = { minWidth: 300, maxWidth: 1400, left: 92, right: 16, top: 16, bottom: 34 };
  // The space the chart's panel takes around it: padding and border on each side.
  const CHART_PANEL_SIDES = 2 * (24 + 1);
  // Columns of an export, named as the record's own fields, and the media counts the viewer found.
  const EXPORT_COLUMNS = ['id', 'date', 'benchmark', 'family', 'score', 'hardwareSummary', 'owner', 'source',
    'mediaPreserved', 'mediaUnresolved'];

  const MESSAGE = {
    tooLarge: 'Package exceeds 1.1GB browser safety limit. Use smaller batches.',
    noIndex: 'Missing index.json in archive.',
    badSchema: 'Unsupported archive schema (requires q7vault.archive/1).',
    tooMany: 'Too many records in one package.',
    changed: 'The file changed while it was being read.',
    notStored: 'The browser could not keep a copy of an image.',
  };

  const HEADLINES = {
    overview: ['COMMAND CENTER', 'Your history.', 'Preserved forever.',
      'Every clock pushed. Every benchmark conquered. Every photo worth saving.'],
    submissions: ['SUBMISSIONS', 'Every run.', 'Every record.',
      'Search your complete collection by benchmark, hardware, score, or year.'],
    gallery: ['MEDIA GALLERY', 'Behind every score.', 'A story worth keeping.',
      'Every preserved setup photo and verification image, in one place.'],
    integrity: ['INTEGRITY REPORT', 'Nothing overlooked.', 'Nothing forgotten.',
      'Know which files are preserved and which still need recovery.'],
  };

  // What the page says of the library kept in this browser.
  // Browsers hide a private window from the page, so every message that says "Kept" says this too.
  const PRIVATE_NOTE = 'A private window forgets the library when it closes.';
  const LIBRARY_TEXT = {
    notKept: (reason) => 'Imported, but this browser could not keep it: ' + reason + '. It will be gone when this page closes.',
    keepFailed: (reason) => 'This browser could not keep the collection: ' + reason + '. It will be gone when this page closes.',
    changed: 'Imported, but not kept: this library was changed in another tab. Reload to see what it holds now.',
    kept: (count) => 'Kept ' + count + ' submission records in this browser. ' + PRIVATE_NOTE,
    // Some parts kept, the next one not: the rest are named, with the space they need when it ran out.
    partly: (kept, total, rest, reason, full) => 'Kept ' + kept + ' of ' + total + ' parts; ' + rest
      + (full ? ' did not fit: free space or ask to keep persistently. ' : (rest.includes(' and ') ? ' were' : ' was') + ' not kept: ' + reason + '. ')
      + PRIVATE_NOTE,
    keptLine: (records, images, packages) => 'Kept in this browser: ' + records + ' and ' + images + ' from ' + packages + '. ' + PRIVATE_NOTE,
    unavailable: 'this page cannot use the browser\'s storage',
  };
  // The status of a kept image that the browser can no longer read.
  const LOST_STATUS = 'missing-from-library';
  const MiB = 1024 * 1024;

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  // Formatters are costly to build and a search redraws thousands of cards.
  const NUMBER_FORMAT = new Intl.NumberFormat();
  const DATE_OPTIONS = { month: 'short', day: 'numeric', year: 'numeric' };
  const LOCAL_DATE = new Intl.DateTimeFormat('en-US', DATE_OPTIONS);
  const CALENDAR_DATE = new Intl.DateTimeFormat('en-US', Object.assign({ timeZone: 'UTC' }, DATE_OPTIONS));
  const COLLATOR = new Intl.Collator();
  const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));
  const UTF8 = new TextDecoder('utf-8');

  function escape(value) {
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  /** Text form of any value a hand-made package may hold where text is expected. */
  function text(value) {
    if (value === undefined || value === null) return '';
    if (typeof value === 'string') return value;
    if (typeof value === 'object') {
      try { return JSON.stringify(value); } catch (error) { return ''; }
    }
    return String(value);
  }

  /** The value itself when it is a plain object (not a list, not null), else an empty object. */
  function plainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }

  /** The archive index that a parsed package holds; throws when it is none or too large. */
  function archiveIndex(value) {
    const index = plainObject(value);
    if (index.schema !== ARCHIVE_SCHEMA || !Array.isArray(index.records)) throw new Error(MESSAGE.badSchema);
    if (index.records.length > MAX_RECORDS) throw new Error(MESSAGE.tooMany);
    return index;
  }

  function familyOf(record) {
    const family = text(record.family);
    if (family !== '') return family;
    const benchmark = text(record.benchmark);
    const cut = benchmark.search(/ - |\s+\d{4}/);
    const piece = cut === -1 ? benchmark : benchmark.slice(0, cut);
    return piece !== '' ? piece : 'Other';
  }

  /** A record's date as written, without the white space that may surround it. */
  function dateOf(record) {
    return text(record.date).trim();
  }

  function yearOf(record) {
    const year = dateOf(record).slice(0, 4);
    return /^\d{4}$/.test(year) ? year : '';
  }

  function score(record) {
    return text(record.score) || 'Score unavailable';
  }

  /** A date as the views show it: "Nov 8, 2012", or the text as written when it is no date. */
  function displayDate(value) {
    // Trimmed first: with white space around it, a calendar date parses as local midnight instead.
    const raw = text(value).trim();
    const time = Date.parse(raw);
    if (Number.isNaN(time)) return raw === '' ? 'UNKNOWN DATE' : raw;
    // A bare calendar date parses as UTC midnight; showing it in UTC keeps the same day everywhere.
    if (/^\d{4}(-\d{2}(-\d{2})?)?$/.test(raw)) return CALENDAR_DATE.format(time);
    return LOCAL_DATE.format(time);
  }

  function safeUrl(value) {
    let url;
    try {
      url = new URL(text(value));
    } catch (error) {
      return '';
    }
    if (url.protocol !== 'https:') return '';
    const host = url.hostname.toLowerCase();
    const domain = SITE.domain.toLowerCase();
    return host === domain || host.endsWith('.' + domain) ? url.href : '';
  }

  function artClass(family) {
    const name = text(family).toLowerCase();
    if (/memory|ddr|ram/.test(name)) return 'art-memory';
    if (/3dmark|gpu|graphics|unigine|fire strike/.test(name)) return 'art-gpu';
    return '';
  }

  function searchText(record) {
    const hardware = record.hardware;
    const hardwareText = hardware === undefined || hardware === null || hardware === '' ? '{}' : text(hardware);
    return [record.benchmark, record.score, record.hardwareSummary, record.id, record.owner]
      .map(text).concat(hardwareText).join(' ');
  }

  function isUnresolved(item) {
    return plainObject(item).status !== 'downloaded';
  }

  /**
   * An item whose image the views show: verified, or checked by this page in all but its hash
   * where none could be computed. A status a package carries is never enough on its own.
   */
  function isShowable(item) {
    const checked = plainObject(item);
    return checked.status === 'downloaded' || (checked.status === UNVERIFIED_STATUS && checked[CHECKED_WITHOUT_HASH] === true);
  }

  function hasUnverifiedSection(record) {
    const note = text(record.mediaNote).toLowerCase();
    return note.includes('no media section') || note.includes('no usable urls');
  }

  /** A record's media items, or none when its media field is no list. */
  function mediaListOf(record) {
    return Array.isArray(record.media) ? record.media : [];
  }

  function saveName(path) {
    const segments = text(path).split('/');
    return segments[segments.length - 1];
  }

  const CALENDAR_FORM = /^\d{4}-\d{2}-\d{2}$/;

  function compareDateText(a, b) {
    // Two calendar dates of the same shape order the same by code units as by the collator, much faster.
    if (CALENDAR_FORM.test(a) && CALENDAR_FORM.test(b)) return a < b ? -1 : a > b ? 1 : 0;
    return COLLATOR.compare(a, b);
  }

  /** Newest first by date text; empty dates last; stable for equal dates. */
  function sortByDate(list) {
    return list
      .map((record, position) => ({ record, date: dateOf(record), position }))
      .sort((a, b) => {
        if (a.date === '' || b.date === '') return (a.date === '') - (b.date === '') || a.position - b.position;
        return compareDateText(b.date, a.date) || a.position - b.position;
      })
      .map((entry) => entry.record);
  }

  /** Families with their record counts, most records first; ties keep the order of first appearance. */
  function familyCounts(list) {
    const counts = new Map();
    for (const record of list) {
      const family = familyOf(record);
      counts.set(family, (counts.get(family) || 0) + 1);
    }
    return Array.from(counts).sort((a, b) => b[1] - a[1]);
  }

  /** A record's calendar day as a UTC time, or NaN when its date is no real YYYY-MM-DD day. */
  function calendarDay(record) {
    const day = dateOf(record).slice(0, 10);
    if (!CALENDAR_FORM.test(day)) return NaN;
    const time = Date.parse(day);
    // Date.parse rolls 2021-02-30 over into March; such a day was never a real date.
    return !Number.isNaN(time) && new Date(time).toISOString().startsWith(day) ? time : NaN;
  }

  /**
   * The number a score text stands for, and its scale: 'time' for a duration in milliseconds
   * ("5min 1sec 10ms", "7sec 512ms"), where lower is better, else the unit word ("points",
   * "marks", "mhz", or '' for a bare number). Null when the text is not one plain score.
   */
  function scoreValue(value) {
    const written = text(value).replace(/[\u00a0\u202f]/g, ' ').trim().toLowerCase();
    if (written === '') return null;
    const time = DURATION_FORM.exec(written);
    if (time !== null && time.slice(1).some((part) => part !== undefined)) {
      const amount = DURATION_UNITS.reduce((sum, size, at) => sum + Number(time[at + 1] || 0) * size, 0);
      return Number.isFinite(amount) ? { value: amount, scale: 'time' } : null;
    }
    const number = NUMBER_FORM.exec(written);
    if (number === null) return null;
    // Digits past what a number can hold read as Infinity: no score to draw.
    const amount = Number(number[1].replace(/[ ,]/g, ''));
    return Number.isFinite(amount) ? { value: amount, scale: number[2] || '' } : null;
  }

  /**
   * What the progress chart shows for one benchmark: its records with a real day and a readable
   * score on the scale most of them share, by day, and the best of each year (the first to
   * reach it when two are equal). `entries` are records in collection order for records of the
   * same day; only those of this benchmark are given.
   */
  function progressSeries(entries, benchmark) {
    const readable = [];
    const tally = new Map();
    for (const { record } of entries) {
      const day = calendarDay(record);
      const parsed = scoreValue(record.score);
      if (Number.isNaN(day) || parsed === null) continue;
      readable.push({ record, day, year: dateOf(record).slice(0, 4), value: parsed.value, scale: parsed.scale });
      tally.set(parsed.scale, (tally.get(parsed.scale) || 0) + 1);
    }
    // Points and marks, or seconds and megahertz, share no axis.
    let scale = '';
    let most = 0;
    for (const [name, count] of tally) {
      if (count > most) [scale, most] = [name, count];
    }
    const points = readable.filter((p) => p.scale === scale).sort((a, b) => a.day - b.day);
    const lowerIsBetter = scale === 'time';
    const bests = new Map();
    for (const point of points) {
      const held = bests.get(point.year);
      if (!held || (lowerIsBetter ? point.value < held.value : point.value > held.value)) bests.set(point.year, point);
    }
    return { benchmark, points, bests: Array.from(bests.values()), lowerIsBetter, leftOut: entries.length - points.length };
  }

  /** A number as plain as it can be written, and never an exception: toFixed and friends throw on some values. */
  function roundValue(value) {
    return Number(value.toPrecision(12));
  }

  /**
   * Round values that span low..high in about CHART_TICKS steps; steps are chosen from `steps`
   * when given. Values that differ only in their last digits count as one level. Whatever the
   * values, at most MAX_TICKS values come back, finite and ascending, at least two of them.
   */
  function axisTicks(low, high, steps) {
    if (!Number.isFinite(low) || !Number.isFinite(high) || low > high) return [0, 1];
    const size = Math.max(Math.abs(low), Math.abs(high));
    const near = high - low <= size * 1e-9;
    const span = near ? Math.max(size / 10, Number.MIN_VALUE) : high - low;
    const rough = span / CHART_TICKS;
    let step;
    if (steps) {
      const largest = steps[steps.length - 1];
      step = steps.find((s) => s >= rough) || largest * Math.ceil(rough / largest);
    } else {
      const power = 10 ** Math.floor(Math.log10(rough));
      step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
    }
    const first = Math.floor(low / step);
    const last = Math.max(Math.ceil(high / step), first + 1);
    if (!(step > 0) || !Number.isFinite(first * step) || !Number.isFinite(last * step) || last - first > MAX_TICKS - 1) {
      // Steps too fine or too coarse to count in (values near the ends of what a number holds).
      return low === high ? [low - Math.abs(low) / 2 - 1, high + Math.abs(high) / 2 + 1] : [low, high];
    }
    const ticks = [];
    for (let n = first; n <= last; n++) ticks.push(roundValue(n * step));
    return ticks;
  }

  /** An axis value as text; very small and very large numbers in exponent form rather than as "0". */
  function valueLabel(value) {
    const size = Math.abs(value);
    if (size !== 0 && (size < 0.001 || size >= 1e15)) return value.toPrecision(4);
    return NUMBER_FORMAT.format(value);
  }

  /** A duration in milliseconds written the way the benchmark site writes times: "1min 2sec 5ms". */
  function durationText(ms) {
    let rest = Math.round(ms);
    const parts = [];
    DURATION_UNITS.forEach((size, at) => {
      const count = Math.floor(rest / size);
      rest -= count * size;
      if (count > 0) parts.push(count + DURATION_NAMES[at]);
    });
    return parts.join(' ') || '0ms';
  }

  /**
   * One CSV field: a cell that a spreadsheet would read as a formula gets a leading apostrophe;
   * a cell holding a comma, a quote or a line break is quoted, its quotes doubled.
   */
  function csvCell(value) {
    let cell = String(value);
    if (/^[=+\-@\t\r]/.test(cell)) cell = "'" + cell;
    return /[",\r\n]/.test(cell) ? '"' + cell.replace(/"/g, '""') + '"' : cell;
  }

  /** The rows as CSV, with a header and CRLF line ends, behind a byte-order mark for spreadsheet programs. */
  function csvText(rows) {
    const lines = [EXPORT_COLUMNS.map(csvCell).join(',')];
    for (const row of rows) lines.push(EXPORT_COLUMNS.map((column) => csvCell(row[column])).join(','));
    return '\uFEFF' + lines.join('\r\n') + '\r\n';
  }

  /** The user's own calendar day, YYYY-MM-DD, for the names of files saved today. */
  function localDay(now) {
    const two = (n) => String(n).padStart(2, '0');
    return String(now.getFullYear()).padStart(4, '0') + '-' + two(now.getMonth() + 1) + '-' + two(now.getDate());
  }

  /** A size in bytes as a short text: "312 KB", "4.2 MB", "1.07 GB". */
  function sizeText(bytes) {
    if (bytes < MiB) return Math.ceil(bytes / 1024) + ' KB';
    if (bytes < 1024 * MiB) return (bytes / MiB).toFixed(1) + ' MB';
    return (bytes / (1024 * MiB)).toFixed(2) + ' GB';
  }

  /** An error's message as a clause that a sentence goes on after. */
  function reasonText(error) {
    return messageOf(error).replace(/[.\s]+$/, '');
  }

  function decodeText(bytes) {
    return UTF8.decode(bytes);
  }

  function hexOf(buffer) {
    const digest = new Uint8Array(buffer);
    let hex = '';
    for (let i = 0; i < digest.length; i++) hex += HEX[digest[i]];
    return hex;
  }

  // Web Crypto exists only in secure contexts: a page served over plain HTTP from another host has none.
  function canHash() {
    return typeof crypto !== 'undefined' && Boolean(crypto.subtle) && typeof crypto.subtle.digest === 'function';
  }

  // Not a timer: timers of a page in a background tab are held back to one a second.
  function nextTurn() {
    if (typeof scheduler !== 'undefined' && scheduler && typeof scheduler.yield === 'function') return scheduler.yield();
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  /** Runs jobs at most `lanes` at a time, in the order they were added; stop() drops those not begun. */
  function workQueue(lanes) {
    const waiting = [];
    let next = 0;
    let running = 0;
    const start = () => {
      while (running < lanes && next < waiting.length) {
        const { job, resolve, reject } = waiting[next];
        waiting[next++] = null;
        running += 1;
        job().then(resolve, reject).finally(() => {
          running -= 1;
          start();
        });
      }
    };
    return {
      add(job) {
        const promise = new Promise((resolve, reject) => waiting.push({ job, resolve, reject }));
        start();
        return promise;
      },
      stop() {
        for (let i = next; i < waiting.length; i++) waiting[i].resolve(null);
        next = waiting.length;
      },
    };
  }

  function messageOf(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  // ---------- State ----------

  const demo = Object.freeze([
    ['preview-01', '3DMark Fire Strike', 'Illustrative score', 'Radeon GPU · Benchmark configuration', '2026-08-11', '3DMark'],
    ['preview-02', 'SuperPi 1M', 'Illustrative time', 'Desktop CPU · Extreme cooling', '2012-11-08', 'SuperPi'],
    ['preview-03', 'CPU Frequency', 'Illustrative MHz', 'Legacy CPU · Air cooling', '2009-06-21', 'CPU Frequency'],
    ['preview-04', 'Cinebench R23', 'Illustrative points', 'Multi-core CPU · Water cooling', '2023-05-07', 'Cinebench'],
    ['preview-05', '3DMark Time Spy', 'Illustrative score', 'GPU · Ambient cooling', '2024-03-29', '3DMark'],
    ['preview-06', 'Memory Frequency', 'Illustrative MHz', 'DDR memory · Tuned timings', '2017-10-01', 'Memory'],
  ].map(([id, benchmark, scoreText, hardwareSummary, date, family]) => Object.freeze({
    id, owner: 'PREVIEW', benchmark, score: scoreText, hardwareSummary, date, family, media: Object.freeze([]),
  })));

  const state = {
    records: [],
    packages: [],
    sample: true,
    mediaURLs: new Map(),
    // Images of the kept library that have no object URL yet: member path to the kept package
    // that holds it. Each gets its URL when it is first shown.
    keptImages: new Map(),
    // The library kept in this browser: 'none', 'kept', 'newer' (a newer viewer's, left alone) or
    // 'unavailable'; whether "Not now" was chosen in this page; the page's packages in import
    // order, each { keptId (null until kept), row, records, blobs (its images, null for a package
    // read from the library), images (its image paths) }; the browser's figures; the progress and
    // outcome of "Verify library".
    library: {
      status: 'none',
      reason: '',
      declined: false,
      packages: [],
      usage: null,
      quota: null,
      persisted: null,
      progress: '',
      report: null,
      // The bytes the kept packages take; another page changed the library since this one opened it.
      held: null,
      stale: false,
    },
    // Files of earlier batches that could not be imported, each placed after the package rows
    // that existed when it failed.
    failures: [],
    currentView: 'overview',
    search: '',
    year: '',
    family: '',
    // The benchmark the progress chart shows, as picked; empty until the user picks one.
    progressBenchmark: '',
  };

  // Pairs of record and media item behind the gallery tiles, as last drawn.
  let galleryList = [];
  // Object URLs replaced by an import: views drawn before the next full redraw may still show them.
  let retiredURLs = [];
  // Replaced object URLs that the open dialog still shows; released once it no longer does.
  let heldURLs = [];
  // Counts changes to what the views list (records, sample mode, image URLs).
  let revision = 0;
  // What the submissions view derives from the records, kept until they change.
  let listing = null;
  let toastTimer = 0;
  // The width the progress chart was last drawn for, and the pending redraw after a resize.
  let chartWidth = 0;
  let resizeFrame = 0;
  // The last export's file, kept until the next export so its download can finish.
  let exportURL = '';
  let focusBeforeModal = null;

  function records() {
    return state.sample ? demo : state.records;
  }

  // The collection, package rows, image URLs and preview mode change only through these: code
  // that forgets `revision` would serve stale cards.

  /**
   * Takes one imported file into the collection: its records merged by id (a known id keeps its
   * place and takes the new record), its images replacing those under the same member path, the
   * preview ended, its package row added. Nothing here waits, so a second batch cannot
   * interleave with it. Gives the number of records the file brought.
   */
  function commitImport(imported) {
    const merged = new Map(state.records.map((record) => [record.id, record]));
    for (const record of imported.records) merged.set(record.id, record);
    state.records = Array.from(merged.values());
    for (const [path, image] of imported.images) {
      // Views drawn before the next full redraw may still show the image this one replaces.
      if (state.mediaURLs.has(path)) retiredURLs.push(state.mediaURLs.get(path));
      state.mediaURLs.set(path, URL.createObjectURL(image));
    }
    state.sample = false;
    const row = { name: imported.name, count: imported.records.length, integrity: imported.integrity };
    state.packages.push(row);
    state.library.packages.push({ keptId: null, row, records: imported.records, blobs: imported.images, images: Array.from(imported.images.keys()) });
    revision += 1;
    byId('demoBanner').classList.add('hidden');
    return imported.records.length;
  }

  /**
   * Makes the collection, the package rows and the images exactly what these packages give,
   * merged in order as imports merge them. Images of packages in the page get URLs at once;
   * those read from the library wait until they are shown.
   */
  function commitPackages(list) {
    const merged = new Map();
    const images = new Map();
    for (const entry of list) {
      for (const record of entry.records) merged.set(record.id, record);
      for (const path of entry.images) images.set(path, entry);
    }
    retiredURLs.push(...state.mediaURLs.values());
    state.mediaURLs = new Map();
    state.keptImages = new Map();
    for (const [path, entry] of images) {
      if (entry.blobs !== null) state.mediaURLs.set(path, URL.createObjectURL(entry.blobs.get(path)));
      else state.keptImages.set(path, entry.keptId);
    }
    state.records = Array.from(merged.values());
    state.library.packages = list;
    state.packages = list.map((entry) => entry.row);
    revision += 1;
  }

  /** Starts the page from what the browser keeps: the kept packages, or, when none, the preview. */
  function commitLibrary(status, reason, kept) {
    state.library.status = status;
    state.library.reason = reason;
    if (kept.length === 0) return;
    commitPackages(kept.map((item) => ({ keptId: item.id, row: item.row, records: item.records, blobs: null, images: item.images })));
    state.sample = false;
    byId('demoBanner').classList.add('hidden');
  }

  /** Marks packages of the page as kept, under the ids the library gave them. */
  function commitKept(entries, ids) {
    if (ids.length === 0) return;
    ids.forEach((id, at) => { entries[at].keptId = id; });
    state.library.status = 'kept';
  }

  /** Another page changed the library: this one says so and keeps nothing more without a reload. */
  function commitStale() {
    state.library.stale = true;
  }

  /**
   * Kept images the library no longer holds as their records say: each item showing one takes
   * the status found ('missing-from-library' or 'hash-mismatch'), so the views count it unresolved.
   */
  function commitDamaged(found) {
    for (const { packageId, path, status } of found) {
      for (const entry of state.library.packages) {
        if (entry.keptId !== packageId) continue;
        for (const record of entry.records) {
          for (const item of mediaListOf(record)) {
            if (isShowable(item) && plainObject(item).path === path) item.status = status;
          }
        }
      }
      if (state.keptImages.get(path) === packageId) state.keptImages.delete(path);
    }
    revision += 1;
  }

  function commitLibraryStatus(status, reason) {
    state.library.status = status;
    state.library.reason = reason || '';
  }

  function commitDeclined() {
    state.library.declined = true;
  }

  /** Takes a forgotten package out of the collection; a record another package holds returns to its copy. */
  function commitForgotten(keptId) {
    const gone = state.library.packages.filter((entry) => entry.keptId === keptId);
    if (gone.length === 0) return;
    for (const failure of state.failures) {
      failure.at -= gone.filter((entry) => state.library.packages.indexOf(entry) < failure.at).length;
    }
    commitPackages(state.library.packages.filter((other) => other.keptId !== keptId));
  }

  /** Nothing is kept any more; the page shows what it has until it closes and does not ask again. */
  function commitForgetAll() {
    for (const entry of state.library.packages) entry.keptId = null;
    // Images read from the library and not yet shown are gone with it; the page stops offering them.
    state.keptImages = new Map();
    revision += 1;
    state.library.status = 'none';
    state.library.declined = true;
    state.library.report = null;
  }

  function commitUsage(figures) {
    state.library.held = figures.held;
    state.library.usage = figures.usage;
    state.library.quota = figures.quota;
    state.library.persisted = figures.persisted;
  }

  function commitVerifying(progress, report) {
    state.library.progress = progress;
    state.library.report = report;
  }

  /** A kept image's URL, made when it is first shown. */
  function commitImageURL(path, url) {
    state.mediaURLs.set(path, url);
  }

  /** Notes a file that could not be imported, after the package rows that exist now. */
  function commitFailure(name, message) {
    state.failures.push({ name, message, at: state.packages.length });
  }

  /** Ends the preview without importing anything: the demo records go, the banner with them. */
  function clearPreview() {
    state.sample = false;
    state.records = [];
    revision += 1;
    byId('demoBanner').classList.add('hidden');
  }

  /** Whether the page can show the image at a member path: it has its URL, or the library keeps it. */
  function hasImage(path) {
    return state.mediaURLs.has(path) || state.keptImages.has(path);
  }

  /** The media items of a record whose images the views show. */
  function shownMedia(record) {
    return mediaListOf(record).filter((item) => isShowable(item) && hasImage(plainObject(item).path));
  }

  /**
   * Sorted order, year, family and lower-cased search text of every record, the filters'
   * option lists and the families' record counts: computed once per change of the records, not once per keystroke. Each card
   * element is built once and then reused.
   */
  function currentListing() {
    if (listing !== null && listing.revision === revision) return listing;
    const entries = sortByDate(records()).map((record) => ({
      record, year: yearOf(record), family: familyOf(record), search: searchText(record).toLowerCase(), element: null,
    }));
    listing = {
      revision,
      entries,
      years: Array.from(new Set(entries.map((e) => e.year).filter((year) => year !== ''))).sort().reverse(),
      families: Array.from(new Set(entries.map((e) => e.family))).sort(),
      familyCounts: familyCounts(records()),
      filtersDrawn: false,
      // The progress chart's benchmarks and series, made when the chart is first drawn.
      chart: null,
    };
    return listing;
  }

  /**
   * The records the submissions view currently lists, in list order (year, family and search
   * applied), each with its derived values and its card.
   */
  function listedEntries() {
    const query = state.search.toLowerCase();
    return currentListing().entries.filter((e) => (state.year === '' || e.year === state.year)
      && (state.family === '' || e.family === state.family)
      && (query === '' || e.search.includes(query)));
  }

  // ---------- Rendering ----------

  function byId(id) {
    return document.getElementById(id);
  }

  /**
   * The attribute that shows an image in markup: its URL when the page has one, else the member
   * path of a kept image, which gets its URL when it is shown (showKeptImages).
   */
  function imageAttribute(name, path) {
    const url = state.mediaURLs.get(path);
    return url !== undefined ? name + '="' + escape(url) + '"' : 'data-kept="' + escape(path) + '"';
  }

  // Kept images being read, by member path, so an image shown twice at once is read once.
  const readingImages = new Map();

  /** The URL of a kept image, read from the library the first time; '' when it cannot be read. */
  function keptImageURL(path) {
    if (state.mediaURLs.has(path)) return Promise.resolve(state.mediaURLs.get(path));
    if (!state.keptImages.has(path) || library === null) return Promise.resolve('');
    if (!readingImages.has(path)) {
      const keptId = state.keptImages.get(path);
      const reading = library.image(keptId, path).catch(() => null).then((blob) => {
        readingImages.delete(path);
        // A package forgotten meanwhile no longer gives this path its image.
        if (blob === null || state.keptImages.get(path) !== keptId) return '';
        if (!state.mediaURLs.has(path)) commitImageURL(path, URL.createObjectURL(blob));
        return state.mediaURLs.get(path);
      });
      readingImages.set(path, reading);
    }
    return readingImages.get(path);
  }

  function showKeptImage(element) {
    const path = element.getAttribute('data-kept');
    keptImageURL(path).then((url) => {
      if (url === '' || element.getAttribute('data-kept') !== path) return;
      element.removeAttribute('data-kept');
      element.setAttribute(element.tagName === 'A' ? 'href' : 'src', url);
    });
  }

  // Gallery tiles of kept images are read as they come near the window, not all at once.
  const keptImageWatcher = typeof IntersectionObserver === 'function' ? new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      keptImageWatcher.unobserve(entry.target);
      showKeptImage(entry.target);
    }
  }, { rootMargin: '600px 0px' }) : null;

  /** Gives the kept images in a container their URLs: at once, or each as it comes into view. */
  function showKeptImages(container, now) {
    for (const element of container.querySelectorAll('[data-kept]')) {
      if (now || keptImageWatcher === null) showKeptImage(element);
      else keptImageWatcher.observe(element);
    }
  }

  function empty(title, message) {
    return '<div class="empty"><strong>' + escape(title) + '</strong><p>' + escape(message) + '</p></div>';
  }

  // A card's fixed structure, with a placeholder text in each place a value goes. Each card is a
  // clone of it with its record's values put in: far quicker than parsing the markup of tens of
  // thousands of cards, and values never become markup.
  const CARD_SHAPE = '<article class="bench-card" role="button" tabindex="0" data-record="">'
    + '<div class="card-art"><span class="art-label">-</span><span class="art-year">-</span>'
    + '<span class="art-rings" aria-hidden="true">◈ &nbsp; Q7</span></div>'
    + '<div class="card-copy"><div class="card-date">-</div><div class="card-title">-</div><div class="card-hardware">-</div>'
    + '<div class="card-bottom"><span class="card-score">-</span><span class="card-media">-</span></div></div></article>';
  const cardShape = (() => {
    const template = document.createElement('template');
    template.innerHTML = CARD_SHAPE;
    // Owned by the page itself, so its clones need no adopting when they are shown.
    return document.importNode(template.content.firstElementChild, true);
  })();

  // A value as it reads once the HTML parser has been through it (it drops NUL from text, makes
  // it U+FFFD in attributes, and turns CR into LF), so a card is exactly what its markup gives.
  function asParsed(value, inAttribute) {
    if (!/[\r\0]/.test(value)) return value;
    return value.replace(/\r\n?/g, '\n').replace(/\0/g, inAttribute ? '\uFFFD' : '');
  }

  /** Puts a text into an element of the card; an empty one leaves no text node, as markup would. */
  function fill(element, value) {
    const shown = asParsed(value);
    if (shown === '') element.firstChild.remove();
    else element.firstChild.data = shown;
  }

  function cardElement(record) {
    const element = cardShape.cloneNode(true);
    const art = element.firstChild;
    const label = art.firstChild;
    const year = label.nextSibling;
    const date = art.nextSibling.firstChild;
    const title = date.nextSibling;
    const hardware = title.nextSibling;
    const scoreText = hardware.nextSibling.firstChild;
    const files = scoreText.nextSibling;
    const family = familyOf(record);
    const kind = artClass(family);
    const id = text(record.id);
    element.setAttribute('data-record', asParsed(id, true));
    if (kind) art.className = 'card-art ' + kind;
    fill(label, family.toUpperCase());
    fill(year, yearOf(record));
    fill(date, displayDate(record.date) + ' \u00a0 · \u00a0 #' + id);
    fill(title, text(record.benchmark) || 'Unknown benchmark');
    fill(hardware, text(record.hardwareSummary) || 'Hardware details not recorded');
    fill(scoreText, score(record));
    fill(files, '▧ \u00a0' + shownMedia(record).length + ' files');
    return element;
  }

  function card(record) {
    return cardElement(record).outerHTML;
  }

  function listRow(left, right, extraClass) {
    return '<div class="list-row' + (extraClass ? ' ' + extraClass : '') + '"><span>' + escape(left) + '</span><strong>'
      + escape(right) + '</strong></div>';
  }

  /** Gives the entries that have no card element yet their own. */
  function buildCards(entries) {
    for (const entry of entries) {
      if (entry.element === null) entry.element = cardElement(entry.record);
    }
  }

  /** Builds the cards of the current records a batch at a time, giving the page a turn in between. */
  async function prepareCards() {
    try {
      const { entries } = currentListing();
      for (let at = 0; at < entries.length; at += CARD_BATCH) {
        buildCards(entries.slice(at, at + CARD_BATCH));
        await nextTurn();
      }
    } catch (error) {
      // Only a head start: the redraw that follows builds what is missing and reports a view it cannot draw.
      console.error(error);
    }
  }

  /**
   * Makes the container's children exactly `elements`, in order, moving as little as it can:
   * both the old and the new children follow the same sorted order, so one pass suffices.
   */
  function placeCards(container, elements) {
    if (elements.length > 0 && elements[0].parentNode !== container && elements[elements.length - 1].parentNode !== container) {
      // Most likely a new list: put it in place in one step.
      const fragment = document.createDocumentFragment();
      for (const element of elements) fragment.appendChild(element);
      container.replaceChildren(fragment);
      return;
    }
    const keep = new Set(elements);
    let cursor = container.firstChild;
    for (const element of elements) {
      while (cursor !== null && cursor !== element && !keep.has(cursor)) {
        const next = cursor.nextSibling;
        cursor.remove();
        cursor = next;
      }
      if (cursor === element) cursor = cursor.nextSibling;
      else container.insertBefore(element, cursor);
    }
    while (cursor !== null) {
      const next = cursor.nextSibling;
      cursor.remove();
      cursor = next;
    }
  }

  function renderOverview() {
    const list = records();
    byId('statSubmissions').textContent = NUMBER_FORMAT.format(list.length);
    byId('statMedia').textContent = NUMBER_FORMAT.format(list.reduce((sum, r) => sum + shownMedia(r).length, 0));

    const years = list.map(yearOf).filter((year) => year !== '').sort();
    byId('statSpan').textContent = years.length === 0 ? '—'
      : years.length === 1 ? years[0] : years[0] + '–' + years[years.length - 1];

    if (state.sample) {
      byId('statHealth').textContent = 'DEMO';
      byId('healthSubtitle').textContent = 'Load real files to verify';
    } else {
      let unresolved = 0;
      let unverified = 0;
      for (const record of state.records) {
        unresolved += mediaListOf(record).filter(isUnresolved).length;
        if (hasUnverifiedSection(record)) unverified += 1;
      }
      const review = unresolved > 0 || unverified > 0;
      byId('statHealth').textContent = review ? 'REVIEW' : 'ZIP OK';
      byId('healthSubtitle').textContent = review
        ? unresolved + ' unresolved files; ' + unverified + ' unverified media sections'
        : 'Local file integrity checked; remote coverage unknown';
    }

    byId('recentCards').innerHTML = list.length === 0
      ? empty('Your collection is ready', 'Import a .zip archive exported by Qorva Vault to begin.')
      : currentListing().entries.slice(0, RECENT_CARDS).map((e) => card(e.record)).join('');

    const top = currentListing().familyCounts.slice(0, TOP_FAMILIES);
    byId('familyBreakdown').innerHTML = top.length === 0
      ? empty('No records yet', 'Import to display benchmark families')
      : top.map(([family, count]) => [
        '<div class="family-item">',
        '<span class="family-name" title="', escape(family), '">', escape(family), '</span>',
        '<div class="bar" aria-hidden="true"><div class="bar-fill" style="width:', escape(count / top[0][1] * 100), '%"></div></div>',
        '<strong class="family-count">', escape(count), '</strong>',
        '</div>',
      ].join('')).join('');
  }

  /**
   * The progress chart's choices, computed once per change of the records: every benchmark
   * with its series, grouped by family (families and benchmarks in code-unit order, as the
   * family filter lists them), and the benchmark with the most chartable records.
   */
  function chartChoices() {
    const view = currentListing();
    if (view.chart !== null) return view.chart;
    const byBenchmark = new Map();
    for (const entry of view.entries) {
      const benchmark = text(entry.record.benchmark);
      if (!byBenchmark.has(benchmark)) byBenchmark.set(benchmark, { family: entry.family, entries: [] });
      byBenchmark.get(benchmark).entries.push(entry);
    }
    const choices = Array.from(byBenchmark, ([benchmark, { family, entries }]) => ({
      benchmark, family, series: progressSeries(entries, benchmark),
    })).sort((a, b) => (a.family < b.family ? -1 : a.family > b.family ? 1 : 0)
      || (a.benchmark < b.benchmark ? -1 : a.benchmark > b.benchmark ? 1 : 0));
    let best = null;
    for (const choice of choices) {
      if (best === null || choice.series.points.length > best.series.points.length) best = choice;
    }
    view.chart = { choices, best };
    return view.chart;
  }

  /** What the chart shows: the benchmark picked while it still has records, else the one with most chartable records. */
  function chartChoice() {
    const { choices, best } = chartChoices();
    return choices.find((choice) => choice.benchmark === state.progressBenchmark) || best;
  }

  function renderProgressPicker() {
    const picker = byId('progressFamily');
    const { choices } = chartChoices();
    const parts = [];
    for (let at = 0; at < choices.length; at++) {
      const { family, benchmark } = choices[at];
      if (at === 0 || choices[at - 1].family !== family) {
        parts.push((at === 0 ? '' : '</optgroup>') + '<optgroup label="' + escape(family) + '">');
      }
      parts.push('<option value="' + escape(benchmark) + '">' + escape(benchmark) + '</option>');
    }
    if (parts.length > 0) parts.push('</optgroup>');
    picker.innerHTML = parts.join('');
    const chosen = chartChoice();
    picker.value = chosen === null ? '' : chosen.benchmark;
    picker.disabled = choices.length === 0;
  }

  const yearStart = (year) => new Date(0).setUTCFullYear(year, 0, 1);

  /** The width the chart has: a hidden overview has none, but the page head spans the same column. */
  function chartRoom() {
    const shown = byId('progressChart').clientWidth;
    const room = shown > 0 ? shown : document.querySelector('.page-head').clientWidth - CHART_PANEL_SIDES;
    return Math.round(Math.min(CHART.maxWidth, Math.max(CHART.minWidth, room)));
  }

  /** The chart's SVG, caption and year-by-year table for a series of at least two points, `width` pixels wide. */
  function progressMarkup(series, width) {
    const { left, right, top, bottom } = CHART;
    const height = Math.round(Math.min(320, Math.max(220, width * 0.42)));
    const { benchmark, points, bests, lowerIsBetter, leftOut } = series;
    const plotWidth = width - left - right;
    const plotHeight = height - top - bottom;
    const firstYear = Number(points[0].year);
    const lastYear = Number(points[points.length - 1].year);
    const start = yearStart(firstYear);
    const end = yearStart(lastYear + 1);
    let low = Infinity;
    let high = -Infinity;
    for (const point of points) {
      low = Math.min(low, point.value);
      high = Math.max(high, point.value);
    }
    const ticks = axisTicks(low, high, lowerIsBetter ? TIME_STEPS : null);
    const floor = ticks[0];
    const ceiling = ticks[ticks.length - 1];
    // A place that no value can push off the plot: the middle when the scale gives none.
    const at = (n, fallback) => (Number.isFinite(n) ? n : fallback).toFixed(1);
    const x = (day) => at(left + (day - start) / (end - start) * plotWidth, left + plotWidth / 2);
    const y = (value) => at(top + plotHeight - Math.min(1, Math.max(0, (value - floor) / (ceiling - floor))) * plotHeight,
      top + plotHeight / 2);
    const valueText = (value) => (lowerIsBetter ? durationText(value) : valueLabel(value));
    const dot = (point, best) => [
      '<circle class="', best ? 'chart-best' : 'chart-point', '" cx="', x(point.day), '" cy="', y(point.value),
      '" r="', best ? 5.5 : 3.5, '" data-record="', escape(text(point.record.id)), '" data-day="', escape(dateOf(point.record).slice(0, 10)),
      '" data-value="', escape(point.value), '"', best ? ' data-best="' + escape(point.year) + '"' : '', '><title>',
      escape(text(point.record.benchmark) + ' · ' + score(point.record) + ' · ' + displayDate(point.record.date)
        + (best ? ' · best of ' + point.year : '')),
      '</title></circle>',
    ].join('');

    const parts = ['<svg class="chart-svg" viewBox="0 0 ', width, ' ', height, '" aria-hidden="true" focusable="false">',
      '<g class="chart-grid">'];
    for (const tick of ticks) {
      parts.push('<line x1="', left, '" x2="', width - right, '" y1="', y(tick), '" y2="', y(tick), '"></line>');
    }
    // A label every few years when the years are too many to label each.
    const every = Math.ceil((lastYear - firstYear + 1) * 44 / plotWidth);
    for (let year = firstYear; year <= lastYear + 1; year++) {
      parts.push('<line class="chart-year" x1="', x(yearStart(year)), '" x2="', x(yearStart(year)), '" y1="', top,
        '" y2="', top + plotHeight, '"></line>');
    }
    parts.push('</g><g class="chart-axis">');
    for (const tick of ticks) {
      parts.push('<text x="', left - 10, '" y="', y(tick), '" text-anchor="end" dominant-baseline="middle">', escape(valueText(tick)), '</text>');
    }
    for (let year = firstYear; year <= lastYear; year += every) {
      const middle = (yearStart(year) + yearStart(year + 1)) / 2;
      parts.push('<text x="', x(middle), '" y="', height - 10, '" text-anchor="middle">', escape(year), '</text>');
    }
    parts.push('</g><g class="chart-points">');
    const shown = new Set(bests);
    for (const point of points) {
      if (!shown.has(point)) parts.push(dot(point, false));
    }
    parts.push('</g><path class="chart-line" d="',
      bests.map((point, index) => (index === 0 ? 'M' : 'L') + x(point.day) + ' ' + y(point.value)).join(' '), '"></path>',
      '<g class="chart-bests">', bests.map((point) => dot(point, true)).join(''), '</g></svg>');

    const summary = points.length + ' dated scores · ' + (lowerIsBetter ? 'best = fastest' : 'best = highest')
      + (leftOut > 0 ? ' · ' + leftOut + ' not charted (no date, no readable score, or another unit)' : '');
    parts.push('<figcaption class="chart-caption">',
      '<span class="chart-key"><span class="key-best" aria-hidden="true"></span>Best of each year, joined by the line</span>',
      '<span class="chart-key"><span class="key-point" aria-hidden="true"></span>Other scores</span>',
      '<span>', escape(summary), '</span></figcaption>');

    parts.push('<table class="visually-hidden"><caption>', escape('Best ' + benchmark + ' score per year'), '</caption>',
      '<thead><tr><th scope="col">Year</th><th scope="col">Best score</th><th scope="col">Submission</th></tr></thead><tbody>');
    for (const point of bests) {
      parts.push('<tr><th scope="row">', escape(point.year), '</th><td>', escape(score(point.record)), '</td><td>',
        escape(text(point.record.id)), '</td></tr>');
    }
    parts.push('</tbody></table>');
    return parts.join('');
  }

  /** Draws the progress chart of the chosen benchmark; a short note instead when there is too little to draw. */
  function drawProgress() {
    const figure = byId('progressChart');
    const chosen = chartChoice();
    chartWidth = 0;
    if (chosen === null) {
      figure.setAttribute('aria-label', 'Progress chart');
      figure.innerHTML = '<p class="chart-note">Import an archive to chart your best scores year by year.</p>';
      return;
    }
    const { benchmark, series } = chosen;
    if (series.points.length < 2) {
      figure.setAttribute('aria-label', 'Progress of ' + benchmark);
      figure.innerHTML = '<p class="chart-note">' + escape(benchmark + ' has fewer than two records with both a date and a readable score,'
        + ' so there is no progress to chart yet.') + '</p>';
      return;
    }
    const first = series.points[0].year;
    const last = series.points[series.points.length - 1].year;
    figure.setAttribute('aria-label', 'Progress of ' + benchmark + ': ' + series.points.length + ' dated scores from ' + first + ' to '
      + last + ', ' + (series.lowerIsBetter ? 'lower times are better' : 'higher scores are better')
      + '. The table in this figure lists the best score of each year.');
    chartWidth = chartRoom();
    figure.innerHTML = progressMarkup(series, chartWidth);
  }

  function renderFilters(view) {
    const yearFilter = byId('yearFilter');
    const familyFilter = byId('familyFilter');
    if (!view.filtersDrawn) {
      const option = (value) => '<option value="' + escape(value) + '">' + escape(value) + '</option>';
      yearFilter.innerHTML = '<option value="">All years</option>' + view.years.map(option).join('');
      familyFilter.innerHTML = '<option value="">All families</option>' + view.families.map(option).join('');
      view.filtersDrawn = true;
    }
    yearFilter.value = state.year;
    familyFilter.value = state.family;
  }

  function renderSubmissions() {
    renderFilters(currentListing());
    const listed = listedEntries();
    byId('resultCount').textContent = listed.length + ' results';
    const container = byId('submissionCards');
    if (listed.length === 0) {
      container.innerHTML = empty('No matching submissions', 'Try another search or import an archive.');
      return;
    }
    buildCards(listed);
    placeCards(container, listed.map((e) => e.element));
  }

  function renderGallery() {
    if (keptImageWatcher !== null) keptImageWatcher.disconnect();
    galleryList = [];
    for (const record of records()) {
      for (const item of shownMedia(record)) galleryList.push({ record, item });
    }
    byId('galleryCount').textContent = galleryList.length + ' preserved originals';
    byId('mediaGrid').innerHTML = galleryList.length === 0
      ? empty('No local images imported',
        'Import a Qorva Vault package containing preserved verification screenshots or setup photography.')
      : galleryList.map(({ record, item }, index) => {
        const label = text(item.label);
        const width = text(item.width);
        const height = text(item.height);
        const sized = width !== '' && height !== '' && Number(width) !== 0 && Number(height) !== 0;
        const detail = sized ? width + '×' + height + ' px' : yearOf(record);
        return [
          '<button class="media-tile" type="button" data-image="', index, '">',
          '<img class="media-image" loading="lazy" ', imageAttribute('src', item.path),
          ' alt="', escape(label || text(record.benchmark)), '">',
          '<span class="media-info"><strong>', escape(text(record.benchmark)), '</strong>',
          '<span>', escape((label || 'Original media') + ' · ' + detail), '</span></span>',
          '</button>',
        ].join('');
      }).join('');
    showKeptImages(byId('mediaGrid'), false);
  }

  function renderIntegrity() {
    let verified = 0;
    const unresolved = [];
    const unverified = [];
    for (const record of state.records) {
      for (const item of mediaListOf(record)) {
        if (isUnresolved(item)) unresolved.push({ record, item: plainObject(item) });
        else verified += 1;
      }
      if (hasUnverifiedSection(record)) unverified.push(record);
    }

    const box = (label, value) => '<div class="integrity-box"><span>' + escape(label) + '</span><strong>'
      + escape(value) + '</strong></div>';
    byId('integritySummary').innerHTML = box('IMPORTED PACKAGES', state.packages.length)
      + box('VERIFIED IMAGE FILES', verified) + box('UNRESOLVED MEDIA', unresolved.length);

    const packageRows = state.packages.length === 0 ? ['<p class="list-note">No real archives imported.</p>'] : [];
    for (let at = 0; at <= state.packages.length; at++) {
      for (const failure of state.failures) {
        if (failure.at === at) packageRows.push(listRow(failure.name, 'Not imported: ' + failure.message, 'failed'));
      }
      const row = state.packages[at];
      if (row) packageRows.push(packageRow(row, state.library.packages[at]));
    }
    byId('packageList').innerHTML = packageRows.join('');

    const parts = [];
    if (unresolved.length === 0) {
      parts.push('<p class="list-note">No explicitly failed files reported. '
        + 'This does not prove that every original photo was discovered.</p>');
    } else {
      for (const { record, item } of unresolved.slice(0, UNRESOLVED_ROWS)) {
        const what = text(item.sourceUrl) || text(item.label) || 'Unknown image';
        parts.push(listRow('#' + text(record.id) + ' — ' + what, text(item.status) || 'missing'));
      }
    }
    if (unverified.length > 0) {
      parts.push('<h4 class="list-heading">Unverified media sections (' + escape(unverified.length) + ')</h4>');
      for (const record of unverified.slice(0, UNVERIFIED_ROWS)) {
        parts.push(listRow('#' + text(record.id) + ' — ' + text(record.benchmark), text(record.mediaNote)));
      }
    }
    byId('missingList').innerHTML = parts.join('');
    renderLibrary();
  }

  /** A package row; a kept package's row has its own Forget button. */
  function packageRow(row, entry) {
    const figures = row.count + ' records · ' + row.integrity;
    if (!entry || entry.keptId === null || state.library.status !== 'kept') return listRow(row.name, figures);
    return '<div class="list-row kept"><span>' + escape(row.name) + '</span>'
      + '<button class="forget-package" type="button" data-forget="' + escape(String(entry.keptId)) + '" title="'
      + escape('Forget ' + row.name + ' in this browser') + '">Forget</button>'
      + '<strong>' + escape(figures) + '</strong></div>';
  }

  /** The "Library in this browser" block of the integrity report. */
  function renderLibrary() {
    const lib = state.library;
    const lines = [];
    if (lib.status === 'newer') {
      lines.push('A library made by a newer version of Qorva Vault is kept in this browser. This viewer leaves it untouched.');
    } else if (lib.status === 'kept') {
      // Each record, image and package once: records merged as the page merges them, the images
      // those records show from what is kept, a part kept twice one package.
      const kept = lib.packages.filter((entry) => entry.keptId !== null);
      const merged = new Map();
      const paths = new Set();
      for (const entry of kept) {
        for (const record of entry.records) merged.set(record.id, record);
        for (const path of entry.images) paths.add(path);
      }
      const images = new Set();
      for (const record of merged.values()) {
        for (const item of mediaListOf(record)) {
          if (isShowable(item) && paths.has(plainObject(item).path)) images.add(plainObject(item).path);
        }
      }
      const plural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');
      lines.push(LIBRARY_TEXT.keptLine(plural(merged.size, 'record'), plural(images.size, 'image'),
        plural(new Set(kept.map((entry) => entry.keptId)).size, 'package')));
      const loose = lib.packages.filter((entry) => entry.keptId === null).map((entry) => entry.row.name);
      if (loose.length > 0) {
        lines.push(loose.join(', ') + (loose.length === 1 ? ' is not kept: it' : ' are not kept: they') + ' will be gone when this page closes.');
      }
    } else if (lib.status === 'unavailable') {
      lines.push('Not kept: ' + lib.reason.replace(/[.\s]+$/, '') + '.');
    } else {
      lines.push(state.sample ? 'Not kept. After an import, choose “Keep” to find your collection here next time.'
        : 'Not kept: this collection lives in this page only and will be gone when it closes.');
    }
    if (lib.quota !== null && lib.quota !== undefined) {
      lines.push('Space used: ' + sizeText(lib.held || 0) + ' of the ' + sizeText(lib.quota) + ' this browser allows. Persistent storage: '
        + (lib.persisted ? 'yes.' : 'no; the browser may clear it when space runs low.'));
    }
    byId('libraryStatus').innerHTML = lines.map((line) => '<p>' + escape(line) + '</p>').join('');
    const kept = lib.status === 'kept';
    byId('persistLibrary').disabled = !kept || lib.persisted === true;
    byId('verifyLibrary').disabled = !kept || lib.progress !== '';
    byId('forgetLibrary').disabled = !kept;
    byId('keepAgain').classList.toggle('hidden', !canKeepMore());

    const report = [];
    if (lib.progress !== '') {
      report.push('<p class="library-summary">' + escape(lib.progress) + '</p>');
    } else if (lib.report !== null) {
      const { checked, bytes, unchecked, failures } = lib.report;
      const missing = failures.filter((failure) => failure.kind === 'missing').length;
      const count = failures.length - missing;
      const found = [];
      if (missing > 0) found.push(missing + (missing === 1 ? ' is' : ' are') + ' missing');
      if (count > 0) found.push(count + (count === 1 ? ' does' : ' do') + ' not match its record');
      report.push('<p class="library-summary">', escape(checked + (checked === 1 ? ' kept image' : ' kept images') + ' checked (' + sizeText(bytes) + '); '
        + (found.length === 0 ? 'every one matches its record.' : found.join('; ') + '.')
        + (unchecked > 0 ? ' ' + unchecked + ' had no SHA-256 in its record to check against.' : '')), '</p>');
      for (const failure of failures) report.push(listRow(failure.name + ' — ' + failure.path, failure.reason, 'failed'));
    }
    byId('libraryReport').innerHTML = report.join('');
  }

  /**
   * Runs each drawing step whatever the others do, so a value that breaks one view leaves the
   * rest drawn. Gives a sentence naming the views that failed, or '' when all were drawn.
   */
  function drawSafely(steps) {
    const failed = [];
    for (const [name, step] of steps) {
      try {
        step();
      } catch (error) {
        console.error(error);
        failed.push(name + ' (' + messageOf(error) + ')');
      }
    }
    return failed.length === 0 ? '' : 'Could not draw ' + failed.join(', ') + '.';
  }

  function notifyProblem(problem) {
    if (problem !== '') notify(problem);
  }

  /** Redraws all four views and the sidebar; gives what drawSafely gives. */
  function render() {
    return drawSafely([
      ['the overview', renderOverview],
      ['the progress chart', () => {
        renderProgressPicker();
        drawProgress();
      }],
      ['the submissions', renderSubmissions],
      ['the media gallery', renderGallery],
      ['the integrity report', renderIntegrity],
      ['the sidebar', renderSidebar],
    ]);
  }

  function renderSidebar() {
    // The views no longer show replaced images; the open dialog may.
    heldURLs = releaseUnshown(heldURLs.concat(retiredURLs));
    retiredURLs = [];
    if (state.sample) {
      byId('sidebarOwner').textContent = 'Preview mode';
      byId('sidebarStatus').textContent = 'No real archive loaded';
    } else {
      const first = state.records[0];
      byId('sidebarOwner').textContent = (first && text(first.owner)) || 'Archive viewer';
      byId('sidebarStatus').textContent = state.records.length + ' saved submissions';
    }
  }

  function show(view) {
    if (!Object.prototype.hasOwnProperty.call(HEADLINES, view)) return;
    const [section, first, second, description] = HEADLINES[view];
    state.currentView = view;
    for (const element of document.querySelectorAll('.view')) {
      element.classList.toggle('hidden', element.id !== view + 'View');
    }
    for (const button of document.querySelectorAll('.nav-item')) {
      const active = button.getAttribute('data-view') === view;
      button.classList.toggle('active', active);
      if (active) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
    byId('sectionTitle').textContent = section;
    byId('mainTitle').innerHTML = escape(first) + '<br><em>' + escape(second) + '</em>';
    byId('pageDescription').textContent = description;
    if (view === 'integrity') refreshUsage();
  }

  function notify(message) {
    const toast = byId('toast');
    // Shown before it is filled, so screen readers hear the new text in the live region.
    toast.classList.remove('hidden');
    toast.textContent = message;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => toast.classList.add('hidden'), TOAST_MS);
  }

  /** Releases the object URLs of this list that the open dialog does not show; gives back the others. */
  function releaseUnshown(urls) {
    const shown = new Set();
    if (!byId('recordModal').classList.contains('hidden')) {
      for (const element of byId('modalBody').querySelectorAll('[src], [href]')) {
        shown.add(element.getAttribute('src') || element.getAttribute('href'));
      }
    }
    return urls.filter((url) => {
      if (shown.has(url)) return true;
      URL.revokeObjectURL(url);
      return false;
    });
  }

  function openModal(markup) {
    const backdrop = byId('recordModal');
    if (backdrop.classList.contains('hidden')) focusBeforeModal = document.activeElement;
    byId('modalBody').innerHTML = markup;
    showKeptImages(byId('modalBody'), true);
    heldURLs = releaseUnshown(heldURLs);
    backdrop.classList.remove('hidden');
    backdrop.querySelector('.modal').scrollTop = 0;
    // Keeps keyboard focus inside the dialog while it is open.
    byId('appShell').inert = true;
    byId('modalClose').focus();
  }

  function closeModal() {
    const backdrop = byId('recordModal');
    if (backdrop.classList.contains('hidden')) return;
    backdrop.classList.add('hidden');
    heldURLs = releaseUnshown(heldURLs);
    byId('appShell').inert = false;
    const previous = focusBeforeModal;
    focusBeforeModal = null;
    if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
  }

  function recordModal(record) {
    const id = text(record.id);
    const hardware = text(record.hardwareSummary);
    const fields = [
      ['Submission ID', id],
      ['Benchmarked', displayDate(record.date)],
      ['Score', score(record)],
      ['Hardware', hardware],
      ['Owner', text(record.owner)],
      ['Captured', text(record.capturedAt)],
    ].filter((field) => field[1] !== '');
    const parts = [
      '<div class="eyebrow small">SUBMISSION / ', escape(id), '</div>',
      '<h2>', escape(text(record.benchmark) || 'Unknown benchmark'), '</h2>',
      '<p class="modal-sub">', escape(hardware || 'Hardware specifications unavailable'), '</p>',
      '<div class="modal-meta">',
      fields.map(([label, value]) => '<div><span>' + escape(label) + '</span><strong>' + escape(value) + '</strong></div>').join(''),
      '</div>',
    ];
    const link = safeUrl(record.source);
    if (link !== '') {
      parts.push('<a class="btn btn-outline" href="', escape(link),
        '" target="_blank" rel="noopener noreferrer">Open original HWBOT submission ↗</a>');
    }
    const preserved = shownMedia(record);
    if (preserved.length > 0) {
      parts.push('<h3>Preserved media (', escape(preserved.length), ')</h3><div class="modal-media">');
      for (const item of preserved) {
        parts.push('<a ', imageAttribute('href', item.path), ' download="', escape(saveName(item.path)), '">',
          '<img ', imageAttribute('src', item.path), ' alt="', escape(text(item.label) || 'Saved image'), '"></a>');
      }
      parts.push('</div>');
    }
    const snapshot = text(record.rawText);
    if (snapshot !== '') {
      parts.push('<h3>Technical snapshot</h3><pre class="modal-raw">', escape(snapshot.slice(0, SNAPSHOT_LENGTH)), '</pre>');
    }
    openModal(parts.join(''));
  }

  function showImage(index) {
    const pair = galleryList[index];
    if (!pair) return;
    const { record, item } = pair;
    const label = text(item.label);
    const benchmark = text(record.benchmark);
    openModal([
      '<div class="eyebrow small">ORIGINAL IMAGE / ', escape(text(record.id)), '</div>',
      '<h2>', escape(benchmark), '</h2>',
      '<img class="modal-image" ', imageAttribute('src', item.path), ' alt="', escape(label || benchmark), '">',
      '<p class="modal-sub">', escape(label || 'Verification or setup photograph'), '</p>',
      '<div class="modal-actions"><a class="btn btn-outline" ', imageAttribute('href', item.path), ' download="',
      escape(saveName(item.path)), '">Save original image ↓</a></div>',
    ].join(''));
  }

  // ---------- Export ----------

  /** A listed record as exported: its own values as stored, as text, and the media counts this page found. */
  function exportRow(record) {
    return {
      id: text(record.id),
      date: text(record.date),
      benchmark: text(record.benchmark),
      family: familyOf(record),
      score: text(record.score),
      hardwareSummary: text(record.hardwareSummary),
      owner: text(record.owner),
      source: text(record.source),
      mediaPreserved: shownMedia(record).length,
      mediaUnresolved: mediaListOf(record).filter(isUnresolved).length,
    };
  }

  /** Hands the browser a file made in the page, as the image dialog's save link does; nothing is sent anywhere. */
  function saveFile(name, type, content) {
    if (exportURL !== '') URL.revokeObjectURL(exportURL);
    exportURL = URL.createObjectURL(new Blob([content], { type }));
    const link = document.createElement('a');
    link.href = exportURL;
    link.download = name;
    link.click();
  }

  /** Saves the submissions the list shows, in its order, as CSV or JSON. */
  function exportListed(kind) {
    const rows = listedEntries().map((entry) => exportRow(entry.record));
    if (rows.length === 0) {
      notify('No submissions are listed, so there is nothing to export.');
      return;
    }
    const name = 'QorvaVault_submissions_' + localDay(new Date()) + '.' + kind;
    if (kind === 'csv') saveFile(name, 'text/csv;charset=utf-8', csvText(rows));
    else saveFile(name, 'application/json', JSON.stringify(rows, null, 2));
    notify('Exported ' + rows.length + ' submission records to ' + name + '.');
  }

  // ---------- Import ----------

  // What each hashing lane runs: it reads a member, hashes it when asked, and hands back the
  // browser's own copy of it, so the page's thread neither holds nor hashes image bytes. A copy
  // streamed in goes straight to the browser's blob store and outlives the picked file; built
  // with new Blob() from memory, a large import came back partly unreadable.
  const LANE_SCRIPT = [
    "'use strict';",
    'self.onmessage = async (event) => {',
    '  const { id, blob, hash } = event.data;',
    '  try {',
    '    const bytes = new Uint8Array(await blob.arrayBuffer());',
    "    const digest = hash ? await crypto.subtle.digest('SHA-256', bytes) : null;",
    '    const copy = bytes.length === 0 ? new Blob([])',
    '      : await new Response(new ReadableStream({ start(c) { c.enqueue(bytes); c.close(); } })).blob();',
    '    self.postMessage({ id, digest, copy });',
    '  } catch (error) {',
    '    self.postMessage({ id, error: error && error.message ? String(error.message) : String(error) });',
    '  }',
    '};',
  ].join('\n');

  /** The bytes of a member: in hand, or read whole from its Blob (a slice of the file, or inflated content). */
  async function memberBytes(content) {
    return content instanceof Blob ? new Uint8Array(await content.arrayBuffer()) : content;
  }

  /** The browser's own copy of these bytes, which outlives the picked file (see LANE_SCRIPT). */
  function storeCopy(bytes) {
    if (bytes.length === 0) return Promise.resolve(new Blob([]));
    const body = new ReadableStream({
      start(controller) {
        controller.enqueue(bytes);
        controller.close();
      },
    });
    return new Response(body).blob();
  }

  /** Hashes and copies a member on the page's own thread: only where no worker can be made. */
  async function prepareHere(content, hashing) {
    const bytes = await memberBytes(content);
    const digest = hashing ? await crypto.subtle.digest('SHA-256', bytes) : null;
    const blob = await storeCopy(bytes);
    if (blob.size !== bytes.length) throw new Error(MESSAGE.notStored);
    return { sha256: digest === null ? '' : hexOf(digest), blob };
  }

  /**
   * Up to MEMBER_LANES workers that hash and copy members, made for one batch when first needed
   * and ended with it, so no read buffer outlives the batch. Where a worker cannot be made or
   * fails, the page does the work itself.
   */
  function memberLanes(hashing) {
    const queue = workQueue(MEMBER_LANES);
    let workers = null;
    let scriptURL = '';
    const idle = [];
    let serial = 0;
    let closed = false;

    function startWorkers() {
      workers = [];
      try {
        scriptURL = URL.createObjectURL(new Blob([LANE_SCRIPT], { type: 'text/javascript' }));
        for (let i = 0; i < MEMBER_LANES; i++) {
          const worker = new Worker(scriptURL);
          worker.reply = null;
          worker.onmessage = (event) => {
            if (worker.reply !== null && event.data && event.data.id === worker.serial) worker.reply(event.data);
          };
          // A worker that fails, or whose answer cannot be passed back, takes no more work:
          // its member and every later one go to the page's thread.
          worker.onerror = worker.onmessageerror = () => {
            worker.broken = true;
            const waiting = idle.indexOf(worker);
            if (waiting >= 0) idle.splice(waiting, 1);
            if (worker.reply !== null) worker.reply({ broken: true });
          };
          workers.push(worker);
        }
      } catch (error) {
        // No workers here (a page that forbids them): the page's thread does the work.
      }
      idle.push(...workers);
    }

    async function onWorker(content) {
      const worker = idle.pop();
      if (worker === undefined) return prepareHere(content, hashing);
      try {
        const answer = await new Promise((resolve) => {
          worker.serial = serial += 1;
          worker.reply = resolve;
          worker.postMessage({ id: worker.serial, blob: content, hash: hashing });
        });
        if (answer.broken) return prepareHere(content, hashing);
        if (answer.error !== undefined) throw new Error(answer.error);
        if (answer.copy.size !== content.size) throw new Error(MESSAGE.notStored);
        return { sha256: answer.digest ? hexOf(answer.digest) : '', blob: answer.copy };
      } finally {
        worker.reply = null;
        if (!worker.broken) idle.push(worker);
      }
    }

    return {
      /** The member's SHA-256 (hexadecimal, '' when this page cannot hash) and a copy that outlives the file. */
      prepare(content) {
        // A file given up as stalled may wake later: its work is no longer wanted.
        if (closed) return Promise.reject(new Error(MESSAGE.notStored));
        return queue.add(() => {
          if (workers === null) startWorkers();
          return idle.length > 0 && content instanceof Blob ? onWorker(content) : prepareHere(content, hashing);
        });
      },
      /** Drops the jobs not begun yet. */
      stop() {
        queue.stop();
      },
      /** Ends the workers and whatever they still hold. */
      close() {
        closed = true;
        queue.stop();
        for (const worker of workers || []) worker.terminate();
        if (scriptURL !== '') URL.revokeObjectURL(scriptURL);
        workers = [];
        idle.length = 0;
      },
    };
  }

  /**
   * Checks one media item against the package's members, in item order; sets an import status on
   * failure. Gives the typed image to show, or null.
   */
  async function verifyMedia(item, members, prepared, hashing) {
    if (item.status !== 'downloaded' || !item.path) return null;
    if (!members || !members.has(item.path)) {
      item.status = 'missing-from-package';
      return null;
    }
    const member = members.get(item.path);
    if ((member instanceof Blob ? member.size : member.length) > MAX_IMAGE_BYTES) {
      item.status = TOO_LARGE_STATUS;
      return null;
    }
    const expected = text(item.sha256);
    if (expected !== '' && hashing && (await prepared(item.path)).sha256 !== expected.toLowerCase()) {
      item.status = 'hash-mismatch';
      return null;
    }
    const type = text(item.mime) || 'image/jpeg';
    if (!IMAGE_TYPES.includes(type.toLowerCase())) {
      item.status = 'unsupported-media-type';
      return null;
    }
    if (expected !== '' && !hashing) {
      item.status = UNVERIFIED_STATUS;
      item[CHECKED_WITHOUT_HASH] = true;
    }
    return new Blob([(await prepared(item.path)).blob], { type });
  }

  function parseJson(bytes) {
    return JSON.parse(decodeText(bytes));
  }

  /** The member paths that the index's records name as downloaded images: the only members hashed and copied. */
  function namedMembers(parsed) {
    const named = new Set();
    for (const entry of archiveIndex(parsed).records) {
      const source = plainObject(entry);
      const items = Array.isArray(source.media) ? source.media.slice(0, MAX_MEDIA_ITEMS) : [];
      for (const raw of items) {
        const item = plainObject(raw);
        if (item.status === 'downloaded' && typeof item.path === 'string' && item.path !== '') named.add(item.path);
      }
    }
    return named;
  }

  /**
   * Reads a picked file: {parsed index, members (null for JSON), integrity}. `early` is the
   * index.json already being parsed while the rest of the part was read, when there is one.
   */
  async function readPackage(file, watch) {
    if (String(file.name).toLowerCase().endsWith('.json')) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      watch.progress();
      return { parsed: parseJson(bytes), members: null, integrity: 'JSON only' };
    }
    // Read from front to back in pieces: stored members come back as slices of the file.
    const members = await Q7Zip.unzip(file, { onMember: watch.onMember, onProgress: watch.progress });
    let parsed;
    if (members.has(INDEX_NAMES[0]) && watch.earlyIndex !== null) {
      parsed = await watch.earlyIndex;
    } else {
      const index = members.has(INDEX_NAMES[0]) ? members.get(INDEX_NAMES[0]) : members.get(INDEX_NAMES[1]);
      if (index === undefined) throw new Error(MESSAGE.noIndex);
      parsed = parseJson(await memberBytes(index));
    }
    return { parsed, members, integrity: 'CRC32 checked' };
  }

  /**
   * Reads and checks one picked file. Gives what it adds to the collection, {name, integrity,
   * records, images (member path → typed Blob)}, for commitImport; throws a user-facing error
   * and leaves nothing behind when the file cannot be imported. `progress` hears of every step
   * the reading makes; `lanes` hash and copy the members.
   */
  async function importOne(file, lanes, progress) {
    if (file.size > MAX_FILE_BYTES) throw new Error(MESSAGE.tooLarge);
    const hashing = canHash();
    const early = new Map();
    let members = null;
    const schedule = (name, content) => {
      const job = lanes.prepare(content).then((result) => {
        progress();
        return result;
      });
      job.catch(() => {});
      early.set(name, job);
      return job;
    };
    const prepared = (path) => early.get(path) || schedule(path, members.get(path));
    // Images that the index names are hashed and copied while the rest of the part is still
    // being checked (the capture writes index.json first); nothing of it is used unless every
    // member passes. Members that passed before the index are held until it has been read.
    let wanted = null;
    const before = [];
    const scheduleWanted = (name, content) => {
      const size = content instanceof Blob ? content.size : content.length;
      if (wanted.has(name) && size <= EARLY_MEMBER_BYTES) schedule(name, content);
    };
    const watch = {
      progress,
      earlyIndex: null,
      onMember(name, content) {
        if (name === INDEX_NAMES[0]) {
          watch.earlyIndex = memberBytes(content).then(parseJson);
          watch.earlyIndex.then((parsed) => {
            wanted = namedMembers(parsed);
            for (const [waiting, waitingContent] of before.splice(0)) scheduleWanted(waiting, waitingContent);
          }).catch(() => {});
        } else if (wanted === null) {
          before.push([name, content]);
        } else {
          scheduleWanted(name, content);
        }
      },
    };

    const accepted = [];
    const images = new Map();
    let integrity;
    try {
      const read = await readPackage(file, watch);
      ({ members, integrity } = read);
      before.length = 0;
      const index = archiveIndex(read.parsed);
      for (const entry of index.records) {
        const source = plainObject(entry);
        if (!source.id || !source.benchmark) continue;
        const record = { ...source, id: text(source.id).slice(0, ID_LENGTH), media: [] };
        const items = Array.isArray(source.media) ? source.media.slice(0, MAX_MEDIA_ITEMS) : [];
        for (const raw of items) {
          const item = { ...plainObject(raw) };
          // Only this page may say that it checked an image without its hash.
          delete item[CHECKED_WITHOUT_HASH];
          const image = await verifyMedia(item, members, prepared, hashing);
          if (image !== null) images.set(item.path, image);
          record.media.push(item);
        }
        accepted.push(record);
      }
    } finally {
      lanes.stop();
    }
    return { name: file.name, integrity, records: accepted, images };
  }

  /**
   * Imports one file, failing it when its reading makes no progress for STALL_MS: a read that
   * never settles must not hold up the batch for ever.
   */
  function importWatched(file, lanes) {
    return new Promise((resolve, reject) => {
      let timer = 0;
      const progress = () => {
        clearTimeout(timer);
        timer = setTimeout(() => reject(new Error('Reading ' + file.name + ' stalled; try importing it again.')), STALL_MS);
      };
      progress();
      importOne(file, lanes, progress).then(resolve, reject).finally(() => clearTimeout(timer));
    });
  }

  /** The message a failed file's toast shows: the error's own, with the viewer's limit where the budget was passed. */
  function failureText(error) {
    const message = messageOf(error);
    return message.startsWith(BUDGET_MESSAGE) ? message + ' (' + BUDGET_NOTE + ')' : message;
  }

  async function importBatch(input, files) {
    let total = 0;
    let failed = 0;
    let imported = 0;
    // Why the browser could not keep a file of this batch, when it could not.
    let notKept = '';
    try {
      for (const file of files) {
        const lanes = memberLanes(canHash());
        let result;
        try {
          result = await importWatched(file, lanes);
        } catch (error) {
          console.error(error);
          failed += 1;
          const message = failureText(error);
          commitFailure(file.name, message);
          notify('Could not import ' + file.name + ': ' + message);
          continue;
        } finally {
          lanes.close();
        }
        total += commitImport(result);
        imported += 1;
        if (state.library.status === 'kept') {
          const { error } = await keepPackages(state.library.packages.slice(-1));
          if (error !== null) notKept = notKeptText(error);
        }
      }
      const outcome = notKept !== '' ? notKept
        : 'Imported ' + total + ' submission records from ' + files.length + ' selected file(s).'
          + (failed > 0 ? ' ' + failed + ' could not be imported.' : '');
      if (imported > 0) offerKeeping();
      if (total > 0) {
        // Built a batch at a time first, so drawing thousands of cards is no long freeze.
        await prepareCards();
        const problem = render();
        show('overview');
        notify(problem === '' ? outcome : outcome + ' ' + problem);
      } else if (notKept !== '') {
        const problem = drawSafely([['the integrity report', renderIntegrity]]);
        notify(problem === '' ? outcome : outcome + ' ' + problem);
      } else if (failed > 0) {
        // Nothing new to show but the failed files in the integrity report; the view stays.
        const problem = drawSafely([['the integrity report', renderIntegrity]]);
        // A lone file's own failure toast says more than a count.
        if (files.length > 1 || problem !== '') notify(files.length > 1 ? (outcome + ' ' + problem).trim() : problem);
      }
    } finally {
      input.value = '';
    }
  }

  // ---------- The library in this browser ----------

  // The store of kept libraries (library.js); absent, the page keeps nothing.
  const library = typeof window.QorvaLibrary === 'object' && window.QorvaLibrary !== null ? window.QorvaLibrary : null;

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
    if (error !== null) {
      console.error(error);
      if (error.name === 'NewerLibrary') {
        commitLibraryStatus('newer');
        byId('libraryNotice').classList.remove('hidden');
      } else if (error.name === 'LibraryChanged') {
        libraryChanged();
      }
    } else {
      byId('goneNotice').classList.add('hidden');
    }
    refreshUsage();
    return { kept: outcome.kept.length, error };
  }

  /** Why a package imported into a kept library was not kept, as the batch's closing toast says it. */
  function notKeptText(error) {
    return error.name === 'LibraryChanged' ? LIBRARY_TEXT.changed : LIBRARY_TEXT.notKept(reasonText(error));
  }

  /** Whether the page holds packages it could still keep. */
  function canKeepMore() {
    const lib = state.library;
    return library !== null && lib.status !== 'newer' && !lib.stale && lib.packages.some((entry) => entry.keptId === null);
  }

  /** After an import in a page whose library is not kept, asks once whether to keep it. */
  function offerKeeping() {
    const lib = state.library;
    const ask = (lib.status === 'none' || lib.status === 'unavailable') && !lib.declined && !lib.stale;
    byId('keepBanner').classList.toggle('hidden', !ask);
  }

  /** "Keep in this browser": asks again, after "Not now" or a keep that ran out of space. */
  function offerAgain() {
    state.library.declined = false;
    byId('keepBanner').classList.toggle('hidden', !canKeepMore());
  }

  /** Names packages with the space each needs: "a.zip (2.0 MB), b.zip (1.1 GB) and c.zip (4 KB)". */
  function namesWithSizes(entries) {
    const names = entries.map((entry) => entry.row.name + ' (' + sizeText(library.sizeOf(storedForm(entry))) + ')');
    return names.length === 1 ? names[0] : names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
  }

  /** "Keep": stores the page's packages, part by part, and later imports as they come. */
  async function keepCollection() {
    byId('keepBanner').classList.add('hidden');
    const entries = state.library.packages.filter((entry) => entry.keptId === null);
    const { kept, error } = await keepPackages(entries);
    if (error !== null && kept === 0) {
      notify(error.name === 'LibraryChanged' ? LIBRARY_TEXT.changed : LIBRARY_TEXT.keepFailed(reasonText(error)));
    } else if (error !== null) {
      notify(LIBRARY_TEXT.partly(kept, entries.length, namesWithSizes(entries.slice(kept)), reasonText(error), error.name === 'QuotaExceededError'));
    } else {
      // Files imported while these were being stored are kept too.
      const later = state.library.packages.filter((entry) => entry.keptId === null && !entries.includes(entry));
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
    byId('changedNotice').classList.remove('hidden');
    byId('keepBanner').classList.add('hidden');
    renderLibrary();
  }

  /** Kept images the browser can no longer read show as missing, found after the page has opened. */
  async function findLostImages() {
    if (library === null || state.library.status !== 'kept') return;
    const lost = await library.unreadable();
    if (lost.length === 0) return;
    commitDamaged(lost.map((item) => ({ packageId: item.packageId, path: item.path, status: LOST_STATUS })));
    await prepareCards();
    notifyProblem(render());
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
    try {
      report = await library.verify(({ done, total, bytes }) => {
        commitVerifying('Verifying kept images: ' + done + ' of ' + total + ' (' + sizeText(bytes) + ')…', null);
        // At most a few redraws a second, whatever the number of images.
        if (performance.now() - drawn > 200 || done === total) {
          drawn = performance.now();
          renderLibrary();
        }
      });
    } catch (error) {
      console.error(error);
      commitVerifying('', null);
      renderLibrary();
      notify('Could not verify the library: ' + messageOf(error));
      return;
    }
    commitVerifying('', report);
    if (report.failures.length > 0) {
      commitDamaged(report.failures.map((failure) => ({ packageId: failure.packageId, path: failure.path,
        status: failure.kind === 'missing' ? LOST_STATUS : 'hash-mismatch' })));
      await prepareCards();
      notifyProblem(render());
    } else {
      renderLibrary();
    }
  }

  async function forgetPackage(shownId) {
    const entry = state.library.packages.find((item) => item.keptId !== null && String(item.keptId) === shownId);
    if (!entry || library === null) return;
    const name = entry.row.name;
    if (!window.confirm('Forget ' + name + ' in this browser? Its records and images leave the kept library and this page. '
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
    await prepareCards();
    notifyProblem(render());
    notify('Forgot ' + name + ' in this browser.');
    refreshUsage();
  }

  async function forgetLibrary() {
    if (library === null) return;
    if (!window.confirm('Forget this library? Everything kept in this browser is removed, and the next visit starts in sample mode. '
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
    await prepareCards();
    notifyProblem(render());
    notify('This browser no longer keeps the library. The next visit starts in sample mode.');
    refreshUsage();
  }

  /**
   * Opens the page on the kept library when there is one: the overview first, then the cards of
   * the other views a batch at a time. Sample mode only when nothing is kept.
   */
  async function start() {
    let found = library === null ? { state: 'unavailable', reason: LIBRARY_TEXT.unavailable } : await library.probe();
    let kept = [];
    if (found.state === 'kept') {
      try {
        kept = await library.load();
      } catch (error) {
        console.error(error);
        found = error && error.name === 'NewerLibrary' ? { state: 'newer' } : { state: 'unavailable', reason: messageOf(error) };
      }
    }
    commitLibrary(found.state === 'kept' ? 'kept' : found.state, found.reason || '', kept);
    if (found.state === 'newer') byId('libraryNotice').classList.remove('hidden');
    // A library was kept here and the browser no longer has it: said, not passed over in sample mode.
    if (found.state === 'none' && found.gone) byId('goneNotice').classList.remove('hidden');
    if (kept.length > 0) {
      renderOverview();
      show('overview');
      await prepareCards();
    }
    notifyProblem(render());
    show('overview');
    refreshUsage();
    if (library !== null) library.onChange(libraryChanged);
    findLostImages().catch((error) => console.error(error));
  }

  // ---------- Event wiring and start-up ----------

  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const viewButton = target.closest('[data-view]');
    if (viewButton) {
      show(viewButton.getAttribute('data-view'));
      return;
    }
    const goButton = target.closest('[data-go]');
    if (goButton) {
      show(goButton.getAttribute('data-go'));
      return;
    }
    const cardNode = target.closest('[data-record]');
    if (cardNode) {
      const id = cardNode.getAttribute('data-record');
      const record = records().find((r) => text(r.id) === id);
      if (record) recordModal(record);
      return;
    }
    const tile = target.closest('[data-image]');
    if (tile) {
      showImage(Number(tile.getAttribute('data-image')));
      return;
    }
    const forget = target.closest('[data-forget]');
    if (forget) forgetPackage(forget.getAttribute('data-forget'));
  });

  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      closeModal();
      return;
    }
    const target = event.target;
    if ((event.key === 'Enter' || event.key === ' ') && target instanceof Element && target.hasAttribute('data-record')) {
      event.preventDefault();
      target.click();
    }
  });

  byId('modalClose').addEventListener('click', closeModal);
  byId('recordModal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) closeModal();
  });

  byId('searchBox').addEventListener('input', (event) => {
    state.search = event.target.value;
    renderSubmissions();
  });
  byId('yearFilter').addEventListener('change', (event) => {
    state.year = event.target.value;
    renderSubmissions();
  });
  byId('familyFilter').addEventListener('change', (event) => {
    state.family = event.target.value;
    renderSubmissions();
  });

  byId('progressFamily').addEventListener('change', (event) => {
    state.progressBenchmark = event.target.value;
    notifyProblem(drawSafely([['the progress chart', drawProgress]]));
  });
  // Drawn again only when the width has changed enough for its labels to look wrong.
  window.addEventListener('resize', () => {
    if (resizeFrame !== 0 || chartWidth === 0) return;
    resizeFrame = requestAnimationFrame(() => {
      resizeFrame = 0;
      if (Math.abs(chartRoom() - chartWidth) > 40) notifyProblem(drawSafely([['the progress chart', drawProgress]]));
    });
  });
  byId('exportCsv').addEventListener('click', () => exportListed('csv'));
  byId('exportJson').addEventListener('click', () => exportListed('json'));

  byId('dismissDemo').addEventListener('click', () => {
    clearPreview();
    notifyProblem(render());
  });

  // A batch waits until the page has started from the kept library, so it merges into it.
  const started = start().catch((error) => {
    console.error(error);
    notifyProblem(render());
    show('overview');
  });

  byId('archiveFiles').addEventListener('change', (event) => {
    // The files are taken now: a second pick while start-up goes on must not replace the first.
    const files = Array.from(event.target.files || []);
    started.then(() => importBatch(event.target, files));
  });

  byId('keepLibrary').addEventListener('click', () => keepCollection());
  byId('declineKeep').addEventListener('click', () => {
    commitDeclined();
    byId('keepBanner').classList.add('hidden');
  });
  byId('openWithout').addEventListener('click', () => byId('libraryNotice').classList.add('hidden'));
  byId('reloadLibrary').addEventListener('click', () => location.reload());
  byId('dismissGone').addEventListener('click', () => {
    if (library !== null) library.dismissGone();
    byId('goneNotice').classList.add('hidden');
  });
  byId('keepAgain').addEventListener('click', () => offerAgain());
  byId('persistLibrary').addEventListener('click', () => keepPersistently());
  byId('verifyLibrary').addEventListener('click', () => verifyLibrary());
  byId('forgetLibrary').addEventListener('click', () => forgetLibrary());

  if (location.protocol === 'file:') {
    const appLink = byId('getDesktopApp');
    if (appLink) appLink.classList.add('hidden');
  }
}());
