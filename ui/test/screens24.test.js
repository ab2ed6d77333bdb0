// Accounts, friends and versions: pure helpers and flows with a fake calling layer and clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isIdle } from '../src/store.js';
import { addAccount, confirmRemoveAccount, refreshAccount, withRemoved, withSignedIn } from '../src/logic/accounts.js';
import {
  avatarHue, cleanQuery, createFriendsController, friendsErrorText, presenceText, PRESENCE_MS, RELOAD_MS,
} from '../src/logic/friends.js';
import {
  choiceFor, compatibilityText, createProfile, installProfile, newProfile, ramText, repairProfile, VERSION_GROUPS, visibleProfiles,
} from '../src/logic/versions.js';
import { runConfirmed } from '../src/logic/confirm.js';
import { demoModel } from '../src/demo.js';
import { held } from './support/fake-clock.js';
import { setup } from './support/screen-setup.js';
import { fail } from './support/fake-api.js';



// ---- versions ----

test('choice rules over the 22 versions', () => {
  const all = VERSION_GROUPS.flatMap(([, v]) => v);
  assert.equal(all.length, 22);
  const java17 = ['1.18.2', '1.19', '1.19.2', '1.19.3', '1.19.4', '1.20.1', '1.20.4'];
  const optifine = ['1.8.8', '1.8.9', '1.12.2'];
  for (const v of all) {
    const c = choiceFor(v);
    const of = optifine.includes(v);
    assert.deepEqual([c.loader, c.optimization], of ? ['OptiFine', 'Import własnego OptiFine'] : ['Fabric', 'Sodium'], v);
    assert.equal(c.javaVersion, of || v === '1.16.5' ? 'Java 8' : java17.includes(v) ? 'Java 17' : 'Java 21', v);
    assert.equal(c.memoryRecommendationMb, of ? 2048 : 4096, v);
    assert.equal(c.accent, of ? '#ffb45f' : '#45d9f2', v);
    assert.equal(c.description, of ? 'Klasyczny profil, do którego możesz wskazać własny plik OptiFine.'
      : 'Profil Fabric z lekkim zestawem wydajnościowym Sodium.', v);
  }
  assert.equal(compatibilityText('1.8.9'), 'Profil użyje Java 8; po instalacji wskażesz własny plik OptiFine.');
  assert.equal(compatibilityText('1.16.5'), 'Wybraliśmy zgodny loader, Sodium i Java 8.');
  assert.equal(compatibilityText('1.20.5'), 'Wybraliśmy zgodny loader, Sodium i Java 21.');
  assert.equal(compatibilityText('1.20.4'), 'Wybraliśmy zgodny loader, Sodium i Java 17.');
});

test('the created profile: id, blank name, and every key', () => {
  const p = newProfile('1.21.11', '   ', 1234567);
  assert.deepEqual(p, {
    id: 'fabric-1-21-11-1234567', name: 'Minecraft 1.21.11', minecraftVersion: '1.21.11', loader: 'Fabric',
    optimization: 'Sodium', installed: false, recommended: true, active: false, modCount: 0, javaVersion: 'Java 21',
    memoryRecommendationMb: 4096, size: 'Do pobrania', lastPlayed: 'Nigdy',
    description: 'Profil Fabric z lekkim zestawem wydajnościowym Sodium.', status: 'not-installed', accent: '#45d9f2',
  });
  assert.equal(newProfile('1.8.9', ' PvP ', 5).id, 'optifine-1-8-9-5');
  assert.equal(newProfile('1.8.9', ' PvP ', 5).name, 'PvP');
  assert.equal(newProfile('1.20.1', 'x', 5).recommended, false);
});

test('visible list over filter and search; RAM text', () => {
  const profiles = demoModel().profiles;
  const ids = (f, s) => visibleProfiles(profiles, f, s).map((p) => p.id);
  assert.equal(ids('all', '').length, 7);
  assert.ok(!ids('installed', '').includes('fabric-1-18-2'));
  assert.deepEqual(ids('recommended', ''), ['fabric-1-21-11']);
  assert.deepEqual(ids('all', '1.18.2 fabric'), ['fabric-1-18-2']);
  assert.deepEqual(ids('all', 'fabric 1.18.2'), ['fabric-1-18-2'], 'the name "Fabric 1.18.2" itself matches');
  assert.deepEqual(ids('all', '1.12.2 optifine'), ['optifine-1-12-2']);
  assert.deepEqual(ids('all', 'optifine 1.8.9'), []);
  assert.deepEqual(ids('all', '  PVP  '), ['optifine-1-8-9']);
  assert.deepEqual([3072, 2560, 4096, 2048, 3000].map(ramText), ['3 GB', '2.5 GB', '4 GB', '2 GB', '2.9296875 GB']);
});

