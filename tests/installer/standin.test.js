'use strict';
// The native build of the setup program, run end to end: it installs into a temporary profile
// and prints its message box to standard output.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { spawnSync } = require('node:child_process');

const root = process.env.QV_ROOT || path.resolve(__dirname, '../..');
const buildDir = process.env.QV_BUILD_DIR || path.join(root, 'build');
const program = path.join(buildDir, 'qorva_vault_setup');
const assets = path.join(root, 'qorva-vault-installer', 'assets');
const MARKER = 'Qorva Vault 0.2.0\r\nInstalled per-user. No background services.\r\n';
const NOTE = '\n\nWindows shortcuts could not be created automatically. Open the installed folder and run Open_Qorva_Vault.cmd.\n';

// The stand-in shows the host's file system as drive Z:, as Wine does.
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\');

function payloadFiles(dir, rel = '') {
  const out = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const full = path.join(dir, name);
    const r = rel ? `${rel}/${name}` : name;
    if (fs.statSync(full).isDirectory()) out.push(...payloadFiles(full, r));
    else out.push(r);
  }
  return out;
}

// Fake powershell.exe / explorer.exe that record their arguments, NUL-separated.
function fakeBin(dir, { withPowerShell, exitCode = 0, output = '' }) {
  fs.mkdirSync(dir, { recursive: true });
  const recorder = (name, body) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, `#!/bin/sh\nprintf '%s\\0' "$@" > "${dir}/${name}.args"\n${body}\n`);
    fs.chmodSync(file, 0o755);
  };
  if (withPowerShell) {
    fs.writeFileSync(path.join(dir, 'ps-output'), output);
    recorder('powershell.exe', `cat "${dir}/ps-output"; exit ${exitCode}`);
  }
  recorder('explorer.exe', 'exit 0');
}

function readArgs(file) {
  if (!fs.existsSync(file)) return null;
  const raw = fs.readFileSync(file, 'utf8');
  return raw.split('\0').slice(0, -1);
}

function runSetup(env) {
  const r = spawnSync(program, [], { env, encoding: 'utf8', timeout: 60000 });
  assert.equal(r.error, undefined);
  return r;
}

function box(stdout) {
  const m = /^Caption: (.*)\nIcon: (error|information)\nText:\n([\s\S]*)\n$/.exec(stdout);
  assert.ok(m, `unexpected output: ${JSON.stringify(stdout)}`);
  return { caption: m[1], icon: m[2], text: m[3] };
}

async function waitForFile(file) {
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
}

test('installs, then updates, into a temporary profile', async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-standin-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const local = path.join(tmp, "O'Neil & Zoë 50%off", 'Local');
  const bin = path.join(tmp, 'bin');
  fakeBin(bin, { withPowerShell: true });
  const env = { PATH: `${bin}:/usr/bin:/bin`, LOCALAPPDATA: `${local}/` };
  const installDir = path.join(local, 'QorvaVault');
  const winDir = winPath(installDir);

  const first = runSetup(env);
  assert.equal(first.status, 0);
  const b = box(first.stdout);
  assert.equal(b.caption, 'Qorva Vault - Ready for launch');
  assert.equal(b.icon, 'information');
  assert.ok(b.text.startsWith(`Qorva Vault v0.2.0 installed successfully!\n\nLocation: ${winDir}\n\n`));
  assert.ok(!b.text.includes(NOTE));

  for (const rel of payloadFiles(assets)) {
    let expected = fs.readFileSync(path.join(assets, rel));
    if (rel === 'GET_STARTED.html') {
      const escaped = `${winDir}\\extension`.replaceAll('&', '&amp;').replaceAll("'", '&#39;');
      expected = Buffer.from(expected.toString('utf8').replaceAll('{{EXTENSION_PATH}}', escaped));
    }
    // The payload is fixed when the program is built; an asset edited since then cannot match.
    const stale = fs.statSync(path.join(assets, rel)).mtimeMs > fs.statSync(program).mtimeMs;
    assert.ok(fs.readFileSync(path.join(installDir, rel)).equals(expected),
      `${rel} byte for byte${stale ? ' (the asset changed after the program was built: rebuild)' : ''}`);
  }
  assert.equal(fs.readFileSync(path.join(installDir, 'installed-version.txt'), 'latin1'), MARKER);
  assert.equal(fs.statSync(path.join(installDir, 'Open_Qorva_Vault.cmd')).size, 44);
  assert.equal(fs.statSync(path.join(installDir, 'Setup_HWBOT_Capture.cmd')).size, 888);

  const psArgs = readArgs(path.join(bin, 'powershell.exe.args'));
  assert.deepEqual(psArgs.slice(0, 3), ['-NoProfile', '-NonInteractive', '-Command']);
  assert.ok(psArgs[3].includes(`$l.WorkingDirectory='${winDir.replaceAll("'", "''")}';`));
  await waitForFile(path.join(bin, 'explorer.exe.args'));
  assert.deepEqual(readArgs(path.join(bin, 'explorer.exe.args')), [`${winDir}\\GET_STARTED.html`]);

  fs.writeFileSync(path.join(installDir, 'my-notes.txt'), 'mine');
  fs.writeFileSync(path.join(installDir, 'installed-version.txt'), '');
  fs.rmSync(path.join(bin, 'explorer.exe.args'));
  const second = runSetup(env);
  assert.equal(second.status, 0);
  assert.equal(box(second.stdout).caption, 'Qorva Vault - Ready for launch');
  await waitForFile(path.join(bin, 'explorer.exe.args'));
  assert.deepEqual(readArgs(path.join(bin, 'explorer.exe.args')), [`${winDir}\\site\\index.html`]);
  assert.equal(fs.readFileSync(path.join(installDir, 'my-notes.txt'), 'utf8'), 'mine');
  assert.equal(fs.readFileSync(path.join(installDir, 'installed-version.txt'), 'latin1'), MARKER);
  // Every file was replaced through a temporary one beside it; none is left over.
  assert.deepEqual(payloadFiles(installDir).sort(), [...payloadFiles(assets), 'Open_Qorva_Vault.cmd',
    'Setup_HWBOT_Capture.cmd', 'installed-version.txt', 'my-notes.txt'].sort());
});

