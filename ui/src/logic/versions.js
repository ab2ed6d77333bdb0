// Versions screen: the new-profile choices, the visible list, and the create, install, delete and
// repair flows. The install mark lives in the page root (busy "install:{id}").
import { applyBootstrap, beginBusy, endBusy } from '../store.js';
import { requestConfirm } from './confirm.js';
import { switchProfile } from './switches.js';
import { named } from '../i18n/named.js';

export const VERSION_GROUPS = Object.freeze([
  ['ORVANE Client 1.21', ['1.21.11', '1.21.10', '1.21.9', '1.21.8', '1.21.7', '1.21.6', '1.21.5', '1.21.4', '1.21.1']],
  ['ORVANE Client 1.20', ['1.20.6', '1.20.5', '1.20.4', '1.20.1']],
  ['ORVANE Client 1.19', ['1.19.4', '1.19.3', '1.19.2', '1.19']],
  ['ORVANE Client Classic', ['1.18.2', '1.16.5', '1.12.2', '1.8.9', '1.8.8']],
]);

const OPTIFINE = new Set(['1.8.8', '1.8.9', '1.12.2']);
const JAVA_17 = new Set(['1.18.2', '1.19', '1.19.2', '1.19.3', '1.19.4', '1.20.1', '1.20.4']);

export function choiceFor(version) {
  const optifine = OPTIFINE.has(version);
  return {
    loader: optifine ? 'OptiFine' : 'Fabric',
    optimization: optifine ? 'Import własnego OptiFine' : 'Sodium',
    javaVersion: optifine || version === '1.16.5' ? 'Java 8' : JAVA_17.has(version) ? 'Java 17' : 'Java 21',
    memoryRecommendationMb: optifine ? 2048 : 4096,
    description: optifine ? 'Klasyczny profil, do którego możesz wskazać własny plik OptiFine.'
      : 'Profil Fabric z lekkim zestawem wydajnościowym Sodium.',
    accent: optifine ? '#ffb45f' : '#45d9f2',
    optifine,
  };
}

export function compatibilityText(version) {
  const c = choiceFor(version);
  return c.optifine ? `Profil użyje ${c.javaVersion}; po instalacji wskażesz własny plik OptiFine.`
    : `Wybraliśmy zgodny loader, Sodium i ${c.javaVersion}.`;
}

export function newProfile(version, name, now) {
  const c = choiceFor(version);
  const trimmed = String(name ?? '').trim();
  return {
    id: `${c.loader.toLowerCase()}-${version.replaceAll('.', '-')}-${now}`,
    name: trimmed === '' ? `Minecraft ${version}` : trimmed,
    minecraftVersion: version,
    loader: c.loader,
    optimization: c.optimization,
    installed: false,
    recommended: version === '1.21.11',
    active: false,
    modCount: 0,
    javaVersion: c.javaVersion,
    memoryRecommendationMb: c.memoryRecommendationMb,
    size: 'Do pobrania',
    lastPlayed: 'Nigdy',
    description: c.description,
    status: 'not-installed',
    accent: c.accent,
  };
}

export function visibleProfiles(profiles, filter, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  return profiles.filter((p) => {
    if (filter === 'installed' && !p.installed) return false;
    if (filter === 'recommended' && !p.recommended) return false;
    return needle === '' || `${p.name} ${p.minecraftVersion} ${p.loader}`.toLowerCase().includes(needle);
  });
}

export const ramText = (mb) => `${mb / 1024} GB`;

export const isInstalling = (state, id) => Boolean(state.busy[`install:${id}`]);

export async function createProfile({ api, store, toasts, clock }, version, name) {
  try {
    const answer = await api.createProfile({ profile: newProfile(version, name, clock.now()) });
    const { model } = store.get();
    store.set({ model: { ...model, profiles: [...model.profiles, answer] } });
    toasts.show(named`Utworzono profil ${answer.minecraftVersion}.`, 'success');
    return true;
  } catch {
    toasts.show('Nie udało się utworzyć profilu.', 'error');
    return false;
  }
}

export async function installProfile({ api, store, toasts, native = () => false }, id) {
  if (!beginBusy(store, `install:${id}`)) return;
  try {
    await api.installProfile({ profileId: id });
    applyBootstrap(store, await api.getBootstrap(), native());
    toasts.show('Profil jest gotowy do gry.', 'success');
  } catch {
    toasts.show('Pobieranie profilu nie powiodło się.', 'error');
  } finally {
    endBusy(store, `install:${id}`);
  }
}

export function confirmDeleteProfile({ api, store, toasts }, profile) {
  return requestConfirm(store, {
    title: named`Usunąć profil ${profile.minecraftVersion}?`,
    description: 'Pobrane pliki tej instalacji zostaną usunięte. Światy i screenshoty pozostaną zachowane.',
    confirmLabel: 'Usuń profil',
    danger: true,
    action: async () => {
      await api.deleteProfile({ profileId: profile.id });
      const { model } = store.get();
      store.set({ model: { ...model,
        profiles: model.profiles.filter((p) => p.id !== profile.id),
        mods: model.mods.filter((m) => m.profileId !== profile.id) } });
      toasts.show('Profil został usunięty.', 'success');
    },
  });
}

// The repair screen opens only for the profile that is now active.
export async function repairProfile(deps, id) {
  if (await switchProfile(deps, id)) deps.store.set({ screen: 'repair' });
}
