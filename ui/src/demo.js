// The demo model and the preview answers: what the page shows before the first bootstrap, when the
// bootstrap fails, and what every operation answers in a plain browser without the launcher.
// Callers always get deep copies; the stored model never changes.

const profileRow = (id, name, minecraftVersion, loader, optimization, installed, active, modCount, javaVersion,
  memoryRecommendationMb, size, lastPlayed, status, accent, description) => ({
  id, name, minecraftVersion, loader, optimization, installed, recommended: id === 'fabric-1-21-11', active, modCount,
  javaVersion, memoryRecommendationMb, size, lastPlayed, description, status, accent,
});

const mod = (profileId, key, name, version, origin, required, enabled, description, extra = {}) => ({
  id: `${profileId}-${key}`,
  profileId,
  name,
  version,
  author: extra.author ?? (origin === 'user' ? 'Użytkownik' : 'Pakiet ORVANE'),
  origin,
  required,
  enabled,
  compatible: extra.compatible ?? true,
  description,
  ...(extra.incompatibilityReason ? { incompatibilityReason: extra.incompatibilityReason } : {}),
});

const DEMO = Object.freeze({
  accounts: [
    {
      id: 'account-main', username: 'OrvaneGracz', email: 'o•••••@outlook.com', status: 'ready', active: true,
      license: 'Minecraft: Java Edition', lastUsed: 'Dzisiaj, 11:42', avatar: ['#e6b18a', '#6b3826', '#58c9ff'],
    },
    {
      id: 'account-second', username: 'BlokowyMistrz', email: 'b•••••@gmail.com', status: 'ready', active: false,
      license: 'Minecraft: Java Edition', lastUsed: 'Wczoraj, 22:18', avatar: ['#bd8a68', '#242735', '#61e3cd'],
    },
    {
      id: 'account-alt', username: 'NocnyKopacz', email: 'n•••••@hotmail.com', status: 'reauth', active: false,
      license: 'Sesja wymaga odświeżenia', lastUsed: '24 lipca, 19:04', avatar: ['#d79b77', '#382b29', '#9b7cff'],
    },
  ],
  profiles: [
    profileRow('fabric-1-21-11', 'Najnowsza — wydajna', '1.21.11', 'Fabric', 'Sodium', true, true, 8, 'Java 21', 4096,
      '612 MB', 'Dzisiaj, 11:42', 'ready', '#45d9f2', 'Najnowszy profil Fabric z lekkim zestawem wydajnościowym ORVANE.'),
    profileRow('fabric-1-21-4', 'Stabilna 1.21.4', '1.21.4', 'Fabric', 'Sodium', true, false, 6, 'Java 21', 4096,
      '584 MB', '29 lipca, 18:10', 'ready', '#6ee7c7', 'Stabilna wersja pod współczesne serwery i mody Fabric.'),
    profileRow('fabric-1-20-1', 'Mody 1.20.1', '1.20.1', 'Fabric', 'Sodium', true, false, 14, 'Java 17', 6144,
      '691 MB', '26 lipca, 20:33', 'update', '#8ac5ff', 'Profil dla większej liczby modów Fabric i paczek klienta.'),
    profileRow('fabric-1-18-2', 'Fabric 1.18.2', '1.18.2', 'Fabric', 'Sodium', false, false, 0, 'Java 17', 4096,
      '544 MB', 'Nigdy', 'not-installed', '#8b9cff', 'Czysty profil Fabric przygotowany do własnych modów.'),
    profileRow('fabric-1-16-5', 'Klasyczna 1.16.5', '1.16.5', 'Fabric', 'Sodium', true, false, 5, 'Java 8', 3072,
      '426 MB', '21 lipca, 15:28', 'ready', '#72c987', 'Lekka wersja Fabric dla starszych serwerów.'),
    profileRow('optifine-1-12-2', 'OptiFine 1.12.2', '1.12.2', 'OptiFine', 'Import własnego OptiFine', true, false, 2,
      'Java 8', 2048, '318 MB', '18 lipca, 23:49', 'ready', '#d9aa65',
      'Starsza wersja z miejscem na legalnie pobrany, własny plik OptiFine.'),
    profileRow('optifine-1-8-9', 'PvP 1.8.9', '1.8.9', 'OptiFine', 'Import własnego OptiFine', true, false, 4, 'Java 8',
      2048, '284 MB', 'Wczoraj, 21:06', 'ready', '#ffb45f',
      'Klasyczny profil PvP z możliwością wskazania własnego pliku OptiFine.'),
  ],
  mods: [
    mod('fabric-1-21-11', 'fabric-api', 'Fabric API', '0.129.0', 'builtin', true, true,
      'Podstawowa biblioteka wymagana przez mody Fabric.', { author: 'FabricMC' }),
    mod('fabric-1-21-11', 'sodium', 'Sodium', '0.6.13', 'builtin', true, true,
      'Nowy renderer zwiększający płynność i stabilność gry.', { author: 'CaffeineMC' }),
    mod('fabric-1-21-11', 'lithium', 'Lithium', '0.15.0', 'builtin', true, true,
      'Optymalizuje logikę gry bez zmieniania mechanik.', { author: 'CaffeineMC' }),
    mod('fabric-1-21-11', 'ferritecore', 'FerriteCore', '7.0.2', 'builtin', false, true,
      'Zmniejsza zużycie pamięci przez grę.', { author: 'malte0811' }),
    mod('fabric-1-21-11', 'modmenu', 'Mod Menu', '11.0.3', 'builtin', false, true,
      'Czytelna lista modów wewnątrz Minecrafta.', { author: 'Prospector' }),
    mod('fabric-1-21-11', 'zoomify', 'Zoomify', '2.14.2', 'user', false, true,
      'Płynne przybliżenie obrazu pod wybranym klawiszem.', { author: 'isXander' }),
    mod('fabric-1-21-11', 'shulkerboxtooltip', 'ShulkerBoxTooltip', '5.1.2', 'user', false, true,
      'Podgląd zawartości shulkera bez jego otwierania.', { author: 'MisterPeModder' }),
    mod('fabric-1-21-11', 'oldanimations', 'OldAnimations-Forge', '1.8.9-2.4', 'user', false, false,
      'Plik dodany ręcznie przez użytkownika.', {
        author: 'Użytkownik', compatible: false,
        incompatibilityReason: 'To mod Forge dla Minecraft 1.8.9, a aktywny profil używa Fabric 1.21.11.',
      }),
    ...[['fabric-1-21-4', '0.110.5', '0.6.5'], ['fabric-1-20-1', '0.92.2', '0.5.11'], ['fabric-1-16-5', '0.42.0', '0.2.0']]
      .flatMap(([profileId, api, sodium]) => [
        mod(profileId, 'fabric-api', 'Fabric API', api, 'builtin', true, true, 'Biblioteka wymagana przez mody Fabric.',
          { author: 'FabricMC' }),
        mod(profileId, 'sodium', 'Sodium', sodium, 'builtin', true, true, 'Lekki renderer zwiększający płynność gry.',
          { author: 'CaffeineMC' }),
      ]),
  ],
  settings: {
    language: 'Polski',
    onGameStart: 'minimize',
    autoUpdate: true,
    showSnapshots: false,
    reduceMotion: false,
    autoMemory: true,
    memoryMb: 4096,
    jvmPreset: 'auto',
    customJvmArgs: '-XX:+UseG1GC -XX:+ParallelRefProcEnabled',
    managedJava: true,
    javaPath: 'Automatycznie zarządzana przez ORVANE CLIENT',
    gameDirectory: '%APPDATA%\\.orvane-client',
    resolution: 'auto',
    fullscreen: false,
    telemetry: false,
  },
  news: [
    {
      id: 'welcome', title: 'Poznaj ORVANE CLIENT', date: '1 sierpnia 2026', tag: 'NOWOŚĆ', featured: true,
      body: 'Klasyczny launcher wraca w lekkiej, szybkiej formie. Wybierz konto, profil i po prostu graj — resztę ustawimy za Ciebie.',
    },
    {
      id: 'performance', title: 'Gotowe profile wydajnościowe', date: '1 sierpnia 2026', tag: 'WYDAJNOŚĆ', featured: false,
      body: 'Nowe wersje korzystają z Fabric i Sodium, a wybrane starsze profile z dopasowanych wydań OptiFine.',
    },
    {
      id: 'mods', title: 'Twoje mody, Twoje zasady', date: '31 lipca 2026', tag: 'MODY', featured: false,
      body: 'Każdy profil ma osobny folder modów. Launcher od razu pokaże niezgodny loader lub wersję pliku.',
    },
  ],
  launcherVersion: '0.1.0-preview',
  isOnline: true,
});

