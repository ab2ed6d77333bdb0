// List boxes, radio groups and tab lists by their keys; focus across a mod toggle and a removal;
// the mods screen of a low window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, failWith, hold, nativeModel, openScreen, toastTexts, until, untilEqual } from './harness.mjs';

const OPTION = '[role=option], [role=radio], [role=tab]';

// The group's chosen option (by its data key, else its text), whether it has focus, and how many
// of its options Tab can reach.
const groupState = (page, group) => page.evaluate(([sel, option]) => {
  const box = document.querySelector(sel);
  const options = Array.from(box.querySelectorAll(option));
  const on = options.find((el) => el.getAttribute('aria-selected') === 'true' || el.getAttribute('aria-checked') === 'true');
  const key = on && (on.dataset.profileId ?? on.dataset.preset ?? on.dataset.mode ?? on.dataset.section ?? on.textContent.trim());
  return { chosen: key ?? null, focused: Boolean(on) && document.activeElement === on,
    stops: options.filter((el) => el.tabIndex === 0).length };
}, [group, OPTION]);

const inside = (page, group) => page.evaluate((sel) => document.querySelector(sel).contains(document.activeElement), group);

// Tab from `before` enters the group on its chosen option; each key moves and chooses; Tab leaves.
async function walk(page, { group, before, start, keys }) {
  await page.locator(before).first().focus();
  await page.keyboard.press('Tab');
  assert.deepEqual(await groupState(page, group), { chosen: start, focused: true, stops: 1 }, `${group}: Tab enters`);
  for (const [key, chosen] of keys) {
    await page.keyboard.press(key);
    assert.deepEqual(await groupState(page, group), { chosen, focused: true, stops: 1 }, `${group}: ${key}`);
  }
  await page.keyboard.press('Tab');
  assert.equal(await inside(page, group), false, `${group}: one Tab leaves`);
}

function profilesModel() {
  const model = nativeModel();
  const base = model.profiles[0];
  model.profiles = [['fabric-1-21-11', 'Minecraft 1.21.11'], ['beta', 'Beta'], ['creative', 'Kreatywny'], ['classic', 'Klasyk']]
    .map(([id, name], i) => ({ ...base, id, name, active: i === 0 }));
  return model;
}

browserSuite('option groups by keyboard', (session) => {
  test('versions: the profile list and the version picker', async () => {
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: profilesModel() }, 'Wersje i profile');
    await walk(page, { group: '.profile-list', before: '.toolbar .segmented button:last-child', start: 'fabric-1-21-11',
      keys: [['ArrowDown', 'beta'], ['ArrowDown', 'creative'], ['End', 'classic'], ['ArrowDown', 'classic'],
        ['Home', 'fabric-1-21-11'], ['ArrowUp', 'fabric-1-21-11'], ['k', 'creative'], ['k', 'classic']] });
    assert.equal(await page.locator('.profile-details h2').textContent(), 'Klasyk', 'the details follow the selection');

    await page.locator('.screen-actions button', { hasText: 'Dodaj profil' }).click();
    await page.locator('.modal').waitFor();
    await walk(page, { group: '.version-picker', before: '#new-profile-name', start: '1.21.11',
      keys: [['ArrowRight', '1.21.10'], ['ArrowDown', '1.21.9'], ['End', '1.8.8'], ['ArrowRight', '1.8.8'], ['Home', '1.21.11'],
        ['ArrowLeft', '1.21.11'], ['End', '1.8.8'], ['ArrowUp', '1.8.9']] });
    assert.equal(await page.locator('.compat-card strong').textContent(), 'OptiFine + Import własnego OptiFine');
    // Letters typed together find the version that starts with all of them.
    await page.locator('.version-button[aria-selected=true]').focus();
    await page.keyboard.type('1.20');
    assert.deepEqual(await groupState(page, '.version-picker'), { chosen: '1.20.6', focused: true, stops: 1 });
    await close();
  });

  for (const viewport of [{ width: 1600, height: 1000 }, { width: 780, height: 500 }]) {
    test(`settings at ${viewport.width}×${viewport.height}: the section tabs and the JVM presets`, async () => {
      const { page, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel() }, 'OPCJE', { viewport });
      await walk(page, { group: '[role=tablist]', before: '.screen-header .back-link', start: 'general',
        keys: [['ArrowRight', 'java'], ['ArrowDown', 'appearance'], ['End', 'advanced'], ['ArrowRight', 'general'],
          ['ArrowLeft', 'advanced'], ['Home', 'general'], ['ArrowDown', 'java']] });
      assert.equal(await page.locator('[role=tabpanel] h2').textContent(), 'Gra i Java');
      assert.equal(await page.locator('[role=tabpanel]').getAttribute('aria-labelledby'), 'settings-tab-java');
      await walk(page, { group: '.preset-grid', before: '[role=tabpanel] .toggle', start: 'auto',
        keys: [['ArrowDown', 'low'], ['ArrowRight', 'balanced'], ['ArrowUp', 'low'], ['ArrowLeft', 'auto'], ['ArrowLeft', 'custom'],
          ['Home', 'auto'], ['End', 'custom']] });
      assert.equal(await page.locator('.jvm-editor').count(), 1, 'choosing "Własne" by keys shows its editor');
      await close();
    });
  }

  test('repair: the modes move by arrows, and not while a repair runs', async () => {
    const repair = hold();
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel(), repair_installation: repair },
      'Napraw instalację');
    await walk(page, { group: '.mode-list', before: '.screen-header .back-link', start: 'quick',
      keys: [['ArrowDown', 'managed-mods'], ['ArrowRight', 'profile'], ['End', 'factory'], ['ArrowDown', 'quick'],
        ['ArrowUp', 'factory'], ['Home', 'quick']] });
    await page.locator('button', { hasText: 'Rozpocznij naprawę' }).click();
    await page.locator('.repair-progress').waitFor();
    await page.locator('.mode-row[data-mode=quick]').focus();
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await groupState(page, '.mode-list'), { chosen: 'quick', focused: true, stops: 1 });
    repair.resolve({ checked: 1, repaired: 0, skipped: 0, duration: '1 s' });
    await close();
  });
});