test('shortcut failures become the note in the success box', async (t) => {
  const cases = [
    { name: 'exit 1 with output', ps: { withPowerShell: true, exitCode: 1, output: '\n  Access denied.\n' },
      tail: 'shortcuts: exit status 1: Access denied.' },
    { name: 'absent', ps: { withPowerShell: false },
      tail: 'shortcuts: exec: "powershell.exe": executable file not found in $PATH: ' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-standin-'));
      try {
        const bin = path.join(tmp, 'bin');
        fakeBin(bin, c.ps);
        const r = runSetup({ PATH: `${bin}:/usr/bin:/bin`, LOCALAPPDATA: path.join(tmp, 'Local') });
        assert.equal(r.status, 0);
        const b = box(r.stdout);
        assert.equal(b.icon, 'information');
        assert.ok(b.text.endsWith(NOTE + c.tail), JSON.stringify(b.text));
        assert.ok(fs.existsSync(path.join(tmp, 'Local', 'QorvaVault', 'installed-version.txt')));
      } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
      }
    });
  }
});

test('without a usable LOCALAPPDATA only the error box shows and nothing is written', () => {
  const NOT_SET = 'LOCALAPPDATA is not set. Please run as a normal Windows user.';
  // A value that is set is shown, with what is wrong with it.
  const unusable = (value) => `LOCALAPPDATA is set to "${value}", which is not a full path: it is relative to the ` +
    'current folder. It must begin with a drive, as in C:\\Users\\you\\AppData\\Local, or with a network share. ' +
    'Please run as a normal Windows user.';
  const rows = [
    [undefined, NOT_SET],
    ['', NOT_SET],
    ['rel/Local', unusable('rel/Local')],
    ['%USERPROFILE%/AppData/Local', unusable('%USERPROFILE%/AppData/Local')],
  ];
  for (const [value, text] of rows) {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-standin-'));
    try {
      const env = { PATH: '/usr/bin:/bin' };
      if (value !== undefined) env.LOCALAPPDATA = value;
      const r = spawnSync(program, [], { env, cwd: tmp, encoding: 'utf8', timeout: 60000 });
      assert.equal(r.status, 1, 'a failure tells scripts so');
      assert.deepEqual(box(r.stdout), { caption: 'Qorva Vault Setup', icon: 'error', text });
      assert.deepEqual(fs.readdirSync(tmp), []);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  }
});

test('an install directory that cannot be created is reported in the setup box', () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-standin-'));
  try {
    fs.writeFileSync(path.join(tmp, 'Local'), 'a file where the folder should be');
    const r = runSetup({ PATH: '/usr/bin:/bin', LOCALAPPDATA: path.join(tmp, 'Local') });
    assert.equal(r.status, 1);
    const winLocal = winPath(path.join(tmp, 'Local'));
    assert.deepEqual(box(r.stdout), {
      caption: 'Qorva Vault Setup', icon: 'error', text: `mkdir ${winLocal}: Not a directory`,
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('a PowerShell that never ends is stopped at the limit, with everything it started', async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-standin-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const bin = path.join(tmp, 'bin');
  fakeBin(bin, { withPowerShell: false });
  // A sleep under a name of its own, so that any copy left running can be found.
  const hang = path.join(bin, `qv-hang-${process.pid}`);
  fs.copyFileSync('/bin/sleep', hang);
  fs.chmodSync(hang, 0o755);
  fs.writeFileSync(path.join(bin, 'powershell.exe'), `#!/bin/sh\necho started\n"${hang}" 1000 &\nexec "${hang}" 1000\n`);
  fs.chmodSync(path.join(bin, 'powershell.exe'), 0o755);

  const started = Date.now();
  const r = spawnSync(program, [], {
    env: { PATH: `${bin}:/usr/bin:/bin`, LOCALAPPDATA: path.join(tmp, 'Local'), QV_STANDIN_TIME_LIMIT_SECONDS: '2' },
    encoding: 'utf8', timeout: 60000,
  });
  const seconds = (Date.now() - started) / 1000;
  assert.equal(r.status, 0);
  const b = box(r.stdout);
  assert.equal(b.icon, 'information');
  assert.ok(b.text.endsWith(`${NOTE}shortcuts: powershell.exe timed out after 2 seconds and was stopped: started`), b.text);
  assert.ok(seconds >= 2 && seconds < 20, `box after ${seconds} s`);
  assert.ok(fs.existsSync(path.join(tmp, 'Local', 'QorvaVault', 'installed-version.txt')));
  const left = spawnSync('pgrep', ['-f', hang], { encoding: 'utf8' }).stdout.trim();
  assert.equal(left, '', 'no process of the hung run is left');
});
