// The whole X screen as a PNG (xwd from x11-apps), and keys sent with xdotool: for what the
// browser driver cannot see, such as native dialogs.
import { execFileSync } from 'node:child_process';
import { encodePng as encodeRgba } from '../../ui/tools/png.mjs';

// RGB rows → PNG.
export const encodePng = (width, height, rgb) => encodeRgba(width, height, rgb, { channels: 3 });

// The root window of DISPLAY: { width, height, rgb, png }. True colour, 24 or 32 bits a pixel.
export function screenshot() {
  return decodeXwd(execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 1 << 28 }));
}

// One window's own pixels (a GTK dialog shows black in the root image under Xvfb).
export function captureWindow(id) {
  return decodeXwd(execFileSync('xwd', ['-id', id, '-silent'], { maxBuffer: 1 << 28 }));
}

// `top` pasted into `base` at (x, y); both as screenshot() answers them.
export function paste(base, top, x, y) {
  const rgb = Buffer.from(base.rgb);
  for (let row = 0; row < top.height && y + row < base.height; row++) {
    const width = Math.min(top.width, base.width - x);
    top.rgb.copy(rgb, ((y + row) * base.width + x) * 3, row * top.width * 3, (row * top.width + width) * 3);
  }
  return image(base.width, base.height, rgb);
}

// The PNG is encoded only when asked for: a judge of pixels reads `rgb` alone, many times a run.
const image = (width, height, rgb) => ({
  width, height, rgb,
  get png() { return encodePng(width, height, rgb); },
});

export function decodeXwd(xwd) {
  const f = (i) => xwd.readUInt32BE(i * 4);
  const headerSize = f(0), width = f(4), height = f(5), byteOrder = f(7), bitsPerPixel = f(11);
  const bytesPerLine = f(12), ncolors = f(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported xwd pixel size ${bitsPerPixel}`);
  const bytes = bitsPerPixel / 8;
  const data = xwd.subarray(headerSize + ncolors * 12);
  // Where in a pixel's bytes red, green and blue (bits 16, 8 and 0 of its value) lie.
  const at = (shift) => (byteOrder === 0 ? shift / 8 : bytes - 1 - shift / 8);
  const [r, g, b] = [at(16), at(8), at(0)];
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = y * bytesPerLine + x * bytes;
      const o = (y * width + x) * 3;
      rgb[o] = data[p + r];
      rgb[o + 1] = data[p + g];
      rgb[o + 2] = data[p + b];
    }
  }
  return image(width, height, rgb);
}

// Window ids whose title matches the regular expression (only mapped ones).
export function findWindows(titleRegex) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', titleRegex], { encoding: 'utf8' })
      .split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export function windowGeometry(id) {
  const out = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height'),
    mapped: /Map State:\s+IsViewable/.test(out),
  };
}

// The size of DISPLAY's screen: { width, height }.
export function displaySize() {
  const out = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
  const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(\\d+)`))[1]);
  return { width: num('Width'), height: num('Height') };
}

// Whether the window (windowGeometry's answer) is mapped and lies wholly on a screen of `display`'s
// size: xwd grabs only the part of a window that is on the screen.
export const onDisplay = (g, display) => g.mapped && g.x >= 0 && g.y >= 0 && g.x + g.width <= display.width &&
  g.y + g.height <= display.height;

export function unmapWindow(id) { execFileSync('xdotool', ['windowunmap', id]); }

export function pressKey(id, key) {
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', key]);
}
