(function () {
  'use strict';

  // The viewer page: the collection's state and its commits, the views drawn from it, and the
  // wiring. The rules, the collection's merging, what the views derive from it, the chart, the
  // reading of files, the dialog, the kept library's actions and images, and the batch import
  // live in the scripts loaded before it.

  const {
    escapeHtml, fieldText, plainObject, isShowable, mediaListOf,
    csvText, localDay, messageOf, exportRow, countText, mediaTally, listedOf, orderListed, partLabel, ledgerLine, healthOf,
  } = Q7ViewerRules;
  const { importedInto, collectionOf, damagedItems, captureHistory, collectionLedger } = Q7ViewerCollection;
  const { scoreValue, progressMarkup, chartLabel, chartWidthOf } = Q7ViewerChart;
  const { LIBRARY_TEXT } = Q7ViewerKeeping;
  const {
    SNAPSHOT_UNREADABLE, snapshotText, empty, listRow, cardElement, libraryLines, libraryReport, familyBars, pickerOptions, galleryTile, packageLine,
    recordMarkup, imageMarkup, ledgerMarkup,
  } = Q7ViewerViews;

  // ---------- Fixed values ----------

  const RECENT_CARDS = 3;
  const TOP_FAMILIES = 5;
  const UNRESOLVED_ROWS = 200;
  const UNVERIFIED_ROWS = 100;
  const TOAST_MS = 5500;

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



  // Not a timer: timers of a page in a background tab are held back to one a second. Nor
  // scheduler.yield(): its continuations go before the page's frames, which then wait.
  function nextTurn() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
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
    // Image key (imageKeyOf: its SHA-256, or its path within its package) to its object URL.
    mediaURLs: new Map(),
    // Images of the kept library that have no object URL yet: image key to the kept package and
    // member path that hold it. Each gets its URL when it is first shown.
    keptImages: new Map(),
    // Every capture of each submission, oldest first: id to [{ record, scope, part, entry }].
    captures: new Map(),
    // The console's inventory export last picked, as inventoryOf reads it, with its file name; or null.
    inventory: null,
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
      // The bytes the kept packages take; whether another page changed the library since this one opened it.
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
    // The order of the submissions list: newest, oldest, best or benchmark.
    sort: 'newest',
    // The benchmark the progress chart shows, as picked; empty until the user picks one.
    progressBenchmark: '',
    // Whether the page asks to keep the collection, and whether it says that a newer viewer's
    // library is kept in this browser.
    // Also whether another tab changed the library, and whether the browser lost a library kept here.
    banners: { keep: false, newer: false, changed: false, gone: false },
  };

  // Pairs of record and media item behind the gallery tiles, as last drawn.
  let galleryList = [];
  // Object URLs replaced by an import: views drawn before the next full redraw may still show them.
  let retiredURLs = [];
  // Counts changes to what the views list (records, sample mode, image URLs).
  let revision = 0;
  let toastTimer = 0;
  // The width the progress chart was last drawn for, and the pending redraw after a resize.
  let chartWidth = 0;
  let resizeFrame = 0;
  // The last export's file, kept until the next export so its download can finish.
  let exportURL = '';
  // Numbers the page's packages, whose images are keyed within them until kept.
  let packageSerial = 0;

  function records() {
    return state.sample ? demo : state.records;
  }

  // The state changes only through these commits, and they change nothing else: the page is
  // drawn from the state afterwards (render, renderBanners). Code that forgets `revision` would
  // serve stale cards.

  /**
   * Takes one imported file into the collection: each of its records a capture of its
   * submission, the submission showing its newest capture (a known id keeps its place), its
   * images held by their keys, the preview ended, its package row added. Nothing here waits, so
   * a second batch cannot interleave with it. Gives the number of records the file brought and
   * the number of submissions it holds only older captures of.
   */
  function commitImport(imported) {
    const row = { name: imported.name, count: imported.records.length, integrity: imported.integrity, part: imported.part,
      size: imported.size, print: imported.print };
    const entry = { keptId: null, scope: 'p' + (packageSerial += 1), row, records: imported.records, blobs: imported.images, images: Array.from(imported.images.keys()) };
    const merged = importedInto(state.captures, state.records, entry);
    for (const [id, captures] of merged.captures) state.captures.set(id, captures);
    state.records = merged.records;
    for (const [key, path] of merged.images) {
      // The same image already held, from this page or the library, keeps its URL.
      if (!state.mediaURLs.has(key)) state.mediaURLs.set(key, URL.createObjectURL(imported.images.get(path)));
    }
    for (const key of merged.dropped) {
      // Views drawn before the next full redraw may still show the image no submission shows now.
      if (state.mediaURLs.has(key)) retiredURLs.push(state.mediaURLs.get(key));
      state.mediaURLs.delete(key);
      state.keptImages.delete(key);
    }
    state.sample = false;
    state.packages.push(row);
    state.library.packages.push(entry);
    revision += 1;
    return { count: imported.records.length, older: merged.older };
  }

  /**
   * Makes the collection, the package rows and the images exactly what these packages give,
   * merged in order as imports merge them. Images of packages in the page get URLs at once;
   * those read from the library wait until they are shown.
   */
  function commitPackages(list) {
    const collection = collectionOf(list);
    state.captures = collection.captures;
    retiredURLs.push(...state.mediaURLs.values());
    state.mediaURLs = new Map(Array.from(collection.fromPage, ([key, { entry, path }]) => [key, URL.createObjectURL(entry.blobs.get(path))]));
    state.keptImages = collection.fromLibrary;
    state.records = collection.records;
    state.library.packages = list;
    state.packages = list.map((entry) => entry.row);
    revision += 1;
  }

  /** Starts the page from what the browser keeps: the kept packages, or, when none, the preview. */
  function commitLibrary(status, reason, kept) {
    commitLibraryStatus(status, reason);
    if (kept.length === 0) return;
    commitPackages(kept.map((item) => ({ keptId: item.id, scope: 'k' + item.id, row: item.row, records: item.records, blobs: null, images: item.images })));
    state.sample = false;
  }

  /** Marks packages of the page as kept, under the ids the library gave them. */
  function commitKept(entries, ids) {
    if (ids.length === 0) return;
    ids.forEach((id, at) => { entries[at].keptId = id; });
    state.library.status = 'kept';
    state.banners.gone = false;
  }

  /** Another page changed the library: this one says so, offers a reload and asks to keep no more. */
  function commitStale() {
    state.library.stale = true;
    state.banners.changed = true;
    state.banners.keep = false;
  }

  /** A library was kept in this browser and the browser no longer has it; or the notice was closed. */
  function commitGone(shown) {
    state.banners.gone = shown;
  }

  /**
   * Kept images the library no longer holds as their records say: each item showing one takes
   * the status found ('missing-from-library' or 'hash-mismatch'), so the views count it unresolved.
   */
  function commitDamaged(found) {
    for (const { item, status } of damagedItems(state.library.packages, found)) item.status = status;
    // The submissions show their captures anew, without the images no capture holds any more.
    commitPackages(state.library.packages);
  }

  /** The library's state; a newer viewer's library is announced until the notice is closed. */
  function commitLibraryStatus(status, reason) {
    state.library.status = status;
    state.library.reason = reason || '';
    if (status === 'newer') state.banners.newer = true;
  }

  /** "Not now": the page stops asking to keep the collection. */
  function commitDeclined() {
    state.library.declined = true;
    state.banners.keep = false;
  }

  /** "Keep in this browser": the question again, after "Not now" or a keep that ran out of space. */
  function commitAskAgain() {
    state.library.declined = false;
    state.banners.keep = true;
  }

  function commitKeepOffer(shown) {
    state.banners.keep = shown;
  }

  function commitNoticeClosed() {
    state.banners.newer = false;
  }

  /** What the submissions list is narrowed to, and its order: any of search, year, family and sort. */
  function commitFilters(filters) {
    for (const name of ['search', 'year', 'family', 'sort']) {
      if (Object.prototype.hasOwnProperty.call(filters, name)) state[name] = filters[name];
    }
  }

  function commitChartPick(benchmark) {
    state.progressBenchmark = benchmark;
  }

  function commitView(view) {
    state.currentView = view;
  }

  /** Takes a forgotten package out of the collection; a record another package holds returns to its copy. */
  function commitForgotten(keptId) {
    // A part imported twice is one kept package: both its rows go.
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
  function commitImageURL(key, url) {
    state.mediaURLs.set(key, url);
  }

  /** The console's inventory export the ledger compares the collection with; a later one replaces it. */
  function commitInventory(name, inventory) {
    state.inventory = { name, ...inventory };
  }

  /** Notes a file that could not be imported, after the package rows that exist now. */
  function commitFailure(name, message) {
    state.failures.push({ name, message, at: state.packages.length });
  }

  /** Ends the preview without importing anything: the demo records go, the banner with them. */
  function commitPreviewEnded() {
    state.sample = false;
    state.records = [];
    revision += 1;
  }

  /** Whether the page can show the image of a key: it has its URL, or the library keeps it. */
  function hasImage(key) {
    return state.mediaURLs.has(key) || state.keptImages.has(key);
  }

  /** The media items of a record whose images the views show. */
  function shownMedia(record) {
    return mediaListOf(record).filter((item) => isShowable(item) && hasImage(plainObject(item).imageKey));
  }

  /**
   * The records the submissions view currently lists, in list order (year, family and search
   * applied), each with its derived values and its card.
   */
  function listedEntries() {
    return orderListed(listedOf(listing.current().entries, state), state.sort, scoreValue);
  }

  // What the views derive from the records, kept until they change.
  const listing = Q7ViewerListing.create({ records, revisionOf: () => revision, nextTurn });

  // ---------- Rendering ----------

  function byId(id) {
    return document.getElementById(id);
  }

  // The store of kept libraries (library.js); absent, the page keeps nothing.
  const library = typeof window.QorvaLibrary === 'object' && window.QorvaLibrary !== null ? window.QorvaLibrary : null;

  // The kept images: read as they are shown, their URLs recorded through the commit.
  const { imageAttribute, showKeptImages, showCardImages, watchCardPhoto, forgetGalleryImages, cardPhoto } = Q7ViewerImages.create({
    library,
    state,
    commitImageURL,
  });

  function cardOf(record) {
    const shown = shownMedia(record);
    return cardElement(record, shown.length, cardPhoto(shown));
  }

  /** Gives the entries that have no card element yet their own. */
  function buildCards(entries) {
    for (const entry of entries) {
      if (entry.element === null) entry.element = cardOf(entry.record);
    }
  }

  function renderOverview() {
    const list = records();
    byId('statSubmissions').textContent = countText(list.length);
    byId('statMedia').textContent = countText(list.reduce((sum, r) => sum + shownMedia(r).length, 0));

    const { years, dated } = listing.current();
    byId('statSpan').textContent = dated === 0 ? '—' : dated === 1 ? years[0] : years[years.length - 1] + '–' + years[0];

    if (state.sample) {
      byId('statHealth').textContent = 'DEMO';
      byId('healthSubtitle').textContent = 'Load real files to verify';
    } else {
      const health = healthOf(mediaTally(state.records), Q7ViewerRules.partsNotImported(state.failures, state.packages));
      byId('statHealth').textContent = health.status;
      // Anything to look at links to its list in the integrity report.
      byId('healthSubtitle').innerHTML = health.status !== 'REVIEW' && health.notCaptured.length === 0 ? escapeHtml(health.subtitle)
        : '<button class="text-link health-link" type="button" data-go="integrity">' + escapeHtml(health.subtitle) + '</button>';
    }

    byId('recentCards').innerHTML = list.length === 0
      ? empty('Your collection is ready', 'Import a .zip archive exported by Qorva Vault to begin.')
      : listing.current().entries.slice(0, RECENT_CARDS).map((e) => cardOf(e.record).outerHTML).join('');
    showCardImages(byId('recentCards'));

    const top = listing.current().familyCounts.slice(0, TOP_FAMILIES);
    byId('familyBreakdown').innerHTML = top.length === 0
      ? empty('No records yet', 'Import to display benchmark families')
      : familyBars(top);
  }

  /** What the chart shows: the benchmark picked while it still has records, else the one with most chartable records. */
  function chartChoice() {
    const { choices, best } = listing.chartChoices();
    return choices.find((choice) => choice.benchmark === state.progressBenchmark) || best;
  }

  function renderProgressPicker() {
    const picker = byId('progressFamily');
    const { choices } = listing.chartChoices();
    picker.innerHTML = pickerOptions(choices);
    const chosen = chartChoice();
    picker.value = chosen === null ? '' : chosen.benchmark;
    picker.disabled = choices.length === 0;
  }


  /** The width the chart has: a hidden overview has none, but the page head spans the same column. */
  function chartRoom() {
    return chartWidthOf(byId('progressChart').clientWidth, document.querySelector('.page-head').clientWidth);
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
      figure.innerHTML = '<p class="chart-note">' + escapeHtml(benchmark + ' has fewer than two records with both a date and a readable score,'
        + ' so there is no progress to chart yet.') + '</p>';
      return;
    }
    figure.setAttribute('aria-label', chartLabel(series));
    chartWidth = chartRoom();
    figure.innerHTML = progressMarkup(series, chartWidth);
  }

  function renderFilters(view) {
    const yearFilter = byId('yearFilter');
    const familyFilter = byId('familyFilter');
    if (!view.filtersDrawn) {
      const option = (value) => '<option value="' + escapeHtml(value) + '">' + escapeHtml(value) + '</option>';
      yearFilter.innerHTML = '<option value="">All years</option>' + view.years.map(option).join('');
      familyFilter.innerHTML = '<option value="">All families</option>' + view.families.map(option).join('');
      view.filtersDrawn = true;
    }
    yearFilter.value = state.year;
    familyFilter.value = state.family;
  }

  // The submissions list draws the cards around the window only; each entry's card is built
  // when it is first drawn and kept with the entry.
  const submissionList = Q7ViewerList.create(byId('submissionCards'), (entry) => {
    buildCards([entry]);
    // A kept photo gets its URL once its card nears the window.
    const photo = entry.element.querySelector('img[data-kept]');
    if (photo !== null) watchCardPhoto(photo);
    return entry.element;
  }, (entry) => fieldText(entry.record.id));

  function renderSubmissions() {
    renderFilters(listing.current());
    const listed = listedEntries();
    byId('resultCount').textContent = listed.length + ' results';
    submissionList.show(listed);
    if (listed.length === 0) byId('submissionCards').innerHTML = empty('No matching submissions', 'Try another search or import an archive.');
  }

  function renderGallery() {
    forgetGalleryImages();
    galleryList = [];
    for (const record of records()) {
      for (const item of shownMedia(record)) galleryList.push({ record, item });
    }
    byId('galleryCount').textContent = galleryList.length + ' preserved originals';
    byId('mediaGrid').innerHTML = galleryList.length === 0
      ? empty('No local images imported',
        'Import a Qorva Vault package containing preserved verification screenshots or setup photography.')
      : galleryList.map(({ record, item }, index) => galleryTile(record, item, index, imageAttribute)).join('');
    showKeptImages(byId('mediaGrid'), false);
  }

  /** What the archive should hold against what is imported. */
  function currentLedger() {
    return collectionLedger(state.inventory, new Set(state.captures.keys()), state.packages);
  }

  /** The overview's completeness tile: shown once there is an inventory or a gap in the numbering. */
  function renderLedgerTile() {
    const ledger = currentLedger();
    const tile = byId('ledgerTile');
    const shown = !state.sample && (state.inventory !== null || ledger.gaps.length > 0);
    tile.classList.toggle('hidden', !shown);
    if (!shown) return;
    byId('ledgerSummary').textContent = state.inventory !== null ? ledgerLine(ledger)
      : 'Missing from the numbering of your parts: ' + ledger.gaps.map(partLabel).join(', ')
        + '. Import the console\'s inventory export to see what they hold.';
  }

  function renderIntegrity() {
    const { verified, unresolved, unverified } = mediaTally(state.records);
    byId('ledgerList').innerHTML = ledgerMarkup(currentLedger(), state.inventory);

    const box = (label, value) => '<div class="integrity-box"><span>' + escapeHtml(label) + '</span><strong>'
      + escapeHtml(value) + '</strong></div>';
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
      const health = healthOf({ unresolved });
      let room = UNRESOLVED_ROWS;
      for (const [title, list, kind] of [['Files to review', health.review, 'failed'], ['Images not captured', health.notCaptured, '']]) {
        if (list.length === 0) continue;
        parts.push('<h4 class="list-heading">' + escapeHtml(title + ' (' + list.length + ')') + '</h4>');
        for (const { record, item, reason, action } of list.slice(0, room)) {
          const what = fieldText(item.sourceUrl) || fieldText(item.label) || 'Unknown image';
          parts.push(listRow('#' + fieldText(record.id) + ' — ' + what, reason + '. ' + action + '.', kind));
        }
        room = Math.max(0, room - list.length);
      }
    }
    if (unverified.length > 0) {
      parts.push('<h4 class="list-heading">Unverified media sections (' + escapeHtml(unverified.length) + ')</h4>');
      for (const record of unverified.slice(0, UNVERIFIED_ROWS)) {
        parts.push(listRow('#' + fieldText(record.id) + ' — ' + fieldText(record.benchmark), fieldText(record.mediaNote)));
      }
    }
    byId('missingList').innerHTML = parts.join('');
    renderLibrary();
  }

  /** A package row; a kept package's row has its own Forget button. */
  function packageRow(row, entry) {
    return packageLine(row, entry && entry.keptId !== null && state.library.status === 'kept' ? entry.keptId : null);
  }

  /** The "Library in this browser" block of the integrity report. */
  function renderLibrary() {
    const lib = state.library;
    const lines = libraryLines(lib, state.sample);
    byId('libraryStatus').innerHTML = lines.map((line) => '<p>' + escapeHtml(line) + '</p>').join('');
    const kept = lib.status === 'kept';
    byId('persistLibrary').disabled = !kept || lib.persisted === true;
    byId('verifyLibrary').disabled = !kept || lib.progress !== '';
    byId('forgetLibrary').disabled = !kept;
    byId('keepAgain').classList.toggle('hidden', !canKeepMore());

    byId('libraryReport').innerHTML = libraryReport(lib);
  }

  /**
   * Runs each drawing step whatever the others do, so a value that breaks one view leaves the
   * rest drawn. Gives a sentence naming the views that failed, or '' when all were drawn.
   */
  function drawSafely(steps) {
    const failed = [];
    for (const step of steps) drawStep(step, failed);
    return problemText(failed);
  }

  /** drawSafely, a step per turn of the page: a large collection is drawn without one long task. */
  async function drawInTurns(steps) {
    const failed = [];
    for (const step of steps) {
      drawStep(step, failed);
      await nextTurn();
    }
    return problemText(failed);
  }

  function drawStep([name, step], failed) {
    try {
      step();
    } catch (error) {
      console.error(error);
      failed.push(name + ' (' + messageOf(error) + ')');
    }
  }

  function problemText(failed) {
    return failed.length === 0 ? '' : 'Could not draw ' + failed.join(', ') + '.';
  }

  function notifyProblem(problem) {
    if (problem !== '') notify(problem);
  }

  /** Redraws the banners, all four views and the sidebar; gives what drawSafely gives. */
  function render() {
    return drawSafely(renderSteps());
  }

  /** render() for a collection that may be large: its listing made ready first, then a view per turn. */
  async function renderInTurns() {
    if (!listing.isLarge(records().length)) return render();
    await listing.prepare();
    return drawInTurns(renderSteps());
  }

  function renderSteps() {
    return [
      ['the banners', renderBanners],
      ['the overview', () => {
        renderOverview();
        renderLedgerTile();
      }],
      ['the progress chart', () => {
        renderProgressPicker();
        drawProgress();
      }],
      ['the submissions', renderSubmissions],
      ['the media gallery', renderGallery],
      ['the integrity report', renderIntegrity],
      ['the sidebar', renderSidebar],
    ];
  }

  /** The preview's banner, the offer to keep the collection and the newer library's notice, as the state says. */
  function renderBanners() {
    byId('demoBanner').classList.toggle('hidden', !state.sample);
    byId('keepBanner').classList.toggle('hidden', !state.banners.keep);
    byId('libraryNotice').classList.toggle('hidden', !state.banners.newer);
    byId('changedNotice').classList.toggle('hidden', !state.banners.changed);
    byId('goneNotice').classList.toggle('hidden', !state.banners.gone);
  }

  function renderSidebar() {
    // The views no longer show replaced images; the open dialog may.
    dialog.hold(retiredURLs);
    retiredURLs = [];
    if (state.sample) {
      byId('sidebarOwner').textContent = 'Preview mode';
      byId('sidebarStatus').textContent = 'No real archive loaded';
    } else {
      const first = state.records[0];
      byId('sidebarOwner').textContent = (first && fieldText(first.owner)) || 'Archive viewer';
      byId('sidebarStatus').textContent = state.records.length + ' saved submissions';
    }
  }

  function show(view) {
    if (!Object.prototype.hasOwnProperty.call(HEADLINES, view)) return;
    const [section, first, second, description] = HEADLINES[view];
    commitView(view);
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
    byId('mainTitle').innerHTML = escapeHtml(first) + '<br><em>' + escapeHtml(second) + '</em>';
    byId('pageDescription').textContent = description;
    if (view === 'submissions') submissionList.refresh();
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

  // The record and image dialog, with previous / next through the list it was opened from.
  const dialog = Q7ViewerDialog.create({
    byId,
    showKeptImages,
    readKeptText,
    markup: {
      record: (record) => recordMarkup(record, shownMedia(record), imageAttribute, capturesOf(record)),
      image: ({ record, item }) => imageMarkup(record, item, imageAttribute),
    },
  });

  /**
   * The snapshot of a shown record that the library keeps apart, read as its dialog shows it:
   * that of its newest capture, the record shown.
   */
  function readKeptText(record) {
    const captures = state.sample ? [] : state.captures.get(record.id) || [];
    const newest = captures[captures.length - 1];
    const index = newest ? newest.entry.records.indexOf(newest.record) : -1;
    if (library === null || index === -1 || newest.entry.keptId === null) return Promise.resolve(SNAPSHOT_UNREADABLE);
    return library.rawText(newest.entry.keptId, index).then((text) => (text === null ? SNAPSHOT_UNREADABLE : snapshotText(text)), (error) => {
      console.error(error);
      return SNAPSHOT_UNREADABLE;
    });
  }

  /** A submission's captures, newest first, each with its part and what changed from the one before. */
  function capturesOf(record) {
    return captureHistory(state.sample ? [] : state.captures.get(record.id) || []);
  }

  /** Opens the record dialog on `list[at]`; previous / next step through `list` (cards in `from`). */
  function recordModal(list, at, from) {
    dialog.open('record', list, at, from);
  }

  function showImage(index) {
    if (galleryList[index]) dialog.open('image', galleryList, index, null);
  }

  /** The records of the list a card stands in, in its order: the dialog steps through them. */
  function cardList(cardNode) {
    if (cardNode.closest('#submissionCards')) return { list: listedEntries().map((e) => e.record), from: byId('submissionCards') };
    if (cardNode.closest('#recentCards')) {
      return { list: listing.current().entries.slice(0, RECENT_CARDS).map((e) => e.record), from: byId('recentCards') };
    }
    return { list: records(), from: null };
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
    const rows = listedEntries().map((entry) => exportRow(entry.record, shownMedia(entry.record).length));
    if (rows.length === 0) {
      notify('No submissions are listed, so there is nothing to export.');
      return;
    }
    const name = 'QorvaVault_submissions_' + localDay(new Date()) + '.' + kind;
    if (kind === 'csv') saveFile(name, 'text/csv;charset=utf-8', csvText(rows));
    else saveFile(name, 'application/json', JSON.stringify(rows, null, 2));
    // The page cannot see where the browser saves; its downloads folder, unless the user chose another place.
    notify('Exported ' + rows.length + ' submission records to ' + name + ' in your downloads folder.');
  }


  // ---------- The library in this browser ----------

  // The library's actions: they change the state through the commits and draw through the page.
  const { keepPackages, keepInventory, notKeptText, canKeepMore, offerKeeping, keepCollection, libraryChanged, findLostImages, refreshUsage, keepPersistently,
    verifyLibrary, forgetPackage, forgetLibrary } = Q7ViewerKeeping.create({
    library,
    state,
    commits: { commitKept, commitLibraryStatus, commitStale, commitKeepOffer, commitDamaged, commitUsage, commitVerifying, commitForgotten,
      commitForgetAll },
    draw: { renderBanners, renderLibrary, renderIntegrity, renderInTurns, notifyProblem, notify },
    confirm: (question) => window.confirm(question),
  });

  // Importing picked files: the batch, its progress and its Cancel.
  const { importBatch, cancelImport } = Q7ViewerBatch.create({
    state,
    commits: { commitFailure, commitInventory, commitImport },
    keeping: { keepPackages, keepInventory, notKeptText, offerKeeping },
    draw: { notify, renderInTurns, show, drawSafely, renderIntegrity },
    elements: { panel: byId('importProgress'), what: byId('importWhat'), left: byId('importLeft'), fill: byId('importFill'),
      cancel: byId('importCancel') },
  });

  /**
   * Opens the page on the kept library when there is one: the overview first, then the cards of
   * the other views a batch at a time. Sample mode only when nothing is kept.
   */
  async function start() {
    let found = library === null ? { state: 'unavailable', reason: LIBRARY_TEXT.unavailable } : await library.probe();
    let kept = [];
    let inventory = null;
    if (found.state === 'kept') {
      try {
        kept = await library.load();
        inventory = await library.inventory();
      } catch (error) {
        console.error(error);
        found = error && error.name === 'NewerLibrary' ? { state: 'newer' } : { state: 'unavailable', reason: messageOf(error) };
      }
    }
    commitLibrary(found.state === 'kept' ? 'kept' : found.state, found.reason || '', kept);
    // The inventory last picked into the kept library, as the page read it then.
    if (inventory !== null && typeof inventory === 'object' && Array.isArray(inventory.entries)) commitInventory(String(inventory.name), inventory);
    // A library was kept here and the browser no longer has it: said, not passed over in sample mode.
    commitGone(found.state === 'none' && found.gone === true);
    renderBanners();
    notifyProblem(await renderInTurns());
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
      const { list, from } = cardList(cardNode);
      const at = list.findIndex((r) => fieldText(r.id) === id);
      if (at !== -1) recordModal(list, at, from);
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
      dialog.close();
      return;
    }
    if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && !event.altKey && !event.ctrlKey && !event.metaKey
      && dialog.isOpen()) {
      event.preventDefault();
      dialog.step(event.key === 'ArrowLeft' ? -1 : 1);
      return;
    }
    const target = event.target;
    if ((event.key === 'Enter' || event.key === ' ') && target instanceof Element && target.hasAttribute('data-record')) {
      event.preventDefault();
      target.click();
    }
  });

  byId('modalClose').addEventListener('click', () => dialog.close());
  byId('modalPrev').addEventListener('click', () => dialog.step(-1));
  byId('modalNext').addEventListener('click', () => dialog.step(1));
  byId('recordModal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) dialog.close();
  });

  byId('searchBox').addEventListener('input', (event) => {
    commitFilters({ search: event.target.value });
    renderSubmissions();
  });
  byId('yearFilter').addEventListener('change', (event) => {
    commitFilters({ year: event.target.value });
    renderSubmissions();
  });
  byId('familyFilter').addEventListener('change', (event) => {
    commitFilters({ family: event.target.value });
    renderSubmissions();
  });
  byId('sortOrder').addEventListener('change', (event) => {
    commitFilters({ sort: event.target.value });
    renderSubmissions();
  });

  byId('progressFamily').addEventListener('change', (event) => {
    commitChartPick(event.target.value);
    notifyProblem(drawSafely([['the progress chart', drawProgress]]));
  });
  // Images are shown from the picked file itself, which fails them once it changes or goes: said once.
  let unreadableSaid = false;
  document.addEventListener('error', (event) => {
    if (unreadableSaid || !(event.target instanceof HTMLImageElement) || !event.target.src.startsWith('blob:')) return;
    // An image still showing an address the page has since let go (a newer import replaced it)
    // fails too; only an address the page still holds means the file itself went.
    if (![...state.mediaURLs.values()].includes(event.target.src)) return;
    unreadableSaid = true;
    notify(Q7ViewerRules.MESSAGE.unreadableImages);
  }, true);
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
    commitPreviewEnded();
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

  byId('importCancel').addEventListener('click', cancelImport);
  byId('keepLibrary').addEventListener('click', () => keepCollection());
  byId('declineKeep').addEventListener('click', () => {
    commitDeclined();
    renderBanners();
  });
  byId('openWithout').addEventListener('click', () => {
    commitNoticeClosed();
    renderBanners();
  });
  byId('reloadLibrary').addEventListener('click', () => location.reload());
  byId('dismissGone').addEventListener('click', () => {
    if (library !== null) library.dismissGone();
    commitGone(false);
    renderBanners();
  });
  byId('keepAgain').addEventListener('click', () => {
    commitAskAgain();
    renderBanners();
  });
  byId('persistLibrary').addEventListener('click', () => keepPersistently());
  byId('verifyLibrary').addEventListener('click', () => verifyLibrary());
  byId('forgetLibrary').addEventListener('click', () => forgetLibrary());

  if (location.protocol === 'file:') {
    const appLink = byId('getDesktopApp');
    if (appLink) appLink.classList.add('hidden');
  }
}());
