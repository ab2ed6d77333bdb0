// Accounts, friends and versions screens in the browser (preview and fake bridge, page clock).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dismissedConfirm, failWith, hold, nativeModel, openScreen, browserSuite, toastTexts, until, untilEqual } from './harness.mjs';

const account = (id, username, extra = {}) => ({ id, username, email: 'Konto Microsoft', status: 'ready', active: false,
  license: 'Minecraft: Java Edition', lastUsed: 'Nigdy', avatar: ['#112233', '#445566', '#778899'], ...extra });
const user = (uuid, username, extra = {}) => ({ minecraftUuid: uuid, username, presence: 'online', statusMessage: null,
  server: null, lastSeenAt: 0, build: null, ...extra });
// Busy (its work or a sibling's runs): refuses presses but is not disabled, so it keeps focus.
const busy = (locator) => locator.evaluate((el) => el.getAttribute('aria-disabled') === 'true' && !el.disabled);
const snapshot = (extra = {}) => ({ friends: [], incoming: [], outgoing: [], blocked: [], serverTime: 1, ...extra });


browserSuite('accounts screen', (session) => {

  test('signing in again with a listed id moves its row to the end as the active one', async () => {
    const model = nativeModel();
    model.accounts = [account('a1', 'Pierwszy', { active: true }), account('a2', 'Drugi')];
    const { page, errors, close } = await openScreen(session, {
      get_launcher_bootstrap: model, login_microsoft: account('a1', 'PierwszyNowy') }, 'Konta Microsoft');
    await page.locator('button', { hasText: 'Dodaj konto' }).click();
    await untilEqual(() => page.locator('.account-row h2').allTextContents(), ['Drugi', 'PierwszyNowy'], 'rows');
    assert.equal(await page.locator('.account-row.active h2').textContent(), 'PierwszyNowy');
    assert.deepEqual(await toastTexts(page), ['Zalogowano jako PierwszyNowy.']);
    assert.deepEqual(errors, []);
    await close();
  });

  test('the waiting sign-in button survives leaving the screen; a blank failure gets the fixed text', async () => {
    const login = hold();
    const { page, commands, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel(), login_microsoft: login }, 'Konta Microsoft');
    await page.locator('button', { hasText: 'Dodaj konto' }).click();
    await page.locator('button', { hasText: 'Oczekiwanie na Microsoft…' }).waitFor();
    await page.locator('.back-link').click();
    await page.locator('.link-button', { hasText: 'Konta Microsoft' }).click();
    const waiting = page.locator('button', { hasText: 'Oczekiwanie na Microsoft…' });
    assert.equal(await busy(waiting), true);
    await waiting.click({ force: true });
    assert.equal(commands().filter((c) => c === 'login_microsoft').length, 1, 'a press while waiting is refused');
    login.reject('   ');
    await untilEqual(() => toastTexts(page), ['Nieznany błąd logowania Microsoft.'], 'toast');
    assert.equal(await page.locator('button', { hasText: 'Dodaj konto' }).isEnabled(), true);
    await close();
  });

  test('refresh turns the reauth row ready without a reload; removing the only account empties the picker', async () => {
    const model = nativeModel();
    model.accounts = [account('a1', 'Jedyny', { active: true, status: 'reauth', license: 'Sesja wymaga odświeżenia' })];
    const { page, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: model, refresh_microsoft_account: null, remove_account: null }, 'Konta Microsoft');
    assert.equal(await page.locator('.badge', { hasText: 'WYMAGA LOGOWANIA' }).count(), 1);
    await page.locator('button', { hasText: 'Odśwież' }).click();
    await untilEqual(() => page.locator('.badge', { hasText: 'WYMAGA LOGOWANIA' }).count(), 0, 'badge');
    assert.equal(await page.locator('.account-row button', { hasText: 'Używane' }).count(), 1);
    await page.getByRole('button', { name: 'Usuń konto Jedyny' }).click();
    await page.locator('.modal button', { hasText: 'Usuń konto' }).click();
    await untilEqual(() => page.locator('.account-row').count(), 0, 'rows');
    assert.equal(await page.locator('[data-testid=account-picker] strong').textContent(), 'Dodaj konto Microsoft');
    assert.deepEqual(commands().filter((c) => !c.startsWith('get_')), ['refresh_microsoft_account', 'remove_account']);
    await close();
  });

  test('removing an inactive account keeps the active one (preview)', async () => {
    const { page, close } = await openScreen(session, null, 'Konta Microsoft');
    await page.getByRole('button', { name: 'Usuń konto BlokowyMistrz' }).click();
    await page.locator('.modal button', { hasText: 'Usuń konto' }).click();
    await page.clock.runFor(160);
    await untilEqual(() => page.locator('.account-row h2').allTextContents(), ['OrvaneGracz', 'NocnyKopacz'], 'rows');
    assert.equal(await page.locator('.account-row.active h2').textContent(), 'OrvaneGracz');
    assert.equal(await page.locator('.modal').count(), 0);
    await close();
  });
});

