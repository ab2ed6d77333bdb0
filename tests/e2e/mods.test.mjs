// Local mods through the real window: a jar dropped into a profile's mods folder is listed by
// the bootstrap and switched off by toggle_mod.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, startClient, waitForPage } from './harness.mjs';

describe('local mods from the page', () => {
  let client;
  let driver;
  const game = () => join(client.home.dataDir, 'instances', 'fabric-1-21-11', 'game');

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('a jar in mods is listed and switched off into mods-disabled', async () => {
    mkdirSync(join(game(), 'mods'), { recursive: true });
    writeFileSync(join(game(), 'mods', 'e2e-mod.jar'), 'not a zip archive');

    const boot = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(boot.ok, true, boot.error);
    const mod = boot.value.mods.find((m) => m.id === 'fabric-1-21-11::e2e-mod.jar');
    assert.ok(mod, JSON.stringify(boot.value.mods));
    assert.equal(mod.origin, 'user');
    assert.equal(mod.enabled, true);
    assert.equal(mod.compatible, false);
    assert.equal(mod.incompatibilityReason, 'Nie można odczytać fabric.mod.json: Nieprawidłowy plik JAR/ZIP');

    const off = await invoke(driver, 'toggle_mod', { modId: mod.id, enabled: false });
    assert.deepEqual(off, { ok: true, value: null });
    assert.equal(existsSync(join(game(), 'mods', 'e2e-mod.jar')), false);
    assert.equal(existsSync(join(game(), 'mods-disabled', 'e2e-mod.jar')), true);
    const again = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(again.value.mods.find((m) => m.id === mod.id).enabled, false);
  });
});
