'use strict';
// Archives cross the codec's border in both directions with ZIP tools nobody here wrote:
// Info-ZIP zip/unzip, bsdtar (libarchive), Python's zipfile and 7-Zip.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const H = require('./helpers');
const { otherToolsCorpus, readTree, run } = require('./corpus');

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
  const { files, archives } = otherToolsCorpus();

  for (const [tool, bytes, expects] of archives) {
    it(`${tool}: every file with its bytes, folder entries empty`, async () => {
      const layout = H.layout(bytes);
      const methods = new Set(layout.entries.map((e) => H.get16(bytes, e.central + 10)));
      if (expects.deflated) assert.ok(methods.has(8), 'the tool deflated something');
      else assert.deepEqual([...methods], [0]);
      if (expects.descriptors) {
        assert.ok(layout.entries.some((e) => H.get16(bytes, e.central + 8) & 8), 'the tool wrote data descriptors');
      }
      for (const [Q, input] of [[Z, bytes], [Zsite, bytes], [Z, new Blob([bytes])]]) {
        const map = await Q.unzip(input);
        const got = new Map();
        for (const [name, content] of map) {
          const data = content instanceof Blob ? new Uint8Array(await content.arrayBuffer()) : content;
          if (name.endsWith('/')) assert.equal(data.length, 0, `folder entry ${name} is empty`);
          else got.set(name, data);
        }
        assert.deepEqual([...got.keys()].sort(), [...files.keys()].sort());
        for (const [name, data] of files) assert.deepEqual(got.get(name), data, name);
      }
    });
  }
});
