// Toasts: each one leaves 3.8 s after it was shown, or at once through its close button. Ids come
// from a counter, so no two toasts share one and a timer never removes another toast. A named
// message keeps its pieces for the view (see i18n/named.js).
import { messageParts, messageText } from '../i18n/named.js';

export const TOAST_MS = 3800;

export function createToaster(store, clock) {
  let next = 0;
  const dismiss = (id) => store.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  function show(message, kind = 'info') {
    next += 1;
    const parts = messageParts(message);
    const toast = { id: next, message: messageText(message), kind, ...(parts ? { parts } : {}) };
    store.set((s) => ({ toasts: [...s.toasts, toast] }));
    clock.setTimeout(() => dismiss(toast.id), TOAST_MS);
    return toast.id;
  }
  return { show, dismiss };
}