browserSuite('friends screen', (session) => {

  test('no account: the empty state and no call', async () => {
    const model = nativeModel();
    model.accounts = [];
    const { page, commands, close } = await openScreen(session, { get_launcher_bootstrap: model }, 'Znajomi');
    await page.locator('text=Najpierw zaloguj konto Microsoft').waitFor();
    await page.clock.runFor(60000);
    assert.deepEqual(commands().filter((c) => c !== 'get_active_launcher_count'), ['get_launcher_bootstrap']);
    await close();
  });

  test('search field rule, Dodaj at three characters, one status update on leaving the field', async () => {
    const { page, calls, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), get_friends: snapshot(), update_friend_presence: null, search_friends: [],
    }, 'Znajomi');
    const updates = () => calls.filter((c) => c.command === 'update_friend_presence').map((c) => c.args);
    await until(() => updates().length === 1, 'first presence');
    const field = page.getByPlaceholder('Nazwa gracza Minecraft');
    await field.pressSequentially('a-ń b_1');
    assert.equal(await field.inputValue(), 'ab_1');
    await field.fill('');
    await field.pressSequentially('ab');
    const add = page.locator('button', { hasText: 'Dodaj' });
    assert.equal(await add.isDisabled(), true);
    await field.pressSequentially('c');
    assert.equal(await add.isEnabled(), true);
    const status = page.getByPlaceholder('Wiadomość statusu (opcjonalnie)');
    await status.pressSequentially('Gram w SkyBlock');
    await page.clock.runFor(10);
    assert.equal(updates().length, 1, 'no update while typing');
    await field.click();
    await until(() => updates().length === 2, 'update on leaving');
    assert.deepEqual(updates()[1], { accountId: 'acc-1', presence: 'online', statusMessage: 'Gram w SkyBlock', server: null, shareServer: false });
    await close();
  });

  test('one character searches nothing; fast typing searches once 260 ms after the last key; a late older answer is dropped', async () => {
    const held = [];
    const { page, calls, answered, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), get_friends: snapshot(), update_friend_presence: null,
      search_friends: () => { const h = hold(); held.push(h); return h.promise; },
    }, 'Znajomi');
    const searches = () => calls.filter((c) => c.command === 'search_friends').map((c) => c.args.query);
    const field = page.getByPlaceholder('Nazwa gracza Minecraft');
    await field.press('s');
    await page.clock.runFor(1000);
    assert.deepEqual(searches(), [], 'one character');
    for (const ch of 'te') { await field.press(ch); await page.clock.runFor(100); }
    await page.clock.runFor(159);
    assert.deepEqual(searches(), []);
    await page.clock.runFor(1);
    await until(() => searches().length === 1, 'first search');
    for (const ch of 've') { await field.press(ch); await page.clock.runFor(100); }
    await page.clock.runFor(160);
    await until(() => searches().length === 2, 'second search');
    assert.deepEqual(searches(), ['ste', 'steve']);
    held[1].resolve([user('cccccc03', 'Steve')]);
    await untilEqual(() => page.locator('.search-hit strong').allTextContents(), ['Steve'], 'current results');
    held[0].resolve([user('dddddd04', 'Stefan')]);
    await answered('search_friends');
    await page.clock.runFor(10);
    assert.deepEqual(await page.locator('.search-hit strong').allTextContents(), ['Steve']);
    await close();
  });

  test('sections follow the snapshot; a busy action marks every action busy; markup in a status shows literally', async () => {
    const block = hold();
    const snap = snapshot({ friends: [user('aaaaaa01', 'Alex', { statusMessage: '<b>x</b>' }), user('bbbbbb02', 'Steve')] });
    const { page, errors, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), get_friends: snap, update_friend_presence: null, block_friend: block,
    }, 'Znajomi');
    await page.locator('.friend-card').first().waitFor();
    assert.equal(await page.locator('h2', { hasText: 'Zaproszenia' }).count(), 0);
    assert.equal(await page.locator('.secondary-panel').count(), 0);
    assert.equal(await page.locator('.status-message').textContent(), '<b>x</b>');
    assert.equal(await page.locator('.friend-card b').count(), 0);
    await page.locator('.friend-card[data-friend="aaaaaa01"] button[aria-label="Zablokuj"]').click();
    await until(async () => (await page.locator('.friend-card button[aria-disabled=true]').count()) === 4, 'busy actions');
    assert.equal(await page.locator('.friend-card button:disabled').count(), 0);
    assert.equal(await busy(page.locator('button', { hasText: 'Usuń dane ORVANE Social' })), true);
    await page.locator('.friend-card[data-friend="bbbbbb02"] button[aria-label="Zablokuj"]').click({ force: true });
    await page.locator('.friend-card[data-friend="bbbbbb02"] button[aria-label="Usuń ze znajomych"]').click({ force: true });
    assert.deepEqual(commands().filter((c) => c === 'block_friend' || c === 'remove_friend'), ['block_friend'],
      'presses while busy are refused');
    block.resolve(null);
    await untilEqual(() => toastTexts(page), ['Alex został zablokowany.'], 'toast');
    assert.equal(await page.locator('.friend-card button[aria-disabled=true]').count(), 0);
    assert.deepEqual(errors, []);
    await close();
  });

  test('the 45 s and 30 s timers update and reload silently; leaving the screen stops them', async () => {
    const { page, calls, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), get_friends: failWith('Nie można połączyć się z usługą znajomych'),
      update_friend_presence: null,
    }, 'Znajomi');
    const count = (name) => calls.filter((c) => c.command === name).length;
    await untilEqual(() => toastTexts(page), ['Nie można połączyć się z usługą znajomych'], 'visible load failure');
    await until(() => count('update_friend_presence') === 1, 'first update');
    await page.clock.runFor(30000);
    await until(() => count('get_friends') === 2, 'silent reload');
    await page.clock.runFor(15000);
    await until(() => count('update_friend_presence') === 2, 'second update');
    assert.deepEqual(await toastTexts(page), [], 'silent loads show nothing (the first toast has left)');
    await page.locator('.back-link').click();
    await page.clock.runFor(120000);
    assert.equal(count('get_friends'), 2);
    assert.equal(count('update_friend_presence'), 2);
    await close();
  });

  test('a dismissed deletion confirm calls nothing', async () => {
    const { page, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), get_friends: snapshot(), update_friend_presence: null,
    }, 'Znajomi');
    assert.equal(await dismissedConfirm(page, page.locator('button', { hasText: 'Usuń dane ORVANE Social' })), 'Usunąć profil ORVANE Social, znajomych, zaproszenia i blokady?');
    await page.clock.runFor(100);
    assert.ok(!commands().includes('delete_social_account'));
    await close();
  });
});

