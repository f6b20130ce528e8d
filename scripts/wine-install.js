'use strict';
// The main job's Windows half: the built setup program installs under Wine into a throwaway
// prefix, as a user would run it (Wine's own PowerShell, the prefix's own profile), and this
// prints what it installed and what its message box said. Only the page opener is a stand-in,
// so that no file manager or browser window opens on this machine; it records the page.
// Usage: node scripts/wine-install.js BUILD_DIR   (exits 1 on any failure, never waits past
// its own time limit)
const fs = require('node:fs');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || 'build');
process.env.QV_BUILD_DIR = buildDir;
const { WineSession, SETUP_EXE } = require('../tests/support/wine');

// Wine's PowerShell returns at once; the setup program's own limit on it is two minutes.
const LIMIT_MS = 9 * 60 * 1000;

function listFiles(dir, rel = '') {
  const out = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const r = rel ? `${rel}/${name}` : name;
    if (fs.statSync(path.join(dir, name)).isDirectory()) out.push(...listFiles(path.join(dir, name), r));
    else out.push(r);
  }
  return out;
}

async function main() {
  const wine = new WineSession({ dir: path.join(buildDir, 'main-job', 'wine') });
  // Ending the prefix's processes makes every pending Wine call return.
  const guard = setTimeout(() => {
    console.error(`main-job: no answer from Wine within ${LIMIT_MS / 60000} minutes; stopping it`);
    process.exitCode = 1;
    wine.shutdown();
  }, LIMIT_MS);
  try {
    console.log(`main-job: making a throwaway Wine prefix at ${wine.prefix}`);
    await wine.boot({ relay: true });
    const fakes = wine.fakes('opener', ['explorer.exe']);
    const windowsDir = wine.prefixInstallDir();
    console.log(`main-job: running ${path.basename(SETUP_EXE)} under Wine for the prefix's user`);
    const run = await wine.runSetup({ fakes, timeoutMs: 300_000 });
    if (run.box.boxes.length === 0) throw new Error(`no message box came; see ${run.runDir}`);

    const installDir = wine.unixPath(windowsDir);
    if (fs.existsSync(installDir)) {
      console.log(`main-job: installed into ${windowsDir}`);
      console.log(`main-job: (on this machine: ${installDir}):`);
      for (const f of listFiles(installDir)) console.log(`  ${f}`);
    } else {
      console.log(`main-job: nothing was installed into ${windowsDir}`);
    }
    const icon = { 0x10: 'error', 0x40: 'information' }[run.styles[0]] || 'unknown';
    for (const box of run.box.boxes) {
      console.log(`main-job: its message box (${icon} icon) said:`);
      console.log(`  | Caption: ${box.caption}`);
      for (const line of box.text.replaceAll('\r\n', '\n').split('\n')) console.log(`  | ${line}`.trimEnd());
    }
    for (const call of run.explorer) console.log(`main-job: it opened ${call.argv.join(' ')}`);
    const shortcuts = path.join(path.dirname(path.dirname(installDir)), 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs');
    const links = fs.existsSync(shortcuts) ? fs.readdirSync(shortcuts).filter((f) => f.endsWith('.lnk')) : [];
    console.log(links.length
      ? `main-job: Start-menu shortcuts: ${links.join(', ')}`
      : "main-job: no shortcuts were made: Wine's powershell.exe is a stub that does nothing and reports success");
    if (run.status !== 0) throw new Error(`the setup program exited with ${run.status}`);
  } finally {
    clearTimeout(guard);
    wine.shutdown();
  }
}

main().catch((e) => {
  console.error(`main-job: the install under Wine failed: ${e.message}`);
  process.exitCode = 1;
});
