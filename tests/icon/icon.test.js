'use strict';
// The toolbar icon is generated; the committed file must be exactly what the script draws.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');

const ROOT = process.env.QV_ROOT || path.resolve(__dirname, '..', '..');
const SCRIPT = path.join(ROOT, 'tools', 'icon', 'make-icon128.js');
const ICON = path.join(ROOT, 'qorva-vault-installer', 'assets', 'extension', 'icon128.png');

function chunks(png) {
  const list = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    list.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return list;
}

function pixelAt(png, x, y) {
  // All five row filters are undone so the check does not depend on the generator's choice.
  const idat = Buffer.concat(chunks(png).filter((c) => c.type === 'IDAT').map((c) => c.data));
  const raw = zlib.inflateSync(idat);
  const stride = 128 * 3;
  const rows = [];
  let prev = Buffer.alloc(stride);
  for (let r = 0; r < 128; r++) {
    const filter = raw[r * (stride + 1)];
    const line = Buffer.from(raw.subarray(r * (stride + 1) + 1, (r + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= 3 ? line[i - 3] : 0;
      const b = prev[i];
      const c = i >= 3 ? prev[i - 3] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a); const pb = Math.abs(p - b); const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    rows.push(line);
    prev = line;
  }
  return [...rows[y].subarray(x * 3, x * 3 + 3)];
}

test('committed icon is reproduced byte for byte by its generator', () => {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qv-icon-')), 'icon128.png');
  execFileSync(process.execPath, [SCRIPT, out]);
  assert.ok(fs.readFileSync(out).equals(fs.readFileSync(ICON)), 'icon128.png differs from the generator output');
});

test('icon is a 128 x 128 8-bit RGB PNG without alpha, dark with gold and cyan marks', () => {
  const png = fs.readFileSync(ICON);
  assert.deepStrictEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const list = chunks(png);
  assert.strictEqual(list[0].type, 'IHDR');
  const ihdr = list[0].data;
  assert.strictEqual(ihdr.readUInt32BE(0), 128);
  assert.strictEqual(ihdr.readUInt32BE(4), 128);
  assert.strictEqual(ihdr[8], 8, 'bit depth');
  assert.strictEqual(ihdr[9], 2, 'colour type RGB without alpha');
  assert.ok(!list.some((c) => c.type === 'tRNS'), 'no transparency chunk');
  assert.strictEqual(list[list.length - 1].type, 'IEND');
  // Corner is the dark square, the outline's top edge is gold, the 7's bar is cyan.
  assert.deepStrictEqual(pixelAt(png, 2, 2), [0x10, 0x19, 0x23]);
  assert.deepStrictEqual(pixelAt(png, 64, 12), [0xd9, 0xba, 0x79]);
  assert.deepStrictEqual(pixelAt(png, 88, 40), [0x65, 0xda, 0xcf]);
});
