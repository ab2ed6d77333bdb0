// The confirmation modal's request: {title, description, confirmLabel, danger, action}. A finished
// action closes only its own request, never one opened after it. A named title keeps its pieces
// for the view.
import { messageParts, messageText } from '../i18n/named.js';

let nextRequest = 0;

export function requestConfirm(store, request) {
  nextRequest += 1;
  const titleParts = messageParts(request.title);
  const pending = {
    ...request, title: messageText(request.title), ...(titleParts ? { titleParts } : {}), id: nextRequest, running: false,
  };
  store.set({ confirm: pending });
  return pending.id;
}

export function closeConfirm(store) {
  store.set({ confirm: null });
}

export async function runConfirmed(store, toasts) {
  const request = store.get().confirm;
  if (!request || request.running) return;
  store.set({ confirm: { ...request, running: true } });
  try {
    await request.action();
  } catch {
    toasts.show('Operacja nie powiodła się.', 'error');
  } finally {
    if (store.get().confirm?.id === request.id) store.set({ confirm: null });
  }
}
