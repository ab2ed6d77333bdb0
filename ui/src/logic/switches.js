// The account and profile switches of the action deck (also used by the accounts and versions
// screens). The model changes only after the launcher has stored the choice.
import { markActive } from '../store.js';

export async function switchAccount({ api, store, toasts }, accountId) {
  try {
    await api.setActiveAccount({ accountId });
  } catch {
    toasts.show('Nie udało się przełączyć konta.', 'error');
    return false;
  }
  const { model } = store.get();
  store.set({ model: { ...model, accounts: markActive(model.accounts, accountId) } });
  const chosen = model.accounts.find((a) => a.id === accountId);
  if (chosen?.status === 'reauth') {
    toasts.show('To konto wymaga ponownego logowania.', 'info');
    store.set({ screen: 'accounts' });
  }
  return true;
}

export async function switchProfile({ api, store, toasts }, profileId) {
  try {
    await api.setActiveProfile({ profileId });
  } catch {
    toasts.show('Nie udało się zmienić profilu.', 'error');
    return false;
  }
  const { model } = store.get();
  store.set({ model: { ...model, profiles: markActive(model.profiles, profileId) } });
  return true;
}