test('create: the answer joins the list; a refusal adds nothing', async () => {
  const ok = setup({ createProfile: ({ profile }) => ({ ...profile, id: 'native-id', name: 'N' }) });
  assert.equal(await createProfile(ok.deps, '1.21.11', ''), true);
  assert.equal(ok.calls[0][1].profile.name, 'Minecraft 1.21.11');
  assert.equal(ok.calls[0][1].profile.id, `fabric-1-21-11-${ok.clock.now()}`);
  assert.equal(ok.store.get().model.profiles.at(-1).id, 'native-id');
  assert.deepEqual(ok.texts(), [['success', 'Utworzono profil 1.21.11.']]);
  const bad = setup({ createProfile: fail('Ta wersja Minecraft nie jest obsługiwana przez ten profil') });
  assert.equal(await createProfile(bad.deps, '1.20.1', 'x'), false);
  assert.equal(bad.store.get().model.profiles.length, 7);
  assert.deepEqual(bad.texts(), [['error', 'Nie udało się utworzyć profilu.']]);
});

test('install: the mark lives in the root, a second install of the profile is not started, failure sentence', async () => {
  const install = held();
  const fresh = demoModel();
  const s = setup({ installProfile: () => install.promise, getBootstrap: fresh });
  const first = installProfile(s.deps, 'fabric-1-18-2');
  assert.equal(s.store.get().busy['install:fabric-1-18-2'], true);
  await installProfile(s.deps, 'fabric-1-18-2');
  install.resolve(null);
  await first;
  assert.deepEqual(s.names(), ['installProfile', 'getBootstrap']);
  assert.equal(s.store.get().model, fresh);
  assert.ok(isIdle(s.store.get()));
  assert.deepEqual(s.texts(), [['success', 'Profil jest gotowy do gry.']]);
  for (const answers of [{ installProfile: fail('x') }, { installProfile: null, getBootstrap: fail('y') }]) {
    const f = setup(answers);
    await installProfile(f.deps, 'fabric-1-18-2');
    assert.deepEqual(f.texts(), [['error', 'Pobieranie profilu nie powiodło się.']]);
    assert.ok(isIdle(f.store.get()));
  }
});

test('repair opens the repair screen only when the switch succeeded', async () => {
  const ok = setup({});
  await repairProfile(ok.deps, 'fabric-1-20-1');
  assert.equal(ok.store.get().screen, 'repair');
  const bad = setup({ setActiveProfile: fail('x') });
  bad.store.set({ screen: 'versions' });
  await repairProfile(bad.deps, 'fabric-1-20-1');
  assert.equal(bad.store.get().screen, 'versions');
  assert.deepEqual(bad.texts(), [['error', 'Nie udało się zmienić profilu.']]);
});

// ---- accounts ----

test('accounts model edits: sign-in again moves the row last and active; removal keeps or passes the active mark', () => {
  const accounts = demoModel().accounts;
  const again = withSignedIn(accounts, { ...accounts[0], username: 'Nowa', active: false });
  assert.deepEqual(again.map((a) => [a.id, a.active]), [['account-second', false], ['account-alt', false], ['account-main', true]]);
  assert.equal(again.at(-1).username, 'Nowa');
  assert.deepEqual(withRemoved(accounts, 'account-second').map((a) => [a.id, a.active]), [['account-main', true], ['account-alt', false]]);
  assert.deepEqual(withRemoved(accounts, 'account-main').map((a) => [a.id, a.active]), [['account-second', true], ['account-alt', false]]);
  assert.deepEqual(withRemoved([accounts[0]], 'account-main'), []);
});

