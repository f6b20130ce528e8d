'use strict';
// Runs the real Windows setup program under Wine for a test suite: one fresh prefix per suite
// with the null graphics driver (real windows, no display), the message box read back and
// dismissed by qv-boxreader.exe, a custom environment through qv-envlaunch.exe, and
// qv-fakeproc.exe standing in for powershell.exe and explorer.exe first on WINEPATH.
//
//   const { WineSession, winPath, hex } = require('../support/wine');
//   const wine = new WineSession({ dir: path.join(buildDir, 'tests', 'mysuite') });
//   await wine.boot();                       // fresh prefix, fakes in place, server kept running
//   const run = await wine.runSetup({ env: { LOCALAPPDATA: winPath(localDir) } });
//   run.box.boxes[0].text; run.powershell[0].argv; run.explorer[0].argv; run.created[0].flags
//   wine.shutdown();                          // in after(): no Wine process may outlive the suite
//
// The helpers are built by the cmake target qv_wine_helpers; the suite's CMakeLists.txt should
// also register a FIXTURES_CLEANUP test that runs `wineserver -k` on the same prefix.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const BUILD_DIR = process.env.QV_BUILD_DIR || path.join(ROOT, 'build');
const SETUP_EXE = path.join(BUILD_DIR, 'QorvaVault_Setup_v0.2.0.exe');
const HELPERS_DIR = path.join(BUILD_DIR, 'tests', 'installer-wine', 'helpers');
const HELPERS = ['qv-boxreader.exe', 'qv-envlaunch.exe', 'qv-fakeproc.exe', 'qv-holdfile.exe'];

/** The Windows path of a Unix path through Wine's Z: drive. */
const winPath = (unixPath) => 'Z:' + path.resolve(unixPath).replaceAll('/', '\\');

/** Hex of the UTF-8 bytes: how qv-envlaunch.exe takes values, so any character arrives intact. */
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');

/** The HTML escaping every page of the kit uses. */
const htmlText = (s) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Root may write any file whatever its mode; a Windows user may not. Without the capability to
// override file modes, Wine (whose server does the file operations) keeps read-only files
// read-only, as Windows does for the user.
const AS_USER = process.getuid && process.getuid() === 0 ? ['setpriv', '--bounding-set=-dac_override', '--'] : [];

/** The calls to CreateProcessW in a relay trace: the program started and its creation flags. */
function processCreations(trace) {
  const call = /Call KERNEL32\.CreateProcessW\([0-9a-f]+ L"((?:[^"\\]|\\.)*)",[0-9a-f]+ (?:L"(?:[^"\\]|\\.)*"(?:\.\.\.)?|0+),[0-9a-f]+,[0-9a-f]+,[0-9a-f]+,([0-9a-f]+),/g;
  return [...trace.matchAll(call)].map((m) => ({
    application: m[1].replace(/\\(.)/g, '$1'),
    // The trace prints the whole register; the flags are its low 32 bits.
    flags: parseInt(m[2].slice(-8), 16),
  }));
}

function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

class WineSession {
  /**
   * dir      the suite's own folder; the prefix goes to dir/prefix, logs and fakes to dir/work
   * helpers  folder of the three helper executables (default: where qv_wine_helpers puts them)
   */
  constructor({ dir, helpers = HELPERS_DIR } = {}) {
    if (!dir) throw new Error('WineSession needs a folder of its own');
    this.dir = path.resolve(dir);
    this.prefix = path.join(this.dir, 'prefix');
    this.work = path.join(this.dir, 'work');
    this.helpers = helpers;
    this.runs = 0;
  }

  /** The environment of every Wine call; `extra` adds or overrides variables. */
  env(extra = {}) {
    const env = { ...process.env, WINEPREFIX: this.prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=',
      LANG: 'C.UTF-8', WINEARCH: 'win64', ...extra };
    // Headless on purpose: the null driver is set in the prefix, and a stray display would win.
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return env;
  }

  /**
   * Starts `wine args...` and resolves to its exit code (-1 when killed by a signal). Output goes
   * to a file: Wine's services inherit the descriptors, so a pipe would never close.
   */
  wine(args, { env = this.env(), cwd = this.work, log = path.join(this.work, 'wine.log') } = {}) {
    const out = fs.openSync(log, 'a');
    const child = spawn('wine', args, { env, cwd, stdio: ['ignore', out, out] });
    fs.closeSync(out);
    return new Promise((resolve, reject) => {
      child.on('error', reject);
      child.on('exit', (code, signal) => resolve(signal ? -1 : code));
    });
  }

