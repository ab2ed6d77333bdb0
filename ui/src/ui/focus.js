// Keyboard focus for everything that floats above a screen: one trap serves every modal, one
// menu-button helper serves every picker, and a screen change lands on the new screen's heading.
import { useLayoutEffect, useRef } from 'preact/hooks';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]';

// Whether `el` can take focus: on the page, shown, and not disabled.
const reachable = (el) => Boolean(el?.isConnected && !el.disabled && el.matches(FOCUSABLE) && el.getClientRects().length > 0);

// The elements Tab reaches inside `box`, in document order.
export function focusables(box) {
  if (!box) return [];
  return Array.from(box.querySelectorAll(FOCUSABLE)).filter((el) => el.tabIndex >= 0 && reachable(el));
}

// Where Tab (or Shift+Tab) goes from index `at` among `count` stops: the trap wraps at both ends,
// and focus outside the trap (-1) enters it at the first (or last) stop.
export function tabIndexAfter(at, count, back) {
  if (count === 0) return -1;
  if (at < 0) return back ? count - 1 : 0;
  return back ? (at - 1 + count) % count : (at + 1) % count;
}

// Where a menu key moves from index `at` among `count` items; null for any other key.
export function menuIndexAfter(key, at, count) {
  if (count === 0) return null;
  if (key === 'ArrowDown') return at < 0 ? 0 : (at + 1) % count;
  if (key === 'ArrowUp') return at < 0 ? count - 1 : (at - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// Whether the last thing the player did was a key press (not a pointer). Once a pointer has
// focused something, WebKit no longer counts focus that a script moves after a key as keyboard
// focus, so :focus-visible stays off and a dialog's Tab stops would show no ring; what `place`
// focuses after a key carries [data-key-focus] until it loses focus, ringed like :focus-visible.
let byKey = false;
if (typeof document !== 'undefined') {
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);
  document.addEventListener('keydown', (e) => {
    if (!e.metaKey && !e.ctrlKey && !MODIFIERS.has(e.key)) byKey = true;
  }, true);
  document.addEventListener('keydown', () => { if (byKey) keep(document.activeElement, true); }, true);
  document.addEventListener('pointerdown', () => {
    byKey = false;
    forget();
  }, true);
  // Tab moves focus natively: the browser's scroll leaves a control flush with the edge (its ring
  // cut) or shows only the first line of a field, so the control is brought into view again, once
  // now and once the browser has done its own scrolling. The keeper (below) remembers it.
  document.addEventListener('focusin', (e) => {
    if (!byKey) {
      forget();
      return;
    }
    keep(e.target);
    reveal(e.target);
    requestAnimationFrame(() => { if (e.target === document.activeElement) reveal(e.target); });
  }, true);
}

function markKeyFocus(el) {
  if (!byKey || el !== document.activeElement || el.hasAttribute('data-key-focus')) return;
  el.setAttribute('data-key-focus', '');
  el.addEventListener('blur', () => el.removeAttribute('data-key-focus'), { once: true });
}

// WebKitGTK names Shift+Tab (X's ISO_Left_Tab) "Unidentified"; its key code still says Tab.
export const isTabKey = (e) => e.key === 'Tab' || (e.key === 'Unidentified' && e.keyCode === 9);

// Room kept around a control brought into view: its ring (1 px off its edge, 2 px wide) and a
// pixel to spare.
const RING_ROOM = 4;

// What covers the top of `box` above `el`: the mods screen's sticky search bar, when `el` comes
// after it.
function coverAbove(box, el) {
  let cover = 0;
  for (const bar of box.querySelectorAll('.toolbar')) {
    if (bar.contains(el) || !(bar.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
    if (getComputedStyle(bar).position === 'sticky') cover = Math.max(cover, bar.getBoundingClientRect().height);
  }
  return cover;
}

// How far a box must scroll along one axis so that [from, to] lies within [start, end]: as
// little as it can; a control longer than the box shows its start.
function shift(from, to, start, end) {
  if (to - from > end - start || from < start) return from - start;
  return to > end ? to - end : 0;
}

// Brings `el` and its ring wholly into view in every box that scrolls it, innermost first. Only
// boxes that scroll (auto or scroll) move: the stage, which hides its overflow, never jumps.
export function reveal(el) {
  if (!el?.isConnected) return;
  for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
    const s = getComputedStyle(box);
    const scrollsY = /auto|scroll/.test(s.overflowY) && box.scrollHeight > box.clientHeight;
    const scrollsX = /auto|scroll/.test(s.overflowX) && box.scrollWidth > box.clientWidth;
    if (!scrollsY && !scrollsX) continue;
    const r = el.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const top = b.top + box.clientTop;
    const left = b.left + box.clientLeft;
    if (scrollsY) {
      box.scrollTop += shift(r.top - RING_ROOM, r.bottom + RING_ROOM, top + coverAbove(box, el), top + box.clientHeight);
    }
    if (scrollsX) box.scrollLeft += shift(r.left - RING_ROOM, r.right + RING_ROOM, left, left + box.clientWidth);
  }
}

// Focus without the browser's own scrolling (which would move the stage and shows only the first
// line of a tall field); after a key the control is brought wholly into view. The heading is the
// landing place when nothing better is left.
export const place = (el) => {
  if (!el) return;
  el.focus({ preventScroll: true });
  markKeyFocus(el);
  if (byKey && el === document.activeElement) reveal(el);
};
export const screenHeading = () => document.querySelector('.stage .screen h1');

// A list of rows named by [data-focus-name] (one that a search draws anew keeps its name).
const namedList = (name) => (name ? document.querySelector(`[data-focus-rows][data-focus-name="${CSS.escape(name)}"]`) : null);

// Where `el` sits in a list marked [data-focus-rows]: its row, the rows before and after it (taken
// when the key is pressed, so rows that come or go before the control does shift nothing), and the
// control's cell and its place among the cell's controls. In a box marked [data-focus-after] (a
// "more" button) it stands after the last row of the list of that name.
function rowSpot(el) {
  const row = el?.closest?.('[data-focus-rows] > *');
  if (row) {
    const list = row.parentElement;
    const rows = Array.from(list.children);
    const at = rows.indexOf(row);
    const cellAt = Array.from(row.children).findIndex((c) => c.contains(el));
    const slot = cellAt < 0 ? -1 : Array.from(row.children[cellAt].querySelectorAll(FOCUSABLE)).indexOf(el);
    return { list, name: list.dataset.focusName, row, key: row.dataset.focusKey, index: at,
      next: rows.slice(at + 1), prev: rows.slice(0, at).reverse(), cell: cellAt, slot };
  }
  const name = el?.closest?.('[data-focus-after]')?.dataset.focusAfter;
  const list = namedList(name);
  if (!list) return null;
  const rows = Array.from(list.children);
  return { list, name, row: null, index: rows.length, next: [], prev: rows.reverse(), cell: -1, slot: -1 };
}

// The control of `row` that stands in for the one at `spot`: the one at the same place in the same
// cell, else the cell's first, else the row's first, else the row itself when it can hold focus.
function controlIn(row, spot) {
  const cell = row.children[spot.cell];
  const same = cell && spot.slot >= 0 ? cell.querySelectorAll(FOCUSABLE)[spot.slot] : null;
  if (reachable(same)) return same;
  const stops = focusables(row);
  return stops.find((el) => cell?.contains(el)) ?? stops[0] ?? (reachable(row) ? row : null);
}

const firstControl = (rows, spot) => {
  for (const row of rows) {
    const el = controlIn(row, spot);
    if (el) return el;
  }
  return null;
};

// The control that stands in for one that went away at `spot`: in its own row when that stayed,
// else in the next row that was there at the key press, else in a row that arrived at its place,
// else in the nearest row before. A list drawn anew under the same name (a search run again)
// offers the same row by its key, else the row at the same place.
function rowStandIn(spot) {
  if (!spot) return null;
  if (!spot.list.isConnected) {
    const again = namedList(spot.name);
    if (!again) return null;
    const rows = Array.from(again.children);
    const same = spot.key != null ? rows.filter((r) => r.dataset.focusKey === spot.key) : [];
    const at = Math.min(spot.index, rows.length);
    return firstControl([...same, ...rows.slice(at), ...rows.slice(0, at).reverse()], spot);
  }
  const here = (r) => r?.parentElement === spot.list;
  const rows = Array.from(spot.list.children);
  const before = spot.prev.find(here);
  return firstControl([
    ...(here(spot.row) ? [spot.row] : []),
    ...spot.next.filter(here),
    ...rows.slice(before ? rows.indexOf(before) + 1 : 0),
    ...spot.prev.filter(here),
  ], spot);
}

// Stand-ins that `el` or one of its ancestors names: data-stand-in (ids, the first one on the page
// wins), data-stand-in-before (the last control before that box).
function standInsOf(el) {
  const found = [];
  for (let box = el; box; box = box.parentElement) {
    const ids = box.dataset?.standIn?.split(/\s+/).filter(Boolean);
    if (ids?.length) found.push(ids);
    if (box.hasAttribute?.('data-stand-in-before')) found.push(box);
  }
  return found;
}

// The last control Tab reaches before `box`, outside it.
const lastBefore = (box) => focusables(document.body)
  .filter((el) => !box.contains(el) && (el.compareDocumentPosition(box) & Node.DOCUMENT_POSITION_FOLLOWING)).at(-1);

function declaredStandIn(standIns) {
  for (const entry of standIns) {
    const el = Array.isArray(entry) ? entry.map((id) => document.getElementById(id)).find(reachable)
      : entry.isConnected ? lastBefore(entry) : null;
    if (el) return el;
  }
  return null;
}

// What is known of a control's place, to hand focus on should it go away.
const placeOf = (el) => ({ el, spot: rowSpot(el), standIns: standInsOf(el) });

// While a list is drawn anew (its [data-focus-wait] stand-in shows), its row comes back soon.
const comingBack = ({ spot }) => Boolean(spot && !spot.list.isConnected && spot.name && !namedList(spot.name)
  && document.querySelector(`[data-focus-wait="${CSS.escape(spot.name)}"]`));

// The control (see rowStandIn), else a declared stand-in, else the screen's heading.
const standInFor = (from) => rowStandIn(from.spot) ?? declaredStandIn(from.standIns) ?? screenHeading();

// Gives focus back to `from.el` (a dialog's opener) when it is still on the page, else to its
// stand-in.
function giveBack(from) {
  place(reachable(from.el) ? from.el : standInFor(from));
}

// After a key, a control that goes away (removed, or turned disabled) hands focus on rather than
// dropping it to the page body (see standInFor); while its list is being drawn anew, once the list
// is back. Dialogs give focus back themselves and a screen change focuses its heading, both before
// the observer runs, so the body is then no longer focused; after a pointer nothing moves.
let kept = null;
const keeper = typeof MutationObserver === 'function' ? new MutationObserver(() => keepFocus()) : null;

// `again`: a key was pressed, so the control's place is taken anew.
function keep(el, again = false) {
  if (!el || el === document.body || (el === kept?.el && !again)) return;
  kept = placeOf(el);
  keeper?.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
}

function forget() {
  kept = null;
  keeper?.disconnect();
}

function keepFocus() {
  if (!kept || !byKey) return;
  const { el } = kept;
  const active = document.activeElement;
  // WebKit drops focus from a control that turned disabled at once; Chromium may keep it there.
  if ((active && active !== document.body && active !== el) || (el.isConnected && !el.disabled)) return;
  if (comingBack(kept)) return;
  place(standInFor(kept));
}

// Traps focus in the dialog `ref` while it is shown: focus moves to its [data-autofocus] element
// (else the first field of its body), Tab and Shift+Tab cycle inside, Escape cancels, and on close
// focus returns to what opened it.
export function useFocusTrap(ref, onCancel) {
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return undefined;
    const opener = placeOf(document.activeElement);
    const body = box.querySelector('.modal-body') ?? box;
    place(box.querySelector('[data-autofocus]') ?? focusables(body)[0] ?? focusables(box)[0]);
    // On the document, so keys still count after the focused button turned busy and dropped focus.
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        cancel.current();
      } else if (isTabKey(e)) {
        const stops = focusables(box);
        e.preventDefault();
        place(stops[tabIndexAfter(stops.indexOf(document.activeElement), stops.length, e.shiftKey)] ?? box);
      }
    };
    // A click outside cannot reach the page behind the backdrop; programmatic focus is brought back.
    const onFocusIn = (e) => {
      if (!box.contains(e.target)) place(focusables(box)[0] ?? box);
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn);
      if (box.contains(document.activeElement) || document.activeElement === document.body) giveBack(opener);
    };
  }, []);
}

