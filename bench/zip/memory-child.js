'use strict';
// One unzip in a fresh Node process, so that its peak resident memory is not hidden by memory
// that earlier work left to the allocator. Prints { archive, peakExtra } as JSON.
//   node --expose-gc bench/zip/memory-child.js <archive.zip> <q7|fflate>
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const [file, lib] = process.argv.slice(2);
const ROOT = path.resolve(__dirname, '..', '..');
const CODEC = path.join(ROOT, 'qorva-vault-installer', 'assets', 'site', 'zip.js');

const status = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;

(async () => {
  vm.runInThisContext(fs.readFileSync(CODEC, 'utf8'), { filename: CODEC });
  const fflate = require('fflate');
  const archive = new Uint8Array(fs.readFileSync(file));
  global.gc?.();
  await new Promise((r) => setTimeout(r, 100));
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const before = status('VmRSS');
  let held;
  if (lib === 'q7') {
    held = await globalThis.Q7Zip.unzip(archive);
  } else {
    held = fflate.unzipSync(archive);
    // fflate checks no CRC; the same check through its own CRC code, as in the timings.
    const zip = new fflate.Zip(() => {});
    for (const [name, data] of Object.entries(held)) {
      const entry = new fflate.ZipPassThrough(name);
      zip.add(entry);
      entry.push(data, true);
    }
    zip.end();
  }
  const peak = status('VmHWM');
  process.stdout.write(JSON.stringify({ archive: archive.length, peakExtra: peak - before, members: Object.keys(held).length || held.size }));
})();
