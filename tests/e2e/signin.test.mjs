// Microsoft sign-in of the real binary: the four sign-in hosts on the fake, a script `xdg-open`
// as the browser (it follows the authorize URL to the loopback redirect), and a gnome-keyring on
// a session bus of the test's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeXdgOpen, invoke, startClient, startFakeServices, waitForPage } from './harness.mjs';

const CLIENT_ID = '0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b';
const PLAYER = '5b0d7e129a4c4e8bb1f32c6d8e0a4f97';

// A private session bus with an unlocked login keyring on it.
async function startKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-keyring-'));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((ok, bad) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(out.split('\n')[0].trim());
    });
    bus.on('exit', (code) => bad(new Error(`dbus-daemon ended (${code})`)));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_HOME: join(dir, 'data'),
    XDG_RUNTIME_DIR: join(dir, 'run') };
  spawnSync('mkdir', ['-p', '-m', '700', env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR]);
  // A non-empty password: an empty one creates no login keyring.
  const unlocked = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'],
    { input: 'orvane-e2e-password', env, encoding: 'utf8' });
  assert.equal(unlocked.status, 0, unlocked.stderr);
  return {
    address,
    lookup(service, user) {
      return spawnSync('secret-tool', ['lookup', 'service', service, 'user', user], { env, encoding: 'utf8' }).stdout;
    },
    close() {
      bus.kill('SIGTERM');  // the keyring daemon ends with its bus
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The browser behind the fake `xdg-open`: it requests the authorize URL's redirect_uri with a code
// and the URL's state, as Microsoft's page would after the player signs in.
const BROWSER = `
const http = require('node:http');
const url = new URL(target);
const redirect = new URL(url.searchParams.get('redirect_uri'));
const path = '/?code=e2e-code&state=' + encodeURIComponent(url.searchParams.get('state'));
const req = http.request({ host: '127.0.0.1', port: redirect.port, path, headers: { Host: redirect.host } }, (res) => {
  res.resume();
  res.on('end', () => process.exit(res.statusCode === 200 ? 0 : 1));
});
req.on('error', () => process.exit(1));
req.end();`;

describe('Microsoft sign-in from the page', () => {
  let fake;
  let keyring;
  let browser;
  let client;

  before(async () => {
    fake = await startFakeServices([
      { method: 'POST', path: '/consumers/oauth2/v2.0/token',
        json: { token_type: 'Bearer', expires_in: 3600, access_token: 'ms-e2e', refresh_token: 'refresh-e2e' } },
      { method: 'POST', path: '/user/authenticate', json: { Token: 'xbl-e2e' } },
      { method: 'POST', path: '/xsts/authorize',
        json: { Token: 'xsts-e2e', DisplayClaims: { xui: [{ uhs: '2535405290' }] } } },
      { method: 'POST', path: '/authentication/login_with_xbox', json: { access_token: 'mc-e2e', expires_in: 86400 } },
      { method: 'GET', path: '/minecraft/profile',
        json: { id: PLAYER, name: 'Steve', skins: [{ url: 'http://textures.minecraft.net/texture/e2e' }] } },
    ]);
    keyring = await startKeyring();
    browser = fakeXdgOpen(BROWSER);
    client = await startClient({
      env: { ...fake.env, ...browser.env, DBUS_SESSION_BUS_ADDRESS: keyring.address,
        ORVANE_TEST_MICROSOFT_CLIENT_ID: CLIENT_ID },
    });
    await waitForPage(client.driver);
  });
  after(async () => {
    await client?.close();
    keyring?.close();
    browser?.remove();
    await fake?.close();
  });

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
