// Draws the page's own images: the product logo (328 × 55), the stone background tile (256 × 256)
// and the dirt tile of the action deck (320 × 243). Seeded, so every build gives the same bytes.
//   node tools/images.mjs <outdir>
import { encodePng } from './png.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const clamp = (v) => Math.max(0, Math.min(255, Math.round(v)));

function canvas(width, height) {
  const pixels = new Uint8Array(width * height * 4);
  return {
    width, height, pixels,
    set(x, y, [r, g, b], a = 255) {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      const i = (y * width + x) * 4;
      pixels[i] = clamp(r); pixels[i + 1] = clamp(g); pixels[i + 2] = clamp(b); pixels[i + 3] = a;
    },
    alpha(x, y) { return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[(y * width + x) * 4 + 3]; },
  };
}

// A tile of square texels, each a shade of `base` picked by the seeded generator.
function texelTile(width, height, texel, seed, shade) {
  const rand = mulberry32(seed);
  const cols = Math.ceil(width / texel);
  const rows = Math.ceil(height / texel);
  const colours = [];
  for (let ty = 0; ty < rows; ty++) for (let tx = 0; tx < cols; tx++) colours.push(shade(rand, tx, ty));
  const c = canvas(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) c.set(x, y, colours[Math.floor(y / texel) * cols + Math.floor(x / texel)]);
  }
  return c;
}

function stoneTile() {
  return texelTile(256, 256, 8, 0x5707e, (rand) => {
    const roll = rand();
    const v = roll < 0.12 ? 88 + rand() * 14 : roll > 0.9 ? 150 + rand() * 16 : 118 + rand() * 22;
    return [v, v + 1, v + 3];
  });
}

function dirtTile() {
  return texelTile(320, 243, 8, 0xd127, (rand) => {
    const roll = rand();
    if (roll < 0.035) return [122 + rand() * 20, 120 + rand() * 18, 116 + rand() * 14]; // pebble
    const v = roll < 0.3 ? 0.78 : roll > 0.85 ? 1.16 : 1;
    return [134 * v + rand() * 12, 96 * v + rand() * 10, 67 * v + rand() * 8];
  });
}

// 5 × 7 glyphs of the letters the logo needs.
const GLYPHS = {
  O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
  R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  V: ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
  A: ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
  N: ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  C: ['01111', '10000', '10000', '10000', '10000', '10000', '01111'],
  L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
  I: ['11111', '00100', '00100', '00100', '00100', '00100', '11111'],
  T: ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
  ' ': ['000', '000', '000', '000', '000', '000', '000'],
};

function logo() {
  const text = 'ORVANE CLIENT';
  const sx = 4;
  const sy = 6;
  const c = canvas(328, 55);
  const mask = canvas(328, 55);
  let x0 = 5;
  const y0 = 3;
  for (const ch of text) {
    const glyph = GLYPHS[ch];
    for (let gy = 0; gy < 7; gy++) {
      for (let gx = 0; gx < glyph[gy].length; gx++) {
        if (glyph[gy][gx] !== '1') continue;
        for (let py = 0; py < sy; py++) for (let px = 0; px < sx; px++) mask.set(x0 + gx * sx + px, y0 + gy * sy + py, [0, 0, 0]);
      }
    }
    x0 += (glyph[0].length + 1) * sx;
  }
  const depth = 5;
  // Extruded side, darkest at the back.
  for (let d = depth; d >= 1; d--) {
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) {
        if (mask.alpha(x, y - d) && !mask.alpha(x, y)) c.set(x, y, [24 + d * 4, 60 + d * 8, 98 + d * 10]);
      }
    }
  }
  // Face: cyan-to-blue texels of 2 px with a light top edge.
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      if (!mask.alpha(x, y)) continue;
      const t = (y - y0) / (7 * sy);
      const n = (mulberry32(((x >> 1) * 73856093) ^ ((y >> 1) * 19349663))() - 0.5) * 26;
      const top = !mask.alpha(x, y - 1);
      c.set(x, y, top ? [214, 250, 255] : [108 - 70 * t + n, 233 - 95 * t + n, 255 - 20 * t + n]);
    }
  }
  // Dark outline around face and side.
  const solid = (x, y) => c.alpha(x, y) === 255;
  const outline = [];
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      if (solid(x, y)) continue;
      if (solid(x - 1, y) || solid(x + 1, y) || solid(x, y - 1) || solid(x, y + 1)) outline.push([x, y]);
    }
  }
  for (const [x, y] of outline) c.set(x, y, [8, 14, 22], 235);
  return c;
}

export function drawImages() {
  const out = {};
  for (const [path, draw] of [
    ['brand/orvane-client-logo.png', logo],
    ['textures/stone-background.png', stoneTile],
    ['textures/dirt-footer.png', dirtTile],
  ]) {
    const c = draw();
    out[path] = encodePng(c.width, c.height, c.pixels, { level: 9 });
  }
  return out;
}

export function writeImages(outdir) {
  for (const [path, bytes] of Object.entries(drawImages())) {
    const target = join(outdir, path);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, bytes);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  writeImages(resolve(process.argv[2] ?? '.'));
}
