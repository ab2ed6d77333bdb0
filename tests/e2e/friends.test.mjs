// Friends commands of the real binary against the community host's fake.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, startClient, startFakeServices, waitForPage } from './harness.mjs';

describe('friends service from the page', () => {
  let fake;
  let client;

  before(async () => {
    fake = await startFakeServices([
      { method: 'POST', path: '/api/friends/v1/stats/heartbeat', json: { activeLaunchers: 4242, extra: true } },
    ]);
    client = await startClient({ env: fake.env });
    await waitForPage(client.driver);
  });
  after(async () => {
    await client?.close();
    await fake?.close();
  });

  test('the launcher count is the fake\'s number, with one run identifier', async () => {
    const first = await invoke(client.driver, 'get_active_launcher_count');
    assert.equal(first.ok, true, first.error);
    assert.equal(first.value, 4242);
    await invoke(client.driver, 'get_active_launcher_count');
    const beats = fake.requests().filter((r) => r.path === '/api/friends/v1/stats/heartbeat');
    assert.ok(beats.length >= 2);
    const ids = new Set(beats.map((r) => JSON.parse(r.body).sessionId));
    assert.equal(ids.size, 1);
    assert.match([...ids][0], /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.ok(beats.every((r) => !r.headers.some(([k]) => k.toLowerCase() === 'authorization')));
  });

  test('a friends command for an unknown account sends nothing', async () => {
    const before = fake.requests().length;
    const r = await invoke(client.driver, 'get_friends', { accountId: 'nobody' });
    assert.equal(r.ok, false);
    assert.equal(r.error, 'Nie znaleziono wybranego konta');
    assert.equal(fake.requests().slice(before).filter((q) => q.path !== '/api/friends/v1/stats/heartbeat').length, 0);
  });

  test('a service that is down gives the counter its own sentence', async () => {
    await fake.close();
    const r = await invoke(client.driver, 'get_active_launcher_count');
    assert.equal(r.ok, false);
    assert.equal(r.error, 'Nie można połączyć się z licznikiem aktywnych launcherów');
  });
});
