'use strict';
// What one save of the console state costs with a short and with a long queue: the real
// extension in headless Chromium, a stored queue of 40 and of 40,000 entries, and, in the
// console page, a batch's save as the console makes it: under the state lock, read the stored
// state, change 10 entries and add a part file as a finished batch does, and store it. Prints the time per save, the
// bytes stored and written per save, and the console's JS heap.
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
const MiB = 1048576;

async function main() {
  const world = await fx.startWorld();
  try {
    for (const size of SIZES) {
      const queue = Array.from({ length: size }, (_, k) => ({
        ...fx.queueEntry(9000001 + k, k % 3 ? 'saved' : 'queued'),
        summary: `SuperPi - 1M ${k} Core i7 920 at 4.2 GHz with a summary as long as the listing gives`,
      }));
      // The history was archived 10 to a part, each part known by its file's name.
      const parts = Math.ceil(size / 10);
      const partFiles = Object.fromEntries(Array.from({ length: parts }, (_, k) => [String(k + 1), `QorvaVault_demo_user_part${String(k + 1).padStart(4, '0')}_2026-05-01.zip`]));
      // Seeded in the older whole form: the console stores it in its own form as it opens.
      const page = await fx.openConsole(world.browser, fx.stateWith({ queue, parts, partFiles }));
      const bytes = await page.evaluate(() => chrome.storage.local.getBytesInUse(null));
      const saves = [];
      for (let k = 0; k < REPEATS; k += 1) {
        saves.push(await page.evaluate(async ([lock, round]) => {
          const { readStored, writeStored } = globalThis.Q7CaptureStore;
          const area = chrome.storage.local;
          const set = area.set.bind(area);
          let written = 0;
          area.set = (items) => {
            written += JSON.stringify(items).length;
            return set(items);
          };
          const start = performance.now();
          let read = 0;
          await navigator.locks.request(lock, async () => {
            const state = await readStored();
            read = performance.now() - start;
            // A batch of 10 entries in a row, archived into a part.
            const from = (round * 10) % state.queue.length;
            for (const e of state.queue.slice(from, from + 10)) Object.assign(e, { status: 'saved', part: 1000 + round, capturedAt: new Date().toISOString() });
            state.parts += 1;
            state.partFiles = { ...state.partFiles, [state.parts]: `QorvaVault_demo_user_part${state.parts}_2026-05-02.zip` };
            await writeStored(state);
          });
          const ms = performance.now() - start;
          area.set = set;
          return { ms: Math.round(ms * 10) / 10, read: Math.round(read * 10) / 10, written };
        }, ['q7vault.state', k]));
      }
      const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
      const times = saves.map((s) => s.ms);
      console.log(`${String(size).padStart(6)} entries (${(bytes / MiB).toFixed(2)} MiB stored): one save ${median(times)} ms ` +
        `(median of ${REPEATS}; ${times.join(', ')} ms; reading ${median(saves.map((s) => s.read))} ms of it), ${(median(saves.map((s) => s.written)) / 1024).toFixed(0)} KiB written per save, ` +
        `console JS heap ${(heap / MiB).toFixed(0)} MiB`);
      await page.close();
    }
  } finally {
    await world.close();
  }
}

// Exits whatever happened: a browser or server left open must not keep the process alive.
main().catch((err) => { console.error(err); process.exitCode = 1; }).finally(() => process.exit());
