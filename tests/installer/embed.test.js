'use strict';
// The build-time payload generator: every entry of the folder, in walk order, rewritten only
// when the folder changed, and a refusal of anything that is not a plain file or folder.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const buildDir = process.env.QV_BUILD_DIR || path.resolve(__dirname, '../../build');
const generator = path.join(buildDir, 'qorva-vault-installer', 'qv_embed_assets');

function generate(dir, out) {
  return spawnSync(generator, [dir, out], { encoding: 'utf8' });
}

// The (path, size) pairs of the generated table, in table order.
function entries(out) {
  const text = fs.readFileSync(out, 'utf8');
  return [...text.matchAll(/^ {2}\{"([^"]*)", \d+, (true|false),\n[\s\S]*?, (\d+)\},$/gm)]
    .map((m) => `${m[1]}${m[2] === 'true' ? '/' : ''}:${m[3]}`);
}

test('tables the whole folder in sorted pre-order and rewrites only on change', (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-embed-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const assets = path.join(tmp, 'assets');
  for (const d of ['a', 'a-b', 'B', 'empty']) fs.mkdirSync(path.join(assets, d), { recursive: true });
  fs.writeFileSync(path.join(assets, 'a', 'x.txt'), 'xx');
  fs.writeFileSync(path.join(assets, 'a-b', 'y'), Buffer.from([0, 255, 10, 13]));
  fs.writeFileSync(path.join(assets, 'B', 'Z.png'), '');
  fs.writeFileSync(path.join(assets, '.hidden'), 'h');
  const out = path.join(tmp, 'table.cpp');

  assert.equal(generate(assets, out).status, 0);
  assert.deepEqual(entries(out), [
    'assets/:0', 'assets/.hidden:1', 'assets/B/:0', 'assets/B/Z.png:0', 'assets/a/:0', 'assets/a/x.txt:2',
    'assets/a-b/:0', 'assets/a-b/y:4', 'assets/empty/:0',
  ]);
  assert.match(fs.readFileSync(out, 'utf8'), /"\\000\\377\\012\\015", 4\}/);

  const before = fs.statSync(out).mtimeMs;
  fs.utimesSync(out, new Date(before - 60000), new Date(before - 60000));
  const aged = fs.statSync(out).mtimeMs;
  assert.equal(generate(assets, out).status, 0);
  assert.equal(fs.statSync(out).mtimeMs, aged, 'unchanged folder, untouched table');

  fs.writeFileSync(path.join(assets, 'a', 'new.js'), 'n');
  assert.equal(generate(assets, out).status, 0);
  assert.notEqual(fs.statSync(out).mtimeMs, aged);
  assert.ok(entries(out).includes('assets/a/new.js:1'));
});

test('refuses links and a missing folder', (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-embed-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const assets = path.join(tmp, 'assets');
  fs.mkdirSync(assets);
  fs.symlinkSync('/etc/hostname', path.join(assets, 'link'));
  const r = generate(assets, path.join(tmp, 'table.cpp'));
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /neither a plain file nor a folder/);
  assert.notEqual(generate(path.join(tmp, 'nope'), path.join(tmp, 'table.cpp')).status, 0);
});
