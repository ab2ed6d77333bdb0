// Profile commands through the real window: what the page creates lands in launcher.json and
// in the next bootstrap.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, profileForm, startClient, waitForPage } from './harness.mjs';

describe('profiles from the page', () => {
  let client;
  let driver;
  const launcherJson = () => JSON.parse(readFileSync(join(client.home.dataDir, 'launcher.json'), 'utf8'));

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('a created profile is saved in launcher.json and shown by the bootstrap', async () => {
    const created = await invoke(driver, 'create_profile', { profile: profileForm('e2e-profil', '  Mój profil e2e ') });
    assert.equal(created.ok, true, created.error);
    assert.equal(created.value.id, 'e2e-profil');
    assert.equal(created.value.name, 'Mój profil e2e');
    assert.equal(created.value.loader, 'Fabric');
    assert.equal(created.value.status, 'not-installed');
    assert.equal(created.value.active, false);

    const stored = launcherJson().profiles.find((p) => p.id === 'e2e-profil');
    assert.ok(stored, 'the profile is in launcher.json');
    assert.equal(stored.name, 'Mój profil e2e');
    assert.equal(stored.loader, 'fabric');
    assert.equal(stored.performancePack, 'sodium');
    assert.equal(stored.installed, false);
    assert.equal(stored.requiredJavaMajor, 21);

    const boot = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(boot.ok, true, boot.error);
    assert.deepEqual(boot.value.profiles.map((p) => p.id), ['fabric-1-21-11', 'e2e-profil']);
    assert.deepEqual(boot.value.profiles[1], created.value);
  });

  test('refusals reach the page as the launcher sentence', async () => {
    const dup = await invoke(driver, 'create_profile', { profile: profileForm('e2e-profil', 'Znowu') });
    assert.deepEqual(dup, { ok: false, error: 'Profil o tym identyfikatorze już istnieje' });
    const bad = await invoke(driver, 'create_profile', { profile: { id: 'x' } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `profile` for command `create_profile`: missing field/);
  });

  test('selecting and deleting a profile follow in launcher.json', async () => {
    assert.deepEqual(await invoke(driver, 'set_active_profile', { profileId: 'e2e-profil' }), { ok: true, value: null });
    assert.equal(launcherJson().activeProfileId, 'e2e-profil');
    assert.deepEqual(await invoke(driver, 'delete_profile', { profileId: 'e2e-profil' }), { ok: true, value: null });
    const after = launcherJson();
    assert.equal(after.activeProfileId, 'fabric-1-21-11');
    assert.deepEqual(after.profiles.map((p) => p.id), ['fabric-1-21-11']);
    const last = await invoke(driver, 'delete_profile', { profileId: 'fabric-1-21-11' });
    assert.deepEqual(last, { ok: false, error: 'Nie można usunąć ostatniego profilu' });
  });
});
