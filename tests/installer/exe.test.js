'use strict';
// What Windows sees of QorvaVault_Setup_v0.2.0.exe before it runs: a 64-bit GUI program that
// needs no DLL beyond the system's own, asks for no elevation and names itself.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const buildDir = process.env.QV_BUILD_DIR || path.resolve(__dirname, '../../build');
const exe = path.join(buildDir, 'QorvaVault_Setup_v0.2.0.exe');

function headers() {
  const r = spawnSync('x86_64-w64-mingw32-objdump', ['-p', exe], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

test('a static x86-64 GUI program importing only system DLLs', () => {
  const h = headers();
  assert.match(h, /file format pei-x86-64/);
  assert.match(h, /Subsystem\s+00000002\s+\(Windows GUI\)/);
  const dlls = [...h.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase()).sort();
  assert.deepEqual(dlls, ['kernel32.dll', 'msvcrt.dll']);
  // MessageBoxW comes from user32.dll loaded by name at run time.
  assert.doesNotMatch(h, /MessageBox/);
  assert.match(h, /DYNAMIC_BASE/);
  assert.match(h, /NX_COMPAT/);
});

test('embeds its application manifest and version resource', () => {
  const bytes = fs.readFileSync(exe);
  const start = bytes.indexOf('<?xml');
  const end = bytes.indexOf('</assembly>', start);
  assert.ok(start >= 0 && end > start, 'manifest present');
  const manifest = bytes.subarray(start, end + 11).toString('utf8');
  assert.match(manifest, /<requestedExecutionLevel level="asInvoker" uiAccess="false"\/>/);
  assert.match(manifest, /<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"\/>/);
  assert.match(manifest, /<dpiAwareness[^>]*>PerMonitorV2, PerMonitor<\/dpiAwareness>/);
  assert.match(manifest, /<dpiAware[^>]*>true\/pm<\/dpiAware>/);
  // Paths past 260 characters where the system allows them.
  assert.match(manifest, /<longPathAware[^>]*>true<\/longPathAware>/);
  assert.match(manifest, /name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"/);

  const utf16 = (s) => Buffer.from(s + '\0', 'utf16le');
  for (const [key, value] of [['ProductName', 'Qorva Vault'], ['ProductVersion', '0.2.0'],
    ['FileVersion', '0.2.0'], ['OriginalFilename', 'QorvaVault_Setup_v0.2.0.exe']]) {
    const at = bytes.indexOf(utf16(key));
    assert.ok(at >= 0, `${key} present`);
    // The value follows its key after padding to a 32-bit boundary.
    const tail = bytes.subarray(at, at + 200);
    assert.ok(tail.indexOf(utf16(value)) > 0, `${key} = ${value}`);
  }
  // VS_FIXEDFILEINFO: signature, then file and product version 0.2.0.0.
  const fixed = bytes.indexOf(Buffer.from([0xbd, 0x04, 0xef, 0xfe]));
  assert.ok(fixed > 0);
  // 0.2.0.0 as (major << 16 | minor, build << 16 | revision), for file and for product.
  assert.deepEqual([8, 12, 16, 20].map((o) => bytes.readUInt32LE(fixed + o)), [2, 0, 2, 0]);
});

// The PE resource tree as {type: {id: [data of each language]}}, by the file's own tables.
function resources(bytes) {
  const pe = bytes.readUInt32LE(0x3c);
  assert.equal(bytes.toString('latin1', pe, pe + 4), 'PE\0\0');
  const sections = bytes.readUInt16LE(pe + 6);
  const optional = pe + 24;
  assert.equal(bytes.readUInt16LE(optional), 0x20b, 'PE32+');
  const rsrcRva = bytes.readUInt32LE(optional + 112 + 2 * 8);
  assert.ok(rsrcRva > 0, 'a resource section');
  const table = optional + bytes.readUInt16LE(pe + 20);
  const fileOffset = (rva) => {
    for (let i = 0; i < sections; i++) {
      const s = table + i * 40;
      const va = bytes.readUInt32LE(s + 12);
      const size = Math.max(bytes.readUInt32LE(s + 8), bytes.readUInt32LE(s + 16));
      if (rva >= va && rva < va + size) return bytes.readUInt32LE(s + 20) + rva - va;
    }
    throw new Error(`RVA 0x${rva.toString(16)} is in no section`);
  };
  const base = fileOffset(rsrcRva);
  const entries = (dir) => {
    const n = bytes.readUInt16LE(base + dir + 12) + bytes.readUInt16LE(base + dir + 14);
    return Array.from({ length: n }, (_, i) => {
      const e = base + dir + 16 + i * 8;
      const name = bytes.readUInt32LE(e);
      const target = bytes.readUInt32LE(e + 4);
      return { id: name & 0x80000000 ? `name@${name & 0x7fffffff}` : name, sub: !!(target & 0x80000000), at: target & 0x7fffffff };
    });
  };
  const out = {};
  for (const type of entries(0)) {
    out[type.id] = {};
    for (const res of entries(type.at)) {
      out[type.id][res.id] = entries(res.at).map((lang) => {
        const rva = bytes.readUInt32LE(base + lang.at);
        return bytes.subarray(fileOffset(rva), fileOffset(rva) + bytes.readUInt32LE(base + lang.at + 4));
      });
    }
  }
  return out;
}

test('carries an icon group of the toolbar monogram at the usual sizes', () => {
  const RT_ICON = 3;
  const RT_GROUP_ICON = 14;
  const res = resources(fs.readFileSync(exe));
  assert.ok(res[RT_GROUP_ICON], 'an icon group resource');
  const groups = Object.values(res[RT_GROUP_ICON]);
  assert.equal(groups.length, 1);
  const group = groups[0][0];
  assert.deepEqual([group.readUInt16LE(0), group.readUInt16LE(2)], [0, 1], 'an icon directory');
  const count = group.readUInt16LE(4);
  const images = {};
  for (let i = 0; i < count; i++) {
    const e = 6 + i * 14;
    const size = group[e] || 256;
    const data = res[RT_ICON][group.readUInt16LE(e + 12)][0];
    assert.equal(data.length, group.readUInt32LE(e + 8), `the ${size} px image is whole`);
    assert.equal(group.readUInt16LE(e + 6), 32, `the ${size} px image has an alpha channel`);
    images[size] = data;
  }
  assert.deepEqual(Object.keys(images).map(Number), [16, 24, 32, 48, 64, 128, 256]);
  for (const [size, data] of Object.entries(images)) {
    if (Number(size) === 256) {
      assert.ok(data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), '256 px as PNG');
      assert.equal(data.readUInt32BE(16), 256);
    } else {
      assert.deepEqual([data.readUInt32LE(0), data.readInt32LE(4), data.readInt32LE(8), data.readUInt16LE(14)],
        [40, Number(size), 2 * Number(size), 32], `${size} px as a 32-bit bitmap with its mask`);
    }
  }
  // The 128 px image is the extension's toolbar icon, pixel for pixel (bottom row first, BGRA).
  const { pixels } = require(path.join(process.env.QV_ROOT || path.resolve(__dirname, '../..'), 'tools', 'icon', 'make-icon128.js'));
  const toolbar = pixels(128);
  const shown = Buffer.alloc(128 * 128 * 3);
  for (let y = 0; y < 128; y++) {
    for (let x = 0; x < 128; x++) {
      const from = 40 + ((127 - y) * 128 + x) * 4;
      const to = (y * 128 + x) * 3;
      [shown[to], shown[to + 1], shown[to + 2]] = [images[128][from + 2], images[128][from + 1], images[128][from]];
      assert.equal(images[128][from + 3], 255);
    }
  }
  assert.ok(shown.equals(toolbar), 'the 128 px image matches the toolbar icon');
});

// Anyone must be able to rebuild the published program from its commit and match its .sha256:
// nothing in the file may depend on when or in which folder it was built.
test('holds no build time and no build folder', () => {
  const bytes = fs.readFileSync(exe);
  const pe = bytes.readUInt32LE(0x3c);
  assert.equal(bytes.readUInt32LE(pe + 8), 0, 'the COFF header time stamp is not set');
  const root = process.env.QV_ROOT || path.resolve(__dirname, '../..');
  for (const folder of [root, buildDir, path.resolve(buildDir)]) {
    for (const form of [folder, folder.replaceAll('/', '\\')]) {
      assert.equal(bytes.indexOf(Buffer.from(form)), -1, `the file names ${form}`);
      assert.equal(bytes.indexOf(Buffer.from(form, 'utf16le')), -1, `the file names ${form} in UTF-16`);
    }
  }
});