  /** Runs a Wine tool (wineboot, wineserver, wine reg ...) to its end; throws on failure. */
  tool(args, env = this.env()) {
    const out = fs.openSync(path.join(this.work, 'wine.log'), 'a');
    const r = spawnSync(args[0], args.slice(1), { env, cwd: this.work, stdio: ['ignore', out, out], timeout: 600_000 });
    fs.closeSync(out);
    if (r.status !== 0) throw new Error(`${args.join(' ')} failed (status ${r.status}); see ${path.join(this.work, 'wine.log')}`);
  }

  /** A folder of fake programs (copies of qv-fakeproc.exe) named as given, for WINEPATH. */
  fakes(name, programs) {
    const dir = path.join(this.work, 'fakes', name);
    fs.mkdirSync(dir, { recursive: true });
    for (const program of programs) fs.copyFileSync(path.join(this.helpers, 'qv-fakeproc.exe'), path.join(dir, program));
    return dir;
  }

  /**
   * A fresh prefix: any server on it killed, prefix and work folder recreated, the null graphics
   * driver set, and one server kept running for the suite, unable to override file modes when
   * run as root. With `relay`, MessageBoxW and CreateProcessW calls are traced so a run can
   * report the box's style (its icon), the windows it brought to the front and the creation flags
   * of the programs it started.
   */
  async boot({ relay = false } = {}) {
    for (const f of HELPERS) {
      if (!fs.existsSync(path.join(this.helpers, f))) throw new Error(`${f} is not built (cmake target qv_wine_helpers)`);
    }
    this.shutdown();
    fs.rmSync(this.prefix, { recursive: true, force: true });
    fs.rmSync(this.work, { recursive: true, force: true });
    fs.mkdirSync(this.prefix, { recursive: true });
    fs.mkdirSync(this.work, { recursive: true });
    this.fakes('all', ['powershell.exe', 'explorer.exe']);

    this.tool(['wineboot', '--init']);
    this.tool(['wineserver', '-w']);
    // No display here: the null driver still gives real windows that the reader can find.
    this.tool(['wine', 'reg', 'add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f']);
    if (relay) {
      this.tool(['wine', 'reg', 'add', 'HKCU\\Software\\Wine\\Debug', '/v', 'RelayInclude', '/d',
        'user32.MessageBoxW;user32.SetForegroundWindow;kernel32.CreateProcessW', '/f']);
    }
    this.relay = relay;
    this.tool(['wineserver', '-w']);
    const server = [...AS_USER, 'wineserver', '-p'];
    spawnSync(server[0], server.slice(1), { env: this.env(), stdio: 'ignore' });
  }

  /** Ends every Wine process of this prefix. */
  shutdown() {
    spawnSync('wineserver', ['-k'], { env: this.env(), stdio: 'ignore', timeout: 60_000 });
  }

  /** Where a Windows path of this prefix (C: or Z:) lives on the Unix side. */
  unixPath(windowsPath) {
    const m = /^([A-Za-z]):\\(.*)$/.exec(windowsPath);
    if (!m) throw new Error(`not an absolute Windows path: ${windowsPath}`);
    const rest = m[2].replaceAll('\\', '/');
    const drive = m[1].toUpperCase();
    if (drive === 'Z') return '/' + rest;
    if (drive === 'C') return path.join(this.prefix, 'drive_c', rest);
    throw new Error(`no drive ${drive}: in this prefix`);
  }

  /** The install directory the program picks from the prefix's own profile. */
  prefixInstallDir() {
    return `C:\\users\\${os.userInfo().username}\\AppData\\Local\\QorvaVault`;
  }

