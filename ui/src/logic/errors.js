// The text a failure is shown with: a non-blank text or message, trimmed, else the fallback.
export function failureText(error, fallback) {
  if (typeof error === 'string') return error.trim() !== '' ? error.trim() : fallback;
  if (error && typeof error === 'object' && typeof error.message === 'string' && error.message.trim() !== '') {
    return error.message.trim();
  }
  return fallback;
}
