// Qorva Vault capture run: batches of queued submissions visited one page at a time, each
// batch saved as a ZIP part and its progress stored, and what a cut-off run left behind
// cleared up. The console hands in its state and its log; the run changes the state only
// through the console's own changeStoredState and its unstored progress.
(function () {
  'use strict';

  const {
    ARCHIVE_SCHEMA, PRODUCER, VERSION, PARTS_FOLDER, RUN_LOCK, DOWNLOAD_TRIES, OBJECT_URL_MS, PART_CAP_BYTES,
    UNRESOLVED, RESTRICTION_LINE,
    textOf, messageOf, LoadError, StopError, blockedText, isOwner, archiveRecord, blockedOrigins,
    withUnstoredProgress, newRun, isArchived, queueCounts, runReport, nextBatchIds, nextPartNumber, partShare, spoolName,
    partName, partFileName, inPartsFolder, noticeText, restrictionStop, imageRefusalStop, refusalStop, redirectStop, unreadableSeen, unreadableStop, rateLimitStop, outcomeRule, counted, outageSeen,
    runNotice, waitText, siteWaitMs, siteWaitLimit, siteWaitText, stillQueuedText, PACE_WINDOW, resumeWait,
  } = Q7CaptureRules;
  const { plural, capturedTitle } = Q7CaptureTexts;

  const {
    sleep, pageDetails, captureMedia, openSpool, emptySpool, removeSpool, closeLeftoverTab,
    downloadVerified, savedPath, keepAwake, releaseAwake, notifyRunEnd, watchRun,
    readRunRecord, writeRunRecord, removeRunRecord, writeRunReport, removeRunReport,
  } = Q7CaptureBrowser;

  /**
   * The run of one console. `page` gives: `run` (what this tab's run knows), `state()` (the
   * state as the console shows it now), `log(line)`, `render()`, `changeStoredState(change)`
   * and `dropRunSignals()`.
   */
  function runner(page) {
    const run = page.run;
    const state = () => page.state();
    const { log, render } = page;
    const hourMinute = new Intl.DateTimeFormat('en-US', { hourCycle: 'h23', hour: '2-digit', minute: '2-digit' });

    function entryById(id) {
      return state().queue.find((entry) => entry.id === id);
    }

    /** Records an outcome of the run: shown at once, stored with the batch. */
    function setEntry(id, change) {
      const changes = run.unstored.entries;
      changes.set(id, Object.assign(changes.get(id) || {}, change));
      const entry = entryById(id);
      if (entry) Object.assign(entry, change);
    }

    function noteMissingOrigin(origin) {
      if (!run.unstored.origins.includes(origin)) run.unstored.origins.push(origin);
      if (!state().missingOrigins.includes(origin)) state().missingOrigins.push(origin);
    }

    // ---------------------------------------------------------------- the run's note in storage

    /**
     * Stores what the run is doing (`part`: the part it builds; `tabId`, `url`: the submission
     * tab it has open). Writes in the order made; a failed write only loses the note.
     */
    function recordRun(fields) {
      run.record = Object.assign(run.record || {}, fields);
      writeRunRecord(run.record).catch(() => {});
    }

    function forgetRun() {
      run.record = null;
      return removeRunRecord().catch(() => {});
    }

    /**
     * Stores the part's number as taken before its download starts. When the state cannot be
     * stored, no part is written: nothing would say that its number is taken, and a later run
     * would write the same number again. The batch stays queued and the run pauses.
     */
    async function reservePart(partNumber) {
      recordRun({ part: partNumber });
      await page.changeStoredState((fresh) => {
        if (!(fresh.reservedPart >= partNumber)) fresh.reservedPart = partNumber;
      });
    }

    /**
     * Gives back the number of a part whose download the browser reports failed or cancelled:
     * no file carries it, so the batch's next try keeps the numbers without a gap. A number
     * whose download may have finished (the console closed meanwhile) stays taken.
     */
    async function releasePart(partNumber) {
      try {
        await page.changeStoredState((fresh) => {
          if (fresh.reservedPart === partNumber) delete fresh.reservedPart;
        });
      } catch (_) {
        // It stays taken: a number skipped, none used twice.
      }
    }

    // ---------------------------------------------------------------- ZIP parts

    /**
     * Downloads the part; a failed or cancelled download is tried once more from the same
     * spooled images before the batch is given up. Gives the download's id.
     */
    async function downloadPart(zip, name) {
      for (let attempt = 1; ; attempt += 1) {
        const url = URL.createObjectURL(zip);
        try {
          return await downloadVerified(url, PARTS_FOLDER + '/' + name);
        } catch (error) {
          if (attempt >= DOWNLOAD_TRIES) throw error;
          log('DOWNLOAD FAILED: ' + name + ': ' + messageOf(error) + '; trying once more.');
        } finally {
          setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_MS);
        }
      }
    }

    /** Writes the records and files as the next part, once the browser confirms it; gives its number. */
    async function saveZip(records, files) {
      if (!records.length) return false;
      const partNumber = nextPartNumber(state());
      const createdAt = new Date().toISOString();
      const owner = run.owner;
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
      await reservePart(partNumber);
      const name = partName(owner, partNumber, createdAt);
      let downloadId;
      try {
        downloadId = await downloadPart(zip, name);
      } catch (error) {
        await releasePart(partNumber);
        throw error;
      }
      run.unstored.parts = partNumber;
      state().parts = partNumber;
      run.archived += records.length;
      run.report.parts.push(name);
      log('DOWNLOAD VERIFIED: ' + name + ' (' + plural(records.length, 'submission') + ', ' + plural(files.length, 'image') +
        ', ' + (zip.size / 1048576).toFixed(1) + ' MiB)');
      // With "Ask where to save each file" the user may have picked another place, or another name.
      const where = await savedPath(downloadId);
      const file = partFileName(where, name);
      run.unstored.partFiles[partNumber] = file;
      state().partFiles = Object.assign({}, state().partFiles, { [partNumber]: file });
      if (where && !inPartsFolder(where)) {
        log('SAVED ELSEWHERE: part ' + partNumber + ' is at ' + where + ', not in Downloads/' + PARTS_FOLDER +
          '. Keep it with your other parts.');
      }
      return partNumber;
    }

    // ---------------------------------------------------------------- visits

    /**
     * Reads one queued entry, its media into `files`. Gives what became of it as `kind` with its
     * details: `captured` (`record`), `flagged` (`reason`, and `line` when the log says more),
     * `skipped` (`owner`: another account's), `deferred` (`reason`, and `noAnswer` when the site
     * sent no answer at all), or `stop` (`line`).
     */
    async function visit(entry, files) {
      let result;
      try {
        result = await pageDetails(entry.url, (tab) => recordRun({ part: nextPartNumber(state()), tabId: tab.id, url: entry.url }));
      } catch (error) {
        const reason = messageOf(error);
        if (blockedText(reason)) return restrictionStop(entry);
        const answered = error instanceof LoadError && error.answered;
        return { kind: 'deferred', reason, noAnswer: !answered, retryAfter: answered ? error.retryAfter : '' };
      }
      if (result && result.landedOn) return redirectStop(entry, result.landedOn);
      if (result && result.refused) return refusalStop(entry, result.refused);
      if (result && result.rateLimited) return rateLimitStop(result.retryAfter, Date.now());
      if (result && result.error) {
        if (blockedText(result.error)) return { kind: 'stop', line: RESTRICTION_LINE };
        return { kind: 'flagged', reason: String(result.error), unreadable: true };
      }
      const record = result && result.record;
      if (record && textOf(record.id) !== entry.id) {
        // A redirect to another submission: nothing of that page belongs to this entry.
        return { kind: 'flagged', reason: 'The page showed submission #' + textOf(record.id) + ', not #' + entry.id };
      }
      if (!record || !textOf(record.owner).trim()) {
        return { kind: 'flagged', reason: 'Could not determine submission owner', line: 'owner uncertain; refusing to associate result with ' + run.owner };
      }
      if (!isOwner(record.owner, run.owner)) return { kind: 'skipped', owner: textOf(record.owner) };
      try {
        const mediaItems = await captureMedia(record, files, run.spool, noteMissingOrigin, entry.refusedImages || []);
        return { kind: 'captured', record: archiveRecord(record, mediaItems) };
      } catch (error) {
        const reason = messageOf(error);
        if (error instanceof StopError && error.address) return imageRefusalStop(entry, error.address);
        if (blockedText(reason)) return restrictionStop(entry);
        return { kind: 'flagged', reason };
      }
    }

    /** Stores the run's progress with the state as it is stored now; false when that failed. */
    async function storeProgress() {
      try {
        await page.changeStoredState((fresh) => withUnstoredProgress(fresh, run.unstored));
        run.unstored.entries.clear();
        run.unstored.origins.length = 0;
        return true;
      } catch (error) {
        log(messageOf(error));
        return false;
      }
    }

    /** A batch that opens with `carried` (a captured record that did not fit the last part). */
    function newBatch(carried) {
      const batch = { records: [], ids: [], again: [], files: [], bytes: 1024, restricted: false, carry: null };
      if (carried) addToBatch(batch, carried);
      return batch;
    }

    function addToBatch(batch, captured) {
      batch.records.push(captured.record);
      batch.ids.push(captured.id);
      batch.again.push(captured.again);
      batch.files.push(...captured.files);
      batch.bytes += captured.bytes;
    }

    /**
     * Visits the batch's entries and applies their outcomes. Gives the captured records with
     * their entries' ids and the spooled files, whether a restriction stopped the run, and the
     * captured record that did not fit the part (`carry`), which opens the next one.
     */
    async function visitBatch(ids, streak, carried) {
      const batch = newBatch(carried);
      const total = ids.length + batch.records.length;
      // Pages of this batch opened so far, the carried record's counted: a skipped page moves the count on too.
      let opened = batch.records.length;
      for (const id of ids) {
        if (run.stopRequested) break;
        const entry = entryById(id);
        run.visited.add(id);
        if (!entry || entry.status !== 'queued') continue;
        const began = Date.now();
        const recovery = isArchived(entry);
        opened += 1;
        log('Opening #' + id + ' (' + opened + '/' + total + ' in this ZIP batch)');
        // The queue table marks the entry being read.
        run.reading = id;
        render();
        const files = [];
        const found = Object.assign(await visit(entry, files), { failedBefore: Number(entry.loadFailures) > 0 });
        run.reading = '';
        // A page tried again in this run, or one tried while the run waits for the site,
        // charges its entry nothing more: the site's trouble is not the entry's.
        const charged = run.charged.has(id) || (streak.tries > 0 && found.kind === 'deferred');
        const outcome = charged ? found : counted(found, entry);
        const rule = outcomeRule(outcome, recovery);
        log(rule.line(id, outcome, run.owner));
        if (outcome.counts) {
          setEntry(id, outcome.counts);
          run.charged.add(id);
        }
        noteForReport(id, outcome, rule);
        if (rule.stops) {
          // Refused again in a later run, the same image is a missing file, not a ban.
          if (outcome.refusedImage) setEntry(id, { refusedImages: [...(entry.refusedImages || []), outcome.refusedImage] });
          // Images stored for a record whose capture a restriction cut short go in the part too,
          // unless they would take it past its size cap.
          const share = files.reduce((sum, file) => sum + file.data.size, 0);
          if (batch.bytes + share <= PART_CAP_BYTES) {
            batch.files.push(...files);
            batch.bytes += share;
          }
          batch.restricted = true;
          batch.resumeIn = resumeWait(outcome, state(), run.resumed);
          // The one resume the user allowed after a rate limit: this page is read again then.
          if (batch.resumeIn === null) run.stopRequested = true;
          else run.visited.delete(id);
          break;
        }
        if (unreadableSeen(entry, outcome, streak)) {
          // Pages of another kind, not broken submissions: every one of them stays queued.
          for (const held of streak.unreadable) setEntry(held.id, { status: held.status, issue: held.issue });
          log(unreadableStop(streak.unreadable));
          batch.restricted = true;
          run.stopRequested = true;
          break;
        }
        if (outageSeen(id, outcome, rule, streak, run.deferred)) {
          if (rule.status) setEntry(id, { status: rule.status, issue: rule.issue(outcome) });
          batch.siteDown = true;
          break;
        }
        if (streak.tries && !(rule.loadFailure && rule.loadFailure(outcome))) siteBack(streak);
        if (outcome.kind === 'captured') {
          const captured = { id, record: outcome.record, files, bytes: partShare(outcome.record, files), again: recovery };
          // A pasted entry has no listing text: the table names it by what was captured.
          if (!textOf(entry.summary)) setEntry(id, { summary: capturedTitle(outcome.record) });
          run.captured.add(id);
          // A part stays under the cap: the record that would pass it opens the next part.
          if (batch.records.length && batch.bytes + captured.bytes > PART_CAP_BYTES) batch.carry = captured;
          else addToBatch(batch, captured);
        } else if (rule.status) {
          setEntry(id, { status: rule.status, issue: rule.issue(outcome) });
        }
        render();
        if (!run.stopRequested) await sleep(state().delay);
        run.pace.pages += 1;
        run.pace.ms += Date.now() - began;
        run.pace.recent = [...run.pace.recent, Date.now() - began].slice(-PACE_WINDOW);
        if (batch.carry) break;
      }
      return batch;
    }

    /** Notes what became of an entry for the run's report. */
    function noteForReport(id, outcome, rule) {
      const report = run.report;
      if (rule.status === 'skipped') report.skipped.push(id);
      else if (rule.status === 'error' && !report.flagged.includes(id)) report.flagged.push(id);
      else if (outcome.kind === 'deferred' && !report.deferred.includes(id)) report.deferred.push(id);
    }

    /** After a wait, a page loaded: the pages deferred while the site was down are tried once more. */
    function siteBack(streak) {
      log('The site answers again; the run goes on.');
      streak.tries = 0;
      streak.waitStarted = 0;
      for (const id of run.deferred) {
        if (run.retried.has(id)) continue;
        run.retried.add(id);
        run.visited.delete(id);
      }
    }

    /** Resolves after `ms`, or at once when the user stops the run. */
    function waitUnlessStopped(ms) {
      return new Promise((resolve) => {
        run.wake = resolve;
        sleep(ms).then(resolve);
      }).finally(() => {
        run.wake = null;
      });
    }

    /**
     * The site stopped answering pages: waits the next interval, then gives true to try one
     * page, or logs why the run stops and gives false (the user's wait limit passed, or Stop).
     * Nothing left to try needs no wait.
     */
    async function waitForSite(streak) {
      if (run.stopRequested) return false;
      if (!nextBatchIds(state().queue, run.visited, 1).length) return true;
      const now = Date.now();
      if (!streak.waitStarted) streak.waitStarted = now;
      const ms = siteWaitMs(streak.tries, streak.retryAfter, now);
      if (now + ms - streak.waitStarted > siteWaitLimit(state())) {
        log(streak.tries
          ? 'STOP: the site did not answer in ' + waitText(Math.round((now - streak.waitStarted) / 1000)) +
            ' of waiting. The entries stay queued: start again when the site is back.'
          : 'STOP: ' + streak.failedLoads + ' page loads failed in a row; the connection or the site seems to be down. ' +
            'The entries stay queued: start again when the site is back.');
        run.stopRequested = true;
        return false;
      }
      streak.tries += 1;
      run.siteWait = siteWaitText(hourMinute.format(new Date(now + ms)), streak.tries);
      log(run.siteWait + '.');
      render();
      await waitUnlessStopped(ms);
      run.siteWait = '';
      render();
      return !run.stopRequested;
    }

    /** Waits the time a rate limit asked for, once per run; false when the user stopped meanwhile. */
    async function resumeAfterLimit(seconds) {
      run.resumed = true;
      const at = Date.now() + seconds * 1000;
      log('The site asked to wait ' + waitText(seconds) + '; as chosen, the run resumes once at ' + hourMinute.format(new Date(at)) +
        '. A second restriction stops it.');
      run.siteWait = 'Resuming at ' + hourMinute.format(new Date(at)) + ', after the wait the site asked for';
      render();
      await waitUnlessStopped(seconds * 1000);
      run.siteWait = '';
      render();
      return !run.stopRequested;
    }

    /** Spool file names of a batch's members. */
    function spoolNames(files) {
      return files.map((file) => spoolName(file.name));
    }

    /** Saves the batch's part, marks its entries saved, empties the spool and stores progress. */
    async function finishBatch(batch) {
      if (batch.records.length) {
        try {
          const part = await saveZip(batch.records, batch.files);
          batch.ids.forEach((id, i) => {
            (batch.again[i] ? run.report.archivedAgain : run.report.archivedNew).push(id);
            const mediaItems = batch.records[i].media;
            const unresolved = mediaItems.some((item) => item.status !== 'downloaded');
            setEntry(id, {
              status: 'saved',
              issue: unresolved ? UNRESOLVED : '',
              missingOrigins: blockedOrigins(mediaItems),
              attempts: 0,
              loadFailures: 0,
              retryableImages: mediaItems.some((item) => item.retryable === true),
              refusedImages: [],
              // The newest part that holds it: a recovery part holds a fuller record than the first.
              part,
              capturedAt: batch.records[i].capturedAt,
            });
          });
        } catch (error) {
          log('ARCHIVE SAVE FAILED: ' + messageOf(error) + '; entries remain queued for retry.');
          run.stopRequested = true;
          for (const id of batch.ids) run.captured.delete(id);
        }
      }
      // Progress first: a console closed in between leaves images to clear, never a part
      // whose entries were dropped with them. The record carried to the next part keeps its
      // spooled images.
      if (!(await storeProgress())) run.stopRequested = true;
      await emptySpool(run.spool, batch.carry ? spoolNames(batch.carry.files) : []);
      render();
    }

    // ---------------------------------------------------------------- a whole run

    /** Ends the run: stores what is left, and says how it ended. */
    async function finishRun() {
      run.running = false;
      run.reading = '';
      run.captured.clear();
      render();
      const unstored = run.unstored;
      if ((unstored.entries.size || unstored.origins.length) && !(await storeProgress())) run.stopRequested = true;
      await emptySpool(run.spool).catch(() => {});
      const deferred = run.deferred.size;
      run.unstored = null;
      run.spool = null;
      render();
      if (deferred && !run.stopRequested) {
        log(deferred === 1 ? '1 submission could not be loaded and stays queued; start again to retry it.'
          : deferred + ' submissions could not be loaded and stay queued; start again to retry them.');
      }
      const left = queueCounts(state().queue).pending;
      run.report.stopped = run.stopRequested;
      run.reported = runReport(run.report, state().queue);
      // Kept for a console opened later; a report that cannot be stored is still shown here.
      writeRunReport(run.reported).catch(() => {});
      render();
      // A pass that leaves entries queued is not complete, whatever stopped it.
      log(run.stopRequested
        ? 'Collection paused. Already downloaded ZIP parts are safe.'
        : left ? stillQueuedText(left) + '; start again to retry them. Already downloaded ZIP parts are safe.'
          : 'Queue pass completed. Check flagged results and gallery integrity.');
      await endRunTraces(left);
    }

    /** Whatever the end: the notes, the held power and the badge go, and the user is told. */
    async function endRunTraces(left) {
      releaseAwake();
      watchRun(false);
      // Gone before the run lock is, so a console opening next never takes this run for an interrupted one.
      await forgetRun();
      render();
      notifyRunEnd(runNotice(run.stopRequested, run.stopLine, run.archived, left, run.report.archivedAgain.length));
    }

    function beginRun() {
      Object.assign(run, newRun({ at: Date.now(), owner: state().owner }));
      recordRun({ part: nextPartNumber(state()), startedAt: new Date(run.startedAt).toISOString() });
      keepAwake(run.running && state().keepAwake !== false);
      watchRun(true);
    }

    /** The whole run, with the run lock held: batch after batch until the queue is done or it stops. */
    async function capture() {
      beginRun();
      // The last run's report goes: a console opened while this one runs, or after it was cut off, shows none.
      removeRunReport().catch(() => {});
      render();
      log('Starting collection of ' + queueCounts(state().queue).pending + ' queued results for ' + run.owner +
        '; minimum ' + state().delay / 1000 + 's between pages.');
      // Pages that failed to load one after another, across batches.
      const streak = { failedLoads: 0, retryAfter: '', unreadable: [], tries: 0, waitStarted: 0 };
      let carry = null;
      try {
        run.spool = await openSpool();
        // A captured record waiting for the next part is written even after a stop.
        while (!run.stopRequested || carry) {
          const ids = run.stopRequested ? [] : nextBatchIds(state().queue, run.visited, state().batch - (carry ? 1 : 0));
          if (!ids.length && !carry) break;
          const batch = await visitBatch(ids, streak, carry);
          await finishBatch(batch);
          carry = batch.carry;
          if (batch.restricted && batch.resumeIn !== null && batch.resumeIn !== undefined) {
            if (!(await resumeAfterLimit(batch.resumeIn))) break;
          } else if (batch.restricted && !carry) break;
          if (batch.siteDown && !(await waitForSite(streak))) break;
        }
      } catch (error) {
        log('Collection stopped due to error: ' + messageOf(error));
        run.stopRequested = true;
      }
      await finishRun();
    }

    // ---------------------------------------------------------------- a run that was cut off

    /**
     * A run whose record is still stored while no console tab holds the run lock was cut off:
     * its console tab closed or the browser quit. Says so and clears up after it.
     */
    async function recoverInterruptedRun() {
      if (!(await readRunRecord())) return;
      await navigator.locks.request(RUN_LOCK, { ifAvailable: true }, async (lock) => {
        // Held: the run goes on in another console tab.
        if (lock) await clearInterruptedRun();
      });
    }

    /**
     * With the run lock held: reports and clears what a run that ended without finishing left
     * behind (its note, its submission tab, its spooled images). Also run before every start, for
     * a run that was interrupted in another console while this one was open.
     */
    async function clearInterruptedRun() {
      const record = await readRunRecord();
      if (!record || typeof record !== 'object') return;
      const part = Number.isInteger(record.part) ? record.part : nextPartNumber(state());
      log('The last run stopped unexpectedly during part ' + part + '; ' + queueCounts(state().queue).pending +
        ' entries remain queued. Start to continue.');
      await closeLeftoverTab(record);
      await removeSpool();
      page.dropRunSignals();
      watchRun(false);
      await removeRunRecord();
    }

    return Object.freeze({ capture, recoverInterruptedRun, clearInterruptedRun });
  }

  globalThis.Q7CaptureRun = Object.freeze({ runner });
})();
