'use strict';
// The real QorvaVault_Setup_v0.2.0.exe under Wine: one fresh prefix for the whole suite, the
// message box read back and dismissed by a Windows helper, fake powershell.exe and explorer.exe
// first on the search path recording exactly what they receive.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { WineSession, winPath, hex, htmlText, SETUP_EXE, HELPERS_DIR, BUILD_DIR, ROOT } = require('../support/wine');

const wine = new WineSession({ dir: path.join(BUILD_DIR, 'tests', 'installer-wine') });
const work = wine.work;
const assets = path.join(ROOT, 'qorva-vault-installer', 'assets');
const SETUP_ICON = path.join(BUILD_DIR, 'qorva-vault-installer', 'generated', 'icon', 'qorva-vault-setup.ico');

const MARKER = 'Qorva Vault 0.2.0\r\nInstalled per-user. No background services.\r\n';
const OPEN_LAUNCHER = '@echo off\r\nstart "" "%~dp0site\\index.html"\r\n';
const SETUP_LAUNCHER = [
  '@echo off',
  'start "" "%~dp0extension"',
  'if exist "%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe" (',
  ' start "" "%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe" "chrome://extensions"',
  ') else if exist "%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe" (',
  ' start "" "%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe" "chrome://extensions"',
  ') else if exist "%LOCALAPPDATA%\\Google\\Chrome\\Application\\chrome.exe" (',
  ' start "" "%LOCALAPPDATA%\\Google\\Chrome\\Application\\chrome.exe" "chrome://extensions"',
  ') else if exist "%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe" (',
  ' start "" "%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe" "edge://extensions"',
  ') else if exist "%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe" (',
  ' start "" "%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe" "edge://extensions"',
  ')',
  'start "" "%~dp0GET_STARTED.html"',
].map((l) => l + '\r\n').join('');
const SCRIPT_PREFIX = "$ErrorActionPreference='Stop';$s=New-Object -ComObject WScript.Shell;" +
  "$desktop=[Environment]::GetFolderPath('Desktop');$programs=";
const SCRIPT_FUNCTION = ';function MkShortcut($dir,$name,$target) { if(-not(Test-Path $dir)){New-Item -ItemType Directory -Force ' +
  "-Path $dir|Out-Null};$l=$s.CreateShortcut((Join-Path $dir ($name+'.lnk')));$l.TargetPath=$target;" +
  '$l.WorkingDirectory=';
// The Start menu's Programs folder as the shell of this prefix knows it.
const PROGRAMS = `C:\\users\\${require('node:os').userInfo().username}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs`;
const JOURNAL = 'QorvaVault-update.journal';
const CUT_OFF = '\n\nAn earlier run of the setup was cut off while it replaced the installed files. ';
const COMPLETED = `${CUT_OFF}This run first completed that update to version 0.2.0.`;
const PUT_BACK = `${CUT_OFF}This run first put them back as they were before it.`;
const RELOAD = '\n\nIf the capture extension is loaded in your browser, click Reload on its card in the extensions page ' +
  'to use the new version.';
const NOTE = '\n\nWindows shortcuts could not be created automatically. Open the installed folder and run ' +
  'Open_Qorva_Vault.cmd.\n';

// PowerShell ends a single-quoted string at ' and at the typographic quotes U+2018 to U+201B.
const qPS = (s) => `'${s.replace(/['\u2018-\u201b]/g, '$&$&')}'`;

function successText(dir) {
  return `Qorva Vault v0.2.0 installed successfully!\n\nLocation: ${dir}\n\nThe archive viewer and browser ` +
    'capture files are ready. A browser extension requires one-time user approval (see the getting-started ' +
    'page). No HWBOT capture has started.';
}

function expectedScript(dir) {
  const open = qPS(`${dir}\\Open_Qorva_Vault.cmd`);
  return SCRIPT_PREFIX + qPS(PROGRAMS) + SCRIPT_FUNCTION + qPS(dir) + `;$l.IconLocation=${qPS(`${dir}\\QorvaVault.ico,0`)}` +
    ';$l.Save() };' +
    `MkShortcut $desktop 'Qorva Vault' ${open};` +
    `MkShortcut $programs 'Qorva Vault' ${open};` +
    `MkShortcut $programs 'Qorva Vault - Set up HWBOT Capture' ${qPS(`${dir}\\Setup_HWBOT_Capture.cmd`)};`;
}

// Fake folders by name, and a longer wait for the page opener on a busy machine.
function runSetup({ fakes = 'all', ...options } = {}) {
  return wine.runSetup({ fakes: path.join(work, 'fakes', fakes), explorerWaitMs: 60_000, ...options });
}

// A box with the error icon ends a failed run: scripts learn of it from the exit status.
function assertOneBox(run, { caption, text, style, status = style === 0x10 ? 1 : 0 }) {
  assert.equal(run.status, status, 'exit status');
  assert.equal(run.box.exited, true);
  assert.equal(run.box.exitCode, status);
  assert.equal(run.box.boxes.length, 1, JSON.stringify(run.box.boxes));
  assert.equal(run.box.boxes[0].caption, caption);
  // The dialog shows CR LF where the program passed LF.
  assert.equal(run.box.boxes[0].text.replaceAll('\r\n', '\n'), text);
  assert.deepEqual(run.styles, [style]);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForFile(file, ms) {
  for (const end = Date.now() + ms; !fs.existsSync(file) && Date.now() < end;) await sleep(50);
  return fs.existsSync(file);
}

function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

/** The Windows path of a file of this prefix's drive C:, or of any other through Z:. */
function winPathOf(unixPath) {
  const driveC = path.join(wine.prefix, 'drive_c') + path.sep;
  return unixPath.startsWith(driveC) ? `C:\\${unixPath.slice(driveC.length).replaceAll('/', '\\')}` : winPath(unixPath);
}

/** A fresh profile folder (a LOCALAPPDATA) and the install directory in it, Unix and Windows. */
function freshProfile(name) {
  const local = fs.mkdtempSync(path.join(work, 'profiles', `${name}-`));
  const windowsDir = `${winPath(local)}\\QorvaVault`;
  return { local, installDir: path.join(local, 'QorvaVault'), windowsDir, launcher: ['--set', 'LOCALAPPDATA', hex(winPath(local))] };
}

function payloadFiles(dir, rel = '') {
  const out = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const r = rel ? `${rel}/${name}` : name;
    if (fs.statSync(path.join(dir, name)).isDirectory()) out.push(...payloadFiles(path.join(dir, name), r));
    else out.push(r);
  }
  return out;
}

