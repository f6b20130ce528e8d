(function (global) {
  'use strict';

  // A list of cards of any length in which only the rows around the window are in the page,
  // between paddings as tall as the rows left out: the page scrolls over the whole list while
  // the browser styles, lays out and hit-tests a few screenfuls of cards. Every card stays
  // reachable: by scrolling, by Tab (the rows just past the window are drawn before focus
  // reaches them) and by the arrow keys, Home, End, Page Up and Page Down. Each card tells
  // screen readers its place in the list. Published as the one global Q7ViewerList.

  const { placeCards } = global.Q7ViewerViews;

  // Rows drawn beyond each edge of the window, so Tab and a short scroll find cards in place.
  const SPARE_ROWS = 2;
  // Rows drawn while the list is not laid out (its view hidden), and the height a row is taken
  // to have (a card and the gap below it) until one has been laid out.
  const HIDDEN_ROWS = 6;
  const GUESSED_PITCH = 308;

  const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

  /**
   * A windowed list in `container`, a grid whose children are the cards. `elementOf(item)` gives
   * an item's card element (the same one each time, so a card keeps its focus and state), and
   * `keyOf(item)` a text that names the item across redraws.
   */
  function create(container, elementOf, keyOf) {
    const { document } = global;
    let items = [];
    let columns = 1;
    let pitch = GUESSED_PITCH;
    // The drawn items are items[from, to); `drawnFor` tells whether they were drawn for `items` as they are.
    let from = 0;
    let to = 0;
    let drawnFor = null;
    // A focused card whose row left the drawn ones: it stays in the page, placed where its row
    // would be, so that focus is not lost, until focus leaves it.
    let held = null;
    // Item index by key, and each drawn card's key.
    const indexOf = new Map();
    const keyOfCard = new WeakMap();
    container.classList.add('list-window');

    const laidOut = () => container.getClientRects().length > 0 && container.offsetWidth > 0;
    const rowCount = () => Math.ceil(items.length / columns);

    /** Columns of the grid and the height of a row with its gap, from what is laid out now. */
    function measure() {
      const style = global.getComputedStyle(container);
      const tracks = style.gridTemplateColumns.split(' ').filter((track) => track !== '' && track !== 'none').length;
      const gap = parseFloat(style.rowGap) || 0;
      const sample = container.firstElementChild;
      const height = sample !== null && sample !== held && keyOfCard.has(sample) ? sample.offsetHeight : 0;
      return { columns: Math.max(1, tracks), pitch: height > 0 ? height + gap : pitch };
    }

    /** The rows [first, last] to draw for the window as it is. */
    function wantedRows() {
      const rows = rowCount();
      if (rows === 0) return [0, -1];
      if (!laidOut()) return [0, Math.min(rows, HIDDEN_ROWS) - 1];
      const top = container.getBoundingClientRect().top;
      const height = document.documentElement.clientHeight;
      const first = clamp(Math.floor(-top / pitch) - SPARE_ROWS, 0, rows - 1);
      const last = clamp(Math.floor((height - top) / pitch) + SPARE_ROWS, first, rows - 1);
      return [first, last];
    }

    /** Places the cards of rows [first, last] and the paddings for the rest; keeps a focused card. */
    function place(first, last) {
      const rows = rowCount();
      const start = first * columns;
      const end = Math.min(items.length, (last + 1) * columns);
      const focused = document.activeElement;
      const focusedKey = focused !== null && keyOfCard.has(focused) && focused.parentNode === container ? keyOfCard.get(focused) : null;
      const elements = [];
      for (let at = start; at < end; at++) {
        const element = elementOf(items[at]);
        element.setAttribute('aria-description', 'Submission ' + (at + 1) + ' of ' + items.length);
        keyOfCard.set(element, keyOf(items[at]));
        // A card held earlier goes back into the grid's flow.
        if (element.hasAttribute('style')) element.removeAttribute('style');
        elements.push(element);
      }
      held = null;
      if (focusedKey !== null) {
        const at = indexOf.get(focusedKey);
        if (at !== undefined && (at < start || at >= end)) {
          // Kept where its row would be (off screen, as that row is not drawn), out of the grid's flow.
          held = elementOf(items[at]);
          keyOfCard.set(held, focusedKey);
          const width = elements.length > 0 ? elements[0].offsetWidth : container.clientWidth / columns;
          const gap = parseFloat(global.getComputedStyle(container).columnGap) || 0;
          held.setAttribute('aria-description', 'Submission ' + (at + 1) + ' of ' + items.length);
          held.style.position = 'absolute';
          held.style.top = Math.floor(at / columns) * pitch + 'px';
          held.style.left = (at % columns) * (width + gap) + 'px';
          held.style.width = width + 'px';
          elements.push(held);
        }
      }
      placeCards(container, elements);
      container.style.paddingTop = rows === 0 ? '' : first * pitch + 'px';
      container.style.paddingBottom = rows === 0 ? '' : Math.max(0, rows - 1 - last) * pitch + 'px';
      from = start;
      to = end;
      drawnFor = items;
      // The same card drawn again (a redraw of new items for the same record) takes the focus back.
      if (focusedKey !== null && document.activeElement !== focused) {
        const at = indexOf.get(focusedKey);
        if (at !== undefined) elementOf(items[at]).focus({ preventScroll: true });
      }
    }

    /** Draws the rows the window needs, when they are not the ones drawn. */
    function draw(force) {
      if (laidOut()) {
        const now = measure();
        if (now.columns !== columns || Math.abs(now.pitch - pitch) > 0.5) {
          columns = now.columns;
          pitch = now.pitch;
          force = true;
        }
      }
      let [first, last] = wantedRows();
      if (!force && drawnFor === items && first * columns === from && Math.min(items.length, (last + 1) * columns) === to) return;
      place(first, last);
      // The first cards laid out give the real row height; draw once more if it was guessed wrong.
      if (laidOut()) {
        const now = measure();
        if (now.columns !== columns || Math.abs(now.pitch - pitch) > 0.5) {
          columns = now.columns;
          pitch = now.pitch;
          [first, last] = wantedRows();
          place(first, last);
        }
      }
    }

    /** Brings the item at `index` into the window and gives it focus. */
    function focusItem(index) {
      if (items.length === 0) return;
      const at = clamp(index, 0, items.length - 1);
      if (laidOut()) {
        const top = container.getBoundingClientRect().top + Math.floor(at / columns) * pitch;
        const height = document.documentElement.clientHeight;
        if (top < 0) global.scrollBy(0, top);
        else if (top + pitch > height) global.scrollBy(0, top + pitch - height);
      }
      draw(false);
      // The browser scrolls the last bit itself, if any.
      elementOf(items[at]).focus();
    }

    container.addEventListener('keydown', (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey || !keyOfCard.has(event.target)) return;
      const at = indexOf.get(keyOfCard.get(event.target));
      if (at === undefined || elementOf(items[at]) !== event.target) return;
      const perPage = columns * Math.max(1, Math.floor(document.documentElement.clientHeight / pitch));
      const moves = {
        ArrowRight: at + 1, ArrowLeft: at - 1, ArrowDown: at + columns, ArrowUp: at - columns,
        Home: 0, End: items.length - 1, PageDown: at + perPage, PageUp: at - perPage,
      };
      if (!Object.prototype.hasOwnProperty.call(moves, event.key)) return;
      event.preventDefault();
      focusItem(moves[event.key]);
    });
    // Focus moved onto a card (by Tab, say) has scrolled it into view: the rows past it are
    // drawn at once, before the next key can look for them.
    container.addEventListener('focusin', () => draw(false));
    // A held card is let go once focus has left it.
    container.addEventListener('focusout', () => {
      if (held !== null) global.requestAnimationFrame(() => { if (held !== null && document.activeElement !== held) draw(true); });
    });
    global.addEventListener('scroll', () => draw(false), { passive: true });
    global.addEventListener('resize', () => draw(false));

    return {
      /** Lists these items (in order); keeps the scroll position, and the focus on a card still listed. */
      show(list) {
        items = list;
        indexOf.clear();
        for (let at = 0; at < list.length; at++) indexOf.set(keyOf(list[at]), at);
        draw(true);
      },
      /** Draws again for the window as it is now (the list's view has just been shown, say). */
      refresh() {
        draw(false);
      },
      focusItem,
    };
  }

  global.Q7ViewerList = Object.freeze({ create });
}(typeof window !== 'undefined' ? window : globalThis));
