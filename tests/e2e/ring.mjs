// Keyboard focus judged from the window's pixels: where the focused control's ring must be drawn
// (from its outline, or the outline of the box that rings it through :focus-within), and how much
// of each side of it reaches the screen.
import { execFileSync } from 'node:child_process';
import { captureWindow, displaySize, onDisplay, windowAreas, windowGeometry } from './xscreen.mjs';

let display;
const displayNow = () => (display ??= displaySize());

// Sizes the page of the window `win` to width × height and, in the same call, moves the window,
// its frame too, into the display's top-left corner: a window resized where it stands may run off
// the display, and its pixels there cannot be judged. Throws when the display is too small.
export async function placeWindow(driver, win, width, height) {
  // The frame GTK draws around the page (its shadow): the driver places the page, X the frame.
  const g = windowGeometry(win);
  const page = await driver.manage().window().getRect();
  await driver.manage().window().setRect({ x: page.x - g.x, y: page.y - g.y, width, height });
  const deadline = Date.now() + 5000;
  for (;;) {
    const [w, h] = await driver.executeScript('return [innerWidth, innerHeight]');
    const now = windowGeometry(win);
    if (w === width && h === height && onDisplay(now, displayNow())) return now;
    if (Date.now() > deadline) {
      throw new Error(`the window did not fit the ${displayNow().width}×${displayNow().height} display at ${width}×${height}: ` +
        `page ${w}×${h}, window ${now.width}×${now.height} at ${now.x},${now.y}${now.mapped ? '' : ', unmapped'}`);
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

// The focused element (tagged `data-walk` so a later step can tell it moved) and the ring it
// should show: the rectangle of its ring's middle line, in page pixels, and whether the
// control's own box lies wholly inside every box that clips it and the window.
const FOCUS_INFO = `
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  el.dataset.walk = arguments[0];
  const ringed = (s) => s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0;
  let box = el;
  let s = getComputedStyle(el);
  for (let p = el.parentElement; !ringed(s) && p; p = p.parentElement) {
    if (p.matches(':focus-within') && ringed(getComputedStyle(p))) { box = p; s = getComputedStyle(p); }
  }
  const r = box.getBoundingClientRect();
  const mid = ringed(s) ? parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth) / 2 : 0;
  // What clips the control: every scrolling or clipping ancestor, the stage and the window.
  let view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (let p = box.parentElement; p && p !== document.documentElement; p = p.parentElement) {
    const ps = getComputedStyle(p);
    if (ps.overflowX !== 'visible' || ps.overflowY !== 'visible') {
      const q = p.getBoundingClientRect();
      view = { left: Math.max(view.left, q.left + p.clientLeft), top: Math.max(view.top, q.top + p.clientTop),
        right: Math.min(view.right, q.left + p.clientLeft + p.clientWidth), bottom: Math.min(view.bottom, q.top + p.clientTop + p.clientHeight) };
    }
    if (ps.position === 'fixed') break; // the boxes around a fixed one do not clip it
  }
  const label = (el.getAttribute('aria-label') || el.getAttribute('title') || el.id || el.textContent || el.tagName).trim().replace(/\\s+/g, ' ').slice(0, 48);
  return {
    label, role: el.getAttribute('role'), tag: el.tagName.toLowerCase(),
    ring: ringed(s) ? { left: r.left - mid, top: r.top - mid, right: r.right + mid, bottom: r.bottom + mid, width: parseFloat(s.outlineWidth),
      corner: Math.max(4, parseFloat(s.borderTopLeftRadius) + mid) } : null,
    box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    inView: r.left >= view.left - 0.5 && r.top >= view.top - 0.5 && r.right <= view.right + 0.5 && r.bottom <= view.bottom + 0.5,
    page: { width: innerWidth, height: innerHeight },
  };`;

export const focusInfo = (driver, tag) => driver.executeScript(FOCUS_INFO, tag);

// A real left click at the middle of the element `selector` picks; the window frames the page with
// a border of its own, as wide on every side.
export async function clickAt(driver, win, selector) {
  const at = await driver.executeScript(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, width: innerWidth, height: innerHeight };`, selector);
  const g = windowGeometry(win);
  const x = g.x + (g.width - at.width) / 2 + at.x;
  const y = g.y + (g.height - at.height) / 2 + at.y;
  execFileSync('xdotool', ['mousemove', '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1']);
}

const CYAN = [0x27, 0xd8, 0xf4];
const isCyan = (rgb, o) => Math.abs(rgb[o] - CYAN[0]) + Math.abs(rgb[o + 1] - CYAN[1]) + Math.abs(rgb[o + 2] - CYAN[2]) < 90;

// How much of each side of `ring` (its middle line) shows the ring colour in `shot`, 0 … 1;
// corners (rounded like the control's own) are left out.
// The window may frame the page with a border of its own: `page` is the page's size in it.
export function ringSides(shot, ring, page = shot) {
  const { width, height, rgb } = shot;
  const dx = Math.round((width - page.width) / 2);
  const dy = Math.round((height - page.height) / 2);
  const at = (x, y) => {
    const [px, py] = [x + dx, y + dy];
    return px >= 0 && py >= 0 && px < width && py < height && isCyan(rgb, (py * width + px) * 3);
  };
  // A point of the middle line counts when a pixel at it or half a ring width beside it is cyan.
  const near = (x, y, horizontal) => {
    const d = Math.max(0.5, ring.width / 2 - 0.5);
    return horizontal
      ? [y - d, y, y + d].some((yy) => at(Math.floor(x), Math.floor(yy)))
      : [x - d, x, x + d].some((xx) => at(Math.floor(xx), Math.floor(y)));
  };
  const share = (points) => (points.length ? points.filter(Boolean).length / points.length : 0);
  const along = (from, to) => {
    if (to - from <= 2 * ring.corner) return [(from + to) / 2];
    const out = [];
    for (let v = from + ring.corner; v <= to - ring.corner; v += 1) out.push(v);
    return out;
  };
  const xs = along(ring.left, ring.right);
  const ys = along(ring.top, ring.bottom);
  return {
    top: share(xs.map((x) => near(x, ring.top, true))),
    bottom: share(xs.map((x) => near(x, ring.bottom, true))),
    left: share(ys.map((y) => near(ring.left, y, false))),
    right: share(ys.map((y) => near(ring.right, y, false))),
  };
}

// The verdict on the focused control: { label, sides, whole, inView } or null when nothing (the
// page body) has focus. `whole`: every side of the ring shows at least `least` of its length.
export async function judgeFocus(driver, win, tag, least = 0.9) {
  const info = await focusInfo(driver, tag);
  if (!info) return null;
  if (!info.ring) return { ...info, sides: null, whole: false };
  const g = windowGeometry(win);
  if (!onDisplay(g, displayNow())) {
    throw new Error(`${info.label}: the window (${g.width}×${g.height} at ${g.x},${g.y}) is not wholly on the ` +
      `${displayNow().width}×${displayNow().height} display, so its pixels cannot be judged (placeWindow puts it there)`);
  }
  const sides = ringSides(captureWindow(win), info.ring, info.page);
  return { ...info, sides, whole: Object.values(sides).every((v) => v >= least) };
}

export const sidesText = (sides) => (sides ? Object.entries(sides).map(([k, v]) => `${k} ${Math.round(v * 100)}%`).join(', ') : 'no outline');

// Resolves once the page has drawn two more frames: what it put off to its next frame (its second
// scroll of a control into view) has run and been drawn.
export const framesDrawn = (driver) => driver.executeAsyncScript(
  'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// How long after the key a ring may take to show whole in the window's picture and still count as
// shown at once. Measured with this test's own reads included, the slowest ring of a run showed
// within 460 ms on a machine loaded at twice its cores; a player takes a ring later than about
// half a second for a key that did not take.
export const RING_BOUND_MS = 600;
// A ring not whole by the bound is watched until this long after the key, to tell how late it is.
const RING_CAP_MS = 3000;

// A square in the page's top-left corner, its colour new at each judgement: a picture that shows it
// in that colour shows a frame drawn after the judgement began, not an older one.
const STAMP = 'orvane-ring-stamp';
const STAMP_COLOURS = [[255, 0, 255], [255, 128, 0]];
let stamps = 0;

// An image of the window's size holding only the captured areas' pixels (black elsewhere).
function areasImage({ width, height, areas }) {
  const rgb = Buffer.alloc(width * height * 3);
  for (const a of areas) {
    for (let row = 0; row < a.height; row++) a.rgb.copy(rgb, ((a.y + row) * width + a.x) * 3, row * a.width * 3, (row + 1) * a.width * 3);
  }
  return { width, height, rgb };
}

// The areas of a window of `size` to read: the stamp, and the band around the ring's middle line
// that ringSides looks at. `page` is the page's size in the window, as ringSides takes it.
function areasToRead(size, page, ring) {
  const dx = Math.round((size.width - page.width) / 2);
  const dy = Math.round((size.height - page.height) / 2);
  const areas = [{ x: dx, y: dy, width: 4, height: 4 }];
  if (ring) {
    const m = ring.width + 2;
    const x = Math.max(0, Math.floor(ring.left - m) + dx);
    const y = Math.max(0, Math.floor(ring.top - m) + dy);
    const right = Math.min(size.width, Math.ceil(ring.right + m) + dx);
    const bottom = Math.min(size.height, Math.ceil(ring.bottom + m) + dy);
    if (right > x && bottom > y) areas.push({ x, y, width: right - x, height: bottom - y });
  }
  return areas;
}

function stampShown(shot, [r, g, b]) {
  const [stamp] = shot.areas;
  return [5, 10].every((i) => Math.abs(stamp.rgb[i * 3] - r) + Math.abs(stamp.rgb[i * 3 + 1] - g) + Math.abs(stamp.rgb[i * 3 + 2] - b) < 24);
}

// The verdict of judgeFocus on the window's picture once it shows a frame drawn after the page's
// own frames that follow the key (pressed at `since`, a Date.now() time): the pixels are read again
// until the ring shows whole with the control in view. Adds `shown` (it did), `ms` (from `since`
// to the first picture that showed it, else to the last one read) and `shortfall`: null when it
// showed within RING_BOUND_MS, else what was wrong and how late, naming `since` by `after`. A ring
// not whole by the bound is watched until `capMs` after `since`, only to tell how late it is.
export async function settledFocus(driver, win, tag, { since = Date.now(), after = 'the key', least = 0.9, capMs = RING_CAP_MS } = {}) {
  await framesDrawn(driver);
  const colour = STAMP_COLOURS[stamps++ % STAMP_COLOURS.length];
  await driver.executeScript(`let el = document.getElementById(arguments[0]);
    if (!el) {
      el = document.createElement('div');
      el.id = arguments[0];
      el.style.cssText = 'position: fixed; left: 0; top: 0; width: 4px; height: 4px; z-index: 2147483647; pointer-events: none';
      document.documentElement.append(el);
    }
    el.style.background = arguments[1];`, STAMP, `rgb(${colour.join(', ')})`);
  try {
    for (let fresh = false; ;) {
      const info = await focusInfo(driver, tag);
      if (!info) return null;
      const shot = await windowAreas(win, (size) => areasToRead(size, info.page, info.ring)).catch((e) => {
        throw new Error(`${info.label}: ${e.message} (placeWindow puts the window wholly on the display)`);
      });
      const ms = Date.now() - since;
      fresh ||= stampShown(shot, colour);
      const sides = info.ring && fresh ? ringSides(areasImage(shot), info.ring, info.page) : null;
      const whole = sides !== null && Object.values(sides).every((v) => v >= least);
      if (whole && info.inView) {
        return { ...info, sides, whole, shown: true, ms,
          shortfall: ms > RING_BOUND_MS ? `whole ${ms} ms after ${after}, past the ${RING_BOUND_MS} ms bound` : null };
      }
      if (ms > capMs) {
        const seen = !info.ring ? 'no outline' : !fresh ? 'the window showed no frame drawn since' : sidesText(sides);
        return { ...info, sides, whole, shown: false, ms,
          shortfall: `not whole${info.inView ? '' : ' in view'} ${ms} ms after ${after}: ${seen}${info.inView ? '' : ', out of view'}` };
      }
      // A breath between reads, so that the page's own work is not held up by the reads.
      await new Promise((ok) => setTimeout(ok, 10));
    }
  } finally {
    await driver.executeScript('document.getElementById(arguments[0])?.remove()', STAMP);
  }
}