const userMod = (name, extra = {}) => ({ id: `fabric-1-21-11::${name}.jar`, profileId: 'fabric-1-21-11', name, version: '1.0',
  author: 'Autor', origin: 'user', required: false, enabled: true, compatible: true, description: 'Opis.',
  incompatibilityReason: null, ...extra });

const focusedLabel = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el === document.body ? 'body' : el.getAttribute('aria-label') ?? el.textContent.trim();
});

browserSuite('mods: focus after a toggle and a removal', (session) => {
  test('Space and Enter on a switch keep focus on it while its call runs and after', async () => {
    const model = nativeModel();
    model.mods = [userMod('Alfa'), userMod('Beta')];
    let call = hold();
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: model, toggle_mod: () => call.promise }, 'Mody');
    const toggle = page.locator('tr[data-mod-id="fabric-1-21-11::Alfa.jar"] [role=switch]');
    for (const [key, after] of [[' ', 'false'], ['Enter', 'true']]) {
      await toggle.focus();
      await page.keyboard.press(key);
      await untilEqual(() => toggle.getAttribute('aria-disabled'), 'true', `busy after ${key}`);
      assert.equal(await toggle.evaluate((el) => el === document.activeElement), true, `focus while busy (${key})`);
      await page.keyboard.press(key); // refused while busy
      call.resolve(null);
      await untilEqual(() => toggle.getAttribute('aria-disabled'), null, `idle after ${key}`);
      assert.equal(await toggle.getAttribute('aria-checked'), after);
      assert.equal(await toggle.evaluate((el) => el === document.activeElement), true, `focus after (${key})`);
      call = hold();
    }
    await close();
  });

  // [removed mod, control that has focus afterwards]
  const CASES = [['Beta', 'Usuń Gamma'], ['Gamma', 'Usuń Beta'], ['Solo', 'Mody']];
  for (const [gone, next] of CASES) {
    test(`removing ${gone} by keyboard leaves focus on ${next}`, async () => {
      const model = nativeModel();
      model.mods = gone === 'Solo' ? [userMod('Solo')]
        : [userMod('Alfa'), userMod('Beta'), userMod('Gamma'), userMod('Sodium', { origin: 'builtin', required: true })];
      if (gone === 'Gamma') model.mods.pop(); // Gamma is then the last row
      const { page, close } = await openScreen(session, { get_launcher_bootstrap: model, remove_user_mod: null }, 'Mody');
      await page.getByRole('button', { name: `Usuń ${gone}` }).focus();
      await page.keyboard.press('Enter');
      await page.locator('.modal').waitFor();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await untilEqual(() => page.locator('.modal').count(), 0, 'modal closed');
      assert.equal(await page.locator(`tr[data-mod-id="fabric-1-21-11::${gone}.jar"]`).count(), 0);
      assert.equal(await focusedLabel(page), next);
      await close();
    });
  }
});

