'use strict';
// Each shared script of the viewer, loaded in index.html's order, publishes exactly its one
// frozen global (on window where there is one) and reads nothing of the page while it loads.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { SCRIPTS, source } = require('./helpers.js');

const PAGE_NAMES = ['document', 'indexedDB', 'localStorage', 'navigator', 'location', 'chrome', 'IntersectionObserver'];

/** A realm whose page objects throw when touched, with the values a browser would give. */
function guardedRealm(withWindow) {
  const realm = vm.createContext({ TextEncoder, TextDecoder, Blob, URL });
  const touched = [];
  const target = withWindow ? {} : vm.runInContext('globalThis', realm);
  for (const name of PAGE_NAMES) {
    Object.defineProperty(target, name, { get() { touched.push(name); throw new Error(`${name} touched while loading`); } });
  }
  if (withWindow) realm.window = target;
  return { realm, touched, target };
}

for (const withWindow of [false, true]) {
  test(`the shared scripts load without touching the page and publish one frozen global each (${withWindow ? 'window' : 'no window'})`, () => {
    const { realm, touched, target } = guardedRealm(withWindow);
    const own = () => Object.getOwnPropertyNames(withWindow ? target : vm.runInContext('globalThis', realm));
    for (const [name, global] of SCRIPTS) {
      const before = own();
      vm.runInContext(source(name), realm, { filename: name });
      assert.deepEqual(own().filter((k) => !before.includes(k)), [global], name);
      const published = target[global] ?? vm.runInContext(global, realm);
      assert.ok(Object.isFrozen(published), `${global} is frozen`);
      if (withWindow) assert.equal(vm.runInContext(`typeof globalThis.${global}`, realm), 'undefined', `${global} only on window`);
    }
    assert.deepEqual(touched, []);
  });
}

test('every shared script is one strict-mode function that runs at once', () => {
  for (const [name] of SCRIPTS) {
    const text = source(name);
    assert.match(text, /^(\/\*.*\*\/\n)?\(function \((global)?\) \{\n {2}'use strict';\n/, name);
    assert.match(text, /\n\}\((typeof window !== 'undefined' \? window : globalThis)?\)\);\n$/, name);
  }
});

test('library.js loads without touching the page, storage or other tabs, and publishes only QorvaLibrary', () => {
  const { realm, touched, target } = guardedRealm(true);
  // A channel opened at load would already listen to the other tabs.
  realm.BroadcastChannel = function BroadcastChannel() { touched.push('BroadcastChannel'); };
  target.addEventListener = () => touched.push('addEventListener');
  const before = Object.getOwnPropertyNames(target);
  vm.runInContext(source('library.js'), realm, { filename: 'library.js' });
  assert.deepEqual(Object.getOwnPropertyNames(target).filter((k) => !before.includes(k)), ['QorvaLibrary']);
  assert.ok(Object.isFrozen(target.QorvaLibrary));
  assert.deepEqual(touched, []);
});
