'use strict';
// Loads the viewer's shipped scripts as they are, in the order index.html loads them, into this
// realm (so their values compare with ours), and hands back what each published.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const SITE_DIR = path.join(ROOT, 'qorva-vault-installer', 'assets', 'site');
// Each shared script and the one global it publishes, in load order.
const SCRIPTS = [
  ['zip.js', 'Q7Zip'],
  ['viewer-rules.js', 'Q7ViewerRules'],
  ['viewer-collection.js', 'Q7ViewerCollection'],
  ['viewer-chart.js', 'Q7ViewerChart'],
  ['viewer-import.js', 'Q7ViewerImport'],
  ['viewer-views.js', 'Q7ViewerViews'],
  ['viewer-list.js', 'Q7ViewerList'],
  ['viewer-dialog.js', 'Q7ViewerDialog'],
  ['viewer-images.js', 'Q7ViewerImages'],
  ['viewer-listing.js', 'Q7ViewerListing'],
  ['viewer-keeping.js', 'Q7ViewerKeeping'],
  ['viewer-batch.js', 'Q7ViewerBatch'],
];

const source = (name) => fs.readFileSync(path.join(SITE_DIR, name), 'utf8');

let loaded = null;
/** { Q7Zip, Q7ViewerRules, ... } as the shipped files publish them. */
function viewer() {
  if (loaded === null) {
    loaded = {};
    for (const [name, global] of SCRIPTS) {
      vm.runInThisContext(source(name), { filename: path.join(SITE_DIR, name) });
      loaded[global] = globalThis[global];
    }
  }
  return loaded;
}

module.exports = { ROOT, SITE_DIR, SCRIPTS, source, viewer };
