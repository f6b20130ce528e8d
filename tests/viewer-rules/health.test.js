'use strict';
// The archive's health as tables: why each unresolved image has none, in words, with what can
// be done, and which of them make an intact archive ask for review.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { viewer } = require('./helpers.js');

const R = viewer().Q7ViewerRules;

const src = 'https://img.example.com/a.png';
// [item, needs review, reason, action]
const REASONS = [
  [{ status: 'permission-required', sourceUrl: src }, false, 'Its host img.example.com was not allowed yet',
    'Allow img.example.com in the capture console, then Retry failed images'],
  [{ status: 'not-an-image', sourceUrl: 'https://hwbot.org/badge.svg' }, false, 'The site gave no image at this address (another kind of file)', 'Nothing to recover'],
  [{ status: 'fetch-failed', error: 'HTTP 404' }, false, 'Gone from the site (HTTP 404)', 'Nothing to recover'],
  [{ status: 'fetch-failed', error: 'HTTP 410' }, false, 'Gone from the site (HTTP 410)', 'Nothing to recover'],
  [{ status: 'fetch-failed', error: 'HTTP 503' }, false, 'The site failed to answer (HTTP 503)', 'Retry failed images in the capture console'],
  [{ status: 'fetch-failed', error: 'HTTP 401' }, false, 'The site refused it (HTTP 401)', 'Retry failed images in the capture console later'],
  [{ status: 'fetch-failed', error: 'Only HTTPS media supported' }, false, 'Not served over HTTPS', 'Nothing the capture can fetch'],
  [{ status: 'fetch-failed', error: 'Image larger than 25MB' }, false, 'Larger than the 25 MB the capture keeps', 'Keep the original elsewhere'],
  [{ status: 'fetch-failed', error: 'Failed to fetch' }, false, 'Could not be fetched (Failed to fetch)', 'Retry failed images in the capture console'],
  [{ status: 'fetch-failed' }, false, 'Could not be fetched', 'Retry failed images in the capture console'],
  [{ status: 'missing-from-package' }, true, 'Missing from its part', 'Import the part again from another copy'],
  [{ status: 'hash-mismatch' }, true, 'Does not match its SHA-256: the file was altered or damaged', 'Import the part from another copy'],
  [{ status: 'unsupported-media-type', mime: 'image/svg+xml' }, true, 'Not an image type the viewer shows (image/svg+xml)',
    'Open the file from the part with another program'],
  [{ status: 'too-large' }, true, 'Larger than the 64 MB the viewer reads', 'Open the file from the part with another program'],
  [{ status: R.UNVERIFIED_STATUS }, true, 'Shown, but not verified: this page cannot compute SHA-256', 'Open the viewer from its file or over HTTPS'],
  [{ status: 'missing-from-library' }, true, 'Lost from the library in this browser', 'Import its part again'],
  [{ status: 'made-up' }, true, 'Status "made-up"', 'Import the part again from another copy'],
  [{}, true, 'No status recorded', 'Import the part again from another copy'],
];

test('each unresolved image: its reason in words and what can be done', () => {
  for (const [item, review, reason, action] of REASONS) {
    assert.deepEqual(R.mediaReason(item), { captured: review, reason, action }, JSON.stringify(item));
  }
});

test('ZIP OK beside the images not captured; REVIEW for any damaged, missing, mismatched or unverified file', () => {
  const tally = (...statuses) => R.mediaTally([{ id: '1', media: statuses.map((status) => ({ status, error: 'HTTP 404' })) }]);
  for (const [statuses, status, subtitle] of [
    [['downloaded'], 'ZIP OK', 'Local file integrity checked; remote coverage unknown'],
    [['downloaded', 'fetch-failed', 'not-an-image'], 'ZIP OK', '2 images not captured'],
    [['fetch-failed'], 'ZIP OK', '1 image not captured'],
    [['hash-mismatch'], 'REVIEW', '1 file to review'],
    [['hash-mismatch', 'missing-from-package', 'permission-required'], 'REVIEW', '2 files to review; 1 image not captured'],
  ]) {
    const health = R.healthOf(tally(...statuses));
    assert.deepEqual([health.status, health.subtitle], [status, subtitle], statuses.join(' '));
  }
  // A picked part that failed its check is counted first, and asks for review on its own.
  for (const [statuses, failed, subtitle] of [
    [['downloaded'], 1, '1 part not imported'],
    [['hash-mismatch', 'fetch-failed'], 2, '2 parts not imported; 1 file to review; 1 image not captured'],
  ]) {
    const health = R.healthOf(tally(...statuses), failed);
    assert.deepEqual([health.status, health.subtitle], ['REVIEW', subtitle], statuses.join(' '));
  }
  // A failed file counts until a package of its name is imported; the same name failing twice counts once.
  for (const [failures, rows, count] of [
    [[], [], 0],
    [[{ name: 'b.zip' }], [{ name: 'a.zip' }], 1],
    [[{ name: 'b.zip' }, { name: 'b.zip' }, { name: 'c.zip' }], [], 2],
    [[{ name: 'b.zip' }], [{ name: 'a.zip' }, { name: 'b.zip' }], 0],
  ]) assert.equal(R.partsNotImported(failures, rows), count, JSON.stringify(failures));
  // A submission without a media section is no fault of the archive.
  assert.equal(R.healthOf(R.mediaTally([{ id: '2', media: [], mediaNote: 'No Media section detected' }])).status, 'ZIP OK');
});
