// Pure helpers of the start page: what it shows of a bootstrap answer and of a failure.

export function summarizeBootstrap(bootstrap) {
  if (bootstrap === null || typeof bootstrap !== 'object' || Array.isArray(bootstrap)) {
    return ['Nieprawidłowa odpowiedź launchera'];
  }
  const count = (v) => (Array.isArray(v) ? v.length : 0);
  const version = typeof bootstrap.launcherVersion === 'string' ? bootstrap.launcherVersion : '—';
  return [
    `Wersja launchera: ${version}`,
    `Konta: ${count(bootstrap.accounts)}`,
    `Profile: ${count(bootstrap.profiles)}`,
    `Mody: ${count(bootstrap.mods)}`,
    bootstrap.isOnline === false ? 'Tryb offline' : 'Usługi online',
  ];
}

// A rejection carries the native error sentence as plain text; anything else is shown by its message.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return 'Nieznany błąd';
}

// The drag region starts a window drag on a single primary press that is not on a control.
export function dragAction(event) {
  if (!event || event.button !== 0) return null;
  const target = event.target;
  if (target && typeof target.closest === 'function' && target.closest('button, a, input, select, textarea')) {
    return null;
  }
  return event.detail === 2 ? 'toggle_maximize' : 'start_dragging';
}
