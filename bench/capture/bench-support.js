'use strict';
// What the capture benchmarks share: their numeric options and the memory of a Chromium profile's
// processes, read from /proc.
const fs = require('node:fs');

/** The number after `--name` on the command line, else the fallback. */
function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

/** Resident set size in bytes of a process, from /proc. */
function rss(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch { return 0; }
}

/** Chromium processes of this profile, by kind: the browser, the extension renderer(s), all. */
function chromiumProcesses(profileDir) {
  const found = { browser: [], extension: [], all: [] };
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let cmd;
    // Chromium rewrites its children's argv into one space-joined string; join either form.
    try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '); } catch { continue; }
    if (!cmd.includes(profileDir)) continue;
    found.all.push(Number(pid));
    if (!/--type=/.test(cmd)) found.browser.push(Number(pid));
    else if (/--type=renderer/.test(cmd) && /--extension-process/.test(cmd)) found.extension.push(Number(pid));
  }
  return found;
}

/** Resident memory of every Chromium process of this profile. */
function browserMemory(profileDir) {
  return chromiumProcesses(profileDir).all.reduce((sum, pid) => sum + rss(pid), 0);
}

module.exports = { option, rss, chromiumProcesses, browserMemory };
