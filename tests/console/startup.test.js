'use strict';
// Loading the extension, the popup, and what a console tab shows when it opens.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const INITIAL_TEXTS = [
  // [selector, expected text]
  ['#qCount', '0'], ['#savedCount', '0'], ['#errorCount', '0'], ['#skippedCount', '0'], ['#partCount', '0'],
  ['#runState', 'READY'],
  ['#refreshTabs', '↻ Refresh tabs'],
  ['#captureListing', '＋ Capture page links'],
  ['#addUrls', '＋ Add pasted URLs'],
  ['#clearQueue', 'Clear unarchived queue'],
  ['#start', '▶ START / RESUME QUEUE'],
  ['#stop', '■ STOP AFTER CURRENT PAGE'],
  ['#grantImages', 'Allow flagged image hosts'],
  ['#exportInventory', '↓ Export inventory JSON'],
  ['#resetAll', 'Reset console'],
  ['#openSite', 'Open HWBOT ↗'],
];

const LABELS = [
  ['owner', 'HWBOT account name'],
  ['batch', 'ZIP batch size'],
  ['delay', 'Delay between pages'],
  ['tabs', 'HWBOT browser tab'],
  ['urls', 'Or paste submission URLs (one per line)'],
  ['permissionConfirm', 'I have confirmed I may automate retrieval from these pages and will use the tool only for permitted personal archiving.'],
];

/** Everything of the console page that does not depend on the stored state or the open tabs. */
async function readStaticControls(page) {
  return page.evaluate(([selectors, labelIds]) => {
    const $ = (id) => document.getElementById(id);
    const labelOf = (id) => {
      const el = $(id);
      const label = (el.labels && el.labels[0]) || el.closest('label');
      return label ? label.textContent.replace(/\s+/g, ' ').trim() : null;
    };
    const options = (id) => [...$(id).options].map((o) => [o.value, o.textContent, o.selected]);
    return {
      texts: selectors.map((s) => [s, document.querySelector(s).textContent.trim()]),
      labels: labelIds.map((id) => [id, labelOf(id)]),
      owner: { value: $('owner').value, placeholder: $('owner').placeholder, maxLength: $('owner').maxLength },
      batch: options('batch'),
      delay: options('delay'),
      urls: { value: $('urls').value, rows: $('urls').rows, placeholder: $('urls').placeholder },
      permission: { type: $('permissionConfirm').type, checked: $('permissionConfirm').checked },
      stopDisabled: $('stop').disabled,
      log: { text: $('log').textContent, live: $('log').getAttribute('aria-live') },
      openSite: { href: $('openSite').href, target: $('openSite').target, rel: $('openSite').rel },
      headers: [...document.querySelectorAll('#queueBody')].map((b) => [...b.closest('table').tHead.rows[0].cells].map((c) => c.textContent.trim())),
      title: document.title,
      lang: document.documentElement.lang,
      body: document.body.innerText,
    };
  }, [INITIAL_TEXTS.map(([s]) => s), LABELS.map(([id]) => id)]);
}

function assertStaticControls(c) {
  assert.deepEqual(c.texts, INITIAL_TEXTS);
  assert.deepEqual(c.labels, LABELS);
  assert.deepEqual(c.owner, { value: '', placeholder: 'Auto-detected from profile', maxLength: 80 });
  assert.deepEqual(c.batch, [['5', '5 submissions', false], ['10', '10 submissions', true], ['20', '20 submissions', false]]);
  assert.deepEqual(c.delay, [['8000', '8 seconds', true], ['12000', '12 seconds', false], ['20000', '20 seconds', false]]);
  assert.equal(c.urls.value, '');
  assert.equal(c.urls.rows, 4);
  assert.match(c.urls.placeholder, /^https:\/\/esports\.hwbot\.org\/benchmarks\/\.\.\.\/submissions\/1234567$/);
  assert.deepEqual(c.permission, { type: 'checkbox', checked: false });
  assert.equal(c.stopDisabled, true);
  assert.equal(c.log.live, 'polite');
  assert.equal(c.openSite.href, 'https://esports.hwbot.org/');
  assert.equal(c.openSite.target, '_blank');
  assert.ok(c.openSite.rel.split(/\s+/).includes('noopener'), `rel="${c.openSite.rel}" lacks noopener`);
  assert.deepEqual(c.headers, [['SUBMISSION', 'STATE']]);
  assert.equal(c.title, 'Qorva Vault — Capture Console');
  assert.equal(c.lang, 'en');
  for (const text of ['CAPTURE CONSOLE / v0.2.0', 'LOCAL CAPTURE ONLY', 'ONDREL-WORKS™ / PERSONAL PRESERVATION',
    'Recover your history.', 'One batch at a time.', 'QUEUED', 'ARCHIVED', 'FLAGGED', 'ZIP PARTS',
    '01 / ARCHIVE IDENTITY', 'Collection settings', '02 / DISCOVER SUBMISSIONS', 'Add links to the queue',
    '03 / RUN & PRESERVE', 'Controlled capture run', '04 / COLLECTION INVENTORY', 'Submission queue',
    '05 / OPERATIONS LOG', 'Recovery log',
    'Uses normal browser navigation. Stops on access restrictions. Does not evade logins, CAPTCHAs, or rate limits.']) {
    assert.ok(c.body.includes(text), `the page lacks "${text}"`);
  }
}

