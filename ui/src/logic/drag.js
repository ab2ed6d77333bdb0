// The title bar's drag region: a double primary press toggles maximise; a single one arms a drag
// that starts only once the pointer moves with the button held, so a double click never drags.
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
