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

  const MESSAGE = {
    tooLarge: 'Package exceeds 1.1GB browser safety limit. Use smaller batches.',
    noIndex: 'Missing index.json in archive.',
    badSchema: 'Unsupported archive schema (requires q7vault.archive/1).',
    tooMany: 'Too many records in one package.',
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

  function cleanValue(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }

  function validateManifest(value) {
    const index = cleanValue(value);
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

  function yearOf(record) {
    const year = text(record.date).slice(0, 4);
    return /^\d{4}$/.test(year) ? year : '';
  }

  function score(record) {
    return text(record.score) || 'Score unavailable';
  }

  function dateStr(value) {
    const raw = text(value);
    const time = Date.parse(raw);
    if (Number.isNaN(time)) return raw === '' ? 'UNKNOWN DATE' : raw;
    // A bare calendar date parses as UTC midnight; showing it in UTC keeps the same day everywhere.
    if (/^\d{4}(-\d{2}(-\d{2})?)?$/.test(raw.trim())) return CALENDAR_DATE.format(time);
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

  // Records are never changed after import (a later import brings new objects), so the lower-cased
  // search text of each can be kept for the keystrokes that follow.
  const searchTextCache = new WeakMap();
  function lowerSearchText(record) {
    let cached = searchTextCache.get(record);
    if (cached === undefined) {
      cached = searchText(record).toLowerCase();
      searchTextCache.set(record, cached);
    }
    return cached;
  }

  function isUnresolved(item) {
    return cleanValue(item).status !== 'downloaded';
  }

  function hasUnverifiedSection(record) {
    const note = text(record.mediaNote).toLowerCase();
    return note.includes('no media section') || note.includes('no usable urls');
  }

  function mediaItems(record) {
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
      .map((record, position) => ({ record, date: text(record.date), position }))
      .sort((a, b) => {
        if (a.date === '' || b.date === '') return (a.date === '') - (b.date === '') || a.position - b.position;
        return compareDateText(b.date, a.date) || a.position - b.position;
      })
      .map((entry) => entry.record);
  }

  function decodeText(bytes) {
    return UTF8.decode(bytes);
  }

  async function sha256Hex(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    let hex = '';
    for (let i = 0; i < digest.length; i++) hex += HEX[digest[i]];
    return hex;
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
    currentView: 'overview',
    search: '',
    year: '',
    family: '',
  };

  // Pairs of record and media item behind the gallery tiles, as last drawn.
  let galleryList = [];
  // Object URLs replaced by an import; released once the views no longer point at them.
  let retiredURLs = [];
  let toastTimer = 0;
  let focusBeforeModal = null;

  function records() {
    return state.sample ? demo : state.records;
  }

  function media(record) {
    return mediaItems(record).filter((item) => {
      const clean = cleanValue(item);
      return clean.status === 'downloaded' && state.mediaURLs.has(clean.path);
    });
  }

  // ---------- Rendering ----------

  function byId(id) {
    return document.getElementById(id);
  }

  function empty(title, message) {
    return '<div class="empty"><strong>' + escape(title) + '</strong><p>' + escape(message) + '</p></div>';
  }

  function card(record) {
    const family = familyOf(record);
    const art = artClass(family);
    const id = text(record.id);
    return [
      '<article class="bench-card" role="button" tabindex="0" data-record="', escape(id), '">',
      '<div class="card-art', art ? ' ' + art : '', '">',
      '<span class="art-label">', escape(family.toUpperCase()), '</span>',
      '<span class="art-year">', escape(yearOf(record)), '</span>',
      '<span class="art-rings" aria-hidden="true">◈ &nbsp; Q7</span>',
      '</div>',
      '<div class="card-copy">',
      '<div class="card-date">', escape(dateStr(record.date)), ' &nbsp; · &nbsp; #', escape(id), '</div>',
      '<div class="card-title">', escape(text(record.benchmark) || 'Unknown benchmark'), '</div>',
      '<div class="card-hardware">', escape(text(record.hardwareSummary) || 'Hardware details not recorded'), '</div>',
      '<div class="card-bottom">',
      '<span class="card-score">', escape(score(record)), '</span>',
      '<span class="card-media">▧ &nbsp;', escape(media(record).length), ' files</span>',
      '</div></div></article>',
    ].join('');
  }

  function listRow(left, right) {
    return '<div class="list-row"><span>' + escape(left) + '</span><strong>' + escape(right) + '</strong></div>';
  }

  function renderOverview() {
    const list = records();
    byId('statSubmissions').textContent = NUMBER_FORMAT.format(list.length);
    byId('statMedia').textContent = NUMBER_FORMAT.format(list.reduce((sum, r) => sum + media(r).length, 0));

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
        unresolved += mediaItems(record).filter(isUnresolved).length;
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
      : sortByDate(list).slice(0, RECENT_CARDS).map(card).join('');

    const counts = new Map();
    for (const record of list) {
      const family = familyOf(record);
      counts.set(family, (counts.get(family) || 0) + 1);
    }
    const top = Array.from(counts).sort((a, b) => b[1] - a[1]).slice(0, TOP_FAMILIES);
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

  function renderFilters(list) {
    const years = Array.from(new Set(list.map(yearOf).filter((year) => year !== ''))).sort().reverse();
    const families = Array.from(new Set(list.map(familyOf))).sort();
    const option = (value) => '<option value="' + escape(value) + '">' + escape(value) + '</option>';
    const yearFilter = byId('yearFilter');
    const familyFilter = byId('familyFilter');
    yearFilter.innerHTML = '<option value="">All years</option>' + years.map(option).join('');
    familyFilter.innerHTML = '<option value="">All families</option>' + families.map(option).join('');
    yearFilter.value = state.year;
    familyFilter.value = state.family;
  }

  function renderSubmissions() {
    const list = records();
    renderFilters(list);
    let kept = sortByDate(list);
    if (state.year !== '') kept = kept.filter((record) => yearOf(record) === state.year);
    if (state.family !== '') kept = kept.filter((record) => familyOf(record) === state.family);
    if (state.search !== '') {
      const query = state.search.toLowerCase();
      kept = kept.filter((record) => lowerSearchText(record).includes(query));
    }
    byId('resultCount').textContent = kept.length + ' results';
    byId('submissionCards').innerHTML = kept.length === 0
      ? empty('No matching submissions', 'Try another search or import an archive.')
      : kept.map(card).join('');
  }

  function renderGallery() {
    galleryList = [];
    for (const record of records()) {
      for (const item of media(record)) galleryList.push({ record, item });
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
          '<img class="media-image" loading="lazy" src="', escape(state.mediaURLs.get(item.path)),
          '" alt="', escape(label || text(record.benchmark)), '">',
          '<span class="media-info"><strong>', escape(text(record.benchmark)), '</strong>',
          '<span>', escape((label || 'Original media') + ' · ' + detail), '</span></span>',
          '</button>',
        ].join('');
      }).join('');
  }

  function renderIntegrity() {
    let verified = 0;
    const unresolved = [];
    const unverified = [];
    for (const record of state.records) {
      for (const item of mediaItems(record)) {
        if (isUnresolved(item)) unresolved.push({ record, item: cleanValue(item) });
        else verified += 1;
      }
      if (hasUnverifiedSection(record)) unverified.push(record);
    }

    const box = (label, value) => '<div class="integrity-box"><span>' + escape(label) + '</span><strong>'
      + escape(value) + '</strong></div>';
    byId('integritySummary').innerHTML = box('IMPORTED PACKAGES', state.packages.length)
      + box('VERIFIED IMAGE FILES', verified) + box('UNRESOLVED MEDIA', unresolved.length);

    byId('packageList').innerHTML = state.packages.length === 0
      ? '<p class="list-note">No real archives imported.</p>'
      : state.packages.map((row) => listRow(row.name, row.count + ' records · ' + row.integrity)).join('');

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
  }

  function render() {
    renderOverview();
    renderSubmissions();
    renderGallery();
    renderIntegrity();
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
  }

  function notify(message) {
    const toast = byId('toast');
    // Shown before it is filled, so screen readers hear the new text in the live region.
    toast.classList.remove('hidden');
    toast.textContent = message;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => toast.classList.add('hidden'), TOAST_MS);
  }

  function openModal(markup) {
    const backdrop = byId('recordModal');
    if (backdrop.classList.contains('hidden')) focusBeforeModal = document.activeElement;
    byId('modalBody').innerHTML = markup;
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
      ['Benchmarked', dateStr(record.date)],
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
    const preserved = media(record);
    if (preserved.length > 0) {
      parts.push('<h3>Preserved media (', escape(preserved.length), ')</h3><div class="modal-media">');
      for (const item of preserved) {
        const url = state.mediaURLs.get(item.path);
        parts.push('<a href="', escape(url), '" download="', escape(saveName(item.path)), '">',
          '<img src="', escape(url), '" alt="', escape(text(item.label) || 'Saved image'), '"></a>');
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
    const url = state.mediaURLs.get(item.path);
    const label = text(item.label);
    const benchmark = text(record.benchmark);
    openModal([
      '<div class="eyebrow small">ORIGINAL IMAGE / ', escape(text(record.id)), '</div>',
      '<h2>', escape(benchmark), '</h2>',
      '<img class="modal-image" src="', escape(url), '" alt="', escape(label || benchmark), '">',
      '<p class="modal-sub">', escape(label || 'Verification or setup photograph'), '</p>',
      '<div class="modal-actions"><a class="btn btn-outline" href="', escape(url), '" download="',
      escape(saveName(item.path)), '">Save original image ↓</a></div>',
    ].join(''));
  }

  // ---------- Import ----------

  /** Checks one media item against the package's members; sets an import status on failure. */
  async function verifyMedia(item, members, urls) {
    if (item.status !== 'downloaded' || !item.path) return;
    if (!members || !members.has(item.path)) {
      item.status = 'missing-from-package';
      return;
    }
    const bytes = members.get(item.path);
    const expected = text(item.sha256);
    if (expected !== '' && typeof crypto !== 'undefined' && crypto.subtle) {
      if (await sha256Hex(bytes) !== expected.toLowerCase()) {
        item.status = 'hash-mismatch';
        return;
      }
    }
    const type = text(item.mime) || 'image/jpeg';
    if (!IMAGE_TYPES.includes(type.toLowerCase())) {
      item.status = 'unsupported-media-type';
      return;
    }
    if (urls.has(item.path)) URL.revokeObjectURL(urls.get(item.path));
    urls.set(item.path, URL.createObjectURL(new Blob([bytes], { type })));
  }

  async function readPackage(file) {
    if (String(file.name).toLowerCase().endsWith('.json')) {
      return { parsed: JSON.parse(decodeText(new Uint8Array(await file.arrayBuffer()))), members: null, integrity: 'JSON only' };
    }
    // One read of the whole file; the codec hands back views into this buffer for stored members.
    const members = await Q7Zip.unzip(new Uint8Array(await file.arrayBuffer()));
    const index = members.has('index.json') ? members.get('index.json') : members.get('manifest.json');
    if (index === undefined) throw new Error(MESSAGE.noIndex);
    return { parsed: JSON.parse(decodeText(index)), members, integrity: 'CRC32 checked' };
  }

  async function importOne(file) {
    if (file.size > MAX_FILE_BYTES) throw new Error(MESSAGE.tooLarge);
    const { parsed, members, integrity } = await readPackage(file);
    const index = validateManifest(parsed);

    const accepted = [];
    const urls = new Map();
    try {
      for (const entry of index.records) {
        const source = cleanValue(entry);
        if (!source.id || !source.benchmark) continue;
        const record = { ...source, id: text(source.id).slice(0, ID_LENGTH), media: [] };
        const items = Array.isArray(source.media) ? source.media.slice(0, MAX_MEDIA_ITEMS) : [];
        for (const raw of items) {
          const item = { ...cleanValue(raw) };
          await verifyMedia(item, members, urls);
          record.media.push(item);
        }
        accepted.push(record);
      }
    } catch (error) {
      for (const url of urls.values()) URL.revokeObjectURL(url);
      throw error;
    }

    // From here to the return nothing waits, so a second batch cannot interleave with this merge.
    const merged = new Map(state.records.map((record) => [record.id, record]));
    for (const record of accepted) merged.set(record.id, record);
    state.records = Array.from(merged.values());
    for (const [path, url] of urls) {
      if (state.mediaURLs.has(path)) retiredURLs.push(state.mediaURLs.get(path));
      state.mediaURLs.set(path, url);
    }
    state.sample = false;
    state.packages.push({ name: file.name, count: accepted.length, integrity });
    byId('demoBanner').classList.add('hidden');
    return accepted.length;
  }

  async function importBatch(input) {
    const files = Array.from(input.files || []);
    let total = 0;
    try {
      for (const file of files) {
        try {
          total += await importOne(file);
        } catch (error) {
          console.error(error);
          notify('Could not import ' + file.name + ': ' + messageOf(error));
        }
      }
      if (total > 0) {
        render();
        show('overview');
        notify('Imported ' + total + ' submission records from ' + files.length + ' selected file(s).');
        // The redraw above no longer points at replaced images.
        const released = retiredURLs;
        retiredURLs = [];
        for (const url of released) URL.revokeObjectURL(url);
      }
    } finally {
      input.value = '';
    }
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
    const cardElement = target.closest('[data-record]');
    if (cardElement) {
      const id = cardElement.getAttribute('data-record');
      const record = records().find((r) => text(r.id) === id);
      if (record) recordModal(record);
      return;
    }
    const tile = target.closest('[data-image]');
    if (tile) showImage(Number(tile.getAttribute('data-image')));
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

  byId('dismissDemo').addEventListener('click', () => {
    state.sample = false;
    state.records = [];
    byId('demoBanner').classList.add('hidden');
    render();
  });

  byId('archiveFiles').addEventListener('change', (event) => {
    importBatch(event.target);
  });

  if (location.protocol === 'file:') {
    const appLink = byId('getDesktopApp');
    if (appLink) appLink.classList.add('hidden');
  }

  render();
  show('overview');
}());
