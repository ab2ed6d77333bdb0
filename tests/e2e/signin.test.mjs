// Microsoft sign-in of the real binary: the four sign-in hosts on the fake, a script `xdg-open`
// as the browser (it follows the authorize URL to the loopback redirect), and a gnome-keyring on
// a session bus of the test's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  SIGN_IN_CLIENT_ID as CLIENT_ID, SIGN_IN_PLAYER as PLAYER, filesHolding, invoke, signInRoutes, startSignInClient, until,
} from './harness.mjs';

describe('Microsoft sign-in from the page', () => {
  let signin;
  let fake;
  let keyring;
  let browser;
  let client;

  before(async () => {
    signin = await startSignInClient();
    ({ fake, keyring, browser, client } = signin);
  });
  after(async () => { await signin?.close(); });

  test('login_microsoft adds the account, the bootstrap lists it and the keyring holds its token', async () => {
    const r = await invoke(client.driver, 'login_microsoft');
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.id, PLAYER);
    assert.equal(r.value.username, 'Steve');
    assert.equal(r.value.active, true);
    assert.equal(r.value.status, 'ready');
    assert.equal(r.value.skinUrl, 'https://textures.minecraft.net/texture/e2e');
    assert.equal(r.value.lastUsed, 'Przed chwilą');

    const opened = browser.opened();
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\/login\.microsoftonline\.com\/consumers\/oauth2\/v2\.0\/authorize\?client_id=/);
    const token = fake.requests().find((q) => q.path === '/consumers/oauth2/v2.0/token');
    assert.match(token.body, /&code=e2e-code&redirect_uri=http%3A%2F%2Flocalhost%3A\d+%2F&code_verifier=[0-9a-f]{64}&/);

    const boot = await invoke(client.driver, 'get_launcher_bootstrap');
    assert.equal(boot.ok, true, boot.error);
    assert.deepEqual(boot.value.accounts.map((a) => [a.id, a.active]), [[PLAYER, true]]);

    assert.equal(keyring.lookup('pl.merivold.orvane-client.microsoft-refresh', `${CLIENT_ID}:${PLAYER}`), 'refresh-e2e');
  });
});

