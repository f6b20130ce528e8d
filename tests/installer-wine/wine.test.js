'use strict';
// The real QorvaVault_Setup_v0.2.0.exe under Wine: one fresh prefix for the whole suite, the
// message box read back and dismissed by a Windows helper, fake powershell.exe and explorer.exe
// first on the search path recording exactly what they receive.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const root = process.env.QV_ROOT || path.resolve(__dirname, '../..');
const buildDir = process.env.QV_BUILD_DIR || path.join(root, 'build');
const suiteDir = path.join(buildDir, 'tests', 'installer-wine');
const helpers = path.join(suiteDir, 'helpers');
const prefix = path.join(suiteDir, 'prefix');
const work = path.join(suiteDir, 'work');
const setupExe = path.join(buildDir, 'QorvaVault_Setup_v0.2.0.exe');
const assets = path.join(root, 'qorva-vault-installer', 'assets');
const IMAGE = 'QorvaVault_Setup_v0.2.0.exe';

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
const html = (s) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
const winPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

// Where a Windows path of this prefix lives on the Unix side.
function unixPath(windowsPath) {
  const m = /^([A-Za-z]):\\(.*)$/.exec(windowsPath);
  assert.ok(m, windowsPath);
  const rest = m[2].replaceAll('\\', '/');
  if (m[1].toUpperCase() === 'Z') return '/' + rest;
  assert.equal(m[1].toUpperCase(), 'C');
  return path.join(prefix, 'drive_c', rest);
}

function wineEnv(extra = {}) {
  const env = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=',
    LANG: 'C.UTF-8', WINEARCH: 'win64', ...extra };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Wine's own processes inherit the descriptors: never read them through a pipe, use files.
function wine(args, { env = wineEnv(), cwd = work, log } = {}) {
  const out = fs.openSync(log || path.join(work, 'wine.log'), 'a');
  const child = spawn('wine', args, { env, cwd, stdio: ['ignore', out, out] });
  fs.closeSync(out);
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code, signal) => resolve(signal ? -1 : code));
  });
}

function wineSync(args, env = wineEnv()) {
  const out = fs.openSync(path.join(work, 'wine.log'), 'a');
  const r = spawnSync(args[0], args.slice(1), { env, cwd: work, stdio: ['ignore', out, out], timeout: 600000 });
  fs.closeSync(out);
  assert.equal(r.status, 0, `${args.join(' ')} failed`);
}

function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

let runCount = 0;

// One run of the setup program: straight from wine, or through the environment launcher.
async function runSetup({ launcher = null, fakes = 'all', ps = {}, cwd = work, expectExplorer = true } = {}) {
  const n = ++runCount;
  const runDir = path.join(work, `run${n}`);
  const logDir = path.join(runDir, 'log');
  fs.mkdirSync(logDir, { recursive: true });
  const env = wineEnv({
    WINEPATH: winPath(path.join(work, 'fakes', fakes)),
    QV_FAKE_LOG: winPath(logDir),
    QV_FAKE_POWERSHELL_EXIT: String(ps.exit ?? 0),
    QV_FAKE_POWERSHELL_STDOUT: ps.stdout ?? '',
    QV_FAKE_POWERSHELL_STDERR: ps.stderr ?? '',
    // The message box's style (its icon) shows in a relay trace of MessageBoxW alone.
    WINEDEBUG: '-all,+relay',
  });
  const args = launcher
    ? [path.join(helpers, 'qv-envlaunch.exe'), ...launcher, '--', winPath(setupExe)]
    : [setupExe];
  const started = Date.now();
  const setupLog = path.join(runDir, 'setup.log');
  const setup = wine(args, { env, cwd, log: setupLog });
  const report = path.join(runDir, 'box.json');
  const reader = wine([path.join(helpers, 'qv-boxreader.exe'), winPath(report), IMAGE, '120000'],
    { log: path.join(runDir, 'reader.log') });
  const [status, readerStatus] = await Promise.all([setup, reader]);
  const seconds = (Date.now() - started) / 1000;
  assert.equal(readerStatus, 0, 'the box reader ran');
  const box = JSON.parse(fs.readFileSync(report, 'utf8'));
  const trace = fs.readFileSync(setupLog, 'utf8');
  const styles = [...trace.matchAll(/Call user32\.MessageBoxW\(.*,([0-9a-f]{8})\) ret=/g)].map((m) => parseInt(m[1], 16));
  // The page opener is not waited for: give it time to write its record.
  const explorerLog = path.join(logDir, 'explorer.jsonl');
  for (let i = 0; expectExplorer && i < 600 && !fs.existsSync(explorerLog); i++) await sleep(100);
  return {
    status, box, styles, seconds,
    powershell: readJsonLines(path.join(logDir, 'powershell.jsonl')),
    explorer: readJsonLines(explorerLog),
  };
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
  const edited = fs.statSync(path.join(assets, rel)).mtimeMs > fs.statSync(setupExe).mtimeMs;
  return edited ? ' (the asset changed after the setup program was built: rebuild)' : '';
}

function assertInstalled(installDir, windowsDir) {
  for (const rel of payloadFiles(assets)) {
    let expected = fs.readFileSync(path.join(assets, rel));
    if (rel === 'GET_STARTED.html') {
      expected = Buffer.from(expected.toString('utf8').replaceAll('{{EXTENSION_PATH}}', html(`${windowsDir}\\extension`)));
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
  for (const f of ['qv-boxreader.exe', 'qv-envlaunch.exe', 'qv-fakeproc.exe']) {
    assert.ok(fs.existsSync(path.join(helpers, f)), `${f} is built`);
  }
  assert.ok(fs.existsSync(setupExe), 'the setup program is built');
  spawnSync('wineserver', ['-k'], { env: wineEnv(), stdio: 'ignore' });
  fs.rmSync(prefix, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(prefix, { recursive: true });
  for (const dir of ['all', 'nops']) fs.mkdirSync(path.join(work, 'fakes', dir), { recursive: true });
  const fake = path.join(helpers, 'qv-fakeproc.exe');
  fs.copyFileSync(fake, path.join(work, 'fakes', 'all', 'powershell.exe'));
  fs.copyFileSync(fake, path.join(work, 'fakes', 'all', 'explorer.exe'));
  fs.copyFileSync(fake, path.join(work, 'fakes', 'nops', 'explorer.exe'));

  wineSync(['wineboot', '--init']);
  wineSync(['wineserver', '-w']);
  // No display here: the null driver still gives real windows that the reader can find.
  wineSync(['wine', 'reg', 'add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f']);
  wineSync(['wine', 'reg', 'add', 'HKCU\\Software\\Wine\\Debug', '/v', 'RelayInclude', '/d', 'user32.MessageBoxW', '/f']);
  wineSync(['wineserver', '-w']);
  // Keep one server for the whole suite.
  spawnSync('wineserver', ['-p'], { env: wineEnv(), stdio: 'ignore' });
});

after(() => {
  spawnSync('wineserver', ['-k'], { env: wineEnv(), stdio: 'ignore', timeout: 60000 });
});

test('first install, then update, on the prefix profile', async () => {
  const windowsDir = `C:\\users\\${os.userInfo().username}\\AppData\\Local\\QorvaVault`;
  const installDir = unixPath(windowsDir);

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
