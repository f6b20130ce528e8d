(function (global) {
  'use strict';

  // The viewer's rules: what a package's values mean (dates, families, scores, media states),
  // the order and counts of the views, and the rows of an export. Pure functions of their
  // arguments; nothing here touches the page. Published as the one global Q7ViewerRules.

  const SITE = { domain: 'hwbot.org', resultsHost: 'esports.hwbot.org', wwwHost: 'www.hwbot.org' };

  const ARCHIVE_SCHEMA = 'q7vault.archive/1';
  const MAX_RECORDS = 20000;
  // Said of an image that passed every check but its hash, which this page cannot compute.
  const UNVERIFIED_STATUS = 'unverified-no-crypto';
  // Set on an item only by this page, when it gave the item UNVERIFIED_STATUS itself: a package
  // that carries that status is not believed, as it could point at any other record's image.
  const CHECKED_WITHOUT_HASH = 'checkedWithoutHash';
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
    unreadableImages: 'Images can no longer be read from the file they were imported from (it was changed, moved or deleted): import it again.',
  };
  const MiB = 1024 * 1024;

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  // Formatters are costly to build and a search redraws thousands of cards.
  const NUMBER_FORMAT = new Intl.NumberFormat();
  const DATE_OPTIONS = { month: 'short', day: 'numeric', year: 'numeric' };
  const LOCAL_DATE = new Intl.DateTimeFormat('en-US', DATE_OPTIONS);
  const CALENDAR_DATE = new Intl.DateTimeFormat('en-US', Object.assign({ timeZone: 'UTC' }, DATE_OPTIONS));
  const COLLATOR = new Intl.Collator();
  // A moment (a capture time, say) in the reader's own locale and zone, with its UTC form beside.
  const LOCAL_MOMENT = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  // The forms a date is written in: "2012-11-08" (or its year, or year and month), the same with
  // a time of day and zone, "8 Nov 2012" and "Nov 8, 2012".
  const ISO_DATE = /^(\d{4})(?:-(\d{2})(?:-(\d{2})([T ](?:[01]\d|2[0-3]):[0-5]\d(?::[0-5]\d(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2}| UTC)?)?)?)?$/i;
  const DAY_MONTH_YEAR = /^(?<day>\d{1,2})\.?\s+(?<month>[a-z]{3,9})\.?,?\s+(?<year>\d{4})$/i;
  const MONTH_DAY_YEAR = /^(?<month>[a-z]{3,9})\.?\s+(?<day>\d{1,2}),?\s+(?<year>\d{4})$/i;
  const MONTH_NAMES = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october',
    'november', 'december'];
  const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));
  const UTF8 = new TextDecoder('utf-8');

  function escapeHtml(value) {
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  /** Text form of any value a hand-made package may hold where text is expected. */
  function fieldText(value) {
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

  /** The family a benchmark's name belongs to: its name up to " - " or a year ("SuperPi - 32M" is SuperPi). */
  function familyOf(benchmark) {
    const cut = benchmark.search(/ - |\s+\d{4}/);
    const piece = cut === -1 ? benchmark : benchmark.slice(0, cut);
    return piece !== '' ? piece : 'Other';
  }

  /** A record's family: as the record names it, else its benchmark's. */
  function recordFamily(record) {
    const family = fieldText(record.family);
    return family !== '' ? family : familyOf(fieldText(record.benchmark));
  }

  /** A record's date as written, without the white space that may surround it. */
  function dateOf(record) {
    return fieldText(record.date).trim();
  }

  /** A record's year, only when its date is shown as a day: "2024-13-45" is shown as written and falls in no year. */
  function yearOf(record) {
    const date = dateOf(record);
    return Number.isNaN(isoTime(date)) ? '' : date.slice(0, 4);
  }

  function scoreOf(record) {
    return fieldText(record.score) || 'Score unavailable';
  }

  const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  const DAY_MS = 86400000;

  /** Whether year, month (1-12) and day name a day that exists: the browser rolls "Feb 30" into March. */
  function realDay(year, month, day) {
    if (!(month >= 1 && month <= 12 && day >= 1)) return false;
    // Counted, not asked of a Date: this runs for every record of a large collection.
    const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
    return day <= (month === 2 && leap ? 29 : MONTH_DAYS[month - 1]);
  }

  /** UTC midnight of a day that exists, in the calendar Date uses for every year (year 50 is 50, not 1950). */
  function dayTime(year, month, day) {
    // Days from 1970-01-01, counted in 400-year eras of 146097 days from March of year 0.
    const y = month <= 2 ? year - 1 : year;
    const era = Math.floor(y / 400);
    const yearOfEra = y - era * 400;
    const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
    const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
    return (era * 146097 + dayOfEra - 719468) * DAY_MS;
  }

  /** The time of a date or moment written in the ISO form as a day that exists, else NaN. */
  function isoTime(raw) {
    const iso = ISO_DATE.exec(raw);
    if (iso === null) return NaN;
    const [year, month, day] = [Number(iso[1]), Number(iso[2] || 1), Number(iso[3] || 1)];
    if (!realDay(year, month, day)) return NaN;
    // A date without a time is UTC midnight, as Date.parse reads it.
    return iso[4] === undefined ? dayTime(year, month, day) : Date.parse(raw);
  }

  /** The month a written name stands for (1-12: "Nov", "November", "Sept"), or 0 for none. */
  function monthNamed(name) {
    const word = name.toLowerCase();
    return word.length < 3 ? 0 : MONTH_NAMES.findIndex((month) => month.startsWith(word)) + 1;
  }

  /**
   * A date as the views show it: "Nov 8, 2012", or the text as written when it is no date.
   * Only the forms dates are written in count: the browser's own parser reads "5", "Route 66" or
   * "x 2024-01-01" as some day too.
   */
  function displayDate(value) {
    // Trimmed first: with white space around it, a calendar date parses as local midnight instead.
    const raw = fieldText(value).trim();
    if (raw === '') return 'UNKNOWN DATE';
    const iso = ISO_DATE.exec(raw);
    if (iso !== null) {
      const time = isoTime(raw);
      if (Number.isNaN(time)) return raw;
      // A bare calendar date parses as UTC midnight; showing it in UTC keeps the same day everywhere.
      return iso[4] === undefined ? CALENDAR_DATE.format(time) : LOCAL_DATE.format(time);
    }
    const named = DAY_MONTH_YEAR.exec(raw) || MONTH_DAY_YEAR.exec(raw);
    if (named === null) return raw;
    const [year, month, day] = [Number(named.groups.year), monthNamed(named.groups.month), Number(named.groups.day)];
    if (!realDay(year, month, day)) return raw;
    // Written as a day, it is that day in every zone.
    return CALENDAR_DATE.format(dayTime(year, month, day));
  }

  /** A moment as {local, utc}: "Jan 1, 2026, 10:04 PM" where the reader is, "2026-01-02 03:04:05 UTC"; the text itself when it is none. */
  function momentText(value) {
    const raw = fieldText(value).trim();
    const iso = ISO_DATE.exec(raw);
    // A bare calendar date has no moment to place in a zone; "1 2 3" is none that the browser guesses.
    const time = iso !== null && iso[4] !== undefined ? isoTime(raw) : NaN;
    if (Number.isNaN(time)) return { local: raw, utc: '' };
    return { local: LOCAL_MOMENT.format(time), utc: new Date(time).toISOString().slice(0, 19).replace('T', ' ') + ' UTC' };
  }

  function safeUrl(value) {
    let url;
    try {
      url = new URL(fieldText(value));
    } catch (error) {
      return '';
    }
    if (url.protocol !== 'https:') return '';
    const host = url.hostname.toLowerCase();
    const domain = SITE.domain.toLowerCase();
    return host === domain || host.endsWith('.' + domain) ? url.href : '';
  }

  function artClass(family) {
    const name = fieldText(family).toLowerCase();
    if (/memory|ddr|ram/.test(name)) return 'art-memory';
    if (/3dmark|gpu|graphics|unigine|fire strike/.test(name)) return 'art-gpu';
    return '';
  }

  function searchText(record) {
    const hardware = record.hardware;
    const hardwareText = hardware === undefined || hardware === null || hardware === '' ? '{}' : fieldText(hardware);
    return [record.benchmark, record.score, record.hardwareSummary, record.id, record.owner]
      .map(fieldText).concat(hardwareText).join(' ');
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
    const note = fieldText(record.mediaNote).toLowerCase();
    return note.includes('no media section') || note.includes('no usable urls');
  }

  /** A record's media items, or none when its media field is no list. */
  function mediaListOf(record) {
    return Array.isArray(record.media) ? record.media : [];
  }

  function saveName(path) {
    const segments = fieldText(path).split('/');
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
      // Whether a date is a calendar date is found once per record, not once per comparison.
      .map((record, position) => {
        const date = dateOf(record);
        return { record, date, calendar: CALENDAR_FORM.test(date), position };
      })
      .sort((a, b) => {
        if (a.date === '' || b.date === '') return (a.date === '') - (b.date === '') || a.position - b.position;
        const order = a.calendar && b.calendar ? (a.date < b.date ? 1 : a.date > b.date ? -1 : 0) : compareDateText(b.date, a.date);
        return order || a.position - b.position;
      })
      .map((entry) => entry.record);
  }

  /**
   * Families with their record counts, most records first; ties keep the order of first
   * appearance. `familyOfRecord` may give a family already worked out for the record.
   */
  function familyCounts(list, familyOfRecord = recordFamily) {
    const counts = new Map();
    for (const record of list) {
      const family = familyOfRecord(record);
      counts.set(family, (counts.get(family) || 0) + 1);
    }
    return Array.from(counts).sort((a, b) => b[1] - a[1]);
  }

  /** A record's calendar day as a UTC time, or NaN when its date is no real YYYY-MM-DD day. */
  function calendarDay(record) {
    const day = dateOf(record).slice(0, 10);
    // 2021-02-30 was never a real date, though Date.parse would roll it over into March.
    return CALENDAR_FORM.test(day) ? isoTime(day) : NaN;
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
  function reasonOf(error) {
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


  function messageOf(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }


  /**
   * A listed record as exported: its own values as stored, as text, and the media counts the
   * page found (`preserved`: the images it shows of the record).
   */
  function exportRow(record, preserved) {
    return {
      id: fieldText(record.id),
      date: fieldText(record.date),
      benchmark: fieldText(record.benchmark),
      family: recordFamily(record),
      score: fieldText(record.score),
      hardwareSummary: fieldText(record.hardwareSummary),
      owner: fieldText(record.owner),
      source: fieldText(record.source),
      mediaPreserved: preserved,
      mediaUnresolved: mediaListOf(record).filter(isUnresolved).length,
    };
  }

  /** A count as the views write it, with the user's digit grouping. */
  function countText(count) {
    return NUMBER_FORMAT.format(count);
  }

  /**
   * The media states of a collection: images verified, items unresolved (each with its record),
   * and the records whose capture found no usable media section.
   */
  function mediaTally(list) {
    let verified = 0;
    const unresolved = [];
    const unverified = [];
    for (const record of list) {
      for (const item of mediaListOf(record)) {
        if (isUnresolved(item)) unresolved.push({ record, item: plainObject(item) });
        else verified += 1;
      }
      if (hasUnverifiedSection(record)) unverified.push(record);
    }
    return { verified, unresolved, unverified };
  }

  /**
   * What the kept packages among `entries` hold, each thing once: the records merged by id as
   * imports merge them, the images those records show from what is kept, and the packages (a
   * part imported twice is one kept package).
   */
  function keptTally(entries) {
    const kept = entries.filter((entry) => entry.keptId !== null);
    const merged = new Map();
    const paths = new Set();
    for (const entry of kept) {
      for (const record of entry.records) merged.set(record.id, record);
      for (const path of entry.images) paths.add(path);
    }
    const images = new Set();
    for (const record of merged.values()) {
      for (const item of mediaListOf(record)) {
        const path = plainObject(item).path;
        if (isShowable(item) && paths.has(path)) images.add(path);
      }
    }
    return { records: merged.size, images: images.size, packages: new Set(kept.map((entry) => entry.keptId)).size };
  }

  /**
   * The entries the submissions view lists: of the year and family picked ('' for any), whose
   * lower-cased search text holds the query. Entries carry `year`, `family` and `search`.
   */
  /**
   * Listed entries in the chosen order: 'newest' (as they come, newest first), 'oldest' (dated
   * ones oldest first, undated last), 'benchmark' (by name, newest first within one) or 'best'
   * (by name, the best score first within one: the shortest time, else the highest number;
   * unreadable scores last). `valueOf` reads a score text as {value, scale} or null. Stable.
   */
  function orderListed(entries, order, valueOf) {
    const placed = entries.map((entry, position) => ({ entry, position }));
    const name = (e) => fieldText(e.entry.record.benchmark);
    const byName = (a, b) => COLLATOR.compare(name(a), name(b));
    let compare = null;
    if (order === 'oldest') {
      const dated = placed.map((p) => ({ ...p, date: dateOf(p.entry.record) }));
      dated.sort((a, b) => (a.date === '') - (b.date === '') || (a.date === '' ? a.position - b.position
        : compareDateText(a.date, b.date) || a.position - b.position));
      return dated.map((p) => p.entry);
    }
    if (order === 'benchmark') compare = (a, b) => byName(a, b) || a.position - b.position;
    if (order === 'best') {
      for (const p of placed) p.score = valueOf(p.entry.record.score);
      compare = (a, b) => {
        const named = byName(a, b);
        if (named !== 0) return named;
        if (a.score === null || b.score === null) return (a.score === null) - (b.score === null) || a.position - b.position;
        if (a.score.scale !== b.score.scale) return COLLATOR.compare(a.score.scale, b.score.scale) || a.position - b.position;
        const better = a.score.scale === 'time' ? a.score.value - b.score.value : b.score.value - a.score.value;
        return better || a.position - b.position;
      };
    }
    if (compare === null) return entries;
    return placed.sort(compare).map((p) => p.entry);
  }

  function listedOf(entries, filters) {
    const query = filters.search.toLowerCase();
    return entries.filter((e) => (filters.year === '' || e.year === filters.year)
      && (filters.family === '' || e.family === filters.family)
      && (query === '' || e.search.includes(query)));
  }

  // ---------- Captures of one submission ----------

  /**
   * The key an image is held under: its SHA-256 when this page verified the bytes against it, so
   * that the same image in several parts is one and two parts' members of the same name never
   * stand for each other; else its member path within its own package (`scope`).
   */
  function imageKeyOf(scope, item) {
    const sha256 = fieldText(item.sha256).toLowerCase();
    return item.status === 'downloaded' && /^[0-9a-f]{64}$/.test(sha256) ? 'sha256:' + sha256 : scope + '\n' + fieldText(item.path);
  }

  /** When a record was captured, as a time; a record that does not say counts as the oldest. */
  function captureTime(record) {
    // Only a written date or moment counts: the browser reads "Route 2099" as the year 2099.
    const time = isoTime(fieldText(record.capturedAt).trim());
    return Number.isNaN(time) ? -Infinity : time;
  }

  /** Captures oldest first by capture time; captures of the same time keep the order they came in. */
  function sortCaptures(captures) {
    // Most submissions have one capture: nothing to order, and no time to read.
    if (captures.length < 2) return captures.slice();
    return captures
      .map((capture, position) => ({ capture, time: captureTime(capture.record), position }))
      .sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : a.position - b.position))
      .map((entry) => entry.capture);
  }

  /**
   * The record a submission shows, from its captures ({record, scope}, oldest first): the newest
   * capture, each media item tagged with its `imageKey`. An image an earlier capture verified
   * stays: it takes the place of the newer capture's unresolved item of the same source address,
   * or is added after the newer items when the newer capture lists it no more.
   */
  function shownRecord(captures) {
    const newest = captures[captures.length - 1];
    const tagged = (capture, item) => ({ ...plainObject(item), imageKey: imageKeyOf(capture.scope, plainObject(item)) });
    const media = mediaListOf(newest.record).map((item) => tagged(newest, item));
    if (captures.length > 1) {
      const keys = new Set(media.filter(isShowable).map((item) => item.imageKey));
      const at = new Map();
      media.forEach((item, index) => {
        const source = fieldText(item.sourceUrl);
        if (source !== '' && !at.has(source)) at.set(source, index);
      });
      for (let c = captures.length - 2; c >= 0; c--) {
        for (const raw of mediaListOf(captures[c].record)) {
          if (!isShowable(raw)) continue;
          const item = tagged(captures[c], raw);
          if (keys.has(item.imageKey)) continue;
          const source = fieldText(item.sourceUrl);
          const place = source === '' ? undefined : at.get(source);
          if (place !== undefined && isShowable(media[place])) continue;
          keys.add(item.imageKey);
          if (place !== undefined) {
            media[place] = item;
          } else {
            if (source !== '') at.set(source, media.length);
            media.push(item);
          }
        }
      }
    }
    return { ...newest.record, media };
  }

  /** What changed from one capture of a submission to the next, as short texts ("score 1000 → 2000"). */
  function captureChanges(older, newer) {
    const changes = [];
    for (const [field, name] of [['score', 'score'], ['points', 'points'], ['rank', 'rank'], ['hardwareSummary', 'hardware']]) {
      const before = fieldText(older[field]);
      const after = fieldText(newer[field]);
      if (before !== after && (before !== '' || after !== '')) changes.push(name + ' ' + (before || '—') + ' → ' + (after || '—'));
    }
    const images = (record) => mediaListOf(record).filter(isShowable).length;
    if (images(older) !== images(newer)) changes.push('images ' + images(older) + ' → ' + images(newer));
    return changes;
  }

  // ---------- The completeness ledger ----------

  const INVENTORY_SCHEMA = 'q7vault.inventory/1';
  // A part's file name as saved: at most 255 characters, a ZIP, and none of them a folder
  // separator, a character Windows refuses in a name, a control or a direction character.
  const PART_FILE_NAME = /^(?=.{5,255}$)[^\s.\\/:*?"<>|\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069][^\\/:*?"<>|\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]*\.zip$/i;

  /** A part's number as "part0012", the way its file name writes it. */
  function partLabel(number) {
    return 'part' + String(number).padStart(4, '0');
  }

  /** The part number a package says it is: its notice's "Part: N" line, else its file name's "partNNNN". */
  function partNumberOf(name, notice) {
    const said = /^Part: (\d+)$/m.exec(fieldText(notice));
    const named = /(?:^|_)part(\d+)(?:_|\.|$)/i.exec(fieldText(name));
    const found = said || named;
    if (found === null) return null;
    const number = Number(found[1]);
    return Number.isSafeInteger(number) && number > 0 ? number : null;
  }

  /** The console's inventory export, read as far as the ledger needs it; throws when it is none. */
  function inventoryOf(value) {
    const inventory = plainObject(value);
    if (inventory.schema !== INVENTORY_SCHEMA || !Array.isArray(inventory.queue)) throw new Error(MESSAGE.badSchema);
    const entries = [];
    for (const raw of inventory.queue) {
      const entry = plainObject(raw);
      const id = fieldText(entry.id).slice(0, 80);
      if (id === '') continue;
      const part = Number.isSafeInteger(entry.part) && entry.part > 0 ? entry.part : null;
      entries.push({ id, status: fieldText(entry.status), issue: fieldText(entry.issue), part, capturedAt: fieldText(entry.capturedAt) });
    }
    const whole = (n) => (Number.isSafeInteger(n) && n >= 0 ? n : null);
    return { owner: fieldText(inventory.owner), savedAt: fieldText(inventory.savedAt), parts: whole(inventory.parts),
      expectedTotal: whole(inventory.expectedTotal), entries, partFiles: partFilesOf(inventory.partFiles) };
  }

  /**
   * The file each part was saved as, from the inventory's `partFiles` ({"3": "QorvaVault_…zip"}):
   * part number → file name. Only a plain file name of a ZIP is believed, as it is shown to the
   * user as the file to look for: no folders, no control or direction characters.
   */
  function partFilesOf(value) {
    const files = new Map();
    for (const [key, name] of Object.entries(plainObject(value))) {
      if (/^[1-9]\d{0,8}$/.test(key) && typeof name === 'string' && PART_FILE_NAME.test(name)) files.set(Number(key), name);
    }
    return files;
  }

  /**
   * What the archive should hold against what is imported: `inventory` as inventoryOf gives it
   * (or null), `importedIds` the submissions in the collection, `importedParts` the part numbers
   * of the imported packages. Parts not imported name their submissions; numbers missing from
   * the sequence of parts are those no imported package and no archived entry carries.
   */
  function ledgerOf(inventory, importedIds, importedParts) {
    const entries = inventory === null ? [] : inventory.entries;
    const archived = entries.filter((e) => e.status === 'saved');
    const notImported = archived.filter((e) => !importedIds.has(e.id));
    const byPart = new Map();
    for (const entry of notImported) {
      const key = entry.part === null || importedParts.has(entry.part) ? 0 : entry.part;
      if (!byPart.has(key)) byPart.set(key, []);
      byPart.get(key).push(entry.id);
    }
    const missingParts = Array.from(byPart).filter(([part]) => part !== 0).sort((a, b) => a[0] - b[0])
      .map(([part, ids]) => ({ part, label: partLabel(part), file: inventory.partFiles.get(part) || '', ids }));
    const carried = new Set([...importedParts, ...archived.map((e) => e.part).filter((p) => p !== null)]);
    let last = Math.max(0, ...carried);
    if (inventory !== null && inventory.parts !== null) last = Math.max(last, inventory.parts);
    const gaps = [];
    for (let n = 1; n <= last && gaps.length < 1000; n++) {
      if (!carried.has(n)) gaps.push(n);
    }
    return {
      known: entries.length,
      expectedTotal: inventory === null ? null : inventory.expectedTotal,
      archived: archived.length,
      archivedImported: archived.length - notImported.length,
      missingParts,
      // Archived in a part that is imported or that the entry does not name, yet not in the collection.
      unplaced: byPart.get(0) || [],
      gaps,
      flagged: entries.filter((e) => e.status === 'error').map(({ id, issue }) => ({ id, issue })),
      neverArchived: entries.filter((e) => e.status === 'queued').map(({ id, issue }) => ({ id, issue })),
      skipped: entries.filter((e) => e.status === 'skipped').map(({ id, issue }) => ({ id, issue })),
    };
  }

  /**
   * Whether a package row stands for the part just read (`found`: name, size, print of its
   * index, records): the same index, and the same bytes or the same name. A row kept before
   * prints were taken has none: it stands for the part when it has the part's name and its
   * package's `records` are the same captures, so a file of that name with a newer capture in
   * it is still added.
   */
  function samePart(row, found, records) {
    if (typeof row.print === 'string') return row.print === found.print && (row.size === found.size || row.name === found.name);
    return row.name === found.name && (row.size === undefined || row.size === found.size)
      && (row.count === undefined || row.count === found.records.length) && sameCaptures(records, found.records);
  }

  /**
   * Whether two lists of records are the same captures: each submission's id with its capture
   * time, as many of each. A record that says no capture time could be any capture: it matches none.
   */
  function sameCaptures(held, read) {
    if (!Array.isArray(held) || !Array.isArray(read) || held.length === 0 || held.length !== read.length) return false;
    const markOf = (record) => {
      const { id, capturedAt } = plainObject(record);
      const time = fieldText(capturedAt).trim();
      return time === '' ? '' : fieldText(id) + '\n' + time;
    };
    const left = new Map();
    for (const record of held) {
      const mark = markOf(record);
      if (mark === '') return false;
      left.set(mark, (left.get(mark) || 0) + 1);
    }
    for (const record of read) {
      const mark = markOf(record);
      if (!left.get(mark)) return false;
      left.set(mark, left.get(mark) - 1);
    }
    return true;
  }

  /** The ledger's one-line summary: "1,180 of 1,234 archived and imported; 3 parts not imported: part0012, …". */
  function ledgerLine(ledger) {
    const parts = [countText(ledger.archivedImported) + ' of ' + countText(ledger.archived) + ' archived and imported'];
    if (ledger.expectedTotal !== null) parts[0] += ' (' + countText(ledger.expectedTotal) + ' on the profile)';
    const missing = ledger.missingParts.length;
    if (missing > 0) parts.push(missing + (missing === 1 ? ' part' : ' parts') + ' not imported: ' + ledger.missingParts.map((m) => m.label).join(', '));
    if (ledger.gaps.length > 0) parts.push('missing from the numbering: ' + ledger.gaps.map(partLabel).join(', '));
    return parts.join('; ');
  }

  // ---------- The archive's health ----------

  /** The host of an item's source address, or '' when it has none. */
  function hostOf(item) {
    try {
      return new URL(fieldText(item.sourceUrl)).host;
    } catch (error) {
      return '';
    }
  }

  /**
   * Why an unresolved media item has no verified image, in words, and what can be done:
   * { captured: false } for what the site could not give at capture time, true for a file of
   * the archive that is damaged, missing, mismatched or could not be verified.
   */
  function mediaReason(raw) {
    const item = plainObject(raw);
    const status = fieldText(item.status);
    const error = fieldText(item.error).trim();
    if (status === 'permission-required') {
      const host = hostOf(item);
      return { captured: false, reason: 'Its host ' + (host || 'of the image') + ' was not allowed yet',
        action: 'Allow ' + (host || 'the host') + ' in the capture console, then Retry failed images' };
    }
    if (status === 'not-an-image') {
      return { captured: false, reason: 'The site gave no image at this address (another kind of file)', action: 'Nothing to recover' };
    }
    if (status === 'fetch-failed') {
      const http = /^HTTP (\d{3})\b/.exec(error);
      if (http !== null) {
        const code = Number(http[1]);
        if (code === 404 || code === 410) return { captured: false, reason: 'Gone from the site (HTTP ' + code + ')', action: 'Nothing to recover' };
        if (code >= 500) return { captured: false, reason: 'The site failed to answer (HTTP ' + code + ')', action: 'Retry failed images in the capture console' };
        return { captured: false, reason: 'The site refused it (HTTP ' + code + ')', action: 'Retry failed images in the capture console later' };
      }
      if (/^Only HTTPS/i.test(error)) return { captured: false, reason: 'Not served over HTTPS', action: 'Nothing the capture can fetch' };
      if (/larger than 25\s?MB/i.test(error)) return { captured: false, reason: 'Larger than the 25 MB the capture keeps', action: 'Keep the original elsewhere' };
      return { captured: false, reason: 'Could not be fetched' + (error !== '' ? ' (' + error + ')' : ''), action: 'Retry failed images in the capture console' };
    }
    const REVIEW = {
      'missing-from-package': ['Missing from its part', 'Import the part again from another copy'],
      'hash-mismatch': ['Does not match its SHA-256: the file was altered or damaged', 'Import the part from another copy'],
      'unsupported-media-type': ['Not an image type the viewer shows (' + (fieldText(item.mime) || 'image/jpeg') + ')', 'Open the file from the part with another program'],
      'too-large': ['Larger than the 64 MB the viewer reads', 'Open the file from the part with another program'],
      [UNVERIFIED_STATUS]: ['Shown, but not verified: this page cannot compute SHA-256', 'Open the viewer from its file or over HTTPS'],
      'missing-from-library': ['Lost from the library in this browser', 'Import its part again'],
    };
    if (Object.prototype.hasOwnProperty.call(REVIEW, status)) {
      const [reason, action] = REVIEW[status];
      return { captured: true, reason, action };
    }
    return { captured: true, reason: status === '' ? 'No status recorded' : 'Status "' + status + '"', action: 'Import the part again from another copy' };
  }

  /** How many of the files that could not be imported (failures: [{ name }]) no package row of the same name has replaced since. */
  function partsNotImported(failures, rows) {
    const names = new Set(rows.map((row) => row.name));
    return new Set(failures.map((failure) => failure.name).filter((name) => !names.has(name))).size;
  }

  /**
   * The archive's health from the media tally (mediaTally): "REVIEW" while any file is damaged,
   * missing, mismatched or unverified, or any of `failedParts` picked parts could not be imported,
   * else "ZIP OK"; images the site could not give are counted beside it, never against it.
   */
  function healthOf(tally, failedParts = 0) {
    const review = [];
    const notCaptured = [];
    for (const entry of tally.unresolved) {
      const why = mediaReason(entry.item);
      (why.captured ? review : notCaptured).push({ ...entry, ...why });
    }
    const images = (n) => n + (n === 1 ? ' image' : ' images') + ' not captured';
    const files = (n) => n + (n === 1 ? ' file' : ' files') + ' to review';
    const said = [];
    // A picked part that failed its check is a file of the archive that did not check out.
    if (failedParts > 0) said.push(failedParts + (failedParts === 1 ? ' part' : ' parts') + ' not imported');
    if (review.length > 0) said.push(files(review.length));
    if (notCaptured.length > 0) said.push(images(notCaptured.length));
    const subtitle = said.length > 0 ? said.join('; ') : 'Local file integrity checked; remote coverage unknown';
    return { status: review.length > 0 || failedParts > 0 ? 'REVIEW' : 'ZIP OK', subtitle, review, notCaptured };
  }

  global.Q7ViewerRules = Object.freeze({
    SITE, UNVERIFIED_STATUS, CHECKED_WITHOUT_HASH, EXPORT_COLUMNS, MESSAGE, MiB,
    escapeHtml, fieldText, plainObject, archiveIndex, familyOf, recordFamily, dateOf, yearOf, scoreOf,
    displayDate, safeUrl, artClass, searchText, isUnresolved, isShowable, hasUnverifiedSection, mediaListOf,
    saveName, sortByDate, familyCounts, calendarDay, csvCell, csvText, localDay, sizeText, reasonOf, messageOf,
    decodeText, hexOf, exportRow, countText, mediaTally, keptTally, listedOf, orderListed, momentText, imageKeyOf, captureTime, sortCaptures, shownRecord,
    captureChanges, INVENTORY_SCHEMA, partLabel, partNumberOf, inventoryOf, ledgerOf, ledgerLine, mediaReason, healthOf,
    samePart, partsNotImported,
  });
}(typeof window !== 'undefined' ? window : globalThis));
