(function (global) {
  'use strict';

  // The viewer's dialog: a record or an image, with previous / next through the list it was
  // opened from, keyboard focus kept inside while it is open and given back on closing, and the
  // object URLs it still shows held until it shows them no more. Its list and place are its own
  // state; the page's state is not touched. Nothing happens while it loads. Published as the one
  // global Q7ViewerDialog.

  const { fieldText } = global.Q7ViewerRules;

  /**
   * The dialog of a page: `byId` finds its parts (recordModal, modalBody, modalSteps, modalPrev,
   * modalNext, modalClose, appShell, mediaGrid), `showKeptImages` gives kept images their URLs,
   * `readKeptText(record)` gives a promise of the snapshot kept apart for a record (the text to
   * show, or a sentence saying it cannot be read), and `markup` makes what it shows:
   * record(record) and image({ record, item }).
   */
  function create({ byId, showKeptImages, readKeptText, markup }) {
    // What previous / next step through: the records of the list it was opened from (its cards
    // in `from`), or the gallery's images; `at` is the place of the one shown.
    let steps = { kind: '', list: [], at: 0, from: null };
    let focusBefore = null;
    // Replaced object URLs that the dialog still shows; released once it no longer does.
    let held = [];

    const isOpen = () => !byId('recordModal').classList.contains('hidden');

    /** Releases the object URLs of this list that the open dialog does not show; gives back the others. */
    function releaseUnshown(urls) {
      const shown = new Set();
      if (isOpen()) {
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

    /** Object URLs the views no longer show: released now unless the open dialog shows them. */
    function hold(urls) {
      held = releaseUnshown(held.concat(urls));
    }

    function show(content) {
      const backdrop = byId('recordModal');
      const opening = backdrop.classList.contains('hidden');
      const page = backdrop.ownerDocument;
      if (opening) focusBefore = page.activeElement;
      byId('modalBody').innerHTML = content;
      showKeptImages(byId('modalBody'), true);
      showKeptText();
      held = releaseUnshown(held);
      backdrop.classList.remove('hidden');
      backdrop.querySelector('.modal').scrollTop = 0;
      // Keeps keyboard focus inside the dialog while it is open.
      byId('appShell').inert = true;
      renderSteps();
      // A step keeps focus where it was (the step button, say), unless that button went disabled.
      if (opening || !backdrop.contains(page.activeElement) || page.activeElement.disabled) byId('modalClose').focus();
    }

    /** Fills in the shown record's snapshot kept apart, unless the dialog moved on meanwhile. */
    function showKeptText() {
      const element = byId('modalBody').querySelector('[data-kept-text]');
      if (element === null || steps.kind !== 'record') return;
      readKeptText(steps.list[steps.at]).then((text) => {
        if (!element.isConnected) return;
        element.removeAttribute('data-kept-text');
        element.textContent = text;
      });
    }

    /** Shows previous / next when the dialog's list has more than one entry, each disabled at its end. */
    function renderSteps() {
      const { list, at } = steps;
      byId('modalSteps').hidden = list.length < 2;
      byId('modalPrev').disabled = at <= 0;
      byId('modalNext').disabled = at >= list.length - 1;
    }

    /** Opens the dialog on `list[at]`, a record or an image as `kind` says; previous / next step through `list`. */
    function open(kind, list, at, from) {
      steps = { kind, list, at, from };
      show(kind === 'image' ? markup.image(list[at]) : markup.record(list[at]));
    }

    /** Moves the open dialog `delta` places along its list; on closing, focus returns to what it shows last. */
    function step(delta) {
      if (!isOpen()) return;
      const { kind, list, at, from } = steps;
      const next = at + delta;
      if (next < 0 || next >= list.length) return;
      steps = { kind, list, at: next, from };
      if (kind === 'image') {
        show(markup.image(list[next]));
        const tile = byId('mediaGrid').querySelector('[data-image="' + next + '"]');
        if (tile) focusBefore = tile;
      } else {
        const record = list[next];
        show(markup.record(record));
        const cardNode = from
          ? Array.from(from.querySelectorAll('[data-record]')).find((c) => c.getAttribute('data-record') === fieldText(record.id)) : null;
        if (cardNode) focusBefore = cardNode;
      }
    }

    function close() {
      const backdrop = byId('recordModal');
      if (backdrop.classList.contains('hidden')) return;
      backdrop.classList.add('hidden');
      held = releaseUnshown(held);
      byId('appShell').inert = false;
      const previous = focusBefore;
      focusBefore = null;
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
    }

    return Object.freeze({ open, step, close, isOpen, hold });
  }

  global.Q7ViewerDialog = Object.freeze({ create });
}(typeof window !== 'undefined' ? window : globalThis));
