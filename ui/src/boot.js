// The page's first module, loaded on its own ahead of the bundle: the bootstrap request leaves
// as soon as the document is parsed, while the rest of the page is still being fetched and
// evaluated, so its answer is there by the first render. Imports only the small invoke module.
import { invoke } from './shell/core.js';

export const BOOTSTRAP_COMMAND = 'get_launcher_bootstrap';

export function hasBridge(win = globalThis.window) {
  return typeof win === 'object' && win !== null && typeof win.__ORVANE__ === 'object' && win.__ORVANE__ !== null;
}

let early = hasBridge() ? invoke(BOOTSTRAP_COMMAND, {}) : null;
// Taken by the start-up; until then a failure must not count as unhandled.
early?.catch(() => {});

// The early request, once; later callers ask again.
export function takeEarlyBootstrap() {
  const taken = early;
  early = null;
  return taken;
}
