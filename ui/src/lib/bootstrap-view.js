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

// The drag region: a double primary press toggles maximise; a single one arms a drag that starts
// only once the pointer moves with the button held, so a double click never begins a drag.
export function dragAction(event) {
  if (!event || event.button !== 0) return null;
  const target = event.target;
  if (target && typeof target.closest === 'function' && target.closest('button, a, input, select, textarea')) {
    return null;
  }
  return event.detail === 2 ? 'toggle_maximize' : 'arm';
}

export function dragStarts(armed, event) {
  return Boolean(armed && event && (event.buttons & 1) === 1);
}
