// One Tab stop per group of options (list boxes, radio groups, tab lists): only the chosen option,
// else the first one, is in the Tab order; arrows, Home and End move among the options and choose
// the one they land on, as a click would; in a list box typing the first letters of an option
// jumps to it.
import { useRef } from 'preact/hooks';
import { place } from './focus.js';

const OPTIONS = { listbox: '[role=option]', radiogroup: '[role=radio]', tablist: '[role=tab]' };
const TYPEAHEAD_PAUSE_MS = 500;

// The key among `keys` that Tab reaches: `chosen` when it is one of them, else the first.
export const tabStop = (keys, chosen) => (keys.includes(chosen) ? chosen : keys[0] ?? null);

// Where `key` moves from index `at` among `count` options; null for any other key. Radio groups
// and tab lists wrap round at the ends (`wrap`), a list box stops there.
export function rovingIndexAfter(key, at, count, wrap) {
  if (count === 0) return null;
  const forward = key === 'ArrowDown' || key === 'ArrowRight';
  if (forward || key === 'ArrowUp' || key === 'ArrowLeft') {
    if (at < 0) return forward ? 0 : count - 1;
    const next = at + (forward ? 1 : -1);
    if (next >= 0 && next < count) return next;
    return wrap ? (next + count) % count : at;
  }
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// The option whose text starts with `typed` (case-insensitive): searching from the one after `at`
// while one letter is typed (so repeating it steps through the options with that letter), from
// `at` itself once more letters are typed; -1 when none does.
export function typeaheadIndex(labels, at, typed) {
  const needle = typed.toLowerCase();
  const repeated = [...needle].every((c) => c === needle[0]);
  const prefix = repeated ? needle[0] : needle;
  const start = needle.length === 1 || repeated ? at + 1 : Math.max(at, 0);
  for (let i = 0; i < labels.length; i++) {
    const index = (start + i) % labels.length;
    if (labels[index].trim().toLowerCase().startsWith(prefix)) return index;
  }
  return -1;
}

const usable = (el) => !el.disabled && el.getAttribute('aria-disabled') !== 'true';

// Answers the key handler for the group's element (role listbox, radiogroup or tablist). Each
// option carries tabIndex 0 when it is the tabStop(), else -1, and chooses itself on click.
export function useRovingKeys() {
  const typed = useRef({ text: '', at: -Infinity });
  return (e) => {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
    const group = e.currentTarget;
    const role = group.getAttribute('role');
    const options = Array.from(group.querySelectorAll(OPTIONS[role] ?? '[role=option]')).filter(usable);
    const at = options.indexOf(document.activeElement);
    let next = rovingIndexAfter(e.key, at, options.length, role !== 'listbox');
    if (next === null && role === 'listbox' && e.key.length === 1 && e.key !== ' ') {
      const fresh = e.timeStamp - typed.current.at > TYPEAHEAD_PAUSE_MS;
      typed.current = { text: (fresh ? '' : typed.current.text) + e.key, at: e.timeStamp };
      next = typeaheadIndex(options.map((el) => el.textContent), at, typed.current.text);
      if (next < 0) return;
    }
    if (next === null) return;
    e.preventDefault();
    const option = options[next];
    place(option);
    if (option.getAttribute(role === 'radiogroup' ? 'aria-checked' : 'aria-selected') !== 'true') option.click();
  };
}
