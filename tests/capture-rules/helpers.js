'use strict';
// Loads the shipped capture scripts as they are, as the console page would, and hands back
// the globals they publish.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const EXTENSION_DIR = path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension');
const RULES_FILE = path.join(EXTENSION_DIR, 'capture-rules.js');
const LISTING_RULES_FILE = path.join(EXTENSION_DIR, 'capture-listing-rules.js');

/**
 * Runs `file` in this realm with the globals in `given` set as the scripts before it would
 * leave them, and hands back the global `name` it published; the realm is left as it was.
 */
function loadScript(file, name, given = {}) {
  const keys = [name, ...Object.keys(given)];
  const before = new Map(keys.map((key) => [key, globalThis[key]]));
  for (const key of keys) delete globalThis[key];
  Object.assign(globalThis, given);
  let published;
  try {
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
    published = globalThis[name];
  } finally {
    for (const [key, value] of before) {
      delete globalThis[key];
      if (value !== undefined) globalThis[key] = value;
    }
  }
  if (!published) throw new Error(`${file} published no ${name}`);
  return published;
}

/** Runs capture-rules.js in this realm and hands back the Q7CaptureRules it published. */
function loadRules() {
  return loadScript(RULES_FILE, 'Q7CaptureRules');
}

/** Runs capture-listing-rules.js over capture-rules.js, as the page loads them; gives Q7ListingRules. */
function loadListingRules() {
  return loadScript(LISTING_RULES_FILE, 'Q7ListingRules', { Q7CaptureRules: loadRules() });
}

/** Runs capture-store-rules.js over capture-rules.js, as the page loads them; gives Q7StoreRules. */
function loadStoreRules() {
  return loadScript(path.join(EXTENSION_DIR, 'capture-store-rules.js'), 'Q7StoreRules', { Q7CaptureRules: loadRules() });
}

/** Runs capture-texts.js over the rules, as the page loads them; hands back the Q7CaptureTexts it published. */
function loadTexts() {
  const file = path.join(EXTENSION_DIR, 'capture-texts.js');
  const saved = [globalThis.Q7CaptureRules, globalThis.Q7CaptureTexts];
  globalThis.Q7CaptureRules = loadRules();
  try {
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
    const texts = globalThis.Q7CaptureTexts;
    if (!texts) throw new Error(`${file} published no Q7CaptureTexts`);
    return texts;
  } finally {
    [globalThis.Q7CaptureRules, globalThis.Q7CaptureTexts] = saved;
    if (saved[0] === undefined) delete globalThis.Q7CaptureRules;
    if (saved[1] === undefined) delete globalThis.Q7CaptureTexts;
  }
}

/** A queue entry as the console stores it. */
function entry(id, status = 'queued', issue = '', more = {}) {
  return { id: String(id), url: `https://esports.hwbot.org/submissions/${id}`, summary: '', status, issue, ...more };
}

module.exports = { ROOT, EXTENSION_DIR, RULES_FILE, LISTING_RULES_FILE, loadRules, loadListingRules, loadStoreRules, loadTexts, entry };
