'use strict';
// Draws the extension's toolbar icon: a dark square, a gold rounded-square outline and the
// "Q7" monogram. Usage: node tools/icon/make-icon128.js [output.png]
// Only exact arithmetic (integers, +, *, sqrt) and an RLE-only deflate are used so that the
// same bytes come out on every machine; the committed icon is checked against this script.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const SIZE = 128;
const SUB = 4; // subsamples per pixel edge for anti-aliasing
const COLORS = {
  background: [0x10, 0x19, 0x23],
  gold: [0xd9, 0xba, 0x79],
  cyan: [0x65, 0xda, 0xcf],
};

function roundedBoxDistance(x, y, cx, cy, half, radius) {
  const qx = Math.abs(x - cx) - (half - radius);
  const qy = Math.abs(y - cy) - (half - radius);
  const ox = Math.max(qx, 0);
  const oy = Math.max(qy, 0);
  return Math.sqrt(ox * ox + oy * oy) + Math.min(Math.max(qx, qy), 0) - radius;
}

function segmentDistance(x, y, ax, ay, bx, by) {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.min(1, Math.max(0, (px * dx + py * dy) / (dx * dx + dy * dy)));
  const ex = px - dx * t;
  const ey = py - dy * t;
  return Math.sqrt(ex * ex + ey * ey);
}

// Outline: a 4 px gold stroke whose outer edge sits 10 px inside the square.
function inOutline(x, y) {
  const d = roundedBoxDistance(x, y, 64, 64, 54, 18);
  return d <= 0 && d > -4;
}

// Q: a heavy elliptical ring with a diagonal tail.
function inQ(x, y) {
  const dx = (x - 47) / 23;
  const dy = (y - 62) / 27;
  const outer = dx * dx + dy * dy <= 1;
  const ix = (x - 47) / 12.5;
  const iy = (y - 62) / 16.5;
  const inner = ix * ix + iy * iy < 1;
  return (outer && !inner) || segmentDistance(x, y, 52, 74, 67, 93) <= 5;
}

// 7: a top bar and a slanted stem.
function inSeven(x, y) {
  if (x >= 73 && x <= 103 && y >= 36 && y <= 45) return true;
  return segmentDistance(x, y, 98, 42, 83, 90) <= 5;
}

function shade(x, y) {
  if (inSeven(x, y)) return COLORS.cyan;
  if (inQ(x, y) || inOutline(x, y)) return COLORS.gold;
  return COLORS.background;
}

// RGB rows of the icon drawn at `size` pixels square (the design is laid out on 128).
function pixels(size = SIZE) {
  const scale = SIZE / size;
  const rgb = Buffer.alloc(size * size * 3);
  const samples = SUB * SUB;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      for (let sy = 0; sy < SUB; sy++) {
        for (let sx = 0; sx < SUB; sx++) {
          const c = shade((px + (sx + 0.5) / SUB) * scale, (py + (sy + 0.5) / SUB) * scale);
          sum[0] += c[0]; sum[1] += c[1]; sum[2] += c[2];
        }
      }
      const at = (py * size + px) * 3;
      for (let k = 0; k < 3; k++) rgb[at + k] = Math.floor((sum[k] + samples / 2) / samples);
    }
  }
  return rgb;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG of `size` square rows of RGB (3 channels) or RGBA (4 channels) pixels.
function encodePng(rgb, size = SIZE, channels = 3) {
  const stride = size * channels;
  const raw = Buffer.alloc(size * (stride + 1));
  for (let y = 0; y < size; y++) {
    const out = y * (stride + 1);
    raw[out] = 1; // "Sub" filter: flat areas become runs of zeros
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? rgb[y * stride + i - channels] : 0;
      raw[out + 1 + i] = (rgb[y * stride + i] - left) & 255;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = channels === 4 ? 6 : 2; // colour type RGBA or RGB
  // Run-length matching only: no hash chains, so zlib builds agree on the output.
  const idat = zlib.deflateSync(raw, { level: 9, strategy: zlib.constants.Z_RLE });
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', idat),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function main() {
  const target = process.argv[2]
    || path.join(__dirname, '..', '..', 'qorva-vault-installer', 'assets', 'extension', 'icon128.png');
  fs.writeFileSync(target, encodePng(pixels()));
}

if (require.main === module) main();

module.exports = { encodePng, pixels, SIZE };
