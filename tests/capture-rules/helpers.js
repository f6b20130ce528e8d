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

/** A queue entry as the console stores it. */
function entry(id, status = 'queued', issue = '', more = {}) {
  return { id: String(id), url: `https://esports.hwbot.org/submissions/${id}`, summary: '', status, issue, ...more };
}

module.exports = { ROOT, EXTENSION_DIR, RULES_FILE, loadRules, entry };