const menuItems = (menu) => (menu ? Array.from(menu.querySelectorAll('[role^="menuitem"]')) : []);

// A menu button (the menu-button pattern): Enter, Space or ArrowDown on the button open the menu
// with the current item ([aria-checked=true], else the first) focused, ArrowUp with the last;
// arrows, Home and End move, Enter chooses, Escape closes; focus then returns to the button.
// `open` and `setOpen(bool)` are the caller's; answers the props for the button and the menu and
// `close()` for the items' own handlers.
export function useMenuButton(open, setOpen) {
  const buttonRef = useRef(null);
  const menuRef = useRef(null);
  const start = useRef('current');
  useLayoutEffect(() => {
    if (!open) return;
    const items = menuItems(menuRef.current);
    const current = items.findIndex((el) => el.getAttribute('aria-checked') === 'true');
    place(items[start.current === 'last' ? items.length - 1 : Math.max(0, current)]);
    start.current = 'current';
  }, [open]);
  const close = () => {
    setOpen(false);
    place(buttonRef.current);
  };
  const onButtonKeyDown = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      start.current = e.key === 'ArrowUp' ? 'last' : 'current';
      if (!open) {
        setOpen(true);
        return;
      }
      const items = menuItems(menuRef.current);
      place(items[e.key === 'ArrowUp' ? items.length - 1 : 0]);
      start.current = 'current';
    } else if (e.key === 'Escape' && open) {
      e.preventDefault();
      close();
    }
  };
  const onMenuKeyDown = (e) => {
    const items = menuItems(menuRef.current);
    const next = menuIndexAfter(e.key, items.indexOf(document.activeElement), items.length);
    if (next !== null) {
      e.preventDefault();
      place(items[next]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (isTabKey(e)) {
      setOpen(false);
    }
  };
  return {
    close,
    buttonProps: { ref: buttonRef, onKeyDown: onButtonKeyDown, 'aria-haspopup': 'menu', 'aria-expanded': open ? 'true' : 'false' },
    menuProps: { ref: menuRef, onKeyDown: onMenuKeyDown, role: 'menu' },
  };
}

// Moves focus to the new screen's heading whenever `screen` changes (not on the first render).
export function useScreenFocus(screen) {
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    place(screenHeading());
  }, [screen]);
}
