// The page-side invoke module: calls a named native command through the shell's bridge.
// Resolves with the command's value; rejects with its error text.
export function hasBridge() {
  return typeof window !== 'undefined' && typeof window.__ORVANE__ === 'object' && window.__ORVANE__ !== null;
}

export function invoke(command, args = {}) {
  if (!hasBridge()) return Promise.reject('Brak połączenia z powłoką aplikacji');
  return window.__ORVANE__.invoke(command, args);
}

export function listen(event, handler) {
  if (!hasBridge()) return () => {};
  return window.__ORVANE__.listen(event, handler);
}
