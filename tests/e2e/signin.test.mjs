// Microsoft sign-in of the real binary: the four sign-in hosts on the fake, a script `xdg-open`
// as the browser (it follows the authorize URL to the loopback redirect), and a gnome-keyring on
// a session bus of the test's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  SIGN_IN_CLIENT_ID as CLIENT_ID, SIGN_IN_PLAYER as PLAYER, invoke, signInRoutes, startSignInClient, until,
} from './harness.mjs';

// The regular files under `roots` (links not followed) whose bytes hold one of `tokens` ([name,
// value] pairs) as UTF-8 or UTF-16LE (the form of a credential blob): { found: [{ file, token,
// form }], read: [file] }. A file or folder that is gone between its listing and its reading is no
// finding, but an atomic write's temporary may have become a file this pass already read: the
// scan then goes again, keeping what the earlier passes found, until a pass reads all it lists.
function tokensOnDisk(roots, tokens) {
  const forms = tokens.flatMap(([token, value]) => ['utf8', 'utf16le']
    .map((form) => ({ token, form, bytes: Buffer.from(value, form) })));
  const found = new Map();
  for (;;) {
    const read = [];
    let vanished = false;
    const gone = (e) => {
      if (e.code !== 'ENOENT') throw e;
      vanished = true;
    };
    const walk = (dir, top) => {
      let entries;
      try { entries = readdirSync(dir, { withFileTypes: true }); } catch (e) {
        if (top) throw e;
        return gone(e);
      }
      for (const entry of entries) {
        const file = join(dir, entry.name);
        if (entry.isDirectory()) walk(file, false);
        else if (entry.isFile()) {
          let bytes;
          try { bytes = readFileSync(file); } catch (e) { gone(e); continue; }
          read.push(file);
          for (const { token, form, bytes: b } of forms) {
            if (bytes.includes(b)) found.set(`${file}\0${token}\0${form}`, { file, token, form });
          }
        }
      }
    };
    for (const root of roots) walk(root, true);
    if (!vanished) return { found: [...found.values()], read };
  }
}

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
  // The PKCE verifier, once the sign-in has sent it.
  let verifier = null;
  // [name, value] of every token the launcher has held or will hold.
  const tokens = () => [
    ...Object.entries({ ms, xbox, friends })
      .flatMap(([group, t]) => Object.entries(t).map(([k, v]) => [`${group}.${k}`, v])),
    ...(verifier ? [['PKCE verifier', verifier]] : []),
  ];
  let root;
  let signin;
  // The file whose presence lets the "game" end.
  let gameMayEnd;
  const answers = [];
  // The launcher's folders (its data, the web view's data and cache, HOME) and the temporary
  // folder of its run.
  const folders = () => [join(root, 'data'), join(root, 'tmp'), signin.client.home.root];
  const launcherJson = () => join(root, 'data', 'pl.merivold.orvane', 'launcher.json');
  // No folder holds a token at `moment`: a token kept on disk for a while and deleted later is
  // found by the scan of a moment it was there.
  const noTokenOnDisk = (moment) => {
    const { found, read } = tokensOnDisk(folders(), tokens());
    assert.ok(read.includes(launcherJson()), `${moment}: launcher.json was not among the files read`);
    assert.deepEqual(found.map((f) => ({ moment, ...f })), [], `a token on disk ${moment}`);
  };
  const call = async (command, args) => {
    const r = await invoke(signin.client.driver, command, args);
    answers.push([command, JSON.stringify(r)]);
    return r;
  };

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-e2e-secrets-'));
    gameMayEnd = join(root, 'game-may-end');
    const dataDir = join(root, 'data', 'pl.merivold.orvane');
    mkdirSync(dataDir, { recursive: true });
    mkdirSync(join(root, 'tmp'));
    // An installed 1.12.2 whose runtime's java is a script that writes its environment where it
    // runs (the game folder, which is scanned with the rest) and runs until the test lets it end:
    // the launch gets both sessions, reports "playing", starts the "game" and reports "online"
    // after it. A test that never lets it end leaves it a minute.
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
    writeFileSync(join(runtime, 'jre-legacy', 'bin', 'java'), `#!/bin/sh
env > game-env.part && mv game-env.part game-env.txt
i=0
while [ ! -e '${gameMayEnd}' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
`, { mode: 0o755 });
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
    if (gameMayEnd) writeFileSync(gameMayEnd, '');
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

  test('no token is on disk at any moment of the session, in the error stream or in an answer to the page; ' +
    'removing the account forgets both sessions',
    async () => {
      const { client, fake, keyring } = signin;
      const msEntry = () => keyring.lookup('pl.merivold.orvane-client.microsoft-refresh', `${CLIENT_ID}:${PLAYER}`);
      const friendsEntry = () => keyring.lookup('ORVANE CLIENT Friends', `friends:${PLAYER}`);
      const login = await call('login_microsoft');
      assert.equal(login.ok, true, login.error);
      verifier = fake.requests().find((q) => q.path === '/consumers/oauth2/v2.0/token')
        .body.match(/code_verifier=([0-9a-f]{64})/)[1];
      assert.equal(msEntry(), ms.refresh);
      noTokenOnDisk('after the sign-in');

      const refreshed = await call('refresh_microsoft_account', { accountId: PLAYER });
      assert.equal(refreshed.ok, true, refreshed.error);
      assert.equal(msEntry(), ms.refresh2);
      noTokenOnDisk('after the refresh');

      // The first friends call signs in to the friends service, the second refreshes its token.
      for (const [moment, entry] of [['after the friends sign-in', friends.refresh],
        ['after the friends refresh', friends.refresh2]]) {
        const r = await call('get_friends', { accountId: PLAYER });
        assert.equal(r.ok, true, r.error);
        assert.equal(friendsEntry(), entry);
        noTokenOnDisk(moment);
      }

      await client.driver.executeScript(`window.__exited = [];
        window.__ORVANE__.listen('orvane://game-exited', (e) => window.__exited.push(e.payload));`);
      const launch = await call('launch_profile', { profileId: 'p', accountId: PLAYER });
      assert.deepEqual(launch, { ok: true, value: null });
      const presence = () => fake.requests().filter((q) => q.path === '/api/friends/v1/presence').map((q) => JSON.parse(q.body).presence);
      const gameEnv = join(root, 'data', 'pl.merivold.orvane', 'instances', 'p', 'game', 'game-env.txt');
      await until(() => existsSync(gameEnv) && presence().length > 0, 20000, 'the game to start');
      noTokenOnDisk('while the game runs');
      assert.deepEqual(await client.driver.executeScript('return window.__exited'), [],
        'the game ended before the test let it');
      writeFileSync(gameMayEnd, '');
      const exited = await until(async () => {
        const seen = await client.driver.executeScript('return window.__exited');
        return seen.length > 0 && seen;
      }, 20000, 'the game to end');
      answers.push(['orvane://game-exited', JSON.stringify(exited)]);
      await until(() => presence().length === 2, 10000, 'the exit\'s presence');
      assert.deepEqual(presence(), ['playing', 'online']);
      noTokenOnDisk('after the game\'s exit');
      await call('get_launcher_bootstrap');

      // Each step went as planned: the rotated tokens are the stored ones.
      const paths = fake.requests().map((q) => q.path);
      assert.equal(paths.filter((p) => p === '/consumers/oauth2/v2.0/token').length, 2);
      assert.ok(paths.includes('/api/friends/v1/auth/refresh'), paths.join(' '));
      assert.ok(fake.requests().some((q) => q.path === '/api/friends/v1/presence' &&
        q.headers.some(([k, v]) => k.toLowerCase() === 'authorization' && v === `Bearer ${friends.access2}`)));
      assert.equal(msEntry(), ms.refresh2);
      assert.equal(friendsEntry(), friends.refresh2);

      const secrets = tokens().map(([, value]) => value);
      const page = (await client.driver.executeScript(`return [document.documentElement.outerHTML, document.cookie,
        JSON.stringify(Object.entries(localStorage)), JSON.stringify(Object.entries(sessionStorage))]`)).join(' ');
      for (const s of secrets) {
        assert.deepEqual(answers.filter(([, text]) => text.includes(s)).map(([command]) => command), [], `${s} in an answer`);
        assert.ok(!page.includes(s), `${s} on the page`);
      }

      const removed = await call('remove_account', { accountId: PLAYER });
      assert.equal(removed.ok, true, removed.error);
      assert.equal(msEntry(), '');
      assert.equal(friendsEntry(), '');
      noTokenOnDisk('after the removal');

      // Once the launcher and its web view's processes have ended, what they wrote is all there.
      const group = spawnSync('ps', ['-o', 'pgid=', '-p', String(client.clientPids()[0])], { encoding: 'utf8' }).stdout.trim();
      const running = () => spawnSync('ps', ['-o', 'stat=,comm=', '-g', group], { encoding: 'utf8' }).stdout.split('\n')
        .map((l) => l.trim().split(/\s+/)).filter(([stat, comm]) => stat && !stat.startsWith('Z') && comm !== 'WebKitWebDriver');
      assert.ok(running().some(([, comm]) => comm === 'orvane-client'));
      await client.driver.quit();
      await until(() => running().length === 0, 10000, 'the launcher and its web processes to end');
      noTokenOnDisk('after the launcher ended');
      assert.deepEqual(secrets.filter((s) => client.stderr().includes(s)), [], "the launcher's error stream");
    });
});