function manyMods(n) {
  const model = nativeModel();
  model.mods = Array.from({ length: n }, (_, i) => userMod(`Mod ${i}`, {
    origin: i % 5 ? 'user' : 'builtin', compatible: i % 37 !== 5, incompatibilityReason: i % 37 === 5 ? 'To mod Forge.' : null,
    description: i % 11 ? 'Optymalizuje logikę gry.' : 'Długi opis moda, który zajmuje kilka linii. '.repeat(6) }));
  return model;
}

// Rows of the mods table wholly inside the visible part of the screen, and whether the search
// field is there.
const inView = (page) => page.evaluate(() => {
  const screen = document.querySelector('.stage .screen').getBoundingClientRect();
  const seen = (el) => { const r = el.getBoundingClientRect(); return r.top >= screen.top - 0.5 && r.bottom <= screen.bottom + 0.5; };
  const toolbar = document.querySelector('.mods .toolbar').getBoundingClientRect();
  const rows = Array.from(document.querySelectorAll('.mods-table tbody tr')).filter((tr) => {
    const r = tr.getBoundingClientRect();
    return seen(tr) && r.top >= toolbar.bottom - 0.5;
  });
  return { rows: rows.length, search: seen(document.querySelector('.mods .toolbar input')) };
});

browserSuite('mods screen with 500 mods', (session) => {
  for (const viewport of [{ width: 780, height: 500 }, { width: 1600, height: 1000 }]) {
    test(`${viewport.width}×${viewport.height}: five rows in view at once, the search in reach after scrolling`, async () => {
      const { page, close } = await openScreen(session, { get_launcher_bootstrap: manyMods(500) }, 'Mody', { viewport });
      await page.locator('.mods-table tbody tr').first().waitFor();
      const opened = await inView(page);
      assert.ok(opened.rows >= 5, `rows in view: ${opened.rows}`);
      assert.equal(opened.search, true);
      await page.locator('.stage .screen').evaluate((el) => { el.scrollTop = 1500; });
      await until(async () => (await inView(page)).rows >= 5, 'rows after scrolling');
      assert.equal((await inView(page)).search, true, 'the search stays in view');
      await page.locator('.mods .toolbar input').fill('mod 12');
      assert.deepEqual(await page.locator('tbody strong').allTextContents(),
        ['Mod 12', 'Mod 120', 'Mod 121', 'Mod 122', 'Mod 123', 'Mod 124', 'Mod 125', 'Mod 126', 'Mod 127', 'Mod 128', 'Mod 129']);
      await close();
    });
  }
});

// Where focus lands after an action started by a key ends: a busy control keeps it, and a control
// that goes away hands it to the one that takes its place.
const friend = (uuid, username) => ({ minecraftUuid: uuid, username, presence: 'online', statusMessage: null, server: null,
  lastSeenAt: 0, build: null });
const invitation = (id, username) => ({ id, createdAt: 1, user: friend(`${id}`.padStart(8, 'a'), username) });
const friendsSnapshot = (incoming, more = {}) => ({ friends: [], incoming, outgoing: [], blocked: [], serverTime: 1, ...more });

// The friends service of one test: answering a request, removing, blocking or unblocking a player
// takes them off the next snapshot; `arrive` (not a command) puts a friend at a place in the list.
function friendsBridge(incoming, more = {}) {
  let snap = friendsSnapshot(incoming, more);
  // A command that takes what `named(item, args)` picks off the snapshot's `list`.
  const drop = (list, named) => (args) => {
    snap = { ...snap, [list]: snap[list].filter((x) => !named(x, args)) };
    return null;
  };
  const sameUser = (u, { minecraftUuid }) => u.minecraftUuid === minecraftUuid;
  return {
    update_friend_presence: null,
    get_friends: () => snap,
    search_friends: [friend('cccccc03', 'Steve')],
    send_friend_request: null,
    respond_friend_request: drop('incoming', (r, { requestId }) => r.id === requestId),
    remove_friend: drop('friends', sameUser),
    block_friend: ({ username }) => {
      const user = snap.friends.find((f) => f.username === username);
      snap = { ...snap, friends: snap.friends.filter((f) => f !== user), blocked: [...snap.blocked, user] };
      return null;
    },
    unblock_friend: drop('blocked', sameUser),
    arrive: (user, at) => { snap = { ...snap, friends: snap.friends.toSpliced(at, 0, user) }; },
  };
}

