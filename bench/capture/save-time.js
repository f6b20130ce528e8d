'use strict';
// What one save of the console state costs with a short and with a long queue: the real
// extension in headless Chromium, a stored queue of 40 and of 40,000 entries, and, in the
// console page, the steps of every batch's save with the console's own rules: read the stored
// state, rebuild it, write it in field order. Prints the figures and the console's JS heap.
//
//   node bench/capture/save-time.js [--sizes 40,40000] [--repeats 7]
const fx = require('../../tests/support/capture-fixtures');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}

const SIZES = String(option('sizes', '40,40000')).split(',').map(Number);
const REPEATS = Number(option('repeats', 7));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const world = await fx.startWorld();
  try {
    for (const size of SIZES) {
      const queue = Array.from({ length: size }, (_, k) => ({
        ...fx.queueEntry(9000001 + k, k % 3 ? 'saved' : 'queued'),
        summary: `SuperPi - 1M ${k} Core i7 920 at 4.2 GHz with a summary as long as the listing gives`,
      }));
      const page = await fx.openConsole(world.browser, fx.stateWith({ queue }));
      const bytes = await page.evaluate(async (key) => JSON.stringify((await chrome.storage.local.get(key))[key]).length, fx.STATE_KEY);
      const times = [];
      for (let k = 0; k < REPEATS; k += 1) {
        times.push(await page.evaluate(async (key) => {
          const rules = globalThis.Q7CaptureRules;
          const start = performance.now();
          const stored = await chrome.storage.local.get(key);
          const state = rules.stateFromStored(stored[key]);
          await chrome.storage.local.set({ [key]: rules.orderedState(state) });
          return Math.round(performance.now() - start);
        }, fx.STATE_KEY));
      }
      const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
      console.log(`${String(size).padStart(6)} entries (${(bytes / 1048576).toFixed(1)} MiB stored): one save ${median(times)} ms (median of ${REPEATS}; ${times.join(', ')} ms), console JS heap ${(heap / 1048576).toFixed(0)} MiB`);
      await page.close();
    }
  } finally {
    await world.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); process.exitCode = 1; }).finally(() => process.exit());
