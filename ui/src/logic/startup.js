// Start-up of the page root: one bootstrap (then the automatic update when the settings ask for
// it) and the active-launcher counter, at once and every 45 s. Answers after stop() are dropped.
import { applyBootstrap } from '../store.js';
import { DEMO_DATA_TEXT } from '../api.js';
import { autoUpdate } from './update.js';

export const COUNTER_MS = 45000;

// `bootstrap`: a request already sent (the page's early one), used instead of asking again.
export function startup({ api, store, toasts, clock, native = () => false, onBootstrap = () => {}, bootstrap = null }) {
  let live = true;
  (bootstrap ?? api.getBootstrap()).then((model) => {
    if (!live) return;
    applyBootstrap(store, model, native());
    onBootstrap(native() ? 'ready' : 'preview');
    if (model?.settings?.autoUpdate === true) autoUpdate({ api, store, toasts });
  }, () => {
    if (!live) return;
    toasts.show(DEMO_DATA_TEXT, 'info');
    onBootstrap('failed');
  });
  const count = () => api.getActiveLauncherCount().then(
    (n) => { if (live) store.set({ launcherCount: typeof n === 'number' ? n : null }); },
    () => { if (live) store.set({ launcherCount: null }); });
  count();
  const timer = clock.setInterval(count, COUNTER_MS);
  return () => {
    live = false;
    clock.clearInterval(timer);
  };
}
