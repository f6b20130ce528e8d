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
