// A tour of every screen, picker and dialog with names that hold table entries (Stanley_PL,
// Stanislaw_99, "Standard Labels and Stance Tweaks", a profile "Stabilna 1.21.4", a player "Stan"),
// the same steps in either language. `onStep(name, page)` runs after each step.
import { translate } from '../src/i18n/english.js';
import { nativeModel, openScreen, until } from './harness.mjs';

const uuid = (n) => `${String(n).repeat(8)}-0000-4000-8000-000000000000`;
const user = (n, username, extra = {}) => ({ minecraftUuid: uuid(n), username, presence: 'online', statusMessage: null,
  server: null, lastSeenAt: 0, build: null, ...extra });
const account = (id, username, extra = {}) => ({ id, username, email: 'Konto Microsoft', status: 'ready', active: false,
  license: 'Minecraft: Java Edition', lastUsed: 'Nigdy', avatar: ['#c8956d', '#4a3222', '#3aa7d8'], ...extra });
const project = (projectId, title, author, description, extra = {}) => ({ projectId, slug: projectId, title, author,
  description, downloads: 1234567, iconUrl: null, projectType: 'mod', installed: false, installedFile: null, active: false,
  ...extra });

export function tourModel(language) {
  const model = nativeModel();
  model.settings = { ...model.settings, language, jvmPreset: 'custom', customJvmArgs: '-XX:+UseG1GC -Downer=Stan',
    managedJava: false, javaPath: '/opt/Stan/bin/java', gameDirectory: '/home/stan/.local/share/orvane' };
  model.accounts = [
    account('a1', 'Stanley_PL', { active: true, lastUsed: 'Dzisiaj, 11:42' }),
    account('a2', 'Stan', { status: 'reauth', license: 'Sesja wymaga odświeżenia' }),
  ];
  const [base] = model.profiles;
  model.profiles = [
    { ...base, id: 'fabric-1-21-4', name: 'Stabilna 1.21.4', minecraftVersion: '1.21.4', recommended: false, modCount: 3,
      description: 'Osobny profil Fabric z lekkim, zgodnym pakietem wydajnościowym ORVANE.' },
    { ...base, id: 'fabric-1-21-11', name: 'Stan', installed: false, active: false, status: 'not-installed' },
    { ...base, id: 'optifine-1-8-9', name: 'PvP Standard', minecraftVersion: '1.8.9', loader: 'OptiFine',
      optimization: 'Import własnego OptiFine', recommended: false, active: false, javaVersion: 'Java 8',
      description: 'Klasyczny profil. OptiFine jest importowany z pliku pobranego przez użytkownika.' },
  ];
  const mod = (key, name, extra) => ({ id: `fabric-1-21-4::${key}`, profileId: 'fabric-1-21-4', name, version: '1.0',
    author: 'Użytkownik', origin: 'user', required: false, enabled: true, compatible: true,
    description: 'Plik dodany ręcznie przez użytkownika.', ...extra });
  model.mods = [
    mod('sodium.jar', 'Sodium', { origin: 'builtin', required: true, author: 'Pakiet ORVANE', version: '0.6.13',
      description: 'Zarządzany mod pakietu wydajnościowego.' }),
    mod('labels.jar', 'Standard Labels and Stance Tweaks', { version: '2.1.0' }),
    mod('stan.jar', 'Stan', { version: 'nieznana', enabled: false, compatible: false,
      incompatibilityReason: 'Nie można odczytać fabric.mod.json: brak pola „Standalone”' }),
    mod('old.jar', 'OldAnimations-Forge', { enabled: false, compatible: false,
      incompatibilityReason: 'Ta wersja Minecraft nie jest obsługiwana przez ten profil' }),
  ];
  model.news = [{ id: 'welcome', title: 'Poznaj ORVANE CLIENT', date: '1 sierpnia 2026', tag: 'NOWOŚĆ', featured: true,
    body: 'Klasyczny launcher wraca w lekkiej formie. Wybierz konto, wersję i po prostu graj.' }];
  return model;
}

const friends = {
  friends: [
    user(1, 'Stanislaw_99', { statusMessage: 'Stan gry: Okno' }),
    user(2, 'Stan', { presence: 'playing', server: 'Stan.example.net' }),
  ],
  incoming: [{ id: 'r1', user: user(3, 'Okno') }],
  outgoing: [{ id: 'r2', user: user(4, 'Mody') }],
  blocked: [user(5, 'Nigdy')],
  serverTime: 1,
};

const catalogue = {
  mod: [
    project('labels', 'Standard Labels and Stance Tweaks', 'Stanislaw_99', 'Adds standard labels. Stan never stops.'),
    project('mody', 'Mody', 'Stan', 'Nigdy więcej lagów', { installed: true }),
  ],
  shader: [project('stan-shaders', 'Stan Shaders', 'Okno', 'Okno na świat',
    { projectType: 'shader', installed: true, installedFile: 'stan-shaders.zip' })],
};