// The payload is fixed when the program is built; an asset edited since then cannot match.
function staleHint(rel) {
  const edited = fs.statSync(path.join(assets, rel)).mtimeMs > fs.statSync(SETUP_EXE).mtimeMs;
  return edited ? ' (the asset changed after the setup program was built: rebuild)' : '';
}

function assertInstalled(installDir, windowsDir) {
  for (const rel of payloadFiles(assets)) {
    let expected = fs.readFileSync(path.join(assets, rel));
    if (rel === 'GET_STARTED.html') {
      expected = Buffer.from(expected.toString('utf8').replaceAll('{{EXTENSION_PATH}}', htmlText(`${windowsDir}\\extension`)));
    }
    assert.ok(fs.readFileSync(path.join(installDir, rel)).equals(expected), `${rel} byte for byte${staleHint(rel)}`);
  }
  assert.equal(fs.readFileSync(path.join(installDir, 'installed-version.txt'), 'latin1'), MARKER);
  assert.equal(fs.readFileSync(path.join(installDir, 'Open_Qorva_Vault.cmd'), 'latin1'), OPEN_LAUNCHER);
  assert.equal(fs.readFileSync(path.join(installDir, 'Setup_HWBOT_Capture.cmd'), 'latin1'), SETUP_LAUNCHER);
  // The program's own icon, as drawn for it at build time, for the shortcuts.
  assert.ok(fs.readFileSync(path.join(installDir, 'QorvaVault.ico')).equals(fs.readFileSync(SETUP_ICON)), 'QorvaVault.ico');
}

const CREATE_NO_WINDOW = 0x08000000;

/** The creation flags of each powershell.exe the setup program started, from the relay trace. */
const powershellFlags = (run) => run.created.filter((c) => /\\powershell\.exe$/i.test(c.application)).map((c) => c.flags);

function assertShortcutRun(run, windowsDir) {
  assert.equal(run.powershell.length, 1);
  const call = run.powershell[0];
  assert.deepEqual(call.argv, ['-NoProfile', '-NonInteractive', '-Command', expectedScript(windowsDir)]);
  assert.equal(call.stdin, 'char', 'standard input is the null device');
  assert.equal(call.stdout, 'pipe');
  assert.equal(call.stdoutIsStderr, true, 'one pipe for output and errors');
  // A console program started from a GUI one gets a console window of its own unless told not to.
  const flags = powershellFlags(run);
  assert.equal(flags.length, 1, JSON.stringify(run.created));
  assert.ok(flags[0] & CREATE_NO_WINDOW, `creation flags 0x${flags[0].toString(16)} include CREATE_NO_WINDOW`);
}

before(async () => {
  assert.ok(fs.existsSync(SETUP_EXE), 'the setup program is built');
  // The message box's style (its icon) shows in a relay trace of MessageBoxW alone.
  await wine.boot({ relay: true });
  // Only the page opener: PowerShell must be absent from this folder.
  wine.fakes('nops', ['explorer.exe']);
  // A PowerShell of its own for the run that hangs, so that any copy left running is recognised.
  wine.fakes('hang', ['powershell.exe', 'explorer.exe']);
  fs.mkdirSync(path.join(work, 'profiles'), { recursive: true });
});

after(() => wine.shutdown());

test('first install, then update, on the prefix profile', async () => {
  const windowsDir = wine.prefixInstallDir();
  const installDir = wine.unixPath(windowsDir);

  const first = await runSetup();
  console.log(`# one install under Wine took ${first.seconds.toFixed(1)} s (start to exit, box read and dismissed)`);
  assertOneBox(first, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir), style: 0x40 });
  assertInstalled(installDir, windowsDir);
  assertShortcutRun(first, windowsDir);
  assert.deepEqual(first.explorer.map((c) => c.argv), [[`${windowsDir}\\GET_STARTED.html`]]);

  // The user's own file stays, an edited payload file is restored, an edited marker still means update.
  fs.writeFileSync(path.join(installDir, 'my notes.txt'), 'mine');
  fs.writeFileSync(path.join(installDir, 'README_QORVA_VAULT.txt'), 'edited');
  fs.writeFileSync(path.join(installDir, 'installed-version.txt'), 'something else entirely');
  const second = await runSetup();
  assertOneBox(second, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir), style: 0x40 });
  assert.deepEqual(second.explorer.map((c) => c.argv), [[`${windowsDir}\\site\\index.html`]]);
  assertInstalled(installDir, windowsDir);
  assertShortcutRun(second, windowsDir);
  assert.equal(fs.readFileSync(path.join(installDir, 'my notes.txt'), 'utf8'), 'mine');
});

// Anything but an absolute path would install beside the current folder (usually Downloads)
// or on the current folder of drive C:, and report success. The current folder is on C: here,
// so a drive-relative "C:QorvaVault" would land in it too. A value that is set is shown in the
// box with what is wrong with it; '%' is an ordinary character of a user or folder name, and a
// network share (a redirected profile) is a full path.
test('LOCALAPPDATA: any absolute drive or UNC path installs; unset, relative or drive-relative gets its box, nothing written', async (t) => {
  const NOT_SET = 'LOCALAPPDATA is not set. Please run as a normal Windows user.';
  const unusable = (value, why) => `LOCALAPPDATA is set to "${value}", which is not a full path: ${why}. It must begin ` +
    'with a drive, as in C:\\Users\\you\\AppData\\Local, or with a network share. Please run as a normal Windows user.';
  // \\qvserver\home is a share of this prefix: Wine finds UNC paths under dosdevices\unc.
  const share = fs.mkdtempSync(path.join(work, 'profiles', 'share-'));
  const uncRoot = path.join(wine.prefix, 'dosdevices', 'unc', 'qvserver');
  fs.mkdirSync(uncRoot, { recursive: true });
  fs.symlinkSync(share, path.join(uncRoot, 'home'));
  const rows = [
    { name: 'absent', launcher: ['--unset', 'LOCALAPPDATA'], text: NOT_SET },
    { name: 'empty', value: '', text: NOT_SET },
    { name: 'relative', value: 'rel\\x', text: unusable('rel\\x', 'it is relative to the current folder') },
    { name: 'drive-relative', value: 'C:', text: unusable('C:', 'it is relative to the current folder of drive C:') },
    {
      name: 'unexpanded', value: '%USERPROFILE%\\AppData\\Local',
      text: unusable('%USERPROFILE%\\AppData\\Local', 'it is relative to the current folder'),
    },
    { name: 'a normal path', installs: () => freshProfile('normal') },
    {
      name: "a '%' in the user name",
      installs: () => ({ local: wine.unixPath('C:\\users\\50%off\\AppData\\Local'), windows: 'C:\\users\\50%off\\AppData\\Local' }),
    },
    {
      name: 'a UNC path',
      installs: () => ({ local: path.join(share, 'u', 'Local'), windows: '\\\\qvserver\\home\\u\\Local' }),
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const cwd = fs.mkdtempSync(path.join(wine.prefix, 'drive_c', 'cwd-'));
      const place = row.installs?.();
      const windowsLocal = place && (place.windows || winPath(place.local));
      const launcher = place ? ['--set', 'LOCALAPPDATA', hex(windowsLocal)] : row.launcher || ['--set', 'LOCALAPPDATA', hex(row.value)];
      const run = await runSetup({ launcher, cwd, expectExplorer: !!place });
      if (place) {
        const windowsDir = `${windowsLocal}\\QorvaVault`;
        assertOneBox(run, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir), style: 0x40 });
        assertInstalled(path.join(place.local, 'QorvaVault'), windowsDir);
        assertShortcutRun(run, windowsDir);
        assert.deepEqual(run.explorer.map((c) => c.argv), [[`${windowsDir}\\GET_STARTED.html`]]);
      } else {
        assertOneBox(run, { caption: 'Qorva Vault Setup', text: row.text, style: 0x10 });
        assert.deepEqual(run.powershell, []);
        assert.deepEqual(run.explorer, []);
      }
      assert.deepEqual(fs.readdirSync(cwd), [], 'nothing written in the current folder');
    });
  }
});