  /**
   * One run of the setup program, its box read and dismissed.
   *   exe        the program (default: the built setup program)
   *   env        {NAME: value} set for the program through qv-envlaunch.exe; value null unsets it
   *   launcher   raw qv-envlaunch.exe arguments, added after those from `env`
   *   fakes      folder put first on WINEPATH (default: fake powershell.exe and explorer.exe)
   *   ps         {exit, stdout, stderr, codepage: 'oem', hang: '1' | 'tree', release} of the fake
   *              powershell.exe; with hang '1' and release (a Windows path), it ends once that file exists
   *   cwd        the program's current folder
   *   expectExplorer  wait for the page opener's record (it is not waited for by the program)
   *   explorerWaitMs  how long to wait for that record
   *   timeoutMs  how long the box reader waits for the box and the program's end
   *   hold       {seen, release}: each box is appended to the file `seen` when it shows, and
   *              stays open until the file `release` exists
   *   answer     'yes' or 'no': the button a question box is answered with
   * Resolves to {status, box: {boxes: [{caption, text}], exited, exitCode}, styles, raised, created,
   * seconds, setupSeconds, powershell: [calls], explorer: [calls]}; each call holds argv, cwd and
   * its standard handles; `created` lists {application, flags} of each process the program
   * started; `raised` the results of its SetForegroundWindow calls; `setupSeconds` is how long
   * the program itself ran. A program that ends without a box is reported with no boxes as soon
   * as it has ended.
   */
  async runSetup({ exe = SETUP_EXE, env = null, launcher = [], fakes = path.join(this.work, 'fakes', 'all'),
    ps = {}, cwd = this.work, expectExplorer = true, explorerWaitMs = 20_000, timeoutMs = 120_000, hold = null,
    answer = '' } = {}) {
    if (!fs.existsSync(exe)) throw new Error(`${exe} is not built`);
    const n = ++this.runs;
    const runDir = path.join(this.work, `run${n}`);
    const logDir = path.join(runDir, 'log');
    fs.mkdirSync(logDir, { recursive: true });
    const wineEnv = this.env({
      WINEPATH: winPath(fakes),
      QV_FAKE_LOG: winPath(logDir),
      QV_FAKE_POWERSHELL_EXIT: String(ps.exit ?? 0),
      QV_FAKE_POWERSHELL_STDOUT: ps.stdout ?? '',
      QV_FAKE_POWERSHELL_STDERR: ps.stderr ?? '',
      QV_FAKE_POWERSHELL_CODEPAGE: ps.codepage ?? '',
      QV_FAKE_POWERSHELL_HANG: ps.hang ?? '',
      QV_FAKE_POWERSHELL_RELEASE: ps.release ?? '',
      WINEDEBUG: this.relay ? '-all,+relay' : '-all',
    });
    const launch = [];
    for (const [name, value] of Object.entries(env || {})) {
      launch.push(...(value === null ? ['--unset', name] : ['--set', name, hex(value)]));
    }
    launch.push(...launcher);
    const args = launch.length
      ? [path.join(this.helpers, 'qv-envlaunch.exe'), ...launch, '--', winPath(exe)]
      : [exe];
    const started = Date.now();
    const setupLog = path.join(runDir, 'setup.log');
    const ended = path.join(runDir, 'setup.ended');
    let setupSeconds;
    const setup = this.wine(args, { env: wineEnv, cwd, log: setupLog }).then((code) => {
      setupSeconds = (Date.now() - started) / 1000;
      fs.writeFileSync(ended, '');
      return code;
    });
    const report = path.join(runDir, 'box.json');
    const readerArgs = [path.join(this.helpers, 'qv-boxreader.exe'), winPath(report), path.basename(exe), String(timeoutMs)];
    if (hold) readerArgs.push(winPath(hold.seen), winPath(hold.release));
    const reader = this.wine(readerArgs, {
      env: this.env({ QV_BOXREADER_STOP: winPath(ended), QV_BOXREADER_ANSWER: answer }), log: path.join(runDir, 'reader.log'),
    });
    const [status, readerStatus] = await Promise.all([setup, reader]);
    const seconds = (Date.now() - started) / 1000;
    if (readerStatus !== 0) throw new Error(`the box reader failed (status ${readerStatus}); see ${runDir}`);
    const box = JSON.parse(fs.readFileSync(report, 'utf8'));
    const trace = fs.readFileSync(setupLog, 'utf8');
    const styles = [...trace.matchAll(/Call user32\.MessageBoxW\(.*,([0-9a-f]{8})\) ret=/g)].map((m) => parseInt(m[1], 16));
    const created = processCreations(trace);
    const raised = [...trace.matchAll(/Ret\s+user32\.SetForegroundWindow\(\) retval=([0-9a-f]+)/g)].map((m) => parseInt(m[1], 16));
    // The page opener is not waited for: give it time to write its record.
    const explorerLog = path.join(logDir, 'explorer.jsonl');
    for (let i = 0; expectExplorer && i < explorerWaitMs / 100 && !fs.existsSync(explorerLog); i++) await sleep(100);
    return {
      status, box, styles, raised, created, seconds, setupSeconds, runDir,
      powershell: readJsonLines(path.join(logDir, 'powershell.jsonl')),
      explorer: readJsonLines(explorerLog),
    };
  }
}

module.exports = { WineSession, winPath, hex, htmlText, processCreations, SETUP_EXE, HELPERS_DIR, BUILD_DIR, ROOT };
