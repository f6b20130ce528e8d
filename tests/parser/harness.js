'use strict';
// Runs the real parser.js the way the capture console does: a Manifest V3 extension opens the page
// in a tab, injects the file with chrome.scripting (file form, the extension's isolated world) and
// then calls Q7HWBOT.listing or Q7HWBOT.details with the function form in that same world.
//
// The extension is a small one generated per run around a byte-for-byte copy of parser.js, so the
// parser is tested on its own while the console's extension files are still changing.
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { launch, tempDir, waitFor } = require('../support/chromium');
const { startFakeSite } = require('../support/fakesite');
const hwbot = require('../support/hwbot-site');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const PARSER = path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension', 'parser.js');

const MANIFEST = {
  manifest_version: 3,
  name: 'Qorva Vault parser harness',
  version: '0.2.0',
  permissions: ['scripting', 'tabs'],
  host_permissions: ['https://hwbot.org/*', 'https://*.hwbot.org/*'],
};

// Runs in the harness page. Completion events are kept from before the tab exists, so a page that
// finishes loading before the listener would otherwise be attached is not missed.
const RUNNER = `'use strict';
const completed = new Set();
chrome.tabs.onUpdated.addListener((id, info) => { if (info.status === 'complete') completed.add(id); });

function waitComplete(tabId) {
  return new Promise((resolve, reject) => {
    const end = Date.now() + 30000;
    (function poll() {
      if (completed.has(tabId)) return resolve();
      if (Date.now() > end) return reject(new Error('tab did not finish loading'));
      setTimeout(poll, 20);
    })();
  });
}

// The function form's body: looks up the parser's global in the isolated world, as the console does.
function callParser(method) {
  const before = document.documentElement.outerHTML;
  const parser = globalThis.Q7HWBOT;
  if (!parser || typeof parser[method] !== 'function') return { missing: true };
  const value = parser[method]();
  return {
    value,
    json: JSON.stringify(value),
    unchanged: before === document.documentElement.outerHTML,
    tzOffset: new Date(2019, 2, 5).getTimezoneOffset(),
  };
}

function worldGlobals() {
  return Object.getOwnPropertyNames(globalThis);
}

// The parser's object is frozen: the one seen now is kept aside, to tell a fresh one from it.
function markParser() {
  globalThis.Q7HWBOTSeen = globalThis.Q7HWBOT;
  return true;
}

function readMarker() {
  return [typeof globalThis.Q7HWBOT, globalThis.Q7HWBOT === globalThis.Q7HWBOTSeen];
}

const FUNCS = { callParser, worldGlobals, markParser, readMarker };

window.harness = {
  async open(url) {
    const tab = await chrome.tabs.create({ url, active: false });
    await waitComplete(tab.id);
    return tab.id;
  },
  async tabIdFor(url) {
    const tabs = await chrome.tabs.query({});
    const tab = tabs.find((t) => t.url === url);
    return tab ? tab.id : null;
  },
  async tabUrl(tabId) { return (await chrome.tabs.get(tabId)).url; },
  async inject(tabId) {
    await chrome.scripting.executeScript({ target: { tabId }, files: ['parser.js'] });
  },
  async run(tabId, name, arg) {
    const results = await chrome.scripting.executeScript({ target: { tabId }, func: FUNCS[name], args: arg === undefined ? [] : [arg] });
    return results[0] && results[0].result;
  },
  async close(tabId) { try { await chrome.tabs.remove(tabId); } catch (err) { /* already gone */ } },
};
`;

function makeExtension() {
  const dir = tempDir('parser-ext-');
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(MANIFEST, null, 2));
  fs.writeFileSync(path.join(dir, 'runner.html'), '<!DOCTYPE html><meta charset="utf-8"><title>harness</title><script src="runner.js"></script>\n');
  fs.writeFileSync(path.join(dir, 'runner.js'), RUNNER);
  fs.copyFileSync(PARSER, path.join(dir, 'parser.js'));
  assert.ok(fs.readFileSync(path.join(dir, 'parser.js')).equals(fs.readFileSync(PARSER)), 'parser.js copied byte for byte');
  return dir;
}

/** The installed extension folder, when its manifest exists yet. */
const SHIPPED_EXTENSION = path.dirname(PARSER);
const shippedExtensionExists = () => fs.existsSync(path.join(SHIPPED_EXTENSION, 'manifest.json'));

/**
 * Starts the fake site with the fixtures and a browser with the harness extension, or with the
 * shipped extension folder itself when `shipped` is set (the runner is then evaluated in one of
 * its pages, so none of the console's own scripts run).
 * Returns { site, pages, page, parse(url, method, {injections}), call(name, ...args), close }.
 */
async function startHarness({ timezoneId, shipped = false } = {}) {
  const site = await startFakeSite();
  const pages = hwbot.registerFixtures(site);
  const extensionDir = shipped ? SHIPPED_EXTENSION : makeExtension();
  const browser = await launch({ extensionDir, hostRules: site.hostRules, contextOptions: timezoneId ? { timezoneId } : {} });
  const page = await browser.context.newPage();
  if (shipped) {
    await page.goto(browser.extensionUrl('manifest.json'));
    await page.evaluate(RUNNER);
  } else {
    await page.goto(browser.extensionUrl('runner.html'));
  }
  await page.waitForFunction(() => window.harness && chrome.scripting);

  const call = (name, ...args) => page.evaluate(([n, a]) => window.harness[n](...a), [name, args]);

  /**
   * Puts the tab showing `tabUrl` into another time zone, for as long as the returned DevTools
   * session stays attached: a zone per page, so one browser serves every zone.
   */
  async function zoneTab(tabUrl, timezoneId) {
    const tab = await waitFor(() => browser.context.pages().find((p) => p.url() === tabUrl), { what: `the tab of ${tabUrl}` });
    const session = await browser.context.newCDPSession(tab);
    await session.send('Emulation.setTimezoneOverride', { timezoneId });
    return session;
  }

  /**
   * Opens url in a new tab (in time zone `timezoneId` when given), injects the parser
   * `injections` times, calls `method`, closes the tab.
   */
  async function parse(url, method, { injections = 1, timezoneId } = {}) {
    const tabId = await call('open', url);
    let zone = null;
    try {
      if (timezoneId) zone = await zoneTab(await call('tabUrl', tabId), timezoneId);
      for (let i = 0; i < injections; i++) await call('inject', tabId);
      const out = await call('run', tabId, 'callParser', method);
      assert.ok(out && !out.missing, `Q7HWBOT.${method} is defined after injection`);
      return { ...out, ordered: JSON.parse(out.json), tabUrl: await call('tabUrl', tabId) };
    } finally {
      if (zone) await zone.detach().catch(() => {});
      await call('close', tabId);
    }
  }

  return {
    site,
    pages,
    page,
    parse,
    call,
    async close() {
      await browser.close();
      await site.close();
    },
  };
}

module.exports = { startHarness, shippedExtensionExists, PARSER, hwbot };
