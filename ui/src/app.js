// The page root: store, calling layer, start-up, and the frame every screen lives in.
import { render } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { html } from './ui/html.js';
import { RootContext, useRootState } from './ui/context.js';
import { TitleBar } from './ui/titlebar.js';
import { Deck } from './ui/deck.js';
import { Toasts } from './ui/toasts.js';
import { ConfirmModal } from './ui/confirm-modal.js';
import { useScreenFocus } from './ui/focus.js';
import { createApi, hasBridge } from './api.js';
import { createStore, initialState, isNative, SCREENS } from './store.js';
import { createToaster } from './logic/toasts.js';
import { startup } from './logic/startup.js';
import { play, PROGRESS_TICK_MS, tickFitting } from './logic/play.js';
import { PREVIEW_DELAYS } from './demo.js';
import { switchAccount, switchProfile } from './logic/switches.js';
import { requestConfirm } from './logic/confirm.js';
import { idleRepair } from './logic/repair.js';
import { HomeScreen } from './screens/home.js';
import { AccountsScreen } from './screens/accounts.js';
import { FriendsScreen } from './screens/friends.js';
import { VersionsScreen } from './screens/versions.js';
import { ModsScreen } from './screens/mods.js';
import { SettingsScreen } from './screens/settings.js';
import { RepairScreen } from './screens/repair.js';
import { applyLanguage, localize } from './i18n/english.js';
import { takeEarlyBootstrap } from './boot.js';

const SCREEN_VIEWS = {
  home: HomeScreen, accounts: AccountsScreen, friends: FriendsScreen, versions: VersionsScreen,
  mods: ModsScreen, settings: SettingsScreen, repair: RepairScreen,
};

// The preview's progress runs 8 … 91 within its own install's delay.
const PREVIEW_TICK_MS = tickFitting(PREVIEW_DELAYS.installProfile);

export const browserClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (id) => window.clearInterval(id),
};

export function createRoot(clock = browserClock) {
  const store = createStore(initialState());
  const api = createApi({ clock, isNative: () => isNative(store) });
  const toasts = createToaster(store, clock);
  const deps = { api, store, toasts, clock, native: () => hasBridge() };
  return {
    ...deps,
    go: (screen) => {
      if (!SCREENS.includes(screen)) return;
      const { screen: from, repair } = store.get();
      // Leaving the repair screen forgets its report; a running repair stays in the root.
      if (from === 'repair' && screen !== 'repair' && !repair.running) store.set({ repair: idleRepair() });
      store.set({ screen });
    },
    play: () => play({ ...deps, tickMs: () => (hasBridge() ? PROGRESS_TICK_MS : PREVIEW_TICK_MS) }),
    switchAccount: (id) => switchAccount(deps, id),
    switchProfile: (id) => switchProfile(deps, id),
    confirm: (request) => requestConfirm(store, request),
    translate: localize,
  };
}

function Frame() {
  const state = useRootState();
  const Screen = SCREEN_VIEWS[state.screen] ?? HomeScreen;
  useLayoutEffect(() => {
    document.getElementById('root')?.setAttribute('data-screen', state.screen);
  }, [state.screen]);
  useScreenFocus(state.screen);
  const language = state.model.settings?.language;
  useLayoutEffect(() => {
    applyLanguage(language);
  }, [language, state.screen, state.toasts, state.confirm]);
  return html`
    <${TitleBar} state=${state} />
    <main class="stage" aria-live="polite">
      <div class="screen" key=${state.screen}><${Screen} state=${state} /></div>
    </main>
    <${Deck} state=${state} />
    <${Toasts} toasts=${state.toasts} />
    ${state.confirm ? html`<${ConfirmModal} request=${state.confirm} />` : null}`;
}

export const App = ({ root }) => html`<${RootContext.Provider} value=${root}><${Frame} /><//>`;

// Renders the page into `element` and starts the start-up calls; answers a stop function.
export function mount(element, root = createRoot()) {
  element.setAttribute('data-screen', root.store.get().screen);
  render(html`<${App} root=${root} />`, element);
  const stop = startup({
    ...root,
    bootstrap: takeEarlyBootstrap(),
    onBootstrap: (result) => { document.documentElement.dataset.bootstrap = result; },
  });
  return () => {
    stop();
    render(null, element);
  };
}