test("an install directory holding ', &, non-ASCII letters, under a trailing backslash", async () => {
  const local = path.join(work, 'profiles', "O'Brien & Zoë\u2019s Łukasz", 'AppData', 'Local');
  fs.mkdirSync(path.dirname(local), { recursive: true });
  const windowsDir = `${winPath(local)}\\QorvaVault`;
  const run = await runSetup({ launcher: ['--set', 'LOCALAPPDATA', hex(`${winPath(local)}\\`)] });
  assertOneBox(run, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir), style: 0x40 });
  const installDir = path.join(local, 'QorvaVault');
  assertInstalled(installDir, windowsDir);
  const page = fs.readFileSync(path.join(installDir, 'GET_STARTED.html'), 'utf8');
  assert.ok(page.includes("O&#39;Brien &amp; Zoë\u2019s Łukasz\\AppData\\Local\\QorvaVault\\extension"));
  assert.ok(!page.includes('{{EXTENSION_PATH}}'));
  assertShortcutRun(run, windowsDir);
  assert.ok(run.powershell[0].argv[3].includes("'Z:\\") && run.powershell[0].argv[3].includes("O''Brien & Zoë\u2019\u2019s Łukasz"));
  assert.deepEqual(run.explorer.map((c) => c.argv), [[`${windowsDir}\\GET_STARTED.html`]]);
});

test('PowerShell failing or absent: the success box ends with the shortcut note', async (t) => {
  const cases = [
    {
      name: 'exit 1 with output',
      ps: { exit: 1, stdout: '\r\nNew-Item : Access to the path is denied.\r\n', stderr: '   At line:1 char:1\r\n \r\n' },
      tail: 'shortcuts: exit status 1: New-Item : Access to the path is denied.\r\n   At line:1 char:1',
      shortcutRuns: 1,
    },
    {
      name: 'absent',
      fakes: 'nops',
      tail: 'shortcuts: exec: "powershell.exe": executable file not found in %PATH%: ',
      shortcutRuns: 0,
    },
    {
      // A German or French Windows writes its errors in the console code page, not in UTF-8.
      name: 'non-ASCII output in the OEM code page',
      ps: { exit: 1, stdout: 'Accès refusé : « Bureau » für Größe ñ\r\n', codepage: 'oem' },
      tail: 'shortcuts: exit status 1: Accès refusé : « Bureau » für Größe ñ',
      shortcutRuns: 1,
      oem: true,
    },
    {
      // Windows would run a powershell.exe lying in the current folder; the setup program must not.
      name: 'only in the current folder',
      fakes: 'nops',
      pathExtra: ';.',
      plantInCwd: true,
      tail: 'shortcuts: exec: "powershell.exe": cannot run executable found relative to current directory: ',
      shortcutRuns: 0,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const local = path.join(work, 'profiles', c.name.replaceAll(' ', '-'));
      fs.mkdirSync(local, { recursive: true });
      const windowsDir = `${winPath(local)}\\QorvaVault`;
      const launcher = ['--set', 'LOCALAPPDATA', hex(winPath(local))];
      // Wine's own stub powershell.exe must not be found either: the search path is ours alone.
      if (c.fakes === 'nops') {
        launcher.push('--set', 'PATH', hex(winPath(path.join(work, 'fakes', 'nops')) + (c.pathExtra || '')));
      }
      const cwd = fs.mkdtempSync(path.join(work, 'cwd-'));
      if (c.plantInCwd) fs.copyFileSync(path.join(work, 'fakes', 'all', 'powershell.exe'), path.join(cwd, 'powershell.exe'));
      const run = await runSetup({ launcher, fakes: c.fakes || 'all', ps: c.ps || {}, cwd });
      assertOneBox(run, {
        caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir) + NOTE + c.tail.replaceAll('\r\n', '\n'),
        style: 0x40,
      });
      assert.equal(run.powershell.length, c.shortcutRuns);
      if (c.shortcutRuns) {
        // Started with no console window, its output still reaching the box.
        assert.deepEqual(powershellFlags(run).map((f) => !!(f & CREATE_NO_WINDOW)), [true]);
      }
      if (c.oem) {
        // The fake really wrote bytes other than UTF-8 (this prefix's OEM code page is not UTF-8).
        assert.notEqual(run.powershell[0].stdoutHex, Buffer.from(c.ps.stdout, 'utf8').toString('hex'));
      }
      assert.equal(fs.readFileSync(path.join(local, 'QorvaVault', 'installed-version.txt'), 'latin1'), MARKER);
      assert.deepEqual(run.explorer.map((x) => x.argv), [[`${windowsDir}\\GET_STARTED.html`]]);
    });
  }
});

