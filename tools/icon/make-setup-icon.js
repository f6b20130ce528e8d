'use strict';
// Draws the setup program's icon: the extension's toolbar monogram at the sizes Windows shows
// (Explorer's views, the taskbar, the SmartScreen prompt), as one .ico file. The build runs it,
// so the program's icon always follows the toolbar icon's design.
// Usage: node tools/icon/make-setup-icon.js output.ico
const fs = require('node:fs');
const { encodePng, pixels } = require('./make-icon128');

const SIZES = [16, 24, 32, 48, 64, 128, 256];

// RGBA rows, fully opaque, from the RGB rows of the drawing.
function rgba(size) {
  const rgb = pixels(size);
  const out = Buffer.alloc(size * size * 4);
  for (let i = 0; i < size * size; i++) {
    rgb.copy(out, i * 4, i * 3, i * 3 + 3);
    out[i * 4 + 3] = 255;
  }
  return out;
}

// The classic icon image: a 32-bit bitmap, bottom row first, in BGRA, with the AND mask after
// it (all clear: the alpha channel decides). Its header gives twice the height for the mask.
function dib(size) {
  const pixelsRgba = rgba(size);
  const maskStride = Math.ceil(size / 32) * 4;
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12); // planes
  header.writeUInt16LE(32, 14); // bits per pixel
  header.writeUInt32LE(size * size * 4 + maskStride * size, 20);
  const bits = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const from = (y * size + x) * 4;
      const to = ((size - 1 - y) * size + x) * 4;
      bits[to] = pixelsRgba[from + 2];
      bits[to + 1] = pixelsRgba[from + 1];
      bits[to + 2] = pixelsRgba[from];
      bits[to + 3] = pixelsRgba[from + 3];
    }
  }
  return Buffer.concat([header, bits, Buffer.alloc(maskStride * size)]);
}

// The largest image as PNG, as Windows expects it at 256 pixels; the others as bitmaps, which
// every part of Windows reads.
function iconFile(sizes = SIZES) {
  const images = sizes.map((size) => (size >= 256 ? encodePng(rgba(size), size, 4) : dib(size)));
  const head = Buffer.alloc(6);
  head.writeUInt16LE(1, 2); // type: icon
  head.writeUInt16LE(sizes.length, 4);
  const entries = Buffer.alloc(16 * sizes.length);
  let offset = head.length + entries.length;
  sizes.forEach((size, i) => {
    const e = i * 16;
    entries[e] = size >= 256 ? 0 : size; // 0 stands for 256
    entries[e + 1] = size >= 256 ? 0 : size;
    entries.writeUInt16LE(1, e + 4); // planes
    entries.writeUInt16LE(32, e + 6); // bits per pixel
    entries.writeUInt32LE(images[i].length, e + 8);
    entries.writeUInt32LE(offset, e + 12);
    offset += images[i].length;
  });
  return Buffer.concat([head, entries, ...images]);
}

function main() {
  const target = process.argv[2];
  if (!target) {
    console.error('usage: node tools/icon/make-setup-icon.js output.ico');
    process.exit(2);
  }
  const bytes = iconFile();
  // Rewritten only on change, so that the program is not relinked for nothing.
  if (!fs.existsSync(target) || !fs.readFileSync(target).equals(bytes)) fs.writeFileSync(target, bytes);
}

if (require.main === module) main();

module.exports = { iconFile, SIZES };