browserSuite('versions screen', (session) => {

  test('the modal\'s cards by version; the active profile has no delete button', async () => {
    const { page, close } = await openScreen(session, null, 'Wersje i profile');
    assert.equal(await page.getByRole('button', { name: 'Usuń profil' }).count(), 0);
    await page.locator('.profile-row[data-profile-id="fabric-1-21-4"]').click();
    assert.equal(await page.getByRole('button', { name: 'Usuń profil' }).count(), 1);
    await page.locator('button', { hasText: 'Dodaj profil' }).click();
    const cases = [
      ['1.8.9', 'OptiFine + Import własnego OptiFine', 'Profil użyje Java 8; po instalacji wskażesz własny plik OptiFine.'],
      ['1.16.5', 'Fabric + Sodium', 'Wybraliśmy zgodny loader, Sodium i Java 8.'],
      ['1.20.4', 'Fabric + Sodium', 'Wybraliśmy zgodny loader, Sodium i Java 17.'],
      ['1.20.5', 'Fabric + Sodium', 'Wybraliśmy zgodny loader, Sodium i Java 21.'],
    ];
    for (const [version, title, text] of cases) {
      await page.locator(`.version-button:text-is("${version}")`).click();
      assert.equal(await page.locator('.compat-card strong').textContent(), title, version);
      assert.equal(await page.locator('.compat-card span').textContent(), text, version);
    }
    await close();
  });

  test('creating 1.20.1 fails and adds nothing; a created profile is hidden by the filter but kept in the details', async () => {
    const model = nativeModel();
    const { page, calls, close } = await openScreen(session, {
      get_launcher_bootstrap: model,
      create_profile: ({ profile }) => (profile.minecraftVersion === '1.21.11'
        ? { ...profile, name: profile.name, status: 'not-installed' } : failWith('Ta wersja Minecraft nie jest obsługiwana przez ten profil')),
    }, 'Wersje i profile');
    await page.locator('button', { hasText: 'Dodaj profil' }).click();
    await page.locator('.version-button:text-is("1.20.1")').click();
    await page.locator('button', { hasText: 'Utwórz profil' }).click();
    await untilEqual(() => toastTexts(page), ['Nie udało się utworzyć profilu.'], 'failure');
    await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
    assert.equal(await page.locator('.profile-row').count(), 2);
    await page.locator('.segmented button', { hasText: 'Zainstalowane' }).click();
    await page.locator('button', { hasText: 'Dodaj profil' }).click();
    await page.locator('#new-profile-name').fill('  ');
    await page.locator('button', { hasText: 'Utwórz profil' }).click();
    await untilEqual(async () => (await toastTexts(page)).at(-1), 'Utworzono profil 1.21.11.', 'created');
    const sent = calls.filter((c) => c.command === 'create_profile').at(-1).args.profile;
    assert.equal(sent.name, 'Minecraft 1.21.11');
    assert.match(sent.id, /^fabric-1-21-11-\d+$/);
    await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
    await page.locator(`.profile-row[data-profile-id="${sent.id}"]`).click();
    await page.locator('.segmented button', { hasText: 'Zainstalowane' }).click();
    assert.equal(await page.locator(`.profile-row[data-profile-id="${sent.id}"]`).count(), 0);
    assert.equal(await page.locator('.profile-details').getAttribute('data-details-id'), sent.id);
    await close();
  });

  test('" Napraw" with a failing switch stays on the screen; the install mark survives leaving the screen', async () => {
    const install = hold();
    const { page, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), set_active_profile: failWith('Nie znaleziono wybranego profilu'),
      install_profile: install,
    }, 'Wersje i profile');
    await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
    await page.locator('.profile-row[data-profile-id="other"]').click();
    await page.locator('button', { hasText: 'Napraw' }).click();
    await untilEqual(() => toastTexts(page), ['Nie udało się zmienić profilu.'], 'switch failure');
    assert.equal(await page.getAttribute('#root', 'data-screen'), 'versions');
    await page.locator('button', { hasText: 'Zainstaluj' }).click();
    await page.locator('button', { hasText: 'Pobieranie…' }).waitFor();
    await page.locator('.back-link').click();
    await page.locator('.link-button', { hasText: 'Wersje i profile' }).click();
    await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
    await page.locator('.profile-row[data-profile-id="other"]').click();
    const downloading = page.locator('button', { hasText: 'Pobieranie…' });
    assert.equal(await busy(downloading), true);
    await downloading.click({ force: true }); // refused: still one install below
    install.reject('x');
    await untilEqual(async () => (await toastTexts(page)).at(-1), 'Pobieranie profilu nie powiodło się.', 'install failure');
    assert.equal(commands().filter((c) => c === 'install_profile').length, 1);
    await close();
  });
});
