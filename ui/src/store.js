// The page root's state: the page model with its source, the view state and the busy marks of
// flows that must not be cut short (a restart waits for them). Flows read the store when they
// run, so a second click sees the first one's marks.
import { demoModel } from './demo.js';

export const SCREENS = Object.freeze(['home', 'accounts', 'friends', 'versions', 'mods', 'settings', 'repair']);

export function initialState() {
  return {
    model: demoModel(),
    source: 'demo', // 'demo' until a bootstrap from the launcher has succeeded, then 'native'
    screen: 'home',
    playState: 'idle',
    playProgress: 0,
    signingIn: false,
    launcherCount: null,
    toasts: [],
    confirm: null,
    busy: {},
    repair: { mode: null, running: false, progress: 0, report: null }, // the repair started from the page
    modrinthInstall: null, // projectId of the Modrinth install started from the page
  };
}

export function createStore(initial = initialState()) {
  let state = initial;
  const listeners = new Set();
  return {
    get: () => state,
    set(patch) {
      const next = typeof patch === 'function' ? patch(state) : patch;
      if (!next) return;
      state = { ...state, ...next };
      for (const listener of Array.from(listeners)) listener(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const firstActive = (list) => (Array.isArray(list) && list.length ? list.find((x) => x && x.active) ?? list[0] : null);
export const activeAccount = (model) => firstActive(model?.accounts);
export const activeProfile = (model) => firstActive(model?.profiles);

export const isNative = (store) => store.get().source === 'native';

export function applyBootstrap(store, model, native) {
  store.set((s) => ({ model, source: native ? 'native' : s.source }));
}

// Marks a flow as running; false when a flow with this key already runs.
export function beginBusy(store, key) {
  if (store.get().busy[key]) return false;
  store.set((s) => ({ busy: { ...s.busy, [key]: true } }));
  return true;
}

export function endBusy(store, key) {
  store.set((s) => {
    if (!s.busy[key]) return null;
    const busy = { ...s.busy };
    delete busy[key];
    return { busy };
  });
}

export const isIdle = (state) => Object.keys(state.busy).length === 0;

// Resolves once no busy mark is left.
export function whenIdle(store) {
  if (isIdle(store.get())) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = store.subscribe((s) => {
      if (!isIdle(s)) return;
      stop();
      resolve();
    });
  });
}

// The flows change only what they own; screens mark the one entry a switch made active.
export function markActive(list, id) {
  return list.map((x) => ({ ...x, active: x.id === id }));
}
