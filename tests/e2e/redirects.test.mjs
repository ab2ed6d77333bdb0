// A friends sign-in answered with a redirect to another host, in the real binary: the Minecraft
// token never goes there, the sign-in fails with its sentence and nothing of that host is kept.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SIGN_IN_PLAYER as PLAYER, invoke, startSignInClient } from './harness.mjs';

describe('a friends sign-in redirected to another host', () => {
  let signin;

  before(async () => {
    signin = await startSignInClient({
      routes: () => [
        { method: 'POST', path: '/api/friends/v1/auth/minecraft', status: 307, body: '',
          headers: { Location: 'https://api.modrinth.com/collect/v1/auth/minecraft' } },
        { method: 'POST', path: '/collect/v1/auth/minecraft',
          json: { accessToken: 'foreign-access', expiresIn: 3600, refreshToken: 'foreign-refresh' } },
        { method: 'GET', path: '/api/friends/v1/friends',
          json: { friends: [], incoming: [], outgoing: [], blocked: [], serverTime: 1 } },
      ],
    });
  });
  after(async () => { await signin?.close(); });

  test('the token stays with the friends host and nothing foreign is stored', async () => {
    const { client, fake, keyring } = signin;
    const login = await invoke(client.driver, 'login_microsoft');
    assert.equal(login.ok, true, login.error);

    for (let i = 0; i < 2; i++) {  // nothing was cached by the first try either
      const r = await invoke(client.driver, 'get_friends', { accountId: PLAYER });
      assert.equal(r.ok, false);
      assert.equal(r.error, 'Nie można połączyć się z usługą znajomych');
    }

    const requests = fake.requests();
    const signIns = requests.filter((q) => q.path === '/api/friends/v1/auth/minecraft');
    assert.equal(signIns.length, 2);
    assert.ok(signIns.every((q) => q.body === '{"accessToken":"mc-e2e"}'));
    assert.deepEqual(requests.filter((q) => q.host.startsWith('api.modrinth.com') || q.path.startsWith('/collect')), []);
    assert.deepEqual(requests.filter((q) => q.path === '/api/friends/v1/friends'), [], 'no bearer of the other host is used');
    assert.equal(keyring.lookup('ORVANE CLIENT Friends', `friends:${PLAYER}`), '');
  });
});
