// The automatic update at start-up: its reports become toasts, and the restart waits until no
// flow started from the page (play, install, repair, sign-in, settings save) still runs.
import { whenIdle } from '../store.js';
import { named } from '../i18n/named.js';

export async function autoUpdate({ api, store, toasts }) {
  const report = (stage, version) => {
    if (stage === 'available') toasts.show(named`Dostępna aktualizacja ${version ?? ''} — pobieram ją w tle…`, 'info');
    else if (stage === 'restarting') toasts.show('Aktualizacja gotowa. Ponowne uruchamianie…', 'success');
  };
  try {
    return await api.checkAndInstallUpdate({}, report, { beforeRestart: () => whenIdle(store) });
  } catch {
    toasts.show('Nie udało się sprawdzić aktualizacji launchera.', 'error');
    return false;
  }
}
