// The bootstrap request leaves while the page's other modules are still being evaluated: the
// answer then comes back during the first render instead of after it. Imported first by main.js.
import { hasBridge, OPERATIONS } from './api.js';

let early = hasBridge() ? window.__ORVANE__.invoke(OPERATIONS.getBootstrap.command, {}) : null;
// Taken by the start-up; until then a failure must not count as unhandled.
early?.catch(() => {});

// The early request, once; later callers ask again.
export function takeEarlyBootstrap() {
  const taken = early;
  early = null;
  return taken;
}