test('an install directory that cannot be created is reported in the setup box', async () => {
  const blocker = path.join(work, 'profiles', 'blocked');
  fs.mkdirSync(path.dirname(blocker), { recursive: true });
  fs.writeFileSync(blocker, 'a file where a folder should be');
  const run = await runSetup({ launcher: ['--set', 'LOCALAPPDATA', hex(winPath(blocker))], expectExplorer: false });
  assert.equal(run.box.boxes.length, 1);
  assert.equal(run.box.boxes[0].caption, 'Qorva Vault Setup');
  assert.match(run.box.boxes[0].text, /^mkdir Z:\\.*\\blocked: \S/);
  assert.deepEqual(run.styles, [0x10]);
  assert.equal(run.status, 1);
  assert.deepEqual(run.powershell, []);
});

// A read-only file in the install directory (as copied back from a backup or a sync tool, a
// common way to get one) is replaced like any other.
test('an update over a read-only file', async () => {
  const rel = path.join('extension', 'capture.js');
  const p = freshProfile('read-only');
  const first = await runSetup({ launcher: p.launcher });
  assert.equal(first.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  const file = path.join(p.installDir, rel);
  fs.writeFileSync(file, '// an earlier capture.js\n');
  fs.chmodSync(file, 0o444);
  const run = await runSetup({ launcher: p.launcher });
  assert.equal(run.box.boxes.length, 1, JSON.stringify(run.box.boxes));
  assert.equal(run.box.boxes[0].caption, 'Qorva Vault - Ready for launch', run.box.boxes[0].text);
  assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(assets, rel))), 'the new capture.js in place');
  assertInstalled(p.installDir, p.windowsDir);
  assertOnlyKitFiles(p.installDir);
});

/** Every file under a folder, by slash-separated relative path, with its bytes. */
function snapshot(dir) {
  const files = new Map();
  const walk = (d, rel) => {
    for (const name of fs.readdirSync(d).sort()) {
      const r = rel ? `${rel}/${name}` : name;
      if (fs.statSync(path.join(d, name)).isDirectory()) walk(path.join(d, name), r);
      else files.set(r, fs.readFileSync(path.join(d, name)));
    }
  };
  walk(dir, '');
  return files;
}

/** Puts a folder back to a snapshot: its files with their bytes, and no other file. */
function restore(dir, files) {
  for (const rel of snapshot(dir).keys()) if (!files.has(rel)) fs.rmSync(path.join(dir, rel));
  for (const [rel, bytes] of files) fs.writeFileSync(path.join(dir, rel), bytes);
}

/** The installed folder holds the kit's files and nothing else: no temporary file is left. */
function assertOnlyKitFiles(installDir) {
  const kit = [...payloadFiles(assets), 'Open_Qorva_Vault.cmd', 'Setup_HWBOT_Capture.cmd', 'installed-version.txt', 'QorvaVault.ico'];
  assert.deepEqual([...snapshot(installDir).keys()].sort(), kit.sort());
}

/** The installed files as they were, byte for byte, and not one file more or less. */
function assertSameTree(dir, files) {
  const now = snapshot(dir);
  assert.deepEqual([...now.keys()].sort(), [...files.keys()].sort());
  for (const [rel, bytes] of files) assert.ok(now.get(rel).equals(bytes), `${rel} is as it was`);
}

/**
 * Another program holding a file open with the given sharing (r, rw or rwd) until release();
 * with `watch`, it lets go by itself `holdMs` after that file appears. With `later`, the file is
 * one the setup is yet to write: the holder is already trying when this resolves, and takes the
 * file within milliseconds of its writer closing it (no Wine start-up in between). release()
 * resolves to the holder's report (what it wrote to its READY file).
 */
async function holdOpen(file, share, { watch, holdMs, later = false } = {}) {
  const dir = fs.mkdtempSync(path.join(work, 'holder-'));
  const ready = path.join(dir, 'ready');
  const release = path.join(dir, 'release');
  const args = [path.join(HELPERS_DIR, 'qv-holdfile.exe'), winPath(file), share, winPath(ready), winPath(release), '300000'];
  if (watch) args.push(winPath(watch), String(holdMs));
  const done = wine.wine(args, { log: path.join(dir, 'holder.log') });
  const report = () => (fs.existsSync(ready) ? fs.readFileSync(ready, 'utf8') : '');
  const state = later ? 'waiting' : 'open';
  assert.ok(await waitFor(() => report().includes(state), 60_000), `the holder of ${path.basename(file)} is ${state}`);
  return async () => {
    fs.writeFileSync(release, '');
    assert.equal(await done, 0, 'the holder ran to its end');
    return report();
  };
}

const IN_USE = ' is in use by another program. Close Chrome and Edge (they may have the capture extension loaded) ' +
  'and run the setup again.\n\nNo installed file was changed.';

