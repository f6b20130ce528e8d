(function (global) {
  'use strict';

  // What the views derive from the collection's records: each record's year, family, search text
  // and chart values, the date order, the filters' option lists, the families' counts and the
  // progress chart's choices. It is worked out once per change of the records, not once per
  // keystroke, and for a large collection a slice per turn of the page. Nothing happens while it
  // loads; the page makes its one instance. Published as the one global Q7ViewerListing.

  const { yearOf, recordFamily, searchText, calendarDay, sortByDate, familyCounts } = global.Q7ViewerRules;
  const { scoreValue, chartChoicesOf } = global.Q7ViewerChart;

  // Records whose derived values are worked out in one turn of the page while a large
  // collection is made ready for drawing.
  const LISTING_SLICE = 5000;

  /** What the views derive from one record. */
  function entryOf(record) {
    return {
      record, year: yearOf(record), family: recordFamily(record), search: searchText(record).toLowerCase(), element: null,
      chartDay: calendarDay(record), chartScore: scoreValue(record.score),
    };
  }

  /** The records' entries (by record) in date order. */
  function entriesByDate(list, entryByRecord) {
    return sortByDate(list).map((record) => entryByRecord.get(record));
  }

  /** The listing of the records from their entries (by record, and in date order): filter lists, counts. */
  function listingOf(revision, list, entryByRecord, entries) {
    const dated = entries.filter((e) => e.year !== '');
    return {
      revision,
      entries,
      years: Array.from(new Set(dated.map((e) => e.year))).sort().reverse(),
      // Records with a year, for the history span.
      dated: dated.length,
      families: Array.from(new Set(entries.map((e) => e.family))).sort(),
      familyCounts: familyCounts(list, (record) => entryByRecord.get(record).family),
      filtersDrawn: false,
      // The progress chart's benchmarks and series, made when the chart is first drawn.
      chart: null,
    };
  }

  /**
   * The listing of a page: `records()` gives the collection's records, `revisionOf()` the count
   * of changes to what the views list, and `nextTurn()` a promise of the page's next turn.
   */
  function create({ records, revisionOf, nextTurn }) {
    // Kept until the records change.
    let listing = null;

    function fresh() {
      return listing !== null && listing.revision === revisionOf();
    }

    /**
     * Sorted order, year, family, lower-cased search text and chart values of every record, the
     * filters' option lists and the families' record counts. Each card element is built when it
     * is first drawn and then reused.
     */
    function current() {
      if (fresh()) return listing;
      const list = records();
      const entryByRecord = new Map(list.map((record) => [record, entryOf(record)]));
      listing = listingOf(revisionOf(), list, entryByRecord, entriesByDate(list, entryByRecord));
      return listing;
    }

    /**
     * The progress chart's choices: every benchmark with its series, grouped by family (families
     * and benchmarks in code-unit order, as the family filter lists them), and the benchmark with
     * the most chartable records.
     */
    function chartChoices() {
      const view = current();
      if (view.chart === null) view.chart = chartChoicesOf(view.entries);
      return view.chart;
    }

    /**
     * Works out the listing a slice of records per turn, and the chart's choices after it, so that
     * a redraw of a large collection finds them ready and holds the page for no long task. When
     * the records change meanwhile, the redraw that follows works out its own.
     */
    async function prepare() {
      try {
        if (fresh()) return;
        const at = revisionOf();
        const list = records();
        const entryByRecord = new Map();
        for (let start = 0; start < list.length; start += LISTING_SLICE) {
          // A turn before each slice: the change that asked for the redraw may have held the page already.
          await nextTurn();
          if (revisionOf() !== at) return;
          for (const record of list.slice(start, start + LISTING_SLICE)) entryByRecord.set(record, entryOf(record));
        }
        await nextTurn();
        if (revisionOf() !== at) return;
        // Sorting and the filter lists take a turn each at this size.
        const entries = entriesByDate(list, entryByRecord);
        await nextTurn();
        if (revisionOf() !== at) return;
        listing = listingOf(at, list, entryByRecord, entries);
        await nextTurn();
        if (revisionOf() === at) chartChoices();
      } catch (error) {
        // Only a head start: the redraw that follows works out what is missing and reports a view it cannot draw.
        console.error(error);
      }
    }

    /** Whether a collection of `count` records is drawn a view per turn, its listing made ready first. */
    function isLarge(count) {
      return count > LISTING_SLICE;
    }

    return Object.freeze({ current, chartChoices, prepare, isLarge });
  }

  global.Q7ViewerListing = Object.freeze({ create });
}(typeof window !== 'undefined' ? window : globalThis));
