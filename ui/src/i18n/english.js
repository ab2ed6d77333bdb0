// English mode: rewrites the rendered page's text nodes and four attributes through the table,
// longest Polish text first, and writes the Polish sources back when the mode is turned off.
// Typed values are never touched, nor text inside textarea, script or style.
import { PAIRS } from './pairs.js';

// Longest Polish text first; equal lengths keep the table's order (the sort is stable).
const ORDERED = [...PAIRS].sort((a, b) => b[0].length - a[0].length);

export const ATTRIBUTES = Object.freeze(['aria-label', 'title', 'placeholder', 'data-tooltip']);
const SKIPPED_PARENTS = new Set(['TEXTAREA', 'SCRIPT', 'STYLE']);

const cache = new Map();

// Each pair replaces its Polish text only in the parts that no earlier pair produced.
export function translate(text) {
  const source = String(text);
  if (source === '') return source;
  const known = cache.get(source);
  if (known !== undefined) return known;
  let parts = [{ text: source, done: false }];
  for (const [pl, en] of ORDERED) {
    if (!parts.some((p) => !p.done && p.text.includes(pl))) continue;
    const next = [];
    for (const part of parts) {
      if (part.done || !part.text.includes(pl)) {
        next.push(part);
        continue;
      }
      const pieces = part.text.split(pl);
      pieces.forEach((piece, i) => {
        if (i > 0) next.push({ text: en, done: true });
        if (piece !== '') next.push({ text: piece, done: false });
      });
    }
    parts = next;
  }
  const result = parts.map((p) => p.text).join('');
  if (cache.size > 5000) cache.clear();
  cache.set(source, result);
  return result;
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
// the last rewrite, the current value becomes the new source. Answers the value to write.
function step(record, current) {
  if (current !== record.rendered) record.source = current;
  record.rendered = mode === 'en' ? translate(record.source) : record.source;
  return record.rendered;
}

function rewriteText(node) {
  if (node.parentNode && SKIPPED_PARENTS.has(node.parentNode.nodeName)) return;
  const current = node.data;
  let record = textRecords.get(node);
  if (!record) {
    record = { source: current, rendered: current };
    textRecords.set(node, record);
  }
  const next = step(record, current);
  if (next !== current) node.data = next;
}

function rewriteAttribute(element, name) {
  if (!element.hasAttribute(name)) return;
  const current = element.getAttribute(name);
  let records = attributeRecords.get(element);
  if (!records) {
    records = new Map();
    attributeRecords.set(element, records);
  }
  if (!records.has(name)) records.set(name, { source: current, rendered: current });
  const next = step(records.get(name), current);
  if (next !== current) element.setAttribute(name, next);
}

function rewriteNode(node) {
  if (node.nodeType === 3) rewriteText(node);
  else if (node.nodeType === 1) for (const name of ATTRIBUTES) rewriteAttribute(node, name);
}

export function rewriteSubtree(root) {
  if (guard || !root) return;
  guard = true;
  try {
    rewriteNode(root);
    if (root.nodeType !== 1) return;
    const doc = root.ownerDocument;
    const walker = doc.createTreeWalker(root, 1 | 4); // elements and text nodes
    for (let node = walker.nextNode(); node; node = walker.nextNode()) rewriteNode(node);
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
      subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: [...ATTRIBUTES],
    });
  }
}