// Editors, indexers and virus scanners hold files open. An update either installs every file
// or leaves every installed file as it was, whatever file is held and however it is shared:
// rename over an open file fails on Windows, but a file whose holder shares deletion may be
// moved aside and replaced.
test('an update while another program holds a file open: entirely new or entirely old, and the box says what to do', async (t) => {
  const p = freshProfile('held');
  const first = await runSetup({ launcher: p.launcher });
  assert.equal(first.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  // An earlier version: several files differ, across both folders.
  for (const rel of ['README_QORVA_VAULT.txt', 'extension/capture.css', 'extension/capture.js', 'extension/zip.js',
    'site/app.js', 'site/zip.js']) {
    fs.writeFileSync(path.join(p.installDir, rel), `// an earlier ${rel}\n`);
  }
  const old = snapshot(p.installDir);

  const rows = [];
  for (const [share, outcome] of [['r', 'old'], ['rw', 'old'], ['rwd', 'new']]) {
    // Early, in the middle and last in the order the files are installed.
    for (const rel of ['README_QORVA_VAULT.txt', 'extension/capture.js', 'site/zip.js']) rows.push({ share, rel, outcome });
  }
  for (const row of rows) {
    await t.test(`${row.rel} shared ${row.share}`, async () => {
      restore(p.installDir, old);
      const release = await holdOpen(path.join(p.installDir, row.rel), row.share);
      let run;
      try {
        run = await runSetup({ launcher: p.launcher, expectExplorer: row.outcome === 'new' });
      } finally {
        await release();
      }
      if (row.outcome === 'old') {
        assertOneBox(run, {
          caption: 'Qorva Vault - Install failed', text: `${p.windowsDir}\\${row.rel.replaceAll('/', '\\')}${IN_USE}`, style: 0x10,
        });
        assertSameTree(p.installDir, old);
        assert.deepEqual(run.powershell, []);
        assert.deepEqual(run.explorer, []);
      } else {
        assert.equal(run.box.boxes[0]?.caption, 'Qorva Vault - Ready for launch', JSON.stringify(run.box.boxes));
        assertInstalled(p.installDir, p.windowsDir);
        assertOnlyKitFiles(p.installDir);
      }
    });
  }

  // A scanner lets go within a second: the update waits for it and succeeds.
  await t.test('a holder that lets go within a second', async () => {
    restore(p.installDir, old);
    const file = path.join(p.installDir, 'extension', 'capture.js');
    const release = await holdOpen(file, 'r', { watch: `${file}.~qvnew.tmp`, holdMs: 700 });
    let run;
    let report;
    try {
      run = await runSetup({ launcher: p.launcher });
    } finally {
      report = await release();
    }
    // The update was still waiting (its staged file beside the held one) when the holder let go.
    assert.match(report, /watched present/);
    assert.equal(run.box.boxes.length, 1, JSON.stringify(run.box.boxes));
    assert.equal(run.box.boxes[0].caption, 'Qorva Vault - Ready for launch', run.box.boxes[0].text);
    assertInstalled(p.installDir, p.windowsDir);
    assertOnlyKitFiles(p.installDir);
  });
});

// A run killed while it waits for a held file leaves its staged files; the next run removes them.
test("a killed run's temporary files are gone after the next run", async () => {
  const p = freshProfile('killed');
  const first = await runSetup({ launcher: p.launcher });
  assert.equal(first.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  // A copy under a name of its own, so that its process can be found and killed.
  const exe = path.join(fs.mkdtempSync(path.join(work, 'killed-')), 'QorvaVault_Setup_v0.2.0 killed.exe');
  fs.copyFileSync(SETUP_EXE, exe);
  const held = path.join(p.installDir, 'README_QORVA_VAULT.txt');
  const release = await holdOpen(held, 'r');
  const journal = path.join(p.installDir, JOURNAL);
  let killed;
  try {
    const run = runSetup({ exe, launcher: p.launcher, expectExplorer: false });
    // The journal is in place: every file is staged, and the held one is waited for.
    const reached = await killAt(winPath(exe), () => fs.existsSync(journal), 60_000);
    killed = await run;
    assert.ok(reached, 'the run staged its files');
  } finally {
    await release();
  }
  assert.deepEqual(killed.box.boxes, [], 'the killed run showed no box');
  assert.doesNotMatch(fs.readFileSync(journal, 'utf8'), /state putting back/, 'the run was cut off before it put files back');
  const leftovers = [...snapshot(p.installDir).keys()].filter((rel) => rel.includes('.~qv'));
  assert.ok(leftovers.length >= 10, `the killed run left its staged files: ${leftovers}`);

  const next = await runSetup({ launcher: p.launcher });
  assertOneBox(next, { caption: 'Qorva Vault - Ready for launch', text: successText(p.windowsDir) + COMPLETED, style: 0x40 });
  assertInstalled(p.installDir, p.windowsDir);
  assertOnlyKitFiles(p.installDir);
});

// An unpacked extension runs its old files until it is reloaded on the extensions page.
test('an update that changed an extension file asks for a reload, and only such an update', async (t) => {
  const p = freshProfile('reload');
  const first = await runSetup({ launcher: p.launcher });
  assertOneBox(first, { caption: 'Qorva Vault - Ready for launch', text: successText(p.windowsDir), style: 0x40 });
  const rows = [
    { name: 'the manifest changed', edit: 'extension/manifest.json', line: true },
    { name: 'only the viewer and the read-me changed', edit: ['site/app.js', 'README_QORVA_VAULT.txt'], line: false },
    { name: 'nothing changed', edit: [], line: false },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      for (const rel of [row.edit].flat()) fs.writeFileSync(path.join(p.installDir, rel), `// an earlier ${rel}\n`);
      const run = await runSetup({ launcher: p.launcher });
      assertOneBox(run, {
        caption: 'Qorva Vault - Ready for launch', text: successText(p.windowsDir) + (row.line ? RELOAD : ''), style: 0x40,
      });
      assertInstalled(p.installDir, p.windowsDir);
    });
  }
});

