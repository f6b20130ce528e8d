(function (global) {
  'use strict';

  // Pieces of the viewer's views made from the values given: cards, rows, empty notes and the
  // library's lines. Nothing here reads the page's state, and the page is touched only to build
  // a card. Published as the one global Q7ViewerViews.

  const {
    escapeHtml, fieldText, recordFamily, yearOf, scoreOf, displayDate, momentText, safeUrl, artClass, sizeText, saveName, keptTally, countText,
    partLabel,
  } = global.Q7ViewerRules;
  // Rows of each ledger list, and submission ids named in one row.
  const LEDGER_ROWS = 200;
  const LEDGER_IDS = 12;
  // The dialog shows this much of a record's page text.
  const SNAPSHOT_LENGTH = 15000;
  // What a snapshot kept in the library reads while it is read, and when it cannot be.
  const SNAPSHOT_READING = 'Reading the technical snapshot from the library…';
  const SNAPSHOT_UNREADABLE = 'The technical snapshot could not be read from the library kept in this browser.';
  // Browsers hide a private window from the page, so every message that says "Kept" says this too.
  const PRIVATE_NOTE = 'A private window forgets the library when it closes.';

  function empty(title, message) {
    return '<div class="empty"><strong>' + escapeHtml(title) + '</strong><p>' + escapeHtml(message) + '</p></div>';
  }

  // A card's fixed structure, with a placeholder text in each place a value goes. Each card is a
  // clone of it with its record's values put in: far quicker than parsing the markup of tens of
  // thousands of cards, and values never become markup.
  // A div, not an article: an article may not take the role of a button.
  const CARD_SHAPE = '<div class="bench-card" role="button" tabindex="0" data-record="">'
    + '<div class="card-art"><span class="art-label">-</span><span class="art-year">-</span>'
    + '<span class="art-rings" aria-hidden="true">◈ &nbsp; Q7</span></div>'
    + '<div class="card-copy"><div class="card-date">-</div><div class="card-title">-</div><div class="card-hardware">-</div>'
    + '<div class="card-bottom"><span class="card-score">-</span><span class="card-media">-</span></div></div></div>';
  let cardShape = null;
  function shape() {
    if (cardShape === null) {
      const { document } = global;
      const template = document.createElement('template');
      template.innerHTML = CARD_SHAPE;
      // Owned by the page itself, so its clones need no adopting when they are shown.
      cardShape = document.importNode(template.content.firstElementChild, true);
    }
    return cardShape;
  }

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

  /**
   * A record's card, `files` the number of its images the page shows. `photo`, when given, is
   * the attribute that shows its first image ([name, value]: its URL as src, or the member path
   * of a kept image that gets its URL once shown); the card then shows it over the art.
   */
  function cardElement(record, files, photo) {
    const element = shape().cloneNode(true);
    const art = element.firstChild;
    const label = art.firstChild;
    const year = label.nextSibling;
    const date = art.nextSibling.firstChild;
    const title = date.nextSibling;
    const hardware = title.nextSibling;
    const scoreText = hardware.nextSibling.firstChild;
    const media = scoreText.nextSibling;
    const family = recordFamily(record);
    const kind = artClass(family);
    const id = fieldText(record.id);
    element.setAttribute('data-record', asParsed(id, true));
    if (kind) art.className = 'card-art ' + kind;
    fill(label, family.toUpperCase());
    fill(year, yearOf(record));
    fill(date, displayDate(record.date) + ' \u00a0 · \u00a0 #' + id);
    fill(title, fieldText(record.benchmark) || 'Unknown benchmark');
    fill(hardware, fieldText(record.hardwareSummary) || 'Hardware details not recorded');
    fill(scoreText, scoreOf(record));
    fill(media, '▧ \u00a0' + files + (files === 1 ? ' file' : ' files'));
    if (photo) {
      const image = global.document.createElement('img');
      image.className = 'card-photo';
      image.loading = 'lazy';
      image.decoding = 'async';
      image.alt = '';
      image.setAttribute(photo[0], asParsed(photo[1], true));
      art.className += ' has-photo';
      art.insertBefore(image, label);
    }
    return element;
  }

  function card(record, files, photo) {
    return cardElement(record, files, photo).outerHTML;
  }

  function listRow(left, right, extraClass) {
    return '<div class="list-row' + (extraClass ? ' ' + extraClass : '') + '"><span>' + escapeHtml(left) + '</span><strong>'
      + escapeHtml(right) + '</strong></div>';
  }

  /**
   * Makes the container's children exactly `elements`, in order, moving as little as it can:
   * both the old and the new children follow the same sorted order, so one pass suffices.
   */
  function placeCards(container, elements) {
    if (elements.length > 0 && elements[0].parentNode !== container && elements[elements.length - 1].parentNode !== container) {
      // Most likely a new list: put it in place in one step.
      const fragment = global.document.createDocumentFragment();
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

  /** What the integrity report says of the library kept in this browser, line by line. */
  function libraryLines(lib, sample) {
    const lines = [];
    if (lib.status === 'newer') {
      lines.push('A library made by a newer version of Qorva Vault is kept in this browser. This viewer leaves it untouched.');
    } else if (lib.status === 'kept') {
      const plural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');
      const kept = keptTally(lib.packages);
      lines.push('Kept in this browser: ' + plural(kept.records, 'record') + ' and ' + plural(kept.images, 'image') + ' from '
        + plural(kept.packages, 'package') + '. ' + PRIVATE_NOTE);
      const loose = lib.packages.filter((entry) => entry.keptId === null).map((entry) => entry.row.name);
      if (loose.length > 0) {
        lines.push(loose.join(', ') + (loose.length === 1 ? ' is not kept: it' : ' are not kept: they') + ' will be gone when this page closes.');
      }
    } else if (lib.status === 'unavailable') {
      lines.push('Not kept: ' + lib.reason.replace(/[.\s]+$/, '') + '.');
    } else {
      lines.push(sample ? 'Not kept. After an import, choose “Keep” to find your collection here next time.'
        : 'Not kept: this collection lives in this page only and will be gone when it closes.');
    }
    if (lib.quota !== null && lib.quota !== undefined) {
      lines.push('Space used: ' + sizeText(lib.held || 0) + ' of the ' + sizeText(lib.quota) + ' this browser allows. Persistent storage: '
        + (lib.persisted ? 'yes.' : 'no; the browser may clear it when space runs low.'));
    }
    return lines;
  }

  /** The progress or the outcome of "Verify library", as markup. */
  function libraryReport(lib) {
    const report = [];
    if (lib.progress !== '') {
      report.push('<p class="library-summary">' + escapeHtml(lib.progress) + '</p>');
    } else if (lib.report !== null) {
      const { checked, bytes, unchecked, failures } = lib.report;
      const missing = failures.filter((failure) => failure.kind === 'missing').length;
      const count = failures.length - missing;
      const found = [];
      if (missing > 0) found.push(missing + (missing === 1 ? ' is' : ' are') + ' missing');
      if (count > 0) found.push(count + (count === 1 ? ' does' : ' do') + ' not match its record');
      report.push('<p class="library-summary">', escapeHtml(checked + (checked === 1 ? ' kept image' : ' kept images') + ' checked (' + sizeText(bytes) + '); '
        + (found.length === 0 ? 'every one matches its record.' : found.join('; ') + '.')
        + (unchecked > 0 ? ' ' + unchecked + ' had no SHA-256 in its record to check against.' : '')), '</p>');
      for (const failure of failures) report.push(listRow(failure.name + ' — ' + failure.path, failure.reason, 'failed'));
    }
    return report.join('');
  }

  /** The overview's bars of the families with the most records, [family, count] first to last. */
  function familyBars(top) {
    return top.map(([family, count]) => [
      '<div class="family-item">',
      '<span class="family-name" title="', escapeHtml(family), '">', escapeHtml(family), '</span>',
      '<div class="bar" aria-hidden="true"><div class="bar-fill" style="width:', escapeHtml(count / top[0][1] * 100), '%"></div></div>',
      '<strong class="family-count">', escapeHtml(count), '</strong>',
      '</div>',
    ].join('')).join('');
  }

  /** The chart picker's options: each benchmark under its family. */
  function pickerOptions(choices) {
    const parts = [];
    for (let at = 0; at < choices.length; at++) {
      const { family, benchmark } = choices[at];
      if (at === 0 || choices[at - 1].family !== family) {
        parts.push((at === 0 ? '' : '</optgroup>') + '<optgroup label="' + escapeHtml(family) + '">');
      }
      parts.push('<option value="' + escapeHtml(benchmark) + '">' + escapeHtml(benchmark) + '</option>');
    }
    if (parts.length > 0) parts.push('</optgroup>');
    return parts.join('');
  }

  /** A gallery tile; `imageAttribute(name, item)` places its image. */
  function galleryTile(record, item, index, imageAttribute) {
    const label = fieldText(item.label);
    const width = fieldText(item.width);
    const height = fieldText(item.height);
    const sized = width !== '' && height !== '' && Number(width) !== 0 && Number(height) !== 0;
    const detail = sized ? width + '×' + height + ' px' : yearOf(record);
    return [
      '<button class="media-tile" type="button" data-image="', index, '">',
      '<img class="media-image" loading="lazy" ', imageAttribute('src', item),
      ' alt="', escapeHtml(label || fieldText(record.benchmark)), '">',
      '<span class="media-info"><strong>', escapeHtml(fieldText(record.benchmark)), '</strong>',
      '<span>', escapeHtml((label || 'Original media') + ' · ' + detail), '</span></span>',
      '</button>',
    ].join('');
  }

  /** A package row, with a Forget button when `keptId` is the kept package's id (else null). */
  function packageLine(row, keptId) {
    const figures = row.count + ' records · ' + row.integrity;
    if (keptId === null) return listRow(row.name, figures);
    return '<div class="list-row kept"><span>' + escapeHtml(row.name) + '</span>'
      + '<button class="forget-package" type="button" data-forget="' + escapeHtml(keptId) + '" title="'
      + escapeHtml('Forget ' + row.name + ' in this browser') + '">Forget</button>'
      + '<strong>' + escapeHtml(figures) + '</strong></div>';
  }

  /**
   * The record dialog's markup; `preserved` are the items whose images it shows, placed by
   * `imageAttribute(name, item)`; `captures` the submission's captures, newest first.
   */
  function recordMarkup(record, preserved, imageAttribute, captures) {
    const id = fieldText(record.id);
    const hardware = fieldText(record.hardwareSummary);
    const fields = [
      ['Submission ID', id],
      ['Benchmarked', displayDate(record.date)],
      ['Score', scoreOf(record)],
      ['Hardware', hardware],
      ['Owner', fieldText(record.owner)],
      ['Captured', fieldText(record.capturedAt).trim()],
    ].filter((field) => field[1] !== '');
    // A moment reads in the reader's zone; its UTC form goes beside it and in its tooltip.
    const value = (label, text) => {
      if (label !== 'Captured') return '<strong>' + escapeHtml(text) + '</strong>';
      const moment = momentText(text);
      if (moment.utc === '') return '<strong>' + escapeHtml(text) + '</strong>';
      return '<strong title="' + escapeHtml(moment.utc) + '">' + escapeHtml(moment.local) + '</strong><small class="modal-utc">'
        + escapeHtml(moment.utc) + '</small>';
    };
    const parts = [
      '<div class="eyebrow small">SUBMISSION / ', escapeHtml(id), '</div>',
      '<h2>', escapeHtml(fieldText(record.benchmark) || 'Unknown benchmark'), '</h2>',
      '<p class="modal-sub">', escapeHtml(hardware || 'Hardware specifications unavailable'), '</p>',
      '<div class="modal-meta">',
      fields.map(([label, text]) => '<div><span>' + escapeHtml(label) + '</span>' + value(label, text) + '</div>').join(''),
      '</div>',
    ];
    const link = safeUrl(record.source);
    if (link !== '') {
      parts.push('<a class="btn btn-outline" href="', escapeHtml(link),
        '" target="_blank" rel="noopener noreferrer">Open original HWBOT submission ↗</a>');
    }
    if (preserved.length > 0) {
      parts.push('<h3>Preserved media (', escapeHtml(preserved.length), ')</h3><div class="modal-media">');
      for (const item of preserved) {
        parts.push('<a ', imageAttribute('href', item), ' download="', escapeHtml(saveName(item.path)), '">',
          '<img ', imageAttribute('src', item), ' alt="', escapeHtml(fieldText(item.label) || 'Saved image'), '"></a>');
      }
      parts.push('</div>');
    }
    if (captures.length > 1) {
      parts.push('<h3>Captures (', escapeHtml(captures.length), ')</h3><ol class="capture-list">');
      captures.forEach((capture, at) => {
        // With its time of day: two captures of one day are otherwise the same line.
        const moment = momentText(capture.capturedAt);
        const when = moment.utc !== '' ? moment.local : capture.capturedAt.trim() === '' ? 'Capture time not recorded' : displayDate(capture.capturedAt);
        parts.push('<li><strong', moment.utc !== '' ? ' title="' + escapeHtml(moment.utc) + '"' : '', '>', escapeHtml(when),
          '</strong> · ', escapeHtml(capture.part), at === 0 ? ' · shown' : '',
          capture.changes.length > 0 ? '<span>' + escapeHtml(capture.changes.join('; ')) + '</span>' : '', '</li>');
      });
      parts.push('</ol>');
    }
    const snapshot = snapshotText(record.rawText);
    if (snapshot !== '') {
      parts.push('<h3>Technical snapshot</h3><pre class="modal-raw">', escapeHtml(snapshot), '</pre>');
    } else if (record.rawTextKept === true) {
      // Kept apart in the library: read once the dialog shows it.
      parts.push('<h3>Technical snapshot</h3><pre class="modal-raw" data-kept-text>', escapeHtml(SNAPSHOT_READING), '</pre>');
    }
    return parts.join('');
  }

  /** A record's technical snapshot as the dialog shows it: its text, up to the length shown. */
  function snapshotText(rawText) {
    return fieldText(rawText).slice(0, SNAPSHOT_LENGTH);
  }

  /** The image dialog's markup for one item of a record. */
  function imageMarkup(record, item, imageAttribute) {
    const label = fieldText(item.label);
    const benchmark = fieldText(record.benchmark);
    return [
      '<div class="eyebrow small">ORIGINAL IMAGE / ', escapeHtml(fieldText(record.id)), '</div>',
      '<h2>', escapeHtml(benchmark), '</h2>',
      '<img class="modal-image" ', imageAttribute('src', item), ' alt="', escapeHtml(label || benchmark), '">',
      '<p class="modal-sub">', escapeHtml(label || 'Verification or setup photograph'), '</p>',
      '<div class="modal-actions"><a class="btn btn-outline" ', imageAttribute('href', item), ' download="',
      escapeHtml(saveName(item.path)), '">Save original image ↓</a></div>',
    ].join('');
  }

  /** The integrity report's completeness section: what the console knows of against what is imported. */
  function ledgerMarkup(ledger, inventory) {
    const parts = [];
    const note = (text) => parts.push('<p class="list-note">' + escapeHtml(text) + '</p>');
    const heading = (text) => parts.push('<h4 class="list-heading">' + escapeHtml(text) + '</h4>');
    const ids = (list) => list.slice(0, LEDGER_IDS).map((id) => '#' + id).join(', ') + (list.length > LEDGER_IDS ? ', …' : '');
    if (inventory === null) {
      note('Import the capture console\'s inventory export ("Export inventory JSON") beside your parts to see which archived'
        + ' submissions and parts are missing.');
      if (ledger.gaps.length > 0) parts.push(listRow('Missing from the numbering of your parts', ledger.gaps.map(partLabel).join(', '), 'failed'));
      return parts.join('');
    }
    note('From ' + inventory.name + (inventory.savedAt !== '' ? ', saved ' + displayDate(inventory.savedAt) : '') + ': '
      + countText(ledger.known) + ' submissions known to the console'
      + (ledger.expectedTotal !== null ? ' of the ' + countText(ledger.expectedTotal) + ' the profile lists' : '') + '.');
    parts.push(listRow('Archived and imported', countText(ledger.archivedImported) + ' of ' + countText(ledger.archived)));
    for (const missing of ledger.missingParts) {
      // Named by the file the console saved it as, else by the form of the console's part names.
      const file = missing.file !== '' ? missing.file : 'QorvaVault_' + (inventory.owner || 'User') + '_' + missing.label + '_….zip';
      parts.push(listRow(missing.label + ' (' + file + ') is not imported',
        missing.ids.length + (missing.ids.length === 1 ? ' submission: ' : ' submissions: ') + ids(missing.ids), 'failed'));
    }
    if (ledger.unplaced.length > 0) {
      parts.push(listRow('Archived, but in no imported part', ledger.unplaced.length + ': ' + ids(ledger.unplaced), 'failed'));
    }
    if (ledger.gaps.length > 0) parts.push(listRow('Missing from the numbering of parts', ledger.gaps.map(partLabel).join(', '), 'failed'));
    for (const [title, list, fallback] of [
      ['Flagged by the console', ledger.flagged, 'flagged'],
      ['Never archived', ledger.neverArchived, 'still queued in the console'],
      ['Skipped as another owner\'s', ledger.skipped, 'another owner\'s submission'],
    ]) {
      if (list.length === 0) continue;
      heading(title + ' (' + list.length + ')');
      for (const entry of list.slice(0, LEDGER_ROWS)) parts.push(listRow('#' + entry.id, entry.issue || fallback));
    }
    return parts.join('');
  }

  global.Q7ViewerViews = Object.freeze({
    PRIVATE_NOTE, SNAPSHOT_UNREADABLE, snapshotText, empty, listRow, cardElement, card, placeCards, libraryLines, libraryReport, familyBars, pickerOptions, galleryTile, packageLine,
    recordMarkup, imageMarkup, ledgerMarkup,
  });
}(typeof window !== 'undefined' ? window : globalThis));
