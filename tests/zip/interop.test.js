'use strict';
// Archives cross the codec's border in both directions with ZIP tools nobody here wrote:
// Info-ZIP zip/unzip, bsdtar (libarchive), Python's zipfile and 7-Zip.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./helpers');

const ENV = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
const run = (cmd, args, options = {}) => execFileSync(cmd, args, { env: ENV, maxBuffer: 1 << 28, ...options });
const sh = (script, cwd) => execFileSync('bash', ['-c', script], { cwd, env: ENV, maxBuffer: 1 << 28 });

const Z = H.loadCodec(H.CODEC_FILES[0]);
const Zsite = H.loadCodec(H.CODEC_FILES[1]);

// Members the capture writes look like these: JSON, text, binary media, plus names that test
// the UTF-8 path and an empty file.
function sampleMembers() {
  const rnd = H.random(2024);
  return [
    { name: 'index.json', data: H.utf8(JSON.stringify({ schema: 'q7vault.archive/1', n: 'ü'.repeat(500) }, null, 2)) },
    { name: 'README.txt', data: H.utf8('QORVA VAULT - PERSONAL ARCHIVE\n'.repeat(40)) },
    { name: 'media/123456/01.jpg', data: rnd.bytes(700000) },
    { name: 'media/123456/02.png', data: rnd.bytes(1) },
    { name: 'empty.dat', data: new Uint8Array(0) },
    { name: 'ünïcødé/名前 with spaces.txt', data: H.utf8('名前\n') },
    { name: 'a/./b//c.txt', data: H.utf8('odd but safe') },
  ];
}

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

const normal = (name) => path.posix.normalize(name);

describe('archives written by zip pass other tools', () => {
  let tmp;
  let archive;
  const members = sampleMembers();
  const expected = new Map(members.map((m) => [normal(m.name), m.data]));

  before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-zip-out-'));
    archive = path.join(tmp, 'out.zip');
    const bytes = await H.blobBytes(await Z.zip(members));
    assert.deepEqual(bytes, await H.blobBytes(await Zsite.zip(members)));
    fs.writeFileSync(archive, bytes);
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  const extractsTo = (tool, extract) => it(`${tool} extracts the same bytes`, () => {
    const dir = fs.mkdtempSync(path.join(tmp, `${tool.replace(/\W/g, '')}-`));
    extract(dir);
    const got = readTree(dir);
    assert.deepEqual([...got.keys()].sort(), [...expected.keys()].sort());
    for (const [name, data] of expected) assert.deepEqual(got.get(name), data, name);
  });

  it('Info-ZIP unzip -t finds no errors', () => {
    const out = run('unzip', ['-t', archive]).toString();
    assert.match(out, /No errors detected in compressed data/);
  });
  // Debian's unzip takes names from archives made on host 0 (MS-DOS) as OEM text even when flag
  // bit 11 says UTF-8, so its extracted file names are not compared; its bytes are, in order.
  it('Info-ZIP unzip -p gives every member\'s bytes in order', () => {
    const piped = new Uint8Array(run('unzip', ['-p', archive]));
    assert.deepEqual(piped, H.concat(members.map((m) => m.data)));
  });

  it('bsdtar -tf lists every member', () => {
    const names = run('bsdtar', ['-tf', archive]).toString().split('\n').filter(Boolean);
    assert.deepEqual(names, members.map((m) => m.name));
  });
  extractsTo('bsdtar', (dir) => run('bsdtar', ['-xf', archive, '-C', dir]));

  it("Python's zipfile tests it and reads the same names and bytes", () => {
    const script = [
      'import zipfile, sys, json, hashlib',
      'z = zipfile.ZipFile(sys.argv[1])',
      'assert z.testzip() is None',
      'print(json.dumps([[i.filename, i.flag_bits, i.compress_type, hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]))',
    ].join('\n');
    const rows = JSON.parse(run('python3', ['-c', script, archive]).toString());
    const sha = (b) => require('node:crypto').createHash('sha256').update(b).digest('hex');
    assert.deepEqual(rows, members.map((m) => [m.name, 0x0800, 0, sha(m.data)]));
  });

  it('7z t says everything is ok', () => {
    assert.match(run('7z', ['t', archive]).toString(), /Everything is Ok/);
  });
  extractsTo('7z', (dir) => run('7z', ['x', '-y', `-o${dir}`, archive]));
});