// A second start while a run is going does not wait unseen and install again: it brings the
// first run's box to the front, or says that setup is already running, and ends at once.
test('one run at a time: a second start ends within seconds, installs nothing and opens no page', async (t) => {
  const p = freshProfile('twice');
  const first = await runSetup({ launcher: p.launcher });
  assert.equal(first.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  const installed = () => new Map([...snapshot(p.installDir).keys()].map((rel) => [rel, fs.statSync(path.join(p.installDir, rel)).mtimeMs]));
  // The same program under a second name (as a browser names a second download), so that each
  // box reader knows its own run's box.
  const sync = fs.mkdtempSync(path.join(work, 'twice-'));
  const copy = path.join(sync, 'QorvaVault_Setup_v0.2.0 (1).exe');
  fs.copyFileSync(SETUP_EXE, copy);

  const assertSecondDidNothing = (second, before) => {
    assert.equal(second.status, 3, 'another run is going: this one did nothing');
    assert.ok(second.setupSeconds < 15, `the second run ended after ${second.setupSeconds} s`);
    assert.deepEqual(second.powershell, []);
    assert.deepEqual(second.explorer, [], 'no page opened');
    assert.deepEqual(installed(), before, 'no file written');
  };

  await t.test("while the first run's box is open, that box comes to the front", async () => {
    const seen = path.join(sync, 'a.seen');
    const releaseFile = path.join(sync, 'a.release');
    const a = runSetup({ launcher: p.launcher, hold: { seen, release: releaseFile } });
    let second;
    let before;
    let quick = false;
    try {
      assert.ok(await waitForFile(seen, 120_000), "the first run's box shows");
      before = installed();
      second = runSetup({ exe: copy, launcher: p.launcher, expectExplorer: false, timeoutMs: 120_000 });
      // A second run that waited for the first would end only once the first box is dismissed.
      quick = await Promise.race([second.then(() => true), sleep(30_000).then(() => false)]);
    } finally {
      fs.writeFileSync(releaseFile, '');
    }
    second = await second;
    assert.ok(quick, 'the second run ended while the first box was open');
    assertSecondDidNothing(second, before);
    assert.deepEqual(second.box.boxes, [], 'no box of its own');
    assert.deepEqual(second.raised, [1], "the first run's box was brought to the front");
    const runA = await a;
    assertOneBox(runA, { caption: 'Qorva Vault - Ready for launch', text: successText(p.windowsDir), style: 0x40 });
  });

  await t.test('while the first run is still at work, the second says so', async () => {
    // The first run waits on a PowerShell that ends only when told to.
    const psRelease = path.join(sync, 'powershell.release');
    const a = runSetup({ launcher: p.launcher, ps: { hang: '1', release: winPath(psRelease) }, timeoutMs: 300_000 });
    let second;
    let before;
    let quick = false;
    try {
      assert.ok(await waitForFile(path.join(work, `run${wine.runs}`, 'log', 'powershell.jsonl'), 120_000), 'the first run is at work');
      before = installed();
      second = runSetup({ exe: copy, launcher: p.launcher, expectExplorer: false, timeoutMs: 120_000 });
      quick = await Promise.race([second.then(() => true), sleep(30_000).then(() => false)]);
    } finally {
      fs.writeFileSync(psRelease, '');
    }
    second = await second;
    assert.ok(quick, 'the second run ended while the first was at work');
    assertOneBox(second, { caption: 'Qorva Vault Setup', text: 'Qorva Vault setup is already running.', style: 0x40, status: 3 });
    assertSecondDidNothing(second, before);
    const runA = await a;
    assert.equal(runA.box.boxes.length, 1, JSON.stringify(runA.box.boxes));
    assert.equal(runA.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  });
});

// The capture-setup launcher as Windows' command interpreter runs it: which browser it starts
// for which installs. A per-user Chrome is what users without administrator rights have.
test('the capture-setup launcher finds a per-user Chrome, and Edge and machine-wide Chrome as before', async (t) => {
  const p = freshProfile('launcher');
  const install = await runSetup({ launcher: p.launcher });
  assert.equal(install.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  const launcherPath = `${p.windowsDir}\\Setup_HWBOT_Capture.cmd`;

  // Folders and pages open through their associations: record them instead of opening them.
  const openers = wine.fakes('openers', ['open-folder.exe', 'open-page.exe']);
  for (const [key, program] of [['HKCR\\Folder\\shell\\open\\command', 'open-folder.exe'],
    ['HKCR\\htmlfile\\shell\\open\\command', 'open-page.exe']]) {
    wine.tool(['wine', 'reg', 'add', key, '/ve', '/d', `"${winPath(path.join(openers, program))}" "%1"`, '/f']);
  }
  wine.tool(['wine', 'reg', 'add', 'HKCR\\.html', '/ve', '/d', 'htmlfile', '/f']);

  // The launcher sees the prefix's own LOCALAPPDATA, as a user's shortcut would.
  const profileLocal = path.dirname(wine.unixPath(wine.prefixInstallDir()));
  const places = {
    userChrome: path.join(profileLocal, 'Google', 'Chrome', 'Application', 'chrome.exe'),
    chrome64: path.join(wine.prefix, 'drive_c', 'Program Files', 'Google', 'Chrome', 'Application', 'chrome.exe'),
    edge32: path.join(wine.prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application', 'msedge.exe'),
    edge64: path.join(wine.prefix, 'drive_c', 'Program Files', 'Microsoft', 'Edge', 'Application', 'msedge.exe'),
  };
  const rows = [
    { name: 'only a per-user Chrome', present: ['userChrome'], starts: 'userChrome', page: 'chrome://extensions' },
    { name: 'a per-user Chrome and Edge', present: ['userChrome', 'edge32', 'edge64'], starts: 'userChrome', page: 'chrome://extensions' },
    { name: 'a machine-wide and a per-user Chrome', present: ['chrome64', 'userChrome'], starts: 'chrome64', page: 'chrome://extensions' },
    { name: 'only Edge under Program Files', present: ['edge64'], starts: 'edge64', page: 'edge://extensions' },
    { name: 'no browser at all', present: [], starts: null },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      for (const key of row.present) {
        fs.mkdirSync(path.dirname(places[key]), { recursive: true });
        fs.copyFileSync(path.join(HELPERS_DIR, 'qv-fakeproc.exe'), places[key]);
      }
      try {
        const log = fs.mkdtempSync(path.join(work, 'launch-'));
        const status = await wine.wine(['cmd', '/c', launcherPath],
          { env: wine.env({ QV_FAKE_LOG: winPath(log) }), log: path.join(log, 'cmd.log') });
        assert.equal(status, 0, fs.readFileSync(path.join(log, 'cmd.log'), 'utf8'));
        // The page comes last; anything started before it has had time to write its record.
        assert.ok(await waitForFile(path.join(log, 'open-page.jsonl'), 60_000), 'the getting-started page opened');
        const browsers = ['chrome.jsonl', 'msedge.jsonl'];
        if (row.starts) await waitForFile(path.join(log, path.basename(places[row.starts]).replace('.exe', '.jsonl')), 30_000);
        await sleep(1000);
        const started = browsers.flatMap((f) => readJsonLines(path.join(log, f)));
        const expected = row.starts ? [{ self: winPathOf(places[row.starts]), argv: [row.page] }] : [];
        assert.deepEqual(started.map((c) => ({ self: c.self, argv: c.argv })), expected);
        assert.deepEqual(readJsonLines(path.join(log, 'open-folder.jsonl')).map((c) => c.argv), [[`${p.windowsDir}\\extension`]]);
        assert.deepEqual(readJsonLines(path.join(log, 'open-page.jsonl')).map((c) => c.argv), [[`${p.windowsDir}\\GET_STARTED.html`]]);
      } finally {
        for (const key of row.present) fs.rmSync(places[key]);
      }
    });
  }
});

// A PowerShell that never ends (a Desktop redirected to an unreachable share, say). This test
// waits out the real two-minute limit once.
test('a PowerShell that never ends is stopped after two minutes, with all it started, and the box still comes', async () => {
  const p = freshProfile('hang');
  const hangDir = winPath(path.join(work, 'fakes', 'hang'));
  const run = await runSetup({
    launcher: p.launcher, fakes: 'hang', ps: { stdout: 'Creating shortcuts\r\n', hang: 'tree' }, timeoutMs: 400_000,
  });
  console.log(`# the box came ${run.seconds.toFixed(1)} s after the start`);
  assertOneBox(run, {
    caption: 'Qorva Vault - Ready for launch',
    text: `${successText(p.windowsDir)}${NOTE}shortcuts: powershell.exe timed out after 2 minutes and was stopped: Creating shortcuts`,
    style: 0x40,
  });
  assert.ok(run.seconds >= 120 && run.seconds < 200, `box after ${run.seconds} s`);
  assert.equal(readJsonLines(path.join(run.runDir, 'log', 'powershell-child.jsonl')).length, 1, 'the fake started a child');
  assert.equal(fs.readFileSync(path.join(p.installDir, 'installed-version.txt'), 'latin1'), MARKER, 'reported installed');
  assert.deepEqual(run.explorer.map((c) => c.argv), [[`${p.windowsDir}\\GET_STARTED.html`]]);
  // Wine shows each Windows process under its Windows path.
  const left = spawnSync('ps', ['-eo', 'args'], { encoding: 'utf8' }).stdout.split('\n')
    .filter((l) => l.includes(`${hangDir}\\powershell.exe`) && !l.includes('<defunct>'));
  assert.deepEqual(left, [], 'no PowerShell is left running');
});

const EARLIER_MARKER = 'Qorva Vault 0.1.9\r\nInstalled per-user. No background services.\r\n';

/** An earlier version over a first install: several files of both folders, a launcher and the marker differ. */
async function earlierVersion(name) {
  const p = freshProfile(name);
  const first = await runSetup({ launcher: p.launcher });
  assert.equal(first.box.boxes[0].caption, 'Qorva Vault - Ready for launch');
  for (const rel of ['README_QORVA_VAULT.txt', 'extension/capture.css', 'extension/capture.js', 'site/zip.js',
    'Open_Qorva_Vault.cmd']) {
    fs.writeFileSync(path.join(p.installDir, rel), `// an earlier ${rel}\n`);
  }
  fs.writeFileSync(path.join(p.installDir, 'installed-version.txt'), EARLIER_MARKER);
  return { ...p, old: snapshot(p.installDir) };
}

/**
 * The processes of a program image, by its full Windows path (Wine shows them under it): a
 * name alone would also find the same test's runs in another checkout on this machine.
 */
function processesOf(image) {
  return spawnSync('ps', ['-eo', 'pid,args'], { encoding: 'utf8' }).stdout.split('\n')
    .filter((l) => l.includes(image) && !/qv-(envlaunch|boxreader)/.test(l) && !l.includes('<defunct>'))
    .map((l) => Number(l.trim().split(/\s+/)[0]));
}

function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch (e) {
      if (e.code !== 'ESRCH') throw e;
    }
  }
}