// Every token of a sign-in, a refresh, two friends sessions and a launch, each a value of its own,
// so a copy of one anywhere is found by its bytes.
describe('what the launcher keeps of its tokens', () => {
  const secret = (name) => `${name}-${randomUUID()}`;
  const ms = { access: secret('ms-access'), refresh: secret('ms-refresh'), access2: secret('ms-access-2'),
    refresh2: secret('ms-refresh-2') };
  const xbox = { xbl: secret('xbl'), xsts: secret('xsts'), mc: secret('mc-access'), mc2: secret('mc-access-2') };
  const friends = { access: secret('friends-access'), refresh: secret('friends-refresh'),
    access2: secret('friends-access-2'), refresh2: secret('friends-refresh-2') };
  let root;
  let signin;
  const answers = [];
  // The launcher's folders and the temporary folder of its run.
  const folders = () => [join(root, 'data'), join(root, 'tmp'), signin.client.home.root];
  const call = async (command, args) => {
    const r = await invoke(signin.client.driver, command, args);
    answers.push([command, JSON.stringify(r)]);
    return r;
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-e2e-secrets-'));
    const dataDir = join(root, 'data', 'pl.merivold.orvane');
    mkdirSync(dataDir, { recursive: true });
    mkdirSync(join(root, 'tmp'));
    // An installed 1.12.2 whose runtime's java is a script that writes its environment where it
    // runs (the game folder, which is scanned with the rest) and exits: the launch gets both
    // sessions, reports "playing", starts the "game" and reports "online" after it.
    writeFileSync(join(dataDir, 'launcher.json'), JSON.stringify({
      schemaVersion: 3, activeProfileId: 'p', accounts: [],
      profiles: [{ id: 'p', name: 'Gra', minecraftVersion: '1.12.2', loader: 'vanilla',
        performancePack: 'vanilla', installed: true, requiredJavaMajor: 8 }],
    }));
    const mc = join(dataDir, 'minecraft');
    mkdirSync(join(mc, 'versions', '1.12.2'), { recursive: true });
    writeFileSync(join(mc, 'versions', '1.12.2', '1.12.2.json'), JSON.stringify({
      id: '1.12.2', type: 'release', mainClass: 'net.minecraft.client.main.Main', libraries: [],
      arguments: { game: ['--username', '${auth_player_name}', '--accessToken', '${auth_access_token}'], jvm: [] },
    }));
    const runtime = join(mc, 'runtime', 'jre-legacy', 'linux');
    mkdirSync(join(runtime, 'jre-legacy', 'bin'), { recursive: true });
    writeFileSync(join(runtime, '.version'), '8u51');
    writeFileSync(join(runtime, 'jre-legacy', 'bin', 'java'), '#!/bin/sh\nenv > game-env.txt\n', { mode: 0o755 });
    signin = await startSignInClient({ env: { XDG_DATA_HOME: join(root, 'data'), TMPDIR: join(root, 'tmp') } });
    const [, , , mcLogin, profile] = signInRoutes(PLAYER);
    signin.fake.setRoutes([
      { method: 'POST', path: '/consumers/oauth2/v2.0/token', times: 1,
        json: { token_type: 'Bearer', expires_in: 3600, access_token: ms.access, refresh_token: ms.refresh } },
      { method: 'POST', path: '/consumers/oauth2/v2.0/token',
        json: { token_type: 'Bearer', expires_in: 3600, access_token: ms.access2, refresh_token: ms.refresh2 } },
      { method: 'POST', path: '/user/authenticate', json: { Token: xbox.xbl } },
      { method: 'POST', path: '/xsts/authorize', json: { Token: xbox.xsts, DisplayClaims: { xui: [{ uhs: '2535405290' }] } } },
      { ...mcLogin, times: 1, json: { access_token: xbox.mc, expires_in: 86400 } },
      { ...mcLogin, json: { access_token: xbox.mc2, expires_in: 86400 } },
      profile,
      // A token that lives a second is stale at once: the second friends call refreshes.
      { method: 'POST', path: '/api/friends/v1/auth/minecraft',
        json: { accessToken: friends.access, expiresIn: 1, refreshToken: friends.refresh } },
      { method: 'POST', path: '/api/friends/v1/auth/refresh',
        json: { accessToken: friends.access2, expiresIn: 3600, refreshToken: friends.refresh2 } },
      { method: 'GET', path: '/api/friends/v1/friends',
        json: { friends: [], incoming: [], outgoing: [], blocked: [], serverTime: 1 } },
      { method: 'POST', path: '/api/friends/v1/presence', json: {} },
      { method: 'POST', path: '/api/friends/v1/stats/heartbeat', json: { activeLaunchers: 1 } },
    ]);
  });
  after(async () => {
    await signin?.close();
    if (root) rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  });

  // The bridge took its own JSON.stringify and postMessage before the page ran: a page script that
  // replaces them later never gets the IPC key.
  test('a page script that replaces JSON.stringify and postMessage never sees the IPC key', async () => {
    const r = await signin.client.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      const stringify = JSON.stringify;
      const handler = window.webkit.messageHandlers.orvane;
      const post = handler.postMessage;
      JSON.stringify = function (...a) { const t = stringify.apply(this, a); seen.push(t); return t; };
      handler.postMessage = function (m) { seen.push(String(m)); return post.call(this, m); };
      const restore = () => { JSON.stringify = stringify; handler.postMessage = post; };
      window.__ORVANE__.invoke('get_launcher_bootstrap').then(
        (v) => { restore(); done({ answered: typeof v === 'object', seen, names: Object.getOwnPropertyNames(window.__ORVANE__) }); },
        (e) => { restore(); done({ answered: false, error: String(e), seen }); });`);
    assert.equal(r.answered, true, r.error);
    assert.deepEqual(r.seen.filter((t) => t.includes('"key"')), []);
    assert.deepEqual(r.names.sort(), ['__dispatch', 'invoke', 'listen', 'platform']);
  });

  test('no token is on disk, in the error stream or in an answer to the page; removing the account forgets both sessions',
    async () => {
      const { client, fake, keyring } = signin;
      const login = await call('login_microsoft');
      assert.equal(login.ok, true, login.error);
      const refreshed = await call('refresh_microsoft_account', { accountId: PLAYER });
      assert.equal(refreshed.ok, true, refreshed.error);
      for (let i = 0; i < 2; i++) {
        const r = await call('get_friends', { accountId: PLAYER });
        assert.equal(r.ok, true, r.error);
      }
      await client.driver.executeScript(`window.__exited = [];
        window.__ORVANE__.listen('orvane://game-exited', (e) => window.__exited.push(e.payload));`);
      const launch = await call('launch_profile', { profileId: 'p', accountId: PLAYER });
      assert.deepEqual(launch, { ok: true, value: null });
      const exited = await until(async () => {
        const seen = await client.driver.executeScript('return window.__exited');
        return seen.length > 0 && seen;
      }, 20000, 'the game to end');
      answers.push(['orvane://game-exited', JSON.stringify(exited)]);
      assert.ok(existsSync(join(root, 'data', 'pl.merivold.orvane', 'instances', 'p', 'game', 'game-env.txt')));
      const presence = () => fake.requests().filter((q) => q.path === '/api/friends/v1/presence').map((q) => JSON.parse(q.body).presence);
      await until(() => presence().length === 2, 10000, 'the exit\'s presence');
      assert.deepEqual(presence(), ['playing', 'online']);
      await call('get_launcher_bootstrap');

      // Each step went as planned: the rotated tokens are the stored ones.
      const paths = fake.requests().map((q) => q.path);
      assert.equal(paths.filter((p) => p === '/consumers/oauth2/v2.0/token').length, 2);
      assert.ok(paths.includes('/api/friends/v1/auth/refresh'), paths.join(' '));
      assert.ok(fake.requests().some((q) => q.path === '/api/friends/v1/presence' &&
        q.headers.some(([k, v]) => k.toLowerCase() === 'authorization' && v === `Bearer ${friends.access2}`)));
      assert.equal(keyring.lookup('pl.merivold.orvane-client.microsoft-refresh', `${CLIENT_ID}:${PLAYER}`), ms.refresh2);
      assert.equal(keyring.lookup('ORVANE CLIENT Friends', `friends:${PLAYER}`), friends.refresh2);

      const verifier = fake.requests().find((q) => q.path === '/consumers/oauth2/v2.0/token')
        .body.match(/code_verifier=([0-9a-f]{64})/)[1];
      const secrets = [...Object.values(ms), ...Object.values(xbox), ...Object.values(friends), verifier];
      const page = (await client.driver.executeScript(`return [document.documentElement.outerHTML, document.cookie,
        JSON.stringify(Object.entries(localStorage)), JSON.stringify(Object.entries(sessionStorage))]`)).join(' ');
      for (const s of secrets) {
        assert.deepEqual(answers.filter(([, text]) => text.includes(s)).map(([command]) => command), [], `${s} in an answer`);
        assert.ok(!page.includes(s), `${s} on the page`);
      }

      const removed = await call('remove_account', { accountId: PLAYER });
      assert.equal(removed.ok, true, removed.error);
      assert.equal(keyring.lookup('pl.merivold.orvane-client.microsoft-refresh', `${CLIENT_ID}:${PLAYER}`), '');
      assert.equal(keyring.lookup('ORVANE CLIENT Friends', `friends:${PLAYER}`), '');

      // Once the launcher and its web view's processes have ended, what they wrote is all there.
      const group = spawnSync('ps', ['-o', 'pgid=', '-p', String(client.clientPids()[0])], { encoding: 'utf8' }).stdout.trim();
      const running = () => spawnSync('ps', ['-o', 'stat=,comm=', '-g', group], { encoding: 'utf8' }).stdout.split('\n')
        .map((l) => l.trim().split(/\s+/)).filter(([stat, comm]) => stat && !stat.startsWith('Z') && comm !== 'WebKitWebDriver');
      assert.ok(running().some(([, comm]) => comm === 'orvane-client'));
      await client.driver.quit();
      await until(() => running().length === 0, 10000, 'the launcher and its web processes to end');
      assert.deepEqual(filesHolding(folders(), secrets), []);
      assert.deepEqual(secrets.filter((s) => client.stderr().includes(s)), [], "the launcher's error stream");
    });
});
