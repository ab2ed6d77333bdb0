import { test } from 'node:test';
import assert from 'node:assert/strict';
import { argumentsFor, createApi, DEMO_DATA_TEXT, OPERATIONS } from '../src/api.js';
import { demoModel, PREVIEW_DELAYS, previewValue } from '../src/demo.js';
import { fakeClock } from './support/fake-clock.js';

// The page's operations as the launcher documents them: command and argument keys.
const EXPECTED = `
getBootstrap get_launcher_bootstrap
getActiveLauncherCount get_active_launcher_count
loginMicrosoft login_microsoft
setActiveAccount set_active_account accountId
removeAccount remove_account accountId
refreshAccount refresh_microsoft_account accountId
getFriends get_friends accountId
searchFriends search_friends accountId query
sendFriendRequest send_friend_request accountId username
respondFriendRequest respond_friend_request accountId requestId accept
removeFriend remove_friend accountId minecraftUuid
blockFriend block_friend accountId username
unblockFriend unblock_friend accountId minecraftUuid
deleteSocialAccount delete_social_account accountId
updateFriendPresence update_friend_presence accountId presence statusMessage server shareServer
searchModrinth search_modrinth_projects profileId projectType query sort offset
installModrinth install_modrinth_project profileId projectId slug title projectType
activateModrinthShader activate_modrinth_shader profileId fileName
disableModrinthShader disable_modrinth_shader profileId
openShaderpacksFolder open_shaderpacks_folder profileId
setActiveProfile set_active_profile profileId
createProfile create_profile profile
installProfile install_profile profileId
deleteProfile delete_profile profileId
launchProfile launch_profile profileId accountId
toggleMod toggle_mod modId enabled
addUserMod import_user_mod profileId sourcePath
removeUserMod remove_user_mod modId
openModsFolder open_mods_folder profileId
pickJavaExecutable -
testJavaPath test_java_path javaPath
openDataFolder open_data_folder
openLogsFolder open_logs_folder
saveSettings save_launcher_settings settings
runRepair repair_installation mode profileId backup
openExternal open_external url
checkAndInstallUpdate -
windowAction - action`.trim().split('\n').map((line) => line.trim().split(' '));

test('the operation table holds the 38 operations with their commands and argument keys', () => {
  assert.equal(EXPECTED.length, 38);
  assert.deepEqual(Object.keys(OPERATIONS), EXPECTED.map(([name]) => name));
  for (const [name, command, ...keys] of EXPECTED) {
    assert.equal(OPERATIONS[name].command, command === '-' ? null : command, name);
    assert.deepEqual(OPERATIONS[name].args, keys, name);
  }
  assert.deepEqual(Object.keys(PREVIEW_DELAYS).sort(), Object.keys(OPERATIONS).sort());
});

test('defaults: empty status and server become null, shareServer false, offset 0; extra keys are dropped', () => {
  assert.deepEqual(argumentsFor('updateFriendPresence', { accountId: 'a', presence: 'online', statusMessage: '', extra: 1 }),
    { accountId: 'a', presence: 'online', statusMessage: null, server: null, shareServer: false });
  assert.deepEqual(argumentsFor('updateFriendPresence', { accountId: 'a', presence: 'p', statusMessage: 'x', server: 's', shareServer: true }),
    { accountId: 'a', presence: 'p', statusMessage: 'x', server: 's', shareServer: true });
  assert.deepEqual(argumentsFor('searchModrinth', { profileId: 'p', projectType: 'mod', query: '', sort: 'relevance' }),
    { profileId: 'p', projectType: 'mod', query: '', sort: 'relevance', offset: 0 });
});

function shellApi({ native }) {
  const calls = [];
  const api = createApi({
    bridge: () => true,
    isNative: () => native,
    shell: { core: async () => ({ invoke: async (command, args) => { calls.push([command, args]); return 'ok'; } }) },
  });
  return { api, calls };
}

test('inside the launcher, before a bootstrap succeeded, model operations are not sent', async () => {
  const { api, calls } = shellApi({ native: false });
  for (const [name, args] of [['setActiveProfile', { profileId: 'fabric-1-21-11' }], ['launchProfile', { profileId: 'x', accountId: 'y' }],
    ['saveSettings', { settings: demoModel().settings }], ['installProfile', { profileId: 'x' }], ['runRepair', { mode: 'quick' }]]) {
    await assert.rejects(api[name](args), (e) => e === DEMO_DATA_TEXT, name);
  }
  assert.deepEqual(calls, []);
  assert.equal(await api.getBootstrap(), 'ok');
  assert.equal(await api.openExternal({ url: 'https://minecraft.net/' }), 'ok');
  assert.deepEqual(calls.map(([c]) => c), ['get_launcher_bootstrap', 'open_external']);
});

test('inside the launcher with the native model the command goes out with its keys only', async () => {
  const { api, calls } = shellApi({ native: true });
  await api.setActiveProfile({ profileId: 'p', junk: 1 });
  assert.deepEqual(calls, [['set_active_profile', { profileId: 'p' }]]);
});

