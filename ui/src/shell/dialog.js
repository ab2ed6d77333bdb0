// The page-side open-file dialog module. Resolves with a path, a list of paths or null.
import { invoke } from './core.js';

export function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}