describe('archives written by other tools read back through unzip', () => {
  let tmp;
  let src;
  let files;

  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-zip-in-'));
    src = path.join(tmp, 'src');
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
    files = readTree(src);
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  const TOP = ['index.json', 'notes', 'media', 'empty', 'ünï'];
  const makers = [
    ['Info-ZIP zip, stored', (out) => sh(`zip -q -r -0 '${out}' ${TOP.map((t) => `'${t}'`).join(' ')}`, src), {}],
    ['Info-ZIP zip, deflated', (out) => sh(`zip -q -r -9 '${out}' ${TOP.map((t) => `'${t}'`).join(' ')}`, src), { deflated: true }],
    ['Info-ZIP zip, streamed through a pipe (data descriptors)',
      (out) => sh(`zip -q -r - ${TOP.map((t) => `'${t}'`).join(' ')} | cat > '${out}'`, src), { deflated: true, descriptors: true }],
    ['Info-ZIP zip with an archive comment',
      (out) => sh(`zip -q -r '${out}' ${TOP.map((t) => `'${t}'`).join(' ')} && printf 'comment PK\\005\\006 line\\n' | zip -q -z '${out}'`, src),
      { deflated: true }],
    ['Python zipfile, stored', (out) => pyZip(out, 'ZIP_STORED', false), {}],
    ['Python zipfile, deflated', (out) => pyZip(out, 'ZIP_DEFLATED', false), { deflated: true }],
    ['Python zipfile, deflated to a pipe (data descriptors)', (out) => pyZip(out, 'ZIP_DEFLATED', true),
      { deflated: true, descriptors: true }],
    ['bsdtar, deflated', (out) => run('bsdtar', ['--format', 'zip', '-cf', out, '-C', src, ...TOP]), { deflated: true }],
    ['bsdtar, stored', (out) => run('bsdtar', ['--format', 'zip', '--options', 'zip:compression=store', '-cf', out, '-C', src, ...TOP]), {}],
    ['7z, deflated', (out) => run('7z', ['a', '-tzip', '-mcu=on', '-mx=9', out, ...TOP], { cwd: src }), { deflated: true }],
    ['7z, stored', (out) => run('7z', ['a', '-tzip', '-mcu=on', '-mx=0', out, ...TOP], { cwd: src }), {}],
  ];

  function pyZip(out, method, piped) {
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

  for (const [tool, make, expects] of makers) {
    it(`${tool}: every file with its bytes, folder entries empty`, async () => {
      const out = path.join(tmp, `${tool.replace(/\W+/g, '-')}.zip`);
      make(out);
      const bytes = new Uint8Array(fs.readFileSync(out));
      const layout = H.layout(bytes);
      const methods = new Set(layout.entries.map((e) => H.get16(bytes, e.central + 10)));
      if (expects.deflated) assert.ok(methods.has(8), 'the tool deflated something');
      else assert.deepEqual([...methods], [0]);
      if (expects.descriptors) {
        assert.ok(layout.entries.some((e) => H.get16(bytes, e.central + 8) & 8), 'the tool wrote data descriptors');
      }
      for (const Q of [Z, Zsite]) {
        const map = await Q.unzip(bytes);
        const got = new Map();
        for (const [name, data] of map) {
          if (name.endsWith('/')) assert.equal(data.length, 0, `folder entry ${name} is empty`);
          else got.set(name, data);
        }
        assert.deepEqual([...got.keys()].sort(), [...files.keys()].sort());
        for (const [name, data] of files) assert.deepEqual(got.get(name), data, name);
      }
    });
  }
});