test('sign-in: busy flag in the root, one at a time, failure texts', async () => {
  const login = held();
  const s = setup({ loginMicrosoft: () => login.promise });
  const first = addAccount(s.deps);
  assert.equal(s.store.get().signingIn, true);
  await addAccount(s.deps);
  login.resolve({ id: 'n', username: 'Nowy', status: 'ready', active: false });
  await first;
  assert.deepEqual(s.names(), ['loginMicrosoft']);
  assert.equal(s.store.get().signingIn, false);
  assert.deepEqual(s.texts(), [['success', 'Zalogowano jako Nowy.']]);
  for (const [error, text] of [['   ', 'Nieznany błąd logowania Microsoft.'], [' Próba logowania wygasła ', 'Próba logowania wygasła']]) {
    const f = setup({ loginMicrosoft: fail(error) });
    await addAccount(f.deps);
    assert.deepEqual(f.texts(), [['error', text]]);
    assert.equal(f.store.get().model.accounts.length, 3);
  }
});

test('refresh and remove', async () => {
  const s = setup({});
  await refreshAccount(s.deps, 'account-alt');
  const alt = s.store.get().model.accounts.find((a) => a.id === 'account-alt');
  assert.deepEqual([alt.status, alt.license, alt.lastUsed], ['ready', 'Minecraft: Java Edition', '24 lipca, 19:04']);
  confirmRemoveAccount(s.deps, alt);
  assert.equal(s.store.get().confirm.title, 'Usunąć konto NocnyKopacz?');
  await runConfirmed(s.store, s.toasts);
  assert.deepEqual(s.store.get().model.accounts.map((a) => a.id), ['account-main', 'account-second']);
  assert.deepEqual(s.texts().at(-1), ['success', 'Konto zostało usunięte z launchera.']);
  const f = setup({ refreshAccount: fail('Sesja wygasła') });
  await refreshAccount(f.deps, 'account-alt');
  assert.deepEqual(f.texts(), [['error', 'Nie udało się odświeżyć sesji.']]);
  assert.equal(f.store.get().model.accounts[2].status, 'reauth');
});

// ---- friends ----

test('friends texts: query rule, presence, hue, error text', () => {
  assert.equal(cleanQuery('a-ń b_1'), 'ab_1');
  assert.equal(cleanQuery('abcdefghijklmnopqrstu'), 'abcdefghijklmnop');
  const now = 1_000_000_000;
  const cases = [
    [{ presence: 'playing', server: 'mc.example' }, 'Gra na mc.example'],
    [{ presence: 'playing' }, 'Gra w Minecraft'],
    [{ presence: 'online' }, 'Online'],
    [{ presence: 'away' }, 'Zaraz wracam'],
    [{ presence: 'busy' }, 'Nie przeszkadzać'],
    [{ presence: 'offline', lastSeenAt: now - 30_000 }, 'Offline od 1 min'],
    [{ presence: 'offline', lastSeenAt: now - 90 * 60_000 }, 'Offline od 1 godz.'],
    [{ presence: 'offline', lastSeenAt: now - 50 * 3_600_000 }, 'Offline od 2 dni'],
    [{ presence: 'x', lastSeenAt: now - 59 * 60_000 }, 'Offline od 59 min'],
  ];
  for (const [user, text] of cases) assert.equal(presenceText(user, now), text, JSON.stringify(user));
  assert.equal(avatarHue('00016800-aaaa'), 0x168 % 360);
  assert.equal(avatarHue('ffffff'), 0xffffff % 360);
  assert.equal(avatarHue('zz1234-abc'), 0);
  assert.equal(avatarHue(''), 0);
  assert.equal(friendsErrorText(' Sesja znajomych wygasła '), ' Sesja znajomych wygasła ');
  assert.equal(friendsErrorText('  '), 'Nie udało się połączyć z usługą znajomych.');
  assert.equal(friendsErrorText(new Error('m')), 'm');
});

function friends(answers) {
  const s = setup({ getFriends: { friends: [], incoming: [], outgoing: [], blocked: [], serverTime: 1 }, ...answers });
  const answer = { confirm: false };
  const c = createFriendsController({ ...s.deps, confirm: () => answer.confirm }, 'account-main');
  return { ...s, c, answer, view: () => c.state.get() };
}

