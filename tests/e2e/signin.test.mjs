// Microsoft sign-in of the real binary: the four sign-in hosts on the fake, a script `xdg-open`
// as the browser (it follows the authorize URL to the loopback redirect), and a gnome-keyring on
// a session bus of the test's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SIGN_IN_CLIENT_ID as CLIENT_ID, SIGN_IN_PLAYER as PLAYER, invoke, startSignInClient } from './harness.mjs';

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
