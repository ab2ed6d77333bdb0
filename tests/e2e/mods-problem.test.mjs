// One profile whose mods folder is a file, in the real window: the page still starts on the
// launcher's own model, the other profiles keep their mods and play button, and the broken
// profile's mods screen names the problem and why.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickText, invoke, profileForm, startClient, waitForPage } from './harness.mjs';

const pageText = (driver, css) => driver.executeScript(
  'return document.querySelector(arguments[0])?.textContent ?? null', css);

describe('a profile with a broken mods folder', () => {
  let client;
  let driver;
  const game = (id) => join(client.home.dataDir, 'instances', id, 'game');

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
    const created = await invoke(driver, 'create_profile', { profile: profileForm('e2e-broken', 'Zepsuty') });
    assert.equal(created.ok, true, created.error);
    mkdirSync(game('e2e-broken'), { recursive: true });
    writeFileSync(join(game('e2e-broken'), 'mods'), 'a file where the mods folder belongs');
    mkdirSync(join(game('fabric-1-21-11'), 'mods'), { recursive: true });
    writeFileSync(join(game('fabric-1-21-11'), 'mods', 'healthy.jar'), 'not a zip archive');
    await driver.navigate().refresh();
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('the page runs on the launcher model and the other profile keeps its mods', async () => {
    assert.equal(await driver.executeScript('return document.documentElement.dataset.bootstrap'), 'ready');
    const boot = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(boot.ok, true, boot.error);
    const broken = boot.value.mods.filter((m) => m.profileId === 'e2e-broken');
    assert.equal(broken.length, 1, JSON.stringify(broken));
    assert.equal(broken[0].incompatibilityReason, `Nie można odczytać ${join(game('e2e-broken'), 'mods')}: to nie jest folder`);
    assert.equal(boot.value.profiles.find((p) => p.id === 'e2e-broken').modCount, 0);

    const healthy = boot.value.mods.find((m) => m.id === 'fabric-1-21-11::healthy.jar');
    assert.ok(healthy, JSON.stringify(boot.value.mods));
    const off = await invoke(driver, 'toggle_mod', { modId: healthy.id, enabled: false });
    assert.deepEqual(off, { ok: true, value: null });
    assert.equal(existsSync(join(game('fabric-1-21-11'), 'mods-disabled', 'healthy.jar')), true);
    assert.equal(await pageText(driver, '[data-testid=play] span'), 'POBIERZ I GRAJ');
  });

  test('the broken profile\'s mods screen names the problem', async () => {
    const chosen = await invoke(driver, 'set_active_profile', { profileId: 'e2e-broken' });
    assert.equal(chosen.ok, true, chosen.error);
    await driver.navigate().refresh();
    await waitForPage(driver);
    assert.ok(await clickText(driver, '.link-button span', 'Mody'));
    const reason = `Nie można odczytać ${join(game('e2e-broken'), 'mods')}: to nie jest folder`;
    await driver.wait(async () => (await pageText(driver, '.mods-table .reason')) === reason, 8000,
      'the mods screen shows the folder problem');
    assert.equal(await pageText(driver, '.mods-table .mod-name strong'), 'Nie można wczytać modów tego profilu');
  });
});
