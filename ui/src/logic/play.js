// The play button: checks the active account and profile, installs the profile when needed (with
// a simulated progress), reloads the model and launches the game.
import { activeAccount, activeProfile, applyBootstrap, beginBusy, endBusy } from '../store.js';
import { failureText } from './errors.js';
import { named } from '../i18n/named.js';

export const PROGRESS_START = 8;
export const PROGRESS_STEP = 4;
export const PROGRESS_CAP = 91;
export const PROGRESS_TICK_MS = 90;

export const nextProgress = (p) => Math.min(PROGRESS_CAP, p + PROGRESS_STEP);

// Ticks from the first value to the cap (8, 12 … 88, 91).
export const PROGRESS_TICKS = Math.ceil((PROGRESS_CAP - PROGRESS_START) / PROGRESS_STEP);

// A tick that lets the whole run 8 … 91 fit into an install of known length (the preview's),
// so the demo shows the full progress before its install answers.
export const tickFitting = (installMs) => Math.floor(installMs / PROGRESS_TICKS);

// `native` tells whether a bootstrap answer comes from the launcher (not the preview);
// `tickMs` gives the progress tick for this run.
export async function play({ api, store, toasts, clock, native = () => false, tickMs = () => PROGRESS_TICK_MS }) {
  const state = store.get();
  const account = activeAccount(state.model);
  const profile = activeProfile(state.model);
  if (!account) {
    store.set({ screen: 'accounts' });
    toasts.show('Najpierw dodaj konto Microsoft.', 'info');
    return;
  }
  if (account.status === 'reauth') {
    store.set({ screen: 'accounts' });
    toasts.show('Odśwież sesję aktywnego konta.', 'info');
    return;
  }
  if (!profile || state.playState !== 'idle') return;
  const hasOptiFine = state.model.mods.some(
    (m) => m.profileId === profile.id && String(m.name).toLowerCase().includes('optifine'));
  if (profile.loader === 'OptiFine' && !hasOptiFine) {
    store.set({ screen: 'mods' });
    toasts.show(named`Zaimportuj własny plik OptiFine dla ${profile.minecraftVersion}.`, 'info');
    return;
  }
  if (!beginBusy(store, 'play')) return;
  const version = profile.minecraftVersion;
  let timer = null;
  const stopTimer = () => {
    if (timer !== null) clock.clearInterval(timer);
    timer = null;
  };
  try {
    if (!profile.installed) {
      store.set({ playState: 'installing', playProgress: PROGRESS_START });
      timer = clock.setInterval(() => store.set((s) => ({ playProgress: nextProgress(s.playProgress) })),
        tickMs());
      await api.installProfile({ profileId: profile.id });
      stopTimer();
      store.set({ playProgress: 100 });
      applyBootstrap(store, await api.getBootstrap(), native());
    }
    store.set({ playState: 'launching', playProgress: 0 });
    await api.launchProfile({ profileId: profile.id, accountId: account.id });
    toasts.show(named`Uruchomiono Minecraft ${version}.`, 'success');
  } catch (e) {
    toasts.show(failureText(e, 'Nie udało się uruchomić gry.'), 'error');
  } finally {
    stopTimer();
    store.set({ playState: 'idle', playProgress: 0 });
    endBusy(store, 'play');
  }
}
