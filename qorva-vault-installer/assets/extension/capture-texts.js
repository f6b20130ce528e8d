// Qorva Vault capture console: the words the console puts beside its controls and in its
// table, as pure functions of their values. Published as the one global Q7CaptureTexts.
(function () {
  'use strict';

  const { SUMMARY_MAX, UNRESOLVED, textOf, fixableBy, retryableEntry } = Q7CaptureRules;

  /** "1 image", "3 images": a count with its word. */
  function plural(count, word) {
    return count + ' ' + word + (count === 1 ? '' : 's');
  }

  /** The queue table's name for a captured entry that had none: its benchmark and score. */
  function capturedTitle(record) {
    return [textOf(record.benchmark), textOf(record.score)].filter(Boolean).join(' · ').slice(0, SUMMARY_MAX);
  }

  // The kinds of unresolved image of archived entries: what fixes each ('' when nothing here can), and its words.
  const IMAGE_KINDS = [
    ['grant', (hosts) => ' images on hosts not allowed yet (' + hosts + '): “Allow flagged image hosts” lets the next run fetch them.'],
    ['retry', () => ' images that failed for a reason that may pass: “Retry failed images” queues them again.'],
    ['', () => ' images that could not be fetched (gone, or refused by their host); their addresses stay recorded in the parts.'],
  ];

  /** Each kind of unresolved image that `target`'s archived entries have, as {fix, text}. */
  function unresolvedKinds(target) {
    const open = target.queue.filter((entry) => entry.status === 'saved' && entry.issue === UNRESOLVED);
    const grant = target.missingOrigins.length ? open.filter((entry) => fixableBy(entry, target.missingOrigins)) : [];
    const retry = open.filter((entry) => !grant.includes(entry) && retryableEntry(entry));
    const hosts = target.missingOrigins.map((origin) => origin.replace(/^https:\/\//, '')).join(', ');
    return [grant.length, retry.length, open.length - grant.length - retry.length].flatMap((count, at) => (count === 0 ? []
      : [{ fix: IMAGE_KINDS[at][0], text: plural(count, 'archived submission') + (count === 1 ? ' has' : ' have') + IMAGE_KINDS[at][1](hosts) }]));
  }

  globalThis.Q7CaptureTexts = Object.freeze({ plural, capturedTitle, unresolvedKinds });
})();
