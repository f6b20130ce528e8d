'use strict';
// Loads the shipped capture scripts as they are, as the console page would, and hands back
// the globals they publish.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const EXTENSION_DIR = path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension');
const RULES_FILE = path.join(EXTENSION_DIR, 'capture-rules.js');

/** Runs capture-rules.js in this realm and hands back the Q7CaptureRules it published. */
function loadRules() {
  const before = globalThis.Q7CaptureRules;
  delete globalThis.Q7CaptureRules;
  vm.runInThisContext(fs.readFileSync(RULES_FILE, 'utf8'), { filename: RULES_FILE });
  const rules = globalThis.Q7CaptureRules;
  delete globalThis.Q7CaptureRules;
  if (before !== undefined) globalThis.Q7CaptureRules = before;
  if (!rules) throw new Error(`${RULES_FILE} published no Q7CaptureRules`);
  return rules;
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

module.exports = { ROOT, EXTENSION_DIR, RULES_FILE, loadRules, loadTexts, entry };