/**
 * Kills the run of a program image the moment `point()` holds, which the run shows on disk. The
 * run waits there for a held file only a couple of seconds: its processes are found while it
 * starts and the point is checked every few milliseconds, so that nothing slow (a ps on a busy
 * machine) stands between seeing the point and the kill. Resolves to whether the point was
 * reached; the run is killed either way.
 */
async function killAt(image, point, ms) {
  let pids = [];
  let reached = false;
  for (const end = Date.now() + ms; Date.now() < end; await sleep(pids.length ? 3 : 50)) {
    reached = point();
    if (!pids.length) pids = processesOf(image);
    if (reached) break;
  }
  killAll(pids);
  // Anything the early look missed.
  killAll(processesOf(image));
  // A killed process may linger a moment, holding the single-start lock the next run needs.
  await waitFor(() => processesOf(image).length === 0, 10_000);
  return reached;
}

/** What a run that never reached its point left behind, for the failure's message. */
function leftBehind(run, installDir, journal) {
  const temps = [...snapshot(installDir).keys()].filter((rel) => rel.includes('.~qv'));
  const wineProcesses = spawnSync('ps', ['-eo', 'pid,etimes,args'], { encoding: 'utf8' }).stdout.split('\n')
    .filter((l) => /\.exe|wineserver/i.test(l));
  return JSON.stringify({
    boxes: run.box.boxes, status: run.status, seconds: run.seconds, runDir: run.runDir, temps,
    journal: fs.existsSync(journal) ? fs.readFileSync(journal, 'utf8') : null, wineProcesses,
  }, null, 1);
}

async function waitFor(condition, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(20)) if (condition()) return true;
  return condition();
}

const inUse = (dir, rel) => `${dir}\\${rel.replaceAll('/', '\\')}${IN_USE}`;

// Power lost or the process ended from Task Manager: each row kills the run at a point where it
// waits for a held file (its retries give the time), then runs the setup again with the holder
// still there, or gone. The next run finishes the update or puts it back, whichever it can, and
// always leaves one whole version with its own marker and no temporary file or journal.
test('an update killed while it replaces or puts back files is made whole by the next run', async (t) => {
  const p = await earlierVersion('killed-table');
  const dir = fs.mkdtempSync(path.join(work, 'killed-table-'));
  const exe = path.join(dir, 'QorvaVault_Setup_v0.2.0 cut off.exe');
  const image = winPath(exe);
  fs.copyFileSync(SETUP_EXE, exe);
  const at = (rel) => path.join(p.installDir, rel);
  const journal = at(JOURNAL);
  const replaced = (rel) => fs.existsSync(journal) && !fs.existsSync(`${at(rel)}.~qvnew.tmp`);
  const journalSays = (state) => fs.existsSync(journal) && fs.readFileSync(journal, 'utf8').includes(state);
  const puttingBack = (rel) => journalSays('state putting back') && !fs.existsSync(`${at(rel)}.~qvold.tmp`);
  const points = [
    { name: 'early in replacing', held: 'README_QORVA_VAULT.txt', ready: () => replaced('GET_STARTED.html') },
    { name: 'in the middle of replacing', held: 'extension/capture.js', ready: () => replaced('extension/capture.css') },
    { name: 'late in replacing', held: 'installed-version.txt', ready: () => replaced('Setup_HWBOT_Capture.cmd') },
    // site/zip.js fails the update; the read-me's old copy, held, keeps the putting back waiting.
    {
      name: 'while putting back', held: 'site/zip.js', alsoHeld: 'README_QORVA_VAULT.txt.~qvold.tmp', putBack: true,
      ready: () => puttingBack('extension/capture.css'),
      // Cut off before the read-me went back: its kept copy is still there.
      cutOff: () => puttingBack('extension/capture.css') && fs.existsSync(at('README_QORVA_VAULT.txt.~qvold.tmp')),
    },
  ];
  for (const point of points) {
    for (const stillHeld of [true, false]) {
      await t.test(`${point.name}, then run again with the holder ${stillHeld ? 'still there' : 'gone'}`, async () => {
        restore(p.installDir, p.old);
        const releaseHeld = await holdOpen(at(point.held), 'r');
        const releaseAlso = point.alsoHeld ? await holdOpen(at(point.alsoHeld), 'r', { later: true }) : null;
        let next;
        try {
          const run = runSetup({ exe, launcher: p.launcher, expectExplorer: false });
          const ready = await killAt(image, point.ready, 60_000);
          const killed = await run;
          assert.deepEqual(processesOf(image), [], 'the killed run is gone');
          assert.ok(ready, `the run reached the point; it left ${leftBehind(killed, p.installDir, journal)}`);
          assert.deepEqual(killed.box.boxes, [], 'the killed run showed no box');
          assert.ok(fs.existsSync(journal), 'the journal tells the next run what to do');
          // Still where it was killed: the disk shows the point, and it had not moved on.
          if (point.cutOff) assert.ok(point.cutOff(), 'the run was cut off while it put files back');
          else assert.ok(point.ready() && !journalSays('state putting back'), 'the run was cut off while it replaced files');
          if (releaseAlso) await releaseAlso();
          if (!stillHeld) await releaseHeld();
          next = await runSetup({ launcher: p.launcher, expectExplorer: !stillHeld });
        } finally {
          if (stillHeld) await releaseHeld();
        }
        if (stillHeld) {
          assertOneBox(next, {
            caption: 'Qorva Vault - Install failed', text: inUse(p.windowsDir, point.held) + PUT_BACK, style: 0x10,
          });
          assertSameTree(p.installDir, p.old);
          assert.deepEqual(next.explorer, []);
        } else {
          // The browser may have loaded the extension as it was before the cut-off update.
          assertOneBox(next, {
            caption: 'Qorva Vault - Ready for launch',
            text: successText(p.windowsDir) + (point.putBack ? PUT_BACK : COMPLETED) + RELOAD,
            style: 0x40,
          });
          assertInstalled(p.installDir, p.windowsDir);
          assertOnlyKitFiles(p.installDir);
        }
      });
    }
  }
});

