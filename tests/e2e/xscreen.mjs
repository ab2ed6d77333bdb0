// The whole X screen as a PNG (xwd from x11-apps), areas of a window read from the X server, and
// keys sent with xdotool: for what the browser driver cannot see, such as native dialogs and the
// pixels the window shows.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { homedir } from 'node:os';
import { join } from 'node:path';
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

// Rectangles of window `id`'s pixels read straight from DISPLAY's X server (GetImage on a unix
// socket): a few small areas come back in milliseconds even on a busy machine, where xwd's dump of
// a whole window takes a second. `areasOf(size)` answers the rectangles ([{ x, y, width, height }]
// in the window's coordinates) for the window's { width, height }. Answers { width, height, areas },
// each area with `rgb` (3 bytes a pixel, row by row).
export async function windowAreas(id, areasOf) {
  const x = await xConnect();
  try {
    const req = Buffer.alloc(20);
    req.writeUInt8(14, 0); // GetGeometry
    req.writeUInt16LE(2, 2);
    req.writeUInt32LE(Number(id), 4);
    const geometry = await x.request(req.subarray(0, 8));
    const size = { width: geometry.readUInt16LE(16), height: geometry.readUInt16LE(18) };
    const areas = [];
    for (const a of areasOf(size)) {
      req.writeUInt8(73, 0); // GetImage
      req.writeUInt8(2, 1); // ZPixmap
      req.writeUInt16LE(5, 2);
      req.writeInt16LE(a.x, 8);
      req.writeInt16LE(a.y, 10);
      req.writeUInt16LE(a.width, 12);
      req.writeUInt16LE(a.height, 14);
      req.writeUInt32LE(0xffffffff, 16);
      const image = await x.request(req).catch((e) => {
        // BadMatch: the area is not inside the window, or not all of it is on the screen.
        throw e.code === 8 ? new Error(`${a.width}×${a.height} at ${a.x},${a.y} of the window (${size.width}×${size.height}) ` +
          'cannot be read: outside it, or off the display') : e;
      });
      const format = x.formats.get(image.readUInt8(1));
      if (format?.bpp !== 32) throw new Error(`unsupported X image depth ${image.readUInt8(1)}`);
      const data = image.subarray(32);
      const stride = Math.ceil((a.width * 32) / format.pad) * (format.pad / 8);
      const rgb = Buffer.alloc(a.width * a.height * 3);
      for (let row = 0; row < a.height; row++) {
        for (let col = 0; col < a.width; col++) {
          const p = row * stride + col * 4;
          const v = x.lsbFirst ? data.readUInt32LE(p) : data.readUInt32BE(p);
          const o = (row * a.width + col) * 3;
          rgb[o] = (v >> 16) & 255;
          rgb[o + 1] = (v >> 8) & 255;
          rgb[o + 2] = v & 255;
        }
      }
      areas.push({ ...a, rgb });
    }
    return { ...size, areas };
  } finally {
    x.close();
  }
}

// The MIT-MAGIC-COOKIE-1 that XAUTHORITY holds for display `number`, or none.
function xCookie(number) {
  let file;
  try {
    file = readFileSync(process.env.XAUTHORITY ?? join(homedir(), '.Xauthority'));
  } catch {
    return Buffer.alloc(0);
  }
  for (let at = 0; at < file.length;) {
    const fields = [];
    at += 2; // family
    for (let i = 0; i < 4; i++) {
      const n = file.readUInt16BE(at);
      fields.push(file.subarray(at + 2, at + 2 + n));
      at += 2 + n;
    }
    const [, num, name, data] = fields;
    if ((num.length === 0 || num.toString() === String(number)) && name.toString() === 'MIT-MAGIC-COOKIE-1') return data;
  }
  return Buffer.alloc(0);
}

// A connection to DISPLAY (a local display, ":N" or ":N.S") that sends one request at a time and
// waits for its reply: { request(buffer) → the reply, formats (depth → { bpp, pad }), lsbFirst, close() }.
function xConnect() {
  const m = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(process.env.DISPLAY ?? '');
  if (!m) return Promise.reject(new Error(`DISPLAY ${process.env.DISPLAY} is not a local X display`));
  const cookie = xCookie(m[1]);
  const pad4 = (n) => (4 - (n % 4)) % 4;
  const name = cookie.length ? Buffer.from('MIT-MAGIC-COOKIE-1') : Buffer.alloc(0);
  const setup = Buffer.concat([Buffer.from([0x6c, 0, 11, 0, 0, 0, name.length, 0, cookie.length, 0, 0, 0]),
    name, Buffer.alloc(pad4(name.length)), cookie, Buffer.alloc(pad4(cookie.length))]);
  const socket = createConnection(`/tmp/.X11-unix/X${m[1]}`);
  let got = Buffer.alloc(0);
  let waiting = null; // { size(buffer) → the reply's length once known, or 0; ok; bad }
  const pump = () => {
    if (!waiting || got.length < 8) return;
    const size = waiting.size(got);
    if (size && got.length >= size) {
      const reply = got.subarray(0, size);
      got = got.subarray(size);
      const w = waiting;
      waiting = null;
      w.ok(reply);
    }
  };
  const fail = (e) => { const w = waiting; waiting = null; w?.bad(e); };
  socket.on('data', (chunk) => { got = Buffer.concat([got, chunk]); pump(); });
  socket.on('error', fail);
  socket.on('close', () => fail(new Error('the X server closed the connection')));
  const wait = (size) => new Promise((ok, bad) => { waiting = { size, ok, bad }; pump(); });
  const conn = {
    close: () => socket.destroy(),
    request(req) {
      socket.write(req);
      return wait((b) => (b[0] === 0 ? 32 : b.length >= 8 ? 32 + 4 * b.readUInt32LE(4) : 0)).then((reply) => {
        if (reply[0] === 0) throw Object.assign(new Error(`X error ${reply[1]} on request ${req[0]}`), { code: reply[1] });
        return reply;
      });
    },
  };
  socket.write(setup);
  return wait((b) => 8 + 4 * b.readUInt16LE(6)).then((reply) => {
    if (reply[0] !== 1) {
      socket.destroy();
      throw new Error(`the X server refused the connection: ${reply.subarray(8, 8 + reply[1]).toString()}`);
    }
    const vendor = reply.readUInt16LE(24);
    conn.lsbFirst = reply[30] === 0;
    conn.formats = new Map();
    for (let i = 0, at = 40 + vendor + pad4(vendor); i < reply[29]; i++, at += 8) {
      conn.formats.set(reply[at], { bpp: reply[at + 1], pad: reply[at + 2] });
    }
    return conn;
  }, (e) => { socket.destroy(); throw e; });
}
