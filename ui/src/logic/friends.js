// Friends screen: texts, the search field's rule, and a controller that holds the screen's state,
// its loads, the presence cycle, the search and the actions. Stopping it (leaving the screen)
// ends its timers and drops every answer that arrives afterwards.
import { createStore } from '../store.js';
import { named } from '../i18n/named.js';

export const PRESENCE_MS = 45000;
export const RELOAD_MS = 30000;
export const SEARCH_DELAY_MS = 260;

// Only A-Z, a-z, 0-9 and "_" stay, at most 16 characters.
export const cleanQuery = (text) => String(text ?? '').replace(/[^A-Za-z0-9_]/g, '').slice(0, 16);

export function presenceText(user, now) {
  switch (user?.presence) {
    case 'playing': return user.server ? `Gra na ${user.server}` : 'Gra w Minecraft';
    case 'online': return 'Online';
    case 'away': return 'Zaraz wracam';
    case 'busy': return 'Nie przeszkadzać';
    default: {
      const minutes = Math.max(1, Math.floor((now - Number(user?.lastSeenAt ?? 0)) / 60000));
      if (minutes < 60) return `Offline od ${minutes} min`;
      const hours = Math.floor(minutes / 60);
      if (hours < 24) return `Offline od ${hours} godz.`;
      return `Offline od ${Math.floor(hours / 24)} dni`;
    }
  }
}

export function avatarHue(uuid) {
  const head = String(uuid ?? '').slice(0, 6);
  return /^[0-9a-fA-F]{6}$/.test(head) ? parseInt(head, 16) % 360 : 0;
}

export const presenceDot = (presence) =>
  ({ online: 'green', playing: 'green', away: 'amber', busy: 'red' }[presence] ?? 'grey');

// A text is shown as it came (not trimmed), else an error's message, else the fixed sentence.
export function friendsErrorText(error) {
  if (typeof error === 'string' && error.trim() !== '') return error;
  if (error && typeof error === 'object' && typeof error.message === 'string' && error.message.trim() !== '') {
    return error.message;
  }
  return 'Nie udało się połączyć z usługą znajomych.';
}

export const initialFriendsState = () => ({
  snapshot: null, loading: false, query: '', results: [], presence: 'online', statusText: '', busyAction: null,
});

// deps: { api, toasts, clock, go, confirm(text) → boolean }.
export function createFriendsController({ api, toasts, clock, go, confirm }, accountId) {
  const state = createStore(initialFriendsState());
  let live = true;
  let timers = [];
  let searchTimer = null;
  let searchSeq = 0;
  let presenceRunning = false;
  let presenceAgain = false;

  const set = (patch) => { if (live) state.set(patch); };

  async function load(visible) {
    if (visible) set({ loading: true });
    try {
      const snapshot = await api.getFriends({ accountId });
      set({ snapshot });
    } catch (e) {
      if (visible && live) toasts.show(friendsErrorText(e), 'error');
    } finally {
      if (visible) set({ loading: false });
    }
  }

  // One update at a time; when values change meanwhile, one more goes out with the newest ones.
  async function sendPresence() {
    if (presenceRunning) {
      presenceAgain = true;
      return;
    }
    presenceRunning = true;
    try {
      do {
        presenceAgain = false;
        const { presence, statusText } = state.get();
        try {
          await api.updateFriendPresence({ accountId, presence, statusMessage: statusText });
        } catch {
          // A failed report is tried again at the next cycle step.
        }
      } while (presenceAgain && live);
    } finally {
      presenceRunning = false;
    }
  }

  function stopTimers() {
    for (const t of timers) clock.clearInterval(t);
    timers = [];
  }

  function startCycle() {
    stopTimers();
    if (!live) return;
    load(true);
    sendPresence();
    timers = [clock.setInterval(sendPresence, PRESENCE_MS), clock.setInterval(() => load(false), RELOAD_MS)];
  }

  function setQuery(text) {
    const query = cleanQuery(text);
    searchSeq += 1;
    if (searchTimer !== null) clock.clearTimeout(searchTimer);
    searchTimer = null;
    set({ query });
    const trimmed = query.trim();
    if (trimmed.length < 2) {
      set({ results: [] });
      return query;
    }
    const seq = searchSeq;
    searchTimer = clock.setTimeout(async () => {
      searchTimer = null;
      let results = [];
      try {
        results = await api.searchFriends({ accountId, query: trimmed });
      } catch {
        results = [];
      }
      // Only the answer for the current query counts.
      if (seq === searchSeq) set({ results: Array.isArray(results) ? results : [] });
    }, SEARCH_DELAY_MS);
    return query;
  }

  async function runAction(key, call, successText) {
    if (state.get().busyAction !== null) return false;
    set({ busyAction: key });
    try {
      await call();
      toasts.show(successText, 'success');
      load(false);
      return true;
    } catch (e) {
      toasts.show(friendsErrorText(e), 'error');
      return false;
    } finally {
      set({ busyAction: null });
    }
  }

  const controller = {
    state,
    start: startCycle,
    stop() {
      live = false;
      stopTimers();
      searchSeq += 1;
      if (searchTimer !== null) clock.clearTimeout(searchTimer);
    },
    reload: () => load(true),
    setQuery,
    setPresence(presence) {
      if (presence === state.get().presence) return;
      set({ presence });
      startCycle();
    },
    // The status text restarts the cycle when the player leaves the field or presses Enter.
    commitStatus(text) {
      const statusText = String(text ?? '').slice(0, 80);
      if (statusText === state.get().statusText) return;
      set({ statusText });
      startCycle();
    },
    async sendRequest(name) {
      const trimmed = String(name ?? '').trim();
      if (trimmed === '' || state.get().busyAction !== null) return;
      await runAction(`send-${trimmed.toLowerCase()}`, () => api.sendFriendRequest({ accountId, username: trimmed }),
        named`Zaproszenie do ${trimmed} zostało wysłane.`);
      searchSeq += 1;
      if (searchTimer !== null) clock.clearTimeout(searchTimer);
      searchTimer = null;
      set({ query: '', results: [] });
    },
    accept: (request) => runAction(`accept-${request.id}`,
      () => api.respondFriendRequest({ accountId, requestId: request.id, accept: true }),
      named`${request.user.username} jest teraz Twoim znajomym.`),
    decline: (request) => runAction(`decline-${request.id}`,
      () => api.respondFriendRequest({ accountId, requestId: request.id, accept: false }),
      'Zaproszenie zostało odrzucone.'),
    remove: (user) => runAction(`remove-${user.minecraftUuid}`,
      () => api.removeFriend({ accountId, minecraftUuid: user.minecraftUuid }),
      named`${user.username} został usunięty ze znajomych.`),
    block: (user) => runAction(`block-${user.minecraftUuid}`,
      () => api.blockFriend({ accountId, username: user.username }),
      named`${user.username} został zablokowany.`),
    unblock: (user) => runAction(`unblock-${user.minecraftUuid}`,
      () => api.unblockFriend({ accountId, minecraftUuid: user.minecraftUuid }),
      named`${user.username} został odblokowany.`),
    async deleteSocial() {
      if (state.get().busyAction !== null) return;
      if (!confirm('Usunąć profil ORVANE Social, znajomych, zaproszenia i blokady?')) return;
      set({ busyAction: 'delete-social' });
      try {
        await api.deleteSocialAccount({ accountId });
        toasts.show('Dane ORVANE Social zostały usunięte.', 'success');
        go('home');
      } catch (e) {
        toasts.show(friendsErrorText(e), 'error');
      } finally {
        set({ busyAction: null });
      }
    },
  };
  return controller;
}