// A scanner most likely opens a freshly written batch file; the launchers and the marker are
// waited for like any payload file, and a lasting hold puts everything back.
test('a held launcher or marker: the update is all or nothing as for payload files', async (t) => {
  const p = await earlierVersion('held-kit');
  for (const rel of ['Open_Qorva_Vault.cmd', 'installed-version.txt']) {
    for (const lasting of [false, true]) {
      await t.test(`${rel} held ${lasting ? 'for good' : 'for a second'}`, async () => {
        restore(p.installDir, p.old);
        const file = path.join(p.installDir, rel);
        const release = await holdOpen(file, 'r', lasting ? {} : { watch: `${file}.~qvnew.tmp`, holdMs: 1000 });
        let run;
        let report;
        try {
          run = await runSetup({ launcher: p.launcher, expectExplorer: !lasting });
        } finally {
          report = await release();
        }
        if (lasting) {
          assertOneBox(run, { caption: 'Qorva Vault - Install failed', text: inUse(p.windowsDir, rel), style: 0x10 });
          assertSameTree(p.installDir, p.old);
          assert.deepEqual(run.powershell, []);
          assert.deepEqual(run.explorer, []);
        } else {
          assert.match(report, /watched present/, 'the update was waiting when the holder let go');
          assertOneBox(run, { caption: 'Qorva Vault - Ready for launch', text: successText(p.windowsDir) + RELOAD, style: 0x40 });
          assertInstalled(p.installDir, p.windowsDir);
          assertOnlyKitFiles(p.installDir);
        }
      });
    }
  }
});

test('over a newer kit the user is asked: No changes nothing and exits 2, Yes installs', async (t) => {
  const p = await earlierVersion('downgrade');
  fs.writeFileSync(path.join(p.installDir, 'installed-version.txt'), EARLIER_MARKER.replace('0.1.9', '0.3.0'));
  fs.writeFileSync(path.join(p.installDir, 'site', 'only-in-0.3.0.js'), 'newer');
  const newer = snapshot(p.installDir);
  const question = { caption: 'Qorva Vault Setup', text: 'A newer Qorva Vault (0.3.0) is installed. Replace it with 0.2.0?' };
  // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2: No is what Enter chooses.
  const QUESTION_STYLE = 0x124;
  await t.test('No', async () => {
    const run = await runSetup({ launcher: p.launcher, answer: 'no', expectExplorer: false });
    assert.equal(run.status, 2);
    assert.equal(run.box.exitCode, 2);
    assert.deepEqual(run.box.boxes, [question]);
    assert.deepEqual(run.styles, [QUESTION_STYLE]);
    assertSameTree(p.installDir, newer);
    assert.deepEqual(run.powershell, []);
    assert.deepEqual(run.explorer, []);
  });
  await t.test('Yes', async () => {
    const run = await runSetup({ launcher: p.launcher, answer: 'yes' });
    assert.equal(run.status, 0);
    assert.equal(run.box.boxes.length, 2, JSON.stringify(run.box.boxes));
    assert.deepEqual(run.box.boxes[0], question);
    assert.equal(run.box.boxes[1].caption, 'Qorva Vault - Ready for launch');
    assert.deepEqual(run.styles, [QUESTION_STYLE, 0x40]);
    assertInstalled(p.installDir, p.windowsDir);
    // Files the kit does not know of stay, as ever.
    assert.equal(fs.readFileSync(path.join(p.installDir, 'site', 'only-in-0.3.0.js'), 'utf8'), 'newer');
  });
});

// The staged and kept copies add up to 25 characters to the longest names, past Windows' old
// 260-character limit.
test('a profile path of about 240 characters installs and updates', async () => {
  let local = fs.mkdtempSync(path.join(work, 'profiles', 'long-'));
  // Folders of 50 characters, then one that makes it 240 in all.
  while (240 - winPath(local).length > 61) local = path.join(local, 'f'.repeat(50));
  local = path.join(local, 'g'.repeat(240 - winPath(local).length - 1));
  fs.mkdirSync(local, { recursive: true });
  assert.equal(winPath(local).length, 240);
  const windowsDir = `${winPath(local)}\\QorvaVault`;
  const installDir = path.join(local, 'QorvaVault');
  const launcher = ['--set', 'LOCALAPPDATA', hex(winPath(local))];
  const first = await runSetup({ launcher });
  assertOneBox(first, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir), style: 0x40 });
  assertInstalled(installDir, windowsDir);
  fs.writeFileSync(path.join(installDir, 'extension', 'capture.js'), '// an earlier capture.js\n');
  const second = await runSetup({ launcher });
  assertOneBox(second, { caption: 'Qorva Vault - Ready for launch', text: successText(windowsDir) + RELOAD, style: 0x40 });
  assertInstalled(installDir, windowsDir);
  assertOnlyKitFiles(installDir);
});
