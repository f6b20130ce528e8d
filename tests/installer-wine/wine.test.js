'use strict';
// The real QorvaVault_Setup_v0.2.0.exe under Wine: one fresh prefix for the whole suite, the
// message box read back and dismissed by a Windows helper, fake powershell.exe and explorer.exe
// first on the search path recording exactly what they receive.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WineSession, winPath, hex, htmlText, SETUP_EXE, BUILD_DIR, ROOT } = require('../support/wine');

const wine = new WineSession({ dir: path.join(BUILD_DIR, 'tests', 'installer-wine') });
const work = wine.work;
const assets = path.join(ROOT, 'qorva-vault-installer', 'assets');

const MARKER = 'Qorva Vault 0.2.0\r\nInstalled per-user. No background services.\r\n';
const OPEN_LAUNCHER = '@echo off\r\nstart "" "%~dp0site\\index.html"\r\n';
const SETUP_LAUNCHER = [
  '@echo off',
  'start "" "%~dp0extension"',
  'if exist "%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe" (',
  ' start "" "%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe" "chrome://extensions"',
  ') else if exist "%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe" (',
  ' start "" "%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe" "chrome://extensions"',
  ') else if exist "%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe" (',
  ' start "" "%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe" "edge://extensions"',
  ') else if exist "%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe" (',
  ' start "" "%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe" "edge://extensions"',
  ')',
  'start "" "%~dp0GET_STARTED.html"',
].map((l) => l + '\r\n').join('');
const SCRIPT_PREFIX = "$ErrorActionPreference='Stop';$s=New-Object -ComObject WScript.Shell;" +
  "$desktop=[Environment]::GetFolderPath('Desktop');" +
  "$programs=Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs';" +
  'function MkShortcut($dir,$name,$target) { if(-not(Test-Path $dir)){New-Item -ItemType Directory -Force ' +
  "-Path $dir|Out-Null};$l=$s.CreateShortcut((Join-Path $dir ($name+'.lnk')));$l.TargetPath=$target;" +
  '$l.WorkingDirectory=';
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
  return SCRIPT_PREFIX + qPS(dir) + ';$l.Save() };' +
    `MkShortcut $desktop 'Qorva Vault' ${open};` +
    `MkShortcut $programs 'Qorva Vault' ${open};` +
    `MkShortcut $programs 'Qorva Vault - Set up HWBOT Capture' ${qPS(`${dir}\\Setup_HWBOT_Capture.cmd`)};`;
}

// Fake folders by name, and a longer wait for the page opener on a busy machine.
function runSetup({ fakes = 'all', ...options } = {}) {
  return wine.runSetup({ fakes: path.join(work, 'fakes', fakes), explorerWaitMs: 60_000, ...options });
}

function assertOneBox(run, { caption, text, style }) {
  assert.equal(run.status, 0, 'exit status');
  assert.equal(run.box.exited, true);
  assert.equal(run.box.exitCode, 0);
  assert.equal(run.box.boxes.length, 1, JSON.stringify(run.box.boxes));
  assert.equal(run.box.boxes[0].caption, caption);
  // The dialog shows CR LF where the program passed LF.
  assert.equal(run.box.boxes[0].text.replaceAll('\r\n', '\n'), text);
  assert.deepEqual(run.styles, [style]);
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
}

function assertShortcutRun(run, windowsDir) {
  assert.equal(run.powershell.length, 1);
  const call = run.powershell[0];
  assert.deepEqual(call.argv, ['-NoProfile', '-NonInteractive', '-Command', expectedScript(windowsDir)]);
  assert.equal(call.stdin, 'char', 'standard input is the null device');
  assert.equal(call.stdout, 'pipe');
  assert.equal(call.stdoutIsStderr, true, 'one pipe for output and errors');
}

before(async () => {
  assert.ok(fs.existsSync(SETUP_EXE), 'the setup program is built');
  // The message box's style (its icon) shows in a relay trace of MessageBoxW alone.
  await wine.boot({ relay: true });
  // Only the page opener: PowerShell must be absent from this folder.
  wine.fakes('nops', ['explorer.exe']);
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

test('LOCALAPPDATA empty or absent: only the one error box, nothing written', async () => {
  for (const launcher of [['--set', 'LOCALAPPDATA', ''], ['--unset', 'LOCALAPPDATA']]) {
    const cwd = fs.mkdtempSync(path.join(work, 'cwd-'));
    const run = await runSetup({ launcher, cwd, expectExplorer: false });
    assertOneBox(run, {
      caption: 'Qorva Vault Setup', text: 'LOCALAPPDATA is not set. Please run as a normal Windows user.', style: 0x10,
    });
    assert.deepEqual(fs.readdirSync(cwd), [], 'nothing written in the current folder');
    assert.deepEqual(run.powershell, []);
    assert.deepEqual(run.explorer, []);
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
  assert.equal(run.status, 0);
  assert.deepEqual(run.powershell, []);
});
