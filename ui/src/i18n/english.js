// English mode: rewrites the rendered page's text nodes and four attributes through the table,
// longest Polish text first, and writes the Polish sources back when the mode is turned off.
// Typed values are never touched, nor text inside textarea, script or style, nor anything inside
// an element marked translate="no" (names and other outside text).
import { PAIRS } from './pairs.js';

// Longest Polish text first; equal lengths keep the table's order (the sort is stable).
const ORDERED = [...PAIRS].sort((a, b) => b[0].length - a[0].length);

export const ATTRIBUTES = Object.freeze(['aria-label', 'title', 'placeholder', 'data-tooltip']);
const SKIPPED_PARENTS = new Set(['TEXTAREA', 'SCRIPT', 'STYLE']);
// An attribute that quotes an outside value (a name in "Usuń konto {name}") names it in
// data-verbatim-<attribute>: every occurrence of that value stays as it is.
const VERBATIM = Object.fromEntries(ATTRIBUTES.map((name) => [name, `data-verbatim-${name}`]));

// A letter, digit or combining mark: a table entry that touches one sits inside a word.
const WORD = /[\p{L}\p{N}\p{M}]/u;

const cache = new Map();

// Each pair replaces its Polish text where it stands as whole words, and only in the parts that no
// earlier pair produced. An unreplaced part knows where it begins in the source, so the characters
// around a match are read from the source itself.
export function translate(text) {
  const source = String(text);
  if (source === '') return source;
  const known = cache.get(source);
  if (known !== undefined) return known;
  let parts = [{ text: source, start: 0, done: false }];
  for (const [pl, en] of ORDERED) {
    if (!parts.some((p) => !p.done && p.text.includes(pl))) continue;
    const next = [];
    for (const part of parts) {
      if (part.done) {
        next.push(part);
        continue;
      }
      let from = 0;
      let at = part.text.indexOf(pl);
      while (at !== -1) {
        const begin = part.start + at;
        const end = begin + pl.length;
        if (WORD.test(source.charAt(begin - 1)) || WORD.test(source.charAt(end))) {
          at = part.text.indexOf(pl, at + 1);
          continue;
        }
        if (at > from) next.push({ text: part.text.slice(from, at), start: part.start + from, done: false });
        next.push({ text: en, done: true });
        from = at + pl.length;
        at = part.text.indexOf(pl, from);
      }
      if (from < part.text.length) next.push({ text: part.text.slice(from), start: part.start + from, done: false });
    }
    parts = next;
  }
  const result = parts.map((p) => p.text).join('');
  if (cache.size > 5000) cache.clear();
  cache.set(source, result);
  return result;
}

// A text translated around a value that stays as it is.
export function translateAround(text, verbatim) {
  if (!verbatim) return translate(text);
  return String(text).split(verbatim).map(translate).join(verbatim);
}

let mode = 'pl';
let guard = false;
let observer = null;
const textRecords = new WeakMap();
const attributeRecords = new WeakMap();

export const currentMode = () => mode;
// A text as the page shows it in the current mode (for texts outside the page, such as confirm).
export const localize = (text) => (mode === 'en' ? translate(text) : text);

// One value's record after reading it: first seen, it is its own source; changed by the page since
// the last rewrite, the current value becomes the new source. Answers the value to write: the
// source turned by `english` in English mode, else the source itself.
function step(record, current, english) {
  if (current !== record.rendered) record.source = current;
  record.rendered = mode === 'en' && english ? english(record.source) : record.source;
  return record.rendered;
}

// Kept text (inside translate="no") is only ever written back to its source: a node translated
// before its element was marked is restored, one never translated needs no record.
function rewriteText(node, kept) {
  if (node.parentNode && SKIPPED_PARENTS.has(node.parentNode.nodeName)) return;
  const current = node.data;
  let record = textRecords.get(node);
  if (!record) {
    if (kept) return;
    record = { source: current, rendered: current };
    textRecords.set(node, record);
  }
  const next = step(record, current, kept ? null : translate);
  if (next !== current) node.data = next;
}

function rewriteAttribute(element, name, kept) {
  if (!element.hasAttribute(name)) return;
  const current = element.getAttribute(name);
  let records = attributeRecords.get(element);
  if (!records) {
    if (kept) return;
    records = new Map();
    attributeRecords.set(element, records);
  }
  if (!records.has(name)) {
    if (kept) return;
    records.set(name, { source: current, rendered: current });
  }
  const verbatim = element.getAttribute(VERBATIM[name]);
  const next = step(records.get(name), current, kept ? null : (text) => translateAround(text, verbatim));
  if (next !== current) element.setAttribute(name, next);
}

// Whether an element's content is kept, given its parent's: the HTML translate attribute ("no"
// keeps, "yes" or empty translates, anything else inherits).
function keptWithin(element, inherited) {
  const value = element.getAttribute('translate');
  if (value === null) return inherited;
  const word = value.trim().toLowerCase();
  if (word === 'no') return true;
  return word === 'yes' || word === '' ? false : inherited;
}

function keptAbove(node) {
  const chain = [];
  for (let el = node.parentElement; el; el = el.parentElement) chain.push(el);
  return chain.reduceRight((kept, el) => keptWithin(el, kept), false);
}

function rewriteTree(node, kept) {
  if (node.nodeType === 3) {
    rewriteText(node, kept);
    return;
  }
  if (node.nodeType !== 1) return;
  const inner = keptWithin(node, kept);
  for (const name of ATTRIBUTES) rewriteAttribute(node, name, inner);
  for (let child = node.firstChild; child; child = child.nextSibling) rewriteTree(child, inner);
}

export function rewriteSubtree(root) {
  if (guard || !root) return;
  guard = true;
  try {
    rewriteTree(root, keptAbove(root));
  } finally {
    guard = false;
  }
}

// In Polish mode the page's own texts are already what it shows: nothing to rewrite. Texts
// recorded in English mode were written back by the walk that turned the mode off.
function onMutations(records) {
  if (mode !== 'en') return;
  for (const record of records) {
    if (record.type === 'characterData') rewriteSubtree(record.target);
    else if (record.type === 'attributes') rewriteSubtree(record.target.nodeType === 1 ? record.target : null);
    else for (const added of record.addedNodes) rewriteSubtree(added);
  }
}

export function applyLanguage(language, doc = globalThis.document) {
  const was = mode;
  mode = language === 'English' ? 'en' : 'pl';
  if (!doc) return;
  doc.documentElement.setAttribute('lang', mode);
  doc.title = mode === 'en' ? 'ORVANE CLIENT — Minecraft Launcher' : 'ORVANE CLIENT — Launcher Minecraft';
  if (!doc.body) return;
  // A Polish page walks only to write back what English mode translated.
  if (mode === 'en' || was === 'en') rewriteSubtree(doc.body);
  if (!observer) {
    observer = new MutationObserver(onMutations);
    observer.observe(doc.body, {
      subtree: true, childList: true, characterData: true, attributes: true,
      attributeFilter: [...ATTRIBUTES, ...Object.values(VERBATIM), 'translate'],
    });
  }
}