// A native model changed by `edit`, made anew for each test.
const modelWith = (edit) => () => {
  const model = nativeModel();
  edit(model);
  return model;
};
const otherInstalled = modelWith((m) => { m.profiles[1].installed = true; });
const notInstalled = modelWith((m) => { m.profiles[0].installed = false; });

// Toasts from failing switches ("Napraw" on the versions screen): n more, after `had`.
const toasts = (n, had = 0) => async (page) => {
  for (let i = 0; i < n; i++) await page.locator('.details-actions .button', { hasText: 'Napraw' }).click();
  await untilEqual(() => page.locator('.toast').count(), had + n, 'toasts');
};
// Five toasts, the first a second older than the others.
const fiveToasts = async (page) => {
  await toasts(1)(page);
  await page.clock.runFor(1000);
  await toasts(4, 1)(page);
};

const project = (i, extra = {}) => ({ projectId: `p${i}`, slug: `p${i}`, title: `Projekt ${i}`, description: 'opis', author: 'autor',
  downloads: 1000, iconUrl: null, projectType: 'mod', installed: false, installedFile: null, active: false, ...extra });
const projects = (n, from = 0, extra = {}) => Array.from({ length: n }, (_, i) => project(from + i, extra));
// The catalogue of one test: each search answers the next of `pages`.
const catalogue = (...pages) => {
  let n = 0;
  return { search_modrinth_projects: () => pages[Math.min(n++, pages.length - 1)], install_modrinth_project: null,
    activate_modrinth_shader: null, disable_modrinth_shader: null };
};
const openCatalogue = (tab) => async (page) => {
  await page.locator('.tabs button', { hasText: tab }).click();
  await page.clock.runFor(320);
  await page.locator('.project-card').first().waitFor();
};
const withP26 = (extra, list = projects(30)) => list.map((p) => (p.projectId === 'p26' ? { ...p, ...extra } : p));
const shader = (extra) => [project(0, { projectType: 'shader', installed: true, installedFile: 'p0.zip', ...extra })];

const accountsModel = modelWith((m) => {
  m.accounts = ['acc-1', 'acc-2', 'acc-3'].map((id, i) => ({ ...m.accounts[0], id, username: `Gracz${i + 1}`, active: i === 0 }));
});
const soloMod = modelWith((m) => { m.mods = [userMod('Solo')]; });

const BUSY = '[aria-disabled="true"]:not(:disabled)';
const START = '.repair-summary .button.primary';
const PROGRESS = '.repair-progress';
const DONE = '.repair-report .button';
const SEARCH = 'input[aria-label="Nazwa gracza Minecraft"]';
const FRIENDS_HEADING = '.friends-section h2';
const INSTALL = '.details-actions .button.primary';
const chooseOther = async (page) => {
  await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
  await page.locator('.profile-row[data-profile-id="other"]').click();
};
const accept = (id) => `[data-request-id="${id}"] [aria-label="Akceptuj zaproszenie"]`;
const decline = (id) => `[data-request-id="${id}"] [aria-label="Odrzuć zaproszenie"]`;
const TWO = [invitation(1, 'Alex'), invitation(2, 'Bob')];
const TWO_BLOCKED = { blocked: [friend('bbbbbb01', 'Griefer'), friend('bbbbbb02', 'Troll')] };
const FRIENDS_HEADING_ITSELF = '#friends-heading';
const MORE = '.more-row button';
const SHADERS_OFF = '.screen-actions .button:nth-child(2)'; // "Wyłącz shadery"
const card = (id) => `.project-card[data-project-id="${id}"]`;
// The disable answered: its toast shown and the search run again drawn (the pack no longer active).
const shadersOff = async (page) => {
  await until(async () => (await toastTexts(page)).includes('Shadery zostały wyłączone.'), 'the disable\'s toast');
  await page.locator(`${card('p0')} button`, { hasText: 'Użyj' }).waitFor();
};
const trashOf = (id) => `[data-account-id="${id}"] .icon-button.danger`;
const KUMPLE = { friends: [friend('dddddd01', 'Ala'), friend('dddddd02', 'Bartek'), friend('dddddd03', 'Celina')] };
const removeOf = (uuid) => `[data-friend="${uuid}"] [aria-label="Usuń ze znajomych"]`;
const blockOf = (uuid) => `[data-friend="${uuid}"] [aria-label="Zablokuj"]`;

