'use strict';
// The setup program installs assets/ exactly as it stands, so the folder itself is the release's
// asset table: these tests fail when a file is added, lost, or the two codec copies drift apart.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const ASSETS = path.join(__dirname, '..', '..', 'qorva-vault-installer', 'assets');

const EXPECTED = [
  'GET_STARTED.html',
  'README_QORVA_VAULT.txt',
  'extension/',
  'extension/capture-browser.js',
  'extension/capture-listing-rules.js',
  'extension/capture-rules.js',
  'extension/capture-run.js',
  'extension/capture-store-rules.js',
  'extension/capture-store.js',
  'extension/capture-texts.js',
  'extension/capture-walk.js',
  'extension/capture.css',
  'extension/capture.html',
  'extension/capture.js',
  'extension/icon128.png',
  'extension/manifest.json',
  'extension/parser.js',
  'extension/popup.html',
  'extension/popup.js',
  'extension/run-watch.js',
  'extension/zip.js',
  'site/',
  'site/app.js',
  'site/favicon.svg',
  'site/index.html',
  'site/library.js',
  'site/styles.css',
  'site/viewer-batch.js',
  'site/viewer-chart.js',
  'site/viewer-collection.js',
  'site/viewer-dialog.js',
  'site/viewer-images.js',
  'site/viewer-import.js',
  'site/viewer-keeping.js',
  'site/viewer-list.js',
  'site/viewer-listing.js',
  'site/viewer-rules.js',
  'site/viewer-views.js',
  'site/zip.js',
];

// Pre-order walk, names in byte order: the order in which the setup program extracts them.
function walk(dir, prefix = '') {
  const out = [];
  const names = fs.readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  for (const name of names) {
    const full = path.join(dir, name);
    const st = fs.lstatSync(full);
    if (st.isDirectory()) {
      out.push(`${prefix}${name}/`);
      out.push(...walk(full, `${prefix}${name}/`));
    } else {
      out.push(`${prefix}${name}${st.isFile() ? '' : ' (not a regular file)'}`);
    }
  }
  return out;
}

test('the payload holds exactly the root and its 29 entries, in extraction order', () => {
  assert.deepEqual(walk(ASSETS), EXPECTED);
});

test('the extension and the viewer carry the same codec bytes', () => {
  const a = fs.readFileSync(path.join(ASSETS, 'extension', 'zip.js'));
  const b = fs.readFileSync(path.join(ASSETS, 'site', 'zip.js'));
  assert.ok(a.equals(b), 'extension/zip.js and site/zip.js differ');
});

test('the getting-started template holds its placeholder once and the read-me is plain ASCII', () => {
  const page = fs.readFileSync(path.join(ASSETS, 'GET_STARTED.html'), 'utf8');
  assert.equal(page.split('{{EXTENSION_PATH}}').length - 1, 1);
  assert.match(page, /<code class="path" id="extensionPath">\{\{EXTENSION_PATH\}\}<\/code>/);
  assert.match(page, /href="site\/index\.html"/);
  const readme = fs.readFileSync(path.join(ASSETS, 'README_QORVA_VAULT.txt'));
  assert.ok(readme.every((byte) => byte < 0x80), 'read-me has non-ASCII bytes');
  assert.ok(!readme.includes(0x0d), 'read-me lines end in LF only');
});
