'use strict';
// Archives of the same small tree written by ZIP tools nobody here wrote (Info-ZIP zip, Python's
// zipfile, bsdtar, 7-Zip), stored and deflated, with data descriptors and an archive comment:
// what the reader must keep reading, in Node and in the browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./helpers');

const ENV = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
const run = (cmd, args, options = {}) => execFileSync(cmd, args, { env: ENV, maxBuffer: 1 << 28, ...options });
const sh = (script, cwd) => execFileSync('bash', ['-c', script], { cwd, env: ENV, maxBuffer: 1 << 28 });

/** Every regular file under `dir`, relative name with "/" → bytes. */
function readTree(dir) {
  const out = new Map();
  const walk = (sub) => {
    for (const entry of fs.readdirSync(path.join(dir, sub), { withFileTypes: true })) {
      const rel = sub ? `${sub}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(rel);
      else out.set(rel, new Uint8Array(fs.readFileSync(path.join(dir, rel))));
    }
  };
  walk('');
  return out;
}

const TOP = ['index.json', 'notes', 'media', 'empty', 'ünï'];

function pyZip(src, tmp, out, method, piped) {
  const script = [
    'import zipfile, sys, os',
    'src, out, method, piped = sys.argv[1], sys.argv[2], getattr(zipfile, sys.argv[3]), sys.argv[4] == "1"',
    'target = sys.stdout.buffer if piped else out',
    'with zipfile.ZipFile(target, "w", method) as z:',
    '    for root, dirs, names in os.walk(src):',
    '        dirs.sort()',
    '        for n in sorted(names):',
    '            full = os.path.join(root, n)',
    '            z.write(full, os.path.relpath(full, src))',
  ].join('\n');
  if (piped) sh(`python3 -c '${script.replace(/'/g, "'\\''")}' '${src}' x ${method} 1 | cat > '${out}'`, tmp);
  else run('python3', ['-c', script, src, out, method, '0']);
}

const quoted = TOP.map((t) => `'${t}'`).join(' ');
const MAKERS = [
  ['Info-ZIP zip, stored', (src, tmp, out) => sh(`zip -q -r -0 '${out}' ${quoted}`, src), {}],
  ['Info-ZIP zip, deflated', (src, tmp, out) => sh(`zip -q -r -9 '${out}' ${quoted}`, src), { deflated: true }],
  ['Info-ZIP zip, streamed through a pipe (data descriptors)',
    (src, tmp, out) => sh(`zip -q -r - ${quoted} | cat > '${out}'`, src), { deflated: true, descriptors: true }],
  ['Info-ZIP zip with an archive comment',
    (src, tmp, out) => sh(`zip -q -r '${out}' ${quoted} && printf 'comment PK\\005\\006 line\\n' | zip -q -z '${out}'`, src),
    { deflated: true }],
  ['Python zipfile, stored', (src, tmp, out) => pyZip(src, tmp, out, 'ZIP_STORED', false), {}],
  ['Python zipfile, deflated', (src, tmp, out) => pyZip(src, tmp, out, 'ZIP_DEFLATED', false), { deflated: true }],
  ['Python zipfile, deflated to a pipe (data descriptors)', (src, tmp, out) => pyZip(src, tmp, out, 'ZIP_DEFLATED', true),
    { deflated: true, descriptors: true }],
  ['bsdtar, deflated', (src, tmp, out) => run('bsdtar', ['--format', 'zip', '-cf', out, '-C', src, ...TOP]), { deflated: true }],
  ['bsdtar, stored', (src, tmp, out) => run('bsdtar', ['--format', 'zip', '--options', 'zip:compression=store', '-cf', out, '-C', src, ...TOP]), {}],
  ['7z, deflated', (src, tmp, out) => run('7z', ['a', '-tzip', '-mcu=on', '-mx=9', out, ...TOP], { cwd: src }), { deflated: true }],
  ['7z, stored', (src, tmp, out) => run('7z', ['a', '-tzip', '-mcu=on', '-mx=0', out, ...TOP], { cwd: src }), {}],
];

/**
 * Writes the tree and one archive of it per tool. Gives { files (name → bytes), archives
 * ([tool, bytes, expects]) }; the work folder is gone again when it returns.
 */
function otherToolsCorpus() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-zip-in-'));
  try {
    const src = path.join(tmp, 'src');
    const rnd = H.random(77);
    const put = (rel, data) => {
      fs.mkdirSync(path.dirname(path.join(src, rel)), { recursive: true });
      fs.writeFileSync(path.join(src, rel), data);
    };
    put('index.json', JSON.stringify({ records: Array.from({ length: 300 }, (_, i) => ({ id: String(i) })) }, null, 2));
    put('notes/long.txt', 'overclocked to the moon and back\n'.repeat(6000));
    put('media/9/01.bin', rnd.bytes(400000));
    put('empty', new Uint8Array(0));
    put('ünï/名前.txt', 'named in UTF-8\n'.repeat(100));
    const files = readTree(src);
    const archives = MAKERS.map(([tool, make, expects]) => {
      const out = path.join(tmp, `${tool.replace(/\W+/g, '-')}.zip`);
      make(src, tmp, out);
      return [tool, new Uint8Array(fs.readFileSync(out)), expects];
    });
    return { files, archives };
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

module.exports = { otherToolsCorpus, readTree, run, sh };