export const deepCopy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

export const demoModel = () => deepCopy(DEMO);
export const demoSettings = () => deepCopy(DEMO.settings);

// Delay in ms of each preview answer (0: resolved at once).
export const PREVIEW_DELAYS = Object.freeze({
  getBootstrap: 180, getActiveLauncherCount: 0, loginMicrosoft: 850, setActiveAccount: 120, removeAccount: 160,
  refreshAccount: 650, getFriends: 220, searchFriends: 0, sendFriendRequest: 180, respondFriendRequest: 140,
  removeFriend: 140, blockFriend: 140, unblockFriend: 140, deleteSocialAccount: 180, updateFriendPresence: 0,
  searchModrinth: 0, installModrinth: 0, activateModrinthShader: 0, disableModrinthShader: 0,
  openShaderpacksFolder: 0, setActiveProfile: 100, createProfile: 350, installProfile: 1400, deleteProfile: 220,
  launchProfile: 1150, toggleMod: 110, addUserMod: 300, removeUserMod: 180, openModsFolder: 80, pickJavaExecutable: 0,
  testJavaPath: 0, openDataFolder: 80, openLogsFolder: 80, saveSettings: 240, runRepair: 2200, openExternal: 0,
  checkAndInstallUpdate: 0, windowAction: 0,
});

