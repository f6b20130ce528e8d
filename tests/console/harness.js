'use strict';
// Shared steps of the console suite: one Chromium per test file with the real unpacked extension,
// a fresh console page (storage cleared, optionally seeded) per test, and readers for the log,
// the stored state and the downloads folder.
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { launch, waitFor: poll } = require('../support/chromium');
const { extensionWith, TEST_CONSTANTS, readStoredState } = require('../support/capture-fixtures');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const EXTENSION_DIR = path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension');
const ARTIFACTS_DIR = path.join(ROOT, 'test-artifacts', 'console');
const STORAGE_KEY = 'q7vault.state';
const READY_TEXT = 'Ready. Open your HWBOT submissions listing, capture links, then start a permitted archive run.';
const SLOW = 30000;

/** Polls `predicate` with this suite's generous time limit: other builds share the machine. */
function waitFor(predicate, options = {}) {
  return poll(predicate, { ms: SLOW, ...options });
}

/**
 * Starts Chromium with the extension; `site` (from startFakeSite) makes HWBOT reachable. A run
 * started here pauses 100 ms after each page load, not the product's pause (`realPause` keeps it).
 */
async function startBrowser({ site, contextOptions, preferences, realPause = false } = {}) {
  const browser = await launch({
    extensionDir: realPause ? EXTENSION_DIR : extensionWith(TEST_CONSTANTS),
    hostRules: site ? site.hostRules : undefined,
    contextOptions,
    preferences,
  });
  // A blank page that stays open, so closing every other tab never leaves the browser without one.
  browser.keeper = browser.context.pages()[0] || await browser.context.newPage();
  return browser;
}

/** Closes every tab but the keeper: the tab chooser sees all tabs, so tests start from none. */
async function closeOtherTabs(browser) {
  for (const page of browser.context.pages()) {
    if (page !== browser.keeper && !page.isClosed()) await page.close();
  }
}

/** Records page errors and console errors of a page, for a final "no errors" check. */
function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (err) => errors.push(`page error: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(`console error: ${msg.text()}`); });
  page.qvErrors = errors;
  return errors;
}

function logText(page) {
  return page.$eval('#log', (el) => el.textContent);
}

async function logLines(page) {
  return (await logText(page)).split('\n').filter((line) => line !== '');
}

/** Waits until the log holds a line whose text (after the time prefix) satisfies `match`. */
async function waitForLog(page, match, what) {
  const test = typeof match === 'string' ? (text) => text === match : (text) => match.test(text);
  return waitFor(async () => {
    const lines = await logLines(page);
    return lines.map((line) => line.replace(/^\[\d\d:\d\d:\d\d\] /, '')).find(test);
  }, { ms: SLOW, what: what || `log line ${match}` });
}

async function waitForReady(page) {
  await waitForLog(page, READY_TEXT, 'the console start-up');
}

/**
 * Opens a console tab on a cleared storage; `state` (any value) is stored under the console's key
 * first and the page reloaded, so the console starts from it.
 */
async function openConsole(browser, { state, closeOthers = true } = {}) {
  if (closeOthers) await closeOtherTabs(browser);
  const page = await browser.context.newPage();
  watchErrors(page);
  await page.goto(browser.extensionUrl('capture.html'));
  await waitForReady(page);
  await page.evaluate(async ([key, value]) => {
    await chrome.storage.local.clear();
    if (value !== undefined) await chrome.storage.local.set({ [key]: value });
  }, [STORAGE_KEY, state]);
  // What the first load showed came from the previous test's state.
  page.qvErrors.length = 0;
  await page.reload();
  await waitForReady(page);
  return page;
}

function readStored(page) {
  return page.evaluate(readStoredState, STORAGE_KEY);
}

function assertNoErrors(page) {
  assert.deepEqual(page.qvErrors || [], [], 'the console page reported errors');
}

/** A queue entry with its fields in the console's order. */
function entry(id, status = 'queued', summary = '', issue = '', url) {
  return { id: String(id), url: url || `https://esports.hwbot.org/benchmarks/superpi_1m/submissions/${id}`, summary, status, issue };
}

/** A full console state in field order; `extra` fields follow the known ones. */
function state(fields = {}) {
  return { owner: '', queue: [], parts: 0, missingOrigins: [], batch: 10, delay: 8000, ...fields };
}

/** Rows of the queue table as { text, title, state, colspan }. */
function queueRows(page) {
  return page.$$eval('#queueBody tr', (rows) => rows.map((row) => {
    const cells = [...row.cells];
    return {
      cells: cells.length,
      text: cells[0] ? cells[0].textContent : '',
      title: cells[0] ? cells[0].getAttribute('title') : null,
      colspan: cells[0] ? cells[0].colSpan : 0,
      state: cells[1] ? cells[1].textContent : null,
    };
  }));
}

/**
 * The progress fill's width as a number of percent. The browser keeps "40.0%" as "40%", so one
 * decimal is visible only where it is not zero (66.7 rather than 66.66…).
 */
async function fillPercent(page) {
  const width = await page.$eval('#progressFill', (el) => el.style.width);
  assert.match(width, /^\d+(\.\d)?%$/, `progress width "${width}"`);
  return Number.parseFloat(width);
}

/** Waits until a finished download of `name` exists in downloadsDir/QorvaVault/ and returns its text. */
async function readDownload(browser, name) {
  const file = path.join(browser.downloadsDir, 'QorvaVault', name);
  await waitFor(() => fs.existsSync(file), { ms: SLOW, what: `download ${name}` });
  return fs.readFileSync(file, 'utf8');
}

function listDownloads(browser) {
  const dir = path.join(browser.downloadsDir, 'QorvaVault');
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
}

module.exports = {
  ROOT, EXTENSION_DIR, ARTIFACTS_DIR, STORAGE_KEY, READY_TEXT, SLOW,
  startBrowser, closeOtherTabs, watchErrors, openConsole, waitForReady, waitForLog,
  logText, logLines, readStored, assertNoErrors, entry, state, queueRows, fillPercent, readDownload, listDownloads,
  waitFor,
};