describe('console start-up', () => {
  let browser;
  before(async () => { browser = await h.startBrowser({ contextOptions: { timezoneId: 'Europe/Berlin' } }); });
  after(async () => { if (browser) await browser.close(); });

  it('loads the extension with its manifest, its run watch as the worker and no load errors', async () => {
    const page = await browser.context.newPage();
    try {
      await page.goto('chrome://extensions-internals');
      const installed = JSON.parse(await page.evaluate(() => document.body.innerText));
      const ours = installed.find((e) => e.id === browser.extensionId);
      assert.ok(ours, `extension ${browser.extensionId} is not loaded: ${installed.map((e) => e.name).join(', ')}`);
      assert.equal(ours.registry_status, 'ENABLED');

      await page.goto('chrome://extensions');
      const info = await page.evaluate((id) => new Promise((resolve) => {
        chrome.developerPrivate.getExtensionInfo(id, resolve);
      }), browser.extensionId);
      assert.equal(info.state, 'ENABLED');
      assert.equal(info.name, 'Qorva Vault — HWBOT Personal Archive');
      assert.deepEqual(info.manifestErrors, []);
      assert.deepEqual(info.installWarnings, []);
      assert.deepEqual(info.runtimeErrors, []);

      const workers = browser.context.serviceWorkers().map((w) => w.url());
      assert.ok(workers.every((url) => url === `chrome-extension://${browser.extensionId}/run-watch.js`), workers.join(', '));
    } finally {
      await page.close();
    }

    const consolePage = await h.openConsole(browser);
    const manifest = await consolePage.evaluate(() => chrome.runtime.getManifest());
    assert.equal(manifest.version, '0.2.0');
    // unlimitedStorage: a history of tens of thousands of entries outgrows the 10 MB default quota;
    // webRequest reads the wait a rate-limited page asks for; notifications tell that a run
    // ended, power keeps the computer awake through a run, and alarms end a run's pauses on
    // time when the console is not the tab in front.
    assert.deepEqual(manifest.permissions, ['tabs', 'scripting', 'storage', 'downloads', 'unlimitedStorage', 'webRequest', 'notifications', 'power', 'alarms']);
    assert.deepEqual(manifest.host_permissions, ['https://esports.hwbot.org/*', 'https://hwbot.org/*', 'https://www.hwbot.org/*']);
    assert.deepEqual(manifest.optional_host_permissions, ['https://*/*']);
    assert.equal(manifest.action.default_popup, 'popup.html');
    assert.equal(manifest.action.default_title, 'Open Qorva Vault Capture');
    assert.deepEqual(manifest.background, { service_worker: 'run-watch.js' });
    assert.equal(manifest.content_scripts, undefined);
    const icon = await consolePage.evaluate(async () => {
      const res = await fetch(chrome.runtime.getURL('icon128.png'));
      const bitmap = await createImageBitmap(await res.blob());
      return [res.ok, bitmap.width, bitmap.height];
    });
    assert.deepEqual(icon, [true, 128, 128]);
    h.assertNoErrors(consolePage);
  });

  it('popup button opens the console once, then brings that tab to the front, and closes itself', async () => {
    await h.closeOtherTabs(browser);
    const consoleUrl = browser.extensionUrl('capture.html');
    const consoleTabs = (page) => page.evaluate((url) => chrome.tabs.query({}).then((all) => all.filter((t) => t.url === url)), consoleUrl);
    const openPopup = async () => {
      const popup = await browser.context.newPage();
      h.watchErrors(popup);
      await popup.goto(browser.extensionUrl('popup.html'));
      assert.equal(await popup.textContent('#launch'), 'OPEN CAPTURE CONSOLE ↗');
      return popup;
    };
    const closed = async (popup) => {
      await h.waitFor(() => popup.isClosed(), { ms: h.SLOW, what: 'the popup to close itself' });
      h.assertNoErrors(popup);
    };

    let popup = await openPopup();
    const [opened] = await Promise.all([browser.context.waitForEvent('page', { timeout: h.SLOW }), popup.click('#launch')]);
    await closed(popup);
    h.watchErrors(opened);
    await opened.waitForLoadState();
    assert.equal(opened.url(), consoleUrl);
    await h.waitForReady(opened);
    let tabs = await consoleTabs(opened);
    assert.equal(tabs.length, 1);
    assert.equal(tabs[0].active, true, 'the new console tab comes to the front');

    // Another tab in front, then the toolbar button again: the same console comes back.
    const other = await browser.context.newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    assert.equal((await consoleTabs(opened))[0].active, false);
    popup = await openPopup();
    await popup.click('#launch');
    await closed(popup);
    await h.waitFor(async () => (await consoleTabs(opened)).every((t) => t.active), { ms: h.SLOW, what: 'the console tab in front' });
    tabs = await consoleTabs(opened);
    assert.equal(tabs.length, 1, 'still one console tab');
    assert.equal(await opened.isClosed(), false);
    h.assertNoErrors(opened);
    await other.close();
  });

  it('shows the initial values before its script has run', async () => {
    await h.closeOtherTabs(browser);
    const page = await browser.context.newPage();
    const session = await browser.context.newCDPSession(page);
    await session.send('Emulation.setScriptExecutionDisabled', { value: true });
    await page.goto(browser.extensionUrl('capture.html'));
    const c = await readStaticControls(page);
    assertStaticControls(c);
    assert.equal(c.log.text, '');
    const initial = await page.evaluate(() => ({
      tabs: [...document.getElementById('tabs').options].map((o) => o.textContent),
      rows: [...document.querySelectorAll('#queueBody tr')].map((r) => [...r.cells].map((c) => [c.textContent, c.colSpan])),
      fill: document.getElementById('progressFill').style.width,
      progress: document.getElementById('progressText').textContent.trim(),
    }));
    assert.deepEqual(initial.tabs, ['Finding open HWBOT tabs…']);
    assert.deepEqual(initial.rows, [[['No submissions queued.', 2]]]);
    assert.match(initial.fill, /^0(\.0)?(%|px)?$/);
    assert.equal(initial.progress, 'Waiting for a submission inventory. No site requests have been made.');
  });

  it('starts from the defaults with one ready line in the log and the developer console', async () => {
    await h.closeOtherTabs(browser);
    const page = await browser.context.newPage();
    h.watchErrors(page);
    const infos = [];
    page.on('console', (msg) => { if (msg.type() === 'info') infos.push(msg); });
    await page.goto(browser.extensionUrl('capture.html'));
    await page.evaluate(() => chrome.storage.local.clear());
    // Shortly after midnight local time: the hour must read 00, not 24.
    await page.clock.setFixedTime(new Date('2024-03-05T23:05:09.000Z'));
    await page.reload();
    await h.waitForReady(page);

    assert.deepEqual(await h.logLines(page), [`[00:05:09] ${h.READY_TEXT}`]);
    assert.ok((await h.logText(page)).endsWith('\n'), 'each log line ends with a line feed');
    assert.equal(await page.$$eval('#log *', (els) => els.length), 0, 'the log is plain text');
    await h.waitFor(() => infos.some((m) => m.text() === `[Qorva Vault] ${h.READY_TEXT}`), { what: 'the ready line at info level' });
    const ready = infos.find((m) => m.text() === `[Qorva Vault] ${h.READY_TEXT}`);
    assert.equal(ready.args().length, 2);

    assertStaticControls(await readStaticControls(page));
    const rendered = await page.evaluate(() => ({
      tabs: [...document.getElementById('tabs').options].map((o) => [o.value, o.textContent]),
      rows: [...document.querySelectorAll('#queueBody tr')].map((r) => [...r.cells].map((c) => [c.textContent, c.colSpan])),
      progress: document.getElementById('progressText').textContent,
      start: document.getElementById('start').disabled,
      grant: [document.getElementById('grantImages').disabled, document.getElementById('grantImages').title],
      editing: ['captureListing', 'addUrls', 'clearQueue', 'resetAll', 'refreshTabs', 'exportInventory', 'owner', 'batch', 'delay', 'permissionConfirm']
        .filter((id) => document.getElementById(id).disabled),
    }));
    assert.deepEqual(rendered.tabs, [['', 'Open a HWBOT tab first']]);
    assert.deepEqual(rendered.rows, [[['No submissions queued.', 2]]]);
    assert.equal(await h.fillPercent(page), 0);
    assert.equal(rendered.progress, '0 archived / 0 queued / 0 flagged / 0 skipped. 0 independent ZIP part(s).');
    assert.equal(rendered.start, true, 'start is disabled with nothing queued');
    assert.deepEqual(rendered.grant, [true, 'No blocked image hosts have been encountered']);
    assert.deepEqual(rendered.editing, [], 'controls disabled outside a run');
    assert.equal(await h.readStored(page), undefined, 'opening the console saves nothing');
    h.assertNoErrors(page);
  });
});