test('preview answers come after their delays, as deep copies', async (t) => {
  const clock = fakeClock(5000);
  const api = createApi({ clock, bridge: () => false });
  const cases = [['getBootstrap', 180], ['installProfile', 1400], ['launchProfile', 1150], ['runRepair', 2200], ['setActiveProfile', 100]];
  for (const [name, delay] of cases) {
    let settled = false;
    const p = api[name]({ mode: 'factory', backup: true }).then((v) => { settled = true; return v; });
    await clock.advance(delay - 1);
    assert.equal(settled, false, `${name} before ${delay} ms`);
    await clock.advance(1);
    assert.equal(settled, true, `${name} at ${delay} ms`);
    await p;
  }
  let atOnce = null;
  api.getActiveLauncherCount().then((n) => { atOnce = n; });
  await clock.flush();
  assert.equal(atOnce, 1);
  const a = previewValue('getBootstrap', {}, 0);
  a.profiles[0].name = 'changed';
  assert.equal(previewValue('getBootstrap', {}, 0).profiles[0].name, 'Najnowsza — wydajna');
  assert.deepEqual(previewValue('runRepair', { mode: 'factory', backup: true }, 0), { checked: 1842, repaired: 3, skipped: 18, duration: '00:14' });
  assert.deepEqual(previewValue('runRepair', { mode: 'managed-mods', backup: false }, 0), { checked: 728, repaired: 5, skipped: 0, duration: '00:14' });
  assert.equal(previewValue('loginMicrosoft', {}, 42).id, 'account-42');
  assert.equal(previewValue('installModrinth', { slug: 'iris', projectType: 'shader' }, 0).fileName, 'iris.zip');
  assert.equal(previewValue('installModrinth', { slug: 'sodium', projectType: 'mod' }, 0).fileName, 'sodium.jar');
  assert.equal(await createApi({ clock, bridge: () => false }).checkAndInstallUpdate(), false);
});

test('the demo model holds what the preview relies on', () => {
  const m = demoModel();
  assert.equal(m.accounts.length, 3);
  assert.equal(m.profiles.length, 7);
  assert.equal(m.accounts[2].id, 'account-alt');
  assert.equal(m.accounts[2].status, 'reauth');
  assert.deepEqual(m.profiles.map((p) => p.id), ['fabric-1-21-11', 'fabric-1-21-4', 'fabric-1-20-1', 'fabric-1-18-2',
    'fabric-1-16-5', 'optifine-1-12-2', 'optifine-1-8-9']);
  assert.deepEqual(m.profiles.filter((p) => p.recommended).map((p) => p.id), ['fabric-1-21-11']);
  for (const p of m.profiles) assert.equal(Object.keys(p).length, 16, p.id);
  assert.equal(m.mods.length, 14);
  assert.equal(m.mods.filter((m2) => m2.compatible === false).length, 1);
  assert.equal(Object.keys(m.settings).length, 15);
  assert.deepEqual(m.news.map((n) => n.id), ['welcome', 'performance', 'mods']);
});

// The shell's bridge parses each answer's JSON text; the page's invoke turns what it cannot parse
// into a failure text and keeps every readable value and failure as it came.
test('invoke: unreadable answers fail with a text, readable ones arrive whole', async () => {
  const { invoke, UNREADABLE_ANSWER_TEXT } = await import('../src/shell/core.js');
  const rows = [
    { what: 'a cut success answer', ok: true, text: '{"accounts":[', failure: UNREADABLE_ANSWER_TEXT },
    { what: 'a cut failure answer', ok: false, text: '"Nie uda', failure: UNREADABLE_ANSWER_TEXT },
    { what: 'an empty answer', ok: true, text: '', failure: UNREADABLE_ANSWER_TEXT },
    { what: 'replaced bytes in a value', ok: true, text: '{"name":"Gracz\uFFFD"}', value: { name: 'Gracz\uFFFD' } },
    { what: 'null is a value', ok: true, text: 'null', value: null },
    { what: 'a failure text', ok: false, text: '"Brak miejsca na dysku"', failure: 'Brak miejsca na dysku' },
    { what: 'a failure that is not a text', ok: false, text: '{"code":3}', failure: { code: 3 } },
  ];
  const saved = globalThis.window;
  try {
    for (const row of rows) {
      globalThis.window = {
        __ORVANE__: {
          invoke: () => Promise.resolve().then(() => {
            const value = JSON.parse(row.text);
            if (row.ok) return value;
            throw value;
          }),
        },
      };
      const settled = await invoke('any_command', {}).then((value) => ({ value }), (failure) => ({ failure }));
      assert.deepEqual(settled, 'value' in row ? { value: row.value } : { failure: row.failure }, row.what);
    }
    globalThis.window = { __ORVANE__: { invoke: () => { throw new TypeError('bridge gone'); } } };
    assert.equal(await invoke('any_command').catch((e) => e), 'bridge gone', 'a thrown script error');
  } finally {
    globalThis.window = saved;
  }
});

// The shell's bridge fails with this same text (the build reads it from core.js), and English mode
// finds its translation by the Polish text.
test('the unreadable-answer text has its English pair', async () => {
  const { UNREADABLE_ANSWER_TEXT } = await import('../src/shell/core.js');
  const { PAIRS } = await import('../src/i18n/pairs.js');
  assert.equal(typeof new Map(PAIRS).get(UNREADABLE_ANSWER_TEXT), 'string', UNREADABLE_ANSWER_TEXT);
});
