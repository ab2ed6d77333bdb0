// Page messages built around outside values (names, titles, versions, addresses). The page's logic
// reads the whole text; the view shows each value marked translate="no", so English mode
// translates the fixed parts only and never rewrites a name.
//   named`Usunąć konto ${username}?` → { text: 'Usunąć konto Steve?', parts: ['Usunąć konto ', { value: 'Steve' }, '?'] }
export function named(strings, ...values) {
  const parts = [];
  strings.forEach((fixed, i) => {
    if (fixed !== '') parts.push(fixed);
    if (i < values.length) parts.push({ value: String(values[i] ?? '') });
  });
  return { text: parts.map((p) => (typeof p === 'string' ? p : p.value)).join(''), parts };
}

const isNamed = (message) => message !== null && typeof message === 'object' && Array.isArray(message.parts);

// The whole text of a message (plain or named).
export const messageText = (message) => (isNamed(message) ? message.text : String(message));
// The pieces of a named message; null for a plain one.
export const messageParts = (message) => (isNamed(message) ? message.parts : null);