// link: the screen; bridge(held): its answers, `held` settled by `end`; prepare: pointer steps
// before; target: the control Tab reaches; meanwhile(page, answers): what happens once it is there,
// before the key (`answers`: what bridge gave); press: the key (null: the time a toast lasts
// passes); confirm: the confirmation it opens is answered by Tab and Enter; during: where focus is
// while the action runs (a second press is refused: `once` is called once); ended(page): waits
// until the page shows the action's end, for a row whose `after` already holds before the key;
// after: where focus is once the action has ended.
const ACTIONS = [
  { name: 'repair started', link: 'Napraw instalację', bridge: (held) => ({ repair_installation: held }),
    target: START, during: PROGRESS, end: 'resolve', after: DONE },
  { name: 'repair failing', link: 'Napraw instalację', bridge: (held) => ({ repair_installation: held }),
    target: START, during: PROGRESS, end: 'reject', after: START },
  { name: 'repair report closed', link: 'Napraw instalację',
    bridge: () => ({ repair_installation: { checked: 1, repaired: 0, skipped: 0, duration: '1 s' } }),
    prepare: (page) => page.locator(START).click(), target: DONE, after: START },
  { name: 'install failing ("Zainstaluj")', link: 'Wersje i profile', bridge: (held) => ({ install_profile: held }),
    prepare: chooseOther, target: INSTALL, during: INSTALL + BUSY, end: 'reject', after: `${INSTALL}:not([aria-disabled])`,
    once: 'install_profile' },
  // The button turns into the disabled "Profil aktywny": its neighbour takes focus.
  { name: 'profile made active', link: 'Wersje i profile', model: otherInstalled, bridge: () => ({ set_active_profile: null }),
    prepare: chooseOther, target: INSTALL, after: '#profile-repair' },
  { name: 'install failing (play)', model: notInstalled, bridge: (held) => ({ install_profile: held }),
    target: '[data-testid=play]', during: `[data-testid=play]${BUSY}`, end: 'reject', after: '[data-testid=play]:not([aria-disabled])',
    once: 'install_profile' },
  { name: 'search result', link: 'Znajomi', bridge: () => friendsBridge([]),
    prepare: async (page) => {
      await page.locator(SEARCH).pressSequentially('ste');
      await page.clock.runFor(300);
      await page.locator('.search-hit').waitFor();
    }, target: '.search-hit', after: SEARCH },
  { name: 'invitation accepted, another left', link: 'Znajomi', bridge: () => friendsBridge(TWO), target: accept(1), after: accept(2) },
  { name: 'invitation declined, another left', link: 'Znajomi', bridge: () => friendsBridge(TWO), target: decline(1), after: decline(2) },
  { name: 'last invitation accepted', link: 'Znajomi', bridge: () => friendsBridge(TWO.slice(1)), target: accept(2), after: FRIENDS_HEADING },
  { name: 'last invitation declined', link: 'Znajomi', bridge: () => friendsBridge(TWO.slice(1)), target: decline(2), after: FRIENDS_HEADING },
  { name: 'toast closed, another shown', link: 'Wersje i profile', bridge: () => ({ set_active_profile: failWith('x') }),
    prepare: toasts(2), target: '.toast:first-child button', after: '.toast:only-child button' },
  { name: 'last toast closed', link: 'Wersje i profile', bridge: () => ({ set_active_profile: failWith('x') }),
    prepare: toasts(1), target: '.toast button', after: '[data-testid=play]' },
  { name: 'toast timed out', link: 'Wersje i profile', bridge: () => ({ set_active_profile: failWith('x') }),
    prepare: toasts(1), target: '.toast button', press: null, after: '[data-testid=play]' },
  // A toast that timed out after focus reached another one does not move the place.
  { name: 'toast closed after an older one timed out', link: 'Wersje i profile', bridge: () => ({ set_active_profile: failWith('x') }),
    prepare: fiveToasts, target: '.toast:nth-child(3) button', meanwhile: (page) => page.clock.runFor(2900),
    ended: (page) => untilEqual(() => page.locator('.toast').count(), 3, 'the focused toast closed'),
    after: '.toast:nth-child(2) button' },
  // "Pokaż kolejne wyniki" leaves with the last page: the first new result, else the last one.
  { name: 'more results: the last page', link: 'Mody', bridge: () => catalogue(projects(30), projects(10, 30)),
    prepare: openCatalogue('Mody Modrinth'), target: MORE, after: `${card('p30')} button` },
  { name: 'more results: nothing new', link: 'Mody', bridge: () => catalogue(projects(30), projects(5)),
    prepare: openCatalogue('Mody Modrinth'), target: MORE, after: `${card('p29')} button` },
  // An install or "Użyj" searches again: the same card (itself when its action is now disabled),
  // else the nearest result, else the search field.
  { name: 'install: the card listed again', link: 'Mody', bridge: () => catalogue(projects(30), withP26({ installed: true })),
    prepare: openCatalogue('Mody Modrinth'), target: `${card('p26')} button`, after: card('p26') },
  // A result before it is gone, so another card now stands at its old place.
  { name: 'install: the card listed again at another place', link: 'Mody',
    bridge: () => catalogue(projects(30), withP26({ installed: true }, projects(30).filter((p) => p.projectId !== 'p10'))),
    prepare: openCatalogue('Mody Modrinth'), target: `${card('p26')} button`, after: card('p26') },
  { name: 'install: the card no longer listed', link: 'Mody',
    bridge: () => catalogue(projects(30), projects(30).filter((p) => p.projectId !== 'p26')),
    prepare: openCatalogue('Mody Modrinth'), target: `${card('p26')} button`, after: `${card('p27')} button` },
  { name: 'install: nothing found again', link: 'Mody', bridge: () => catalogue(projects(30), []),
    prepare: openCatalogue('Mody Modrinth'), target: `${card('p26')} button`, after: '#mods-search' },
  { name: 'shader used', link: 'Mody', bridge: () => catalogue(shader(), shader({ active: true })),
    prepare: openCatalogue('Shadery'), target: `${card('p0')} button`, after: card('p0') },
  // A screen action that stays keeps focus while the search runs again.
  { name: 'shaders turned off', link: 'Mody', bridge: () => catalogue(shader({ active: true }), shader()),
    prepare: openCatalogue('Shadery'), target: SHADERS_OFF, after: SHADERS_OFF, ended: shadersOff },
  // Chips, cards and rows hand focus to the next one, else the one before, else the list's heading.
  { name: 'blocked player unblocked, another left', link: 'Znajomi', bridge: () => friendsBridge([], TWO_BLOCKED),
    target: '[data-blocked="bbbbbb01"]', after: '[data-blocked="bbbbbb02"]' },
  { name: 'last blocked player unblocked', link: 'Znajomi', bridge: () => friendsBridge([], { blocked: TWO_BLOCKED.blocked.slice(1) }),
    target: '.chip-button', after: FRIENDS_HEADING_ITSELF },
  { name: 'friend in the middle removed', link: 'Znajomi', bridge: () => friendsBridge([], KUMPLE),
    target: removeOf('dddddd02'), after: removeOf('dddddd03') },
  { name: 'friend in the middle blocked', link: 'Znajomi', bridge: () => friendsBridge([], KUMPLE),
    target: blockOf('dddddd02'), after: blockOf('dddddd03') },
  // A friend listed after the focused card once focus came: the next card at the key press.
  { name: 'friend removed after another arrived below it', link: 'Znajomi',
    bridge: () => friendsBridge([], { friends: [KUMPLE.friends[0], KUMPLE.friends[2]] }), target: removeOf('dddddd01'),
    meanwhile: async (page, answers) => {
      answers.arrive(KUMPLE.friends[1], 1);
      await page.clock.runFor(30000);
      await page.locator('[data-friend="dddddd02"]').waitFor();
    }, after: removeOf('dddddd02') },
  { name: 'last friend removed', link: 'Znajomi', bridge: () => friendsBridge([], { friends: [friend('dddddd01', 'Kumpel')] }),
    target: '[aria-label="Usuń ze znajomych"]', after: FRIENDS_HEADING_ITSELF },
  { name: 'account removed, another below', link: 'Konta Microsoft', model: accountsModel, bridge: () => ({ remove_account: null }),
    target: trashOf('acc-2'), confirm: true, after: trashOf('acc-3') },
  { name: 'account made active', link: 'Konta Microsoft', model: accountsModel, bridge: () => ({ set_active_account: null }),
    target: '[data-account-id="acc-2"] .row-actions .button', after: trashOf('acc-2') },
  { name: 'profile deleted', link: 'Wersje i profile', model: otherInstalled, bridge: () => ({ delete_profile: null }),
    prepare: chooseOther, target: '.details-actions .icon-button.danger', confirm: true, after: '.profile-row[aria-selected="true"]' },
  // With no row left, the screen's heading, ringed.
  { name: 'last user mod removed', link: 'Mody', model: soloMod, bridge: () => ({ remove_user_mod: null }),
    target: '[aria-label="Usuń Solo"]', confirm: true, after: '.stage h1' },
  // A pointer leaves focus where it falls, with no ring.
  { name: 'invitation accepted by a click', link: 'Znajomi', bridge: () => friendsBridge(TWO), target: accept(1), click: true,
    after: 'body' },
  { name: 'toast closed by a click', link: 'Wersje i profile', bridge: () => ({ set_active_profile: failWith('x') }),
    prepare: toasts(2), target: '.toast:first-child button', click: true, after: 'body' },
];

