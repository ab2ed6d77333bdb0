// Mods screen: the installed list, the Modrinth catalogue and their flows. The running Modrinth
// install lives in the page root; catalogue answers of a superseded search are dropped.
import { applyBootstrap, beginBusy, endBusy } from '../store.js';
import { requestConfirm } from './confirm.js';
import { named } from '../i18n/named.js';

export const PAGE_SIZE = 30;
export const SEARCH_DELAY_MS = 320;

export const profileMods = (model, profile) => (profile ? model.mods.filter((m) => m.profileId === profile.id) : []);

// The lower-case text a mod is searched by, made once per mod object (a keystroke filters every
// mod again; the model replaces a mod object whenever it changes).
const searchTexts = new WeakMap();
function searchText(m) {
  let text = searchTexts.get(m);
  if (text === undefined) {
    text = `${m.name} ${m.author}`.toLowerCase();
    searchTexts.set(m, text);
  }
  return text;
}

export function shownMods(mods, filter, query) {
  const needle = String(query ?? '').toLowerCase();
  return mods.filter((m) => {
    if (filter === 'builtin' && m.origin !== 'builtin') return false;
    if (filter === 'user' && m.origin !== 'user') return false;
    if (filter === 'issues' && m.compatible) return false;
    return needle === '' || searchText(m).includes(needle);
  });
}

export const problemCount = (mods) => mods.filter((m) => !m.compatible).length;
export const activeCount = (mods) => mods.filter((m) => m.enabled).length;

// A further page adds only projects not shown yet.
export function mergeResults(shown, page) {
  const seen = new Set(shown.map((r) => r.projectId));
  return [...shown, ...page.filter((r) => !seen.has(r.projectId) && seen.add(r.projectId))];
}

export const hasMoreAfter = (page) => Array.isArray(page) && page.length === PAGE_SIZE;

// What a catalogue card offers: 'use', 'active', 'installed' or 'install'.
export function cardAction(item) {
  if (item.installed && item.projectType === 'shader' && !item.active) return 'use';
  if (item.installed) return item.active ? 'active' : 'installed';
  return 'install';
}

export const formatDownloads = (n, locale) =>
  new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }).format(Number(n) || 0);

// Only an https icon address is shown.
export function iconAddress(url) {
  if (typeof url !== 'string' || url === '') return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

// The message of an error object, else the value written as text.
export const plainErrorText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

const editMods = (store, edit) => {
  const { model } = store.get();
  store.set({ model: { ...model, mods: edit(model.mods) } });
};

// The switch is disabled while its call runs; a failure restores the value from before the call.
export async function toggleMod({ api, store, toasts }, mod) {
  if (mod.required || !mod.compatible || !beginBusy(store, `toggle:${mod.id}`)) return;
  const before = Boolean(mod.enabled);
  const setEnabled = (value) => editMods(store, (mods) => mods.map((m) => (m.id === mod.id ? { ...m, enabled: value } : m)));
  setEnabled(!before);
  try {
    await api.toggleMod({ modId: mod.id, enabled: !before });
  } catch {
    setEnabled(before);
    toasts.show('Nie udało się zmienić stanu moda.', 'error');
  } finally {
    endBusy(store, `toggle:${mod.id}`);
  }
}

export async function importMod({ api, store, toasts, native = () => false }, profile) {
  if (!profile) return;
  try {
    const name = await api.addUserMod({ profileId: profile.id });
    if (name === null || name === undefined) return;
    applyBootstrap(store, await api.getBootstrap(), native());
    toasts.show(named`${name} dodano do profilu.`, 'success');
  } catch {
    toasts.show('Nie udało się dodać pliku moda.', 'error');
  }
}

export function confirmRemoveMod({ api, store, toasts }, mod) {
  return requestConfirm(store, {
    title: named`Usunąć ${mod.name}?`,
    description: 'Plik moda użytkownika zostanie przeniesiony do kosza. Mody wbudowane można przywrócić przez Repair.',
    confirmLabel: 'Usuń mod',
    danger: true,
    action: async () => {
      await api.removeUserMod({ modId: mod.id });
      editMods(store, (mods) => mods.filter((m) => m.id !== mod.id));
      toasts.show('Mod został przeniesiony do kosza.', 'success');
    },
  });
}

export async function installFromModrinth({ api, store, toasts, native = () => false }, profile, item) {
  if (store.get().modrinthInstall || !beginBusy(store, 'modrinth')) return false;
  store.set({ modrinthInstall: item.projectId });
  try {
    await api.installModrinth({ profileId: profile.id, projectId: item.projectId, slug: item.slug, title: item.title,
      projectType: item.projectType });
    applyBootstrap(store, await api.getBootstrap(), native());
    toasts.show(item.projectType === 'shader' ? named`Zainstalowano i wybrano shader ${item.title}.`
      : named`Zainstalowano mod ${item.title}.`, 'success');
    return true;
  } catch (e) {
    toasts.show(plainErrorText(e), 'error');
    return false;
  } finally {
    store.set({ modrinthInstall: null });
    endBusy(store, 'modrinth');
  }
}

// The catalogue search of one shown screen. `current()` gives {tab, query, sort, profile}; an
// answer counts only while no newer search (first page or further page) started.
export function createCatalogue({ api, toasts, clock }, onChange) {
  let state = { results: [], searching: false, loadingMore: false, hasMore: false };
  let seq = 0;
  let timer = null;
  let live = true;
  // Only a real change reaches the screen: the installed tab schedules on every keystroke.
  const set = (patch) => {
    if (!live || Object.keys(patch).every((k) => Object.is(state[k], patch[k]))) return;
    state = { ...state, ...patch };
    onChange(state);
  };
  async function search(ctx, append) {
    const mine = ++seq;
    if (ctx.tab === 'mod' && ctx.profile?.loader !== 'Fabric') {
      set({ results: [], searching: false, loadingMore: false, hasMore: false });
      return;
    }
    set(append ? { loadingMore: true } : { searching: true, loadingMore: false });
    try {
      const page = await api.searchModrinth({ profileId: ctx.profile?.id, projectType: ctx.tab, query: ctx.query,
        sort: ctx.sort, offset: append ? state.results.length : 0 });
      if (mine !== seq) return;
      const list = Array.isArray(page) ? page : [];
      set({ results: append ? mergeResults(state.results, list) : list, hasMore: hasMoreAfter(list) });
    } catch (e) {
      if (mine !== seq) return;
      if (!append) set({ results: [], hasMore: false });
      toasts.show(plainErrorText(e), 'error');
    } finally {
      if (mine === seq) set(append ? { loadingMore: false } : { searching: false });
    }
  }
  return {
    get: () => state,
    // Drops a pending or running search and starts a first page 320 ms later.
    schedule(ctx) {
      seq += 1;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      if (ctx.tab === 'installed') {
        set({ searching: false, loadingMore: false });
        return;
      }
      if (ctx.tab === 'mod' && ctx.profile?.loader !== 'Fabric') {
        set({ results: [], searching: false, loadingMore: false, hasMore: false });
        return;
      }
      timer = clock.setTimeout(() => { timer = null; search(ctx, false); }, SEARCH_DELAY_MS);
    },
    searchNow: (ctx) => search(ctx, false),
    more: (ctx) => search(ctx, true),
    stop() {
      live = false;
      seq += 1;
      if (timer !== null) clock.clearTimeout(timer);
    },
  };
}