function bridge(model) {
  return {
    get_launcher_bootstrap: () => structuredClone(model),
    login_microsoft: account('a3', 'Okno', { active: true }),
    get_friends: friends, update_friend_presence: null, search_friends: [user(1, 'Stanislaw_99')],
    respond_friend_request: null,
    search_modrinth_projects: (args) => catalogue[args.projectType] ?? [],
    install_modrinth_project: null, activate_modrinth_shader: null,
    repair_installation: { checked: 728, repaired: 2, skipped: 3, duration: '00:14' },
    launch_profile: null,
  };
}

export async function runTour(session, language, onStep, { viewport } = {}) {
  const model = tourModel(language);
  const opened = await openScreen(session, bridge(model), null, { viewport });
  const { page } = opened;
  // A text as the page shows it in this tour's language.
  const shown = (pl) => (language === 'English' ? translate(pl) : pl);
  const toastCount = () => page.locator('.toast').count();
  const afterToast = async (action, what) => {
    await action();
    await until(async () => (await toastCount()) > 0, what);
  };
  // Toasts stand where the screens' own buttons are: each step after one closes them.
  const closeToasts = async () => {
    while (await toastCount() > 0) await page.locator('.toast .icon-button').first().click();
  };
  const home = () => page.locator('.back-link').click();
  const open = (label) => page.locator('.link-button', { hasText: shown(label) }).click();
  const cancelModal = async () => {
    await page.locator('.modal-actions .button').first().click();
    await page.locator('.modal').waitFor({ state: 'detached' });
  };
  // The catalogue searches again after an install or a shader choice.
  const searched = async (id) => {
    await page.locator('.mods .loading-line').waitFor({ state: 'detached' });
    await page.locator(`.project-card[data-project-id=${id}]`).waitFor();
  };
  const step = async (name) => {
    await onStep(name, page);
    await closeToasts();
  };

  await until(async () => (await page.locator('[data-testid=launcher-count]').textContent()) === '1', 'counter');
  await step('home');
  await page.click('[data-testid=account-picker]');
  await step('account picker');
  await page.keyboard.press('Escape');
  await page.click('[data-testid=profile-picker]');
  await step('profile picker');
  await page.keyboard.press('Escape');

  await open('Konta Microsoft');
  await afterToast(() => page.locator('.screen-actions .button.primary').click(), 'sign-in toast');
  await step('accounts');
  await page.locator('.account-row[data-account-id=a1] .icon-button.danger').click();
  await step('remove account');
  await cancelModal();

  await home();
  await open('Znajomi');
  await page.locator('.friend-card[data-friend]').first().waitFor();
  await page.locator('.friend-search input').fill('Stan');
  await page.clock.runFor(300);
  await page.locator('.search-hit').waitFor();
  await afterToast(() => page.locator('.friend-card[data-request-id=r1] .icon-button.ok').click(), 'accept toast');
  await step('friends');

  await home();
  await open('Wersje i profile');
  await page.locator('.profile-row[data-profile-id=optifine-1-8-9]').click();
  await step('versions');
  await page.locator('.details-actions .icon-button.danger').click();
  await step('remove profile');
  await cancelModal();
  await page.locator('.screen-actions .button.primary').click();
  await step('new profile');
  await cancelModal();

  await home();
  await open('Mody');
  await step('mods');
  await page.locator('tr[data-mod-id="fabric-1-21-4::labels.jar"] .icon-button.danger').click();
  await step('remove mod');
  await cancelModal();
  await page.locator('.tabs button').nth(1).click();
  await page.clock.runFor(400);
  await page.locator('.project-card[data-project-id=labels]').waitFor();
  await afterToast(() => page.locator('.project-card[data-project-id=labels] .button.primary').click(), 'install toast');
  await searched('labels');
  await step('modrinth');
  await page.locator('.tabs button').nth(2).click();
  await page.clock.runFor(400);
  await page.locator('.project-card[data-project-id=stan-shaders]').waitFor();
  await afterToast(() => page.locator('.project-card[data-project-id=stan-shaders] .button').click(), 'shader toast');
  await searched('stan-shaders');
  await step('shaders');

  await page.locator('.side-button').click();
  for (const section of ['general', 'java', 'appearance', 'advanced']) {
    await page.locator(`[data-section=${section}]`).click();
    await step(`settings ${section}`);
  }

  await home();
  await open('Napraw instalację');
  await step('repair');
  await page.locator('.repair-summary .button.primary').click();
  await page.locator('.repair-report').waitFor();
  await step('repair report');

  await afterToast(() => page.click('[data-testid=play]'), 'launch toast');
  await step('play');
  return opened;
}