// The focused element in a few words, and whether it draws the ring (a field draws it on its box).
const focusNow = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const s = getComputedStyle(el.closest('.input-with-icon') ?? el);
  return { what: `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''} ${(el.getAttribute('aria-label') ?? el.textContent).trim().slice(0, 40)}`,
    ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 };
});
const focusMatches = (page, selector) => page.evaluate((sel) => document.activeElement.matches(sel), selector);

async function untilFocus(page, selector, when) {
  await until(() => focusMatches(page, selector), `${when}: focus on ${selector}`).catch(async (e) => {
    throw new Error(`${e.message}; focus is on ${(await focusNow(page)).what}`);
  });
}

// Where focus already is where the row expects it once the action has ended, only a wait for the
// action's end tells a kept focus from an action never answered.
async function mustEnd(page, c) {
  if (!c.ended) assert.equal(await focusMatches(page, c.after), false, `focus is on ${c.after} before the action: the row needs ended`);
}

browserSuite('focus after an action started by a key', (session) => {
  for (const c of ACTIONS) {
    test(c.name, async () => {
      const held = hold();
      const answers = c.bridge(held);
      const { page, commands, close } = await openScreen(session, { get_launcher_bootstrap: (c.model ?? nativeModel)(), ...answers },
        c.link ?? null);
      await c.prepare?.(page);
      await page.locator(c.target).first().waitFor();
      if (c.click) {
        await page.locator(c.target).first().click();
      } else {
        // Tab reaches the control, as a player's keys would.
        await page.locator(c.target).first().focus();
        await page.keyboard.press('Shift+Tab');
        await page.keyboard.press('Tab');
        assert.equal(await focusMatches(page, c.target), true, `Tab reaches ${c.target}`);
        await c.meanwhile?.(page, answers);
        if (!c.during) await mustEnd(page, c);
        if (c.press === null) await page.clock.runFor(3800);
        else await page.keyboard.press(c.press ?? 'Enter');
        if (c.confirm) {
          await page.locator('.modal').waitFor();
          await page.keyboard.press('Tab');
          await page.keyboard.press('Enter');
        }
      }
      if (c.during) {
        await untilFocus(page, c.during, 'while it runs');
        assert.equal((await focusNow(page)).ring, true, `${c.during} draws the ring while it runs`);
        await page.keyboard.press('Enter'); // refused while busy, or nothing to press
        await mustEnd(page, c);
        held[c.end](c.end === 'reject' ? 'nie' : { checked: 1, repaired: 0, skipped: 0, duration: '1 s' });
      }
      await c.ended?.(page);
      await untilFocus(page, c.after, 'once it has ended');
      if (c.once) assert.equal(commands().filter((name) => name === c.once).length, 1, `${c.once} once`);
      const now = await focusNow(page);
      if (c.click) assert.equal(await page.locator('[data-key-focus]').count(), 0, 'no key mark after a click');
      else assert.equal(now.ring, true, `${now.what} draws the ring`);
      await close();
    });
  }
});
