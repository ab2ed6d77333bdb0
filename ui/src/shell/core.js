// The page-side invoke module: calls a named native command through the shell's bridge.
// Resolves with the command's value; rejects with its error text.
export const NO_SHELL_TEXT = 'Brak połączenia z powłoką aplikacji';
export const UNREADABLE_ANSWER_TEXT = 'Nieczytelna odpowiedź launchera';

export function hasBridge() {
  return typeof window !== 'undefined' && typeof window.__ORVANE__ === 'object' && window.__ORVANE__ !== null;
}

// The shell's bridge fails every call with a text, an answer it cannot parse included; WebKit's
// own failures of a call (and a bridge that throws) come as script errors, which callers would
// show as a fallback or not at all. Such a call fails with a text instead; every other answer
// and failure value passes as it is.
function readable(e) {
  if (e instanceof SyntaxError) return UNREADABLE_ANSWER_TEXT;
  if (e instanceof Error) return e.message !== '' ? e.message : UNREADABLE_ANSWER_TEXT;
  return e;
}

export function invoke(command, args = {}) {
  if (!hasBridge()) return Promise.reject(NO_SHELL_TEXT);
  try {
    return Promise.resolve(window.__ORVANE__.invoke(command, args)).catch((e) => Promise.reject(readable(e)));
  } catch (e) {
    return Promise.reject(readable(e));
  }
}

export function listen(event, handler) {
  if (!hasBridge()) return () => {};
  return window.__ORVANE__.listen(event, handler);
}