test('friends search: one character sends nothing, one search 260 ms after the last key, stale answers dropped', async () => {
  const answers = [];
  const f = friends({ searchFriends: () => { const h = held(); answers.push(h); return h.promise; } });
  f.c.setQuery('a');
  await f.clock.advance(1000);
  assert.deepEqual(f.names(), []);
  for (const q of ['ab', 'abc', 'abcd']) {
    f.c.setQuery(q);
    await f.clock.advance(100);
  }
  await f.clock.advance(159);
  assert.deepEqual(f.names(), []);
  await f.clock.advance(1);
  assert.deepEqual(f.calls, [['searchFriends', { accountId: 'account-main', query: 'abcd' }]]);
  f.c.setQuery('abcde');
  await f.clock.advance(260);
  answers[1].resolve([{ username: 'abcde' }]);
  await f.clock.flush();
  answers[0].resolve([{ username: 'abcd' }]); // the older answer arrives last
  await f.clock.flush();
  assert.deepEqual(f.view().results, [{ username: 'abcde' }]);
  f.c.setQuery('a');
  assert.deepEqual(f.view().results, []);
});

test('friends cycle: a status edit sends one update on commit; timers update and reload silently; stop ends all', async () => {
  const presence = [];
  const f = friends({ updateFriendPresence: (a) => { presence.push([a.presence, a.statusMessage]); } });
  f.c.start();
  await f.clock.flush();
  assert.deepEqual(f.names(), ['getFriends', 'updateFriendPresence']);
  f.c.commitStatus('Gram');
  f.c.commitStatus('Gram');
  await f.clock.flush();
  assert.deepEqual(presence, [['online', ''], ['online', 'Gram']]);
  f.calls.length = 0;
  await f.clock.advance(RELOAD_MS);
  assert.deepEqual(f.names(), ['getFriends']);
  await f.clock.advance(PRESENCE_MS - RELOAD_MS);
  assert.deepEqual(f.names(), ['getFriends', 'updateFriendPresence']);
  f.c.stop();
  f.calls.length = 0;
  await f.clock.advance(PRESENCE_MS * 3);
  assert.deepEqual(f.calls, []);
});

test('friends presence updates go out one at a time, the newest value last', async () => {
  const sent = [];
  const first = held();
  let n = 0;
  const f = friends({ updateFriendPresence: (a) => { sent.push(a.presence); n += 1; return n === 1 ? first.promise : null; } });
  f.c.start();
  await f.clock.flush();
  f.c.setPresence('away');
  f.c.setPresence('busy');
  await f.clock.flush();
  assert.deepEqual(sent, ['online']);
  first.resolve(null);
  await f.clock.flush();
  assert.deepEqual(sent, ['online', 'busy']);
});

test('friends actions: busy key blocks others, send clears the query, failure text, answers after stop dropped', async () => {
  const send = held();
  const f = friends({ sendFriendRequest: () => send.promise, removeFriend: fail('Nie możesz usunąć') });
  f.c.setQuery('Steve');
  const sending = f.c.sendRequest(' Steve ');
  assert.equal(f.view().busyAction, 'send-steve');
  await f.c.remove({ minecraftUuid: 'u', username: 'Alex' });
  assert.ok(!f.names().includes('removeFriend'));
  send.resolve(null);
  await sending;
  assert.deepEqual(f.calls[0], ['sendFriendRequest', { accountId: 'account-main', username: 'Steve' }]);
  assert.equal(f.view().query, '');
  assert.deepEqual(f.texts(), [['success', 'Zaproszenie do Steve zostało wysłane.']]);
  await f.c.remove({ minecraftUuid: 'u', username: 'Alex' });
  assert.deepEqual(f.texts().at(-1), ['error', 'Nie możesz usunąć']);
  assert.equal(f.view().busyAction, null);

  const late = held();
  const g = friends({ getFriends: () => late.promise });
  g.c.start();
  g.c.stop();
  late.resolve({ friends: [{ username: 'x' }], incoming: [], outgoing: [], blocked: [], serverTime: 1 });
  await g.clock.flush();
  assert.equal(g.view().snapshot, null);
});

test('deleting the social data: a dismissed confirm calls nothing; a confirmed one goes home', async () => {
  const f = friends({});
  f.answer.confirm = false;
  await f.c.deleteSocial();
  assert.deepEqual(f.calls, []);
  f.answer.confirm = true;
  f.store.set({ screen: 'friends' });
  await f.c.deleteSocial();
  assert.deepEqual(f.names(), ['deleteSocialAccount']);
  assert.equal(f.store.get().screen, 'home');
  assert.deepEqual(f.texts(), [['success', 'Dane ORVANE Social zostały usunięte.']]);
});
