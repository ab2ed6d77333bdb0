// The whole X screen as a PNG (xwd from x11-apps), and keys sent with xdotool: for what the
// browser driver cannot see, such as native dialogs.
import { execFileSync } from 'node:child_process';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// RGB rows → PNG.
export function encodePng(width, height, rgb) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  const raw = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0))]);
}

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
  return { width: base.width, height: base.height, rgb, png: encodePng(base.width, base.height, rgb) };
}

export function decodeXwd(xwd) {
  const f = (i) => xwd.readUInt32BE(i * 4);
  const headerSize = f(0), width = f(4), height = f(5), byteOrder = f(7), bitsPerPixel = f(11);
  const bytesPerLine = f(12), ncolors = f(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported xwd pixel size ${bitsPerPixel}`);
  const bytes = bitsPerPixel / 8;
  const data = xwd.subarray(headerSize + ncolors * 12);
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = y * bytesPerLine + x * bytes;
      const v = byteOrder === 0 ? data.readUIntLE(p, bytes) : data.readUIntBE(p, bytes);
      const o = (y * width + x) * 3;
      rgb[o] = (v >>> 16) & 0xff;
      rgb[o + 1] = (v >>> 8) & 0xff;
      rgb[o + 2] = v & 0xff;
    }
  }
  return { width, height, rgb, png: encodePng(width, height, rgb) };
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

export function unmapWindow(id) { execFileSync('xdotool', ['windowunmap', id]); }

export function pressKey(id, key) {
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', key]);
}
