// The English table's earlier rewrite, kept as the reference the whole-word rewrite is compared
// with: every match replaced, also inside a word. It also answers whether any match it made sat
// inside a word (a letter, digit or combining mark touching it in the source).
import { PAIRS } from '../../src/i18n/pairs.js';

const ORDERED = [...PAIRS].sort((a, b) => b[0].length - a[0].length);
const WORD = /[\p{L}\p{N}\p{M}]/u;

export function oldTranslate(text) {
  const source = String(text);
  let inWord = false;
  let parts = [{ text: source, start: 0, done: false }];
  for (const [pl, en] of ORDERED) {
    if (!parts.some((p) => !p.done && p.text.includes(pl))) continue;
    const next = [];
    for (const part of parts) {
      if (part.done || !part.text.includes(pl)) {
        next.push(part);
        continue;
      }
      let at = part.start;
      part.text.split(pl).forEach((piece, i) => {
        if (i > 0) {
          if (WORD.test(source.charAt(at - 1)) || WORD.test(source.charAt(at + pl.length))) inWord = true;
          next.push({ text: en, done: true });
          at += pl.length;
        }
        if (piece !== '') next.push({ text: piece, start: at, done: false });
        at += piece.length;
      });
    }
    parts = next;
  }
  return { text: parts.map((p) => p.text).join(''), inWord };
}
