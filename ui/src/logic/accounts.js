// Accounts screen: model edits and flows. The sign-in busy flag lives in the page root, so a
// reopened screen still shows the waiting button and a second sign-in cannot start.
import { activeAccount, beginBusy, endBusy } from '../store.js';
import { failureText } from './errors.js';
import { requestConfirm } from './confirm.js';
import { named } from '../i18n/named.js';

export const needsSignIn = (account) => account?.status === 'reauth';

// A signed-in account replaces a row with its id and goes to the end as the only active one.
export function withSignedIn(accounts, answer) {
  return [...accounts.filter((a) => a.id !== answer.id).map((a) => ({ ...a, active: false })), { ...answer, active: true }];
}

export function withRefreshed(accounts, id) {
  return accounts.map((a) => (a.id === id ? { ...a, status: 'ready', license: 'Minecraft: Java Edition' } : a));
}

// Removing the active account makes the first remaining one active.
export function withRemoved(accounts, id) {
  const wasActive = activeAccount({ accounts })?.id === id;
  const rest = accounts.filter((a) => a.id !== id);
  if (!wasActive || rest.length === 0) return rest;
  return rest.map((a, i) => ({ ...a, active: i === 0 }));
}

const editAccounts = (store, edit) => {
  const { model } = store.get();
  store.set({ model: { ...model, accounts: edit(model.accounts) } });
};

export async function addAccount({ api, store, toasts }) {
  if (store.get().signingIn || !beginBusy(store, 'signin')) return;
  store.set({ signingIn: true });
  try {
    const answer = await api.loginMicrosoft();
    editAccounts(store, (accounts) => withSignedIn(accounts, answer));
    toasts.show(named`Zalogowano jako ${answer.username}.`, 'success');
  } catch (e) {
    toasts.show(failureText(e, 'Nieznany błąd logowania Microsoft.'), 'error');
  } finally {
    store.set({ signingIn: false });
    endBusy(store, 'signin');
  }
}

export async function refreshAccount({ api, store, toasts }, id) {
  try {
    await api.refreshAccount({ accountId: id });
  } catch {
    toasts.show('Nie udało się odświeżyć sesji.', 'error');
    return;
  }
  editAccounts(store, (accounts) => withRefreshed(accounts, id));
  toasts.show('Sesja Microsoft została odświeżona.', 'success');
}

export function confirmRemoveAccount({ api, store, toasts }, account) {
  return requestConfirm(store, {
    title: named`Usunąć konto ${account.username}?`,
    description: 'Z launchera zniknie wyłącznie zapisane logowanie. Profile, mody i pliki gry pozostaną bez zmian.',
    confirmLabel: 'Usuń konto',
    danger: true,
    action: async () => {
      await api.removeAccount({ accountId: account.id });
      editAccounts(store, (accounts) => withRemoved(accounts, account.id));
      toasts.show('Konto zostało usunięte z launchera.', 'success');
    },
  });
}