// The preview answer of one operation, computed when it is asked for (`now` in ms).
export function previewValue(operation, args, now) {
  switch (operation) {
    case 'getBootstrap': return demoModel();
    case 'getActiveLauncherCount': return 1;
    case 'loginMicrosoft':
      return {
        id: `account-${now}`, username: 'NowyGracz', email: 'n•••••@outlook.com', status: 'ready', active: false,
        license: 'Minecraft: Java Edition', lastUsed: 'Przed chwilą', avatar: ['#c88f6a', '#40332d', '#70ddff'],
      };
    case 'getFriends': return { friends: [], incoming: [], outgoing: [], blocked: [], serverTime: now };
    case 'searchFriends': return [];
    case 'searchModrinth': return [];
    case 'installModrinth':
      return {
        projectId: args.projectId, slug: args.slug, title: args.title, projectType: args.projectType,
        versionId: 'demo', versionNumber: 'demo',
        fileName: `${args.slug}${args.projectType === 'mod' ? '.jar' : '.zip'}`,
        installedAt: new Date(now).toISOString(),
      };
    case 'createProfile': return deepCopy(args.profile);
    case 'addUserMod': return 'NowyMod.jar';
    case 'testJavaPath': return 'openjdk version mock';
    case 'runRepair':
      return {
        checked: args.mode === 'factory' ? 1842 : 728,
        repaired: args.mode === 'managed-mods' ? 5 : 3,
        skipped: args.backup ? 18 : 0,
        duration: '00:14',
      };
    case 'checkAndInstallUpdate': return false;
    default: return null;
  }
}

// The preview answer after its delay. `clock` supplies now() and setTimeout().
export function previewAnswer(operation, args, clock) {
  const delay = PREVIEW_DELAYS[operation] ?? 0;
  if (delay === 0) return Promise.resolve(previewValue(operation, args, clock.now()));
  return new Promise((resolve) => {
    clock.setTimeout(() => resolve(previewValue(operation, args, clock.now())), delay);
  });
}
