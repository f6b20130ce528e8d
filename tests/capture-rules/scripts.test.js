'use strict';
// The console's scripts as the page loads them: in order, the page script last, each shared
// script publishing one frozen global and reaching nothing of the page or the browser while it loads.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { EXTENSION_DIR } = require('./helpers');

// [script, the global it publishes, the globals it needs from the scripts before it]
const SHARED = [
  ['zip.js', 'Q7Zip', []],
  ['capture-rules.js', 'Q7CaptureRules', []],
  ['capture-listing-rules.js', 'Q7ListingRules', ['Q7CaptureRules']],
  ['capture-texts.js', 'Q7CaptureTexts', ['Q7CaptureRules']],
  ['capture-store-rules.js', 'Q7StoreRules', ['Q7CaptureRules']],
  ['capture-store.js', 'Q7CaptureStore', ['Q7CaptureRules', 'Q7StoreRules']],
  ['capture-browser.js', 'Q7CaptureBrowser', ['Q7CaptureRules']],
  ['capture-run.js', 'Q7CaptureRun', ['Q7CaptureRules', 'Q7CaptureBrowser']],
  ['capture-walk.js', 'Q7CaptureWalk', ['Q7CaptureRules', 'Q7ListingRules', 'Q7CaptureBrowser']],
];
// The scripts a page or the extension's service worker runs first: they publish nothing.
const PAGE_SCRIPTS = ['capture.js', 'popup.js', 'run-watch.js'];

const source = (name) => fs.readFileSync(path.join(EXTENSION_DIR, name), 'utf8');

/** Runs the shared scripts in order in a bare realm: no document, window, chrome or indexedDB. */
function loadShared() {
  const realm = vm.createContext({ TextEncoder, TextDecoder, Blob, URL });
  const published = {};
  for (const [name, global, needs] of SHARED) {
    const before = new Set(Object.getOwnPropertyNames(vm.runInContext('globalThis', realm)));
    for (const need of needs) assert.ok(before.has(need), `${name} loads after ${need}`);
    vm.runInContext(source(name), realm, { filename: name });
    const added = Object.getOwnPropertyNames(vm.runInContext('globalThis', realm)).filter((key) => !before.has(key));
    published[name] = { added, value: vm.runInContext(global, realm) };
  }
  return published;
}

describe('the capture console scripts', () => {
  it('load in order from capture.html, the page script last', () => {
    const page = source('capture.html');
    const scripts = [...page.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
    assert.deepEqual(scripts, [...SHARED.map(([name]) => name), 'capture.js']);
  });

  it('each shared script publishes exactly its one frozen global and needs no page, chrome or indexedDB to load', () => {
    const published = loadShared();
    for (const [name, global] of SHARED) {
      assert.deepEqual(published[name].added, [global], `${name} publishes only ${global}`);
      assert.ok(Object.isFrozen(published[name].value), `${global} is frozen`);
    }
  });

  it('each is one strict-mode function run at once, and none is longer than about 1,000 lines', () => {
    for (const name of fs.readdirSync(EXTENSION_DIR).filter((file) => file.endsWith('.js'))) {
      const text = source(name);
      const code = text.replace(/^(?:\/\/.*\n|\/\*.*\*\/\n)*/, '');
      assert.match(code, /^\(function \([^)]*\) \{\n {2}'use strict';\n/, `${name} opens with a strict-mode function`);
      assert.match(code, /\n\}\)?\([^\n]*\);\n$/, `${name} ends by running that function`);
      // Only the function's own last line starts in the first column.
      assert.deepEqual(code.split('\n').slice(1, -1).filter((line) => /^\S/.test(line)), [code.split('\n').slice(-2)[0]],
        `${name} is that one function and nothing beside it`);
      const lines = text.split('\n').length - 1;
      assert.ok(lines <= 1000, `${name} has ${lines} lines`);
    }
  });

  it('the page scripts publish nothing', () => {
    for (const name of PAGE_SCRIPTS) assert.doesNotMatch(source(name), /globalThis\.\w+\s*=|window\.\w+\s*=/, name);
  });
});

describe('the page parser injected into the site\'s tabs', () => {
  it('publishes only its one frozen global and reads nothing of the page while it loads', () => {
    const touched = [];
    const window = {};
    for (const name of ['document', 'location', 'chrome']) {
      Object.defineProperty(window, name, { get() { touched.push(name); throw new Error(`${name} touched while loading`); } });
    }
    const realm = vm.createContext({ window, URL });
    vm.runInContext(source('parser.js'), realm, { filename: 'parser.js' });
    assert.deepEqual(Object.keys(window), ['Q7HWBOT']);
    assert.ok(Object.isFrozen(window.Q7HWBOT), 'Q7HWBOT is frozen');
    assert.deepEqual(touched, []);
  });
});
