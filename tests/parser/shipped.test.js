'use strict';
// The same parser calls through the shipped extension folder, with its own manifest and host
// permissions, must give what the harness extension gives.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, shippedExtensionExists } = require('./harness');

const withoutTime = (out) => JSON.parse(out.json.replace(/"capturedAt":"[^"]*"/, '"capturedAt":null'));

test('the shipped extension runs the parser like the harness does', { skip: !shippedExtensionExists() && 'extension manifest not written yet' }, async () => {
  const results = [];
  for (const shipped of [false, true]) {
    const h = await startHarness({ shipped });
    try {
      const runs = [];
      for (const [key, method] of [['listing', 'listing'], ['detail', 'details'], ['signInRedirect', 'details'], ['captchaTop', 'details']]) {
        runs.push([key, withoutTime(await h.parse(h.pages[key], method))]);
      }
      results.push(runs);
    } finally {
      await h.close();
    }
  }
  assert.deepEqual(results[1], results[0]);
  assert.equal(results[1][1][1].record.id, '4123456');
});
