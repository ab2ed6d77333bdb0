// A page root for flow tests: store on a demo model (optionally edited), toaster, fake calling
// layer and fake clock.
import { createStore, initialState } from '../../src/store.js';
import { createToaster } from '../../src/logic/toasts.js';
import { demoModel } from '../../src/demo.js';
import { fakeClock } from './fake-clock.js';
import { fakeApi } from './fake-api.js';

export function setup(answers = {}, edit = (m) => m, start = 10_000_000) {
  const clock = fakeClock(start);
  const state = initialState();
  state.model = edit(demoModel());
  const store = createStore(state);
  const toasts = createToaster(store, clock);
  const f = fakeApi(answers);
  return {
    ...f, clock, store, toasts,
    deps: { api: f.api, store, toasts, clock, go: (screen) => store.set({ screen }) },
    texts: () => store.get().toasts.map((t) => [t.kind, t.message]),
  };
}
