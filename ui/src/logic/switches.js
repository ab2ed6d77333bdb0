// The account and profile switches of the action deck (also used by the accounts and versions
// screens). The model changes only after the launcher has stored the choice.
import { markActive } from '../store.js';

// Stores the choice through `call`, then marks `id` active in the model's `list`; false (with the
// failure toast) when the launcher refused.
async function switchActive({ store, toasts }, call, list, id, failure) {
  try {
    await call();
  } catch {
    toasts.show(failure, 'error');
    return false;
  }
  const { model } = store.get();
  store.set({ model: { ...model, [list]: markActive(model[list], id) } });
  return true;
}

export async function switchAccount(deps, accountId) {
  const switched = await switchActive(deps, () => deps.api.setActiveAccount({ accountId }), 'accounts', accountId,
    'Nie udało się przełączyć konta.');
  if (!switched) return false;
  const chosen = deps.store.get().model.accounts.find((a) => a.id === accountId);
  if (chosen?.status === 'reauth') {
    deps.toasts.show('To konto wymaga ponownego logowania.', 'info');
    deps.store.set({ screen: 'accounts' });
  }
  return true;
}

export function switchProfile(deps, profileId) {
  return switchActive(deps, () => deps.api.setActiveProfile({ profileId }), 'profiles', profileId,
    'Nie udało się zmienić profilu.');
}
