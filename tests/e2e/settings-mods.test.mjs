// Settings and the mods folder through the real window: launcher.json and the opener.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { clickText as click, invoke, startClientWithOpener } from './harness.mjs';

const script = (driver, js, ...args) => driver.executeScript(js, ...args);
const choose = (driver, label, value) => script(driver, `
  const s = document.querySelector('select[aria-label="' + arguments[0] + '"]');
  s.value = arguments[1];
  s.dispatchEvent(new Event('change', { bubbles: true }));`, label, value);

describe('settings and mods in the launcher window', () => {
  let client;
  let driver;
  const jsonPath = () => join(client.home.dataDir, 'launcher.json');

  before(async () => {
    client = await startClientWithOpener();
    driver = client.driver;
  });
  after(async () => { await client?.close(); });

  test('restore then "Anuluj" leaves launcher.json byte-identical', async () => {
    const was = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(was.ok, true, was.error);
    const before = readFileSync(jsonPath());
    assert.ok(await click(driver, '.side-button'));
    assert.ok(await click(driver, '[data-section=advanced]'));
    assert.ok(await click(driver, '.settings-buttons button', 'Przywróć ustawienia'));
    assert.ok(await click(driver, '.settings-footer button', 'Anuluj'));
    // "Anuluj" is handled once the home screen shows. The launcher takes the page's calls in the
    // order they come, so a save sent by then is written before the bootstrap below is answered.
    await driver.wait(async () => (await script(driver, "return document.getElementById('root').dataset.screen")) === 'home',
      5000, 'the home screen after "Anuluj"');
    const now = await invoke(driver, 'get_launcher_bootstrap');
    assert.equal(now.ok, true, now.error);
    assert.ok(readFileSync(jsonPath()).equals(before));
    assert.deepEqual(now.value.settings, was.value.settings, 'the launcher kept its settings');
  });

  test('saving English and "Pozostaw otwarty" writes en-US and keep, and the page turns English', async () => {
    assert.ok(await click(driver, '.side-button'));
    await choose(driver, 'Język interfejsu', 'English');
    await choose(driver, 'Po uruchomieniu gry', 'keep');
    assert.ok(await click(driver, '.settings-footer .button.primary'));
    await driver.wait(async () => {
      const { settings } = JSON.parse(readFileSync(jsonPath(), 'utf8'));
      return settings.locale === 'en-US' && settings.onGameStart === 'keep';
    }, 8000, 'launcher.json holds locale en-US and onGameStart keep');
    await driver.wait(async () => (await script(driver, "return document.querySelector('[data-testid=play] span').textContent")) === 'DOWNLOAD & PLAY', 5000);
    assert.equal(await script(driver, 'return document.documentElement.lang'), 'en');
  });

  test('"Otwórz folder" hands the opener the profile\'s mods folder, which now exists', async () => {
    assert.ok(await click(driver, '.link-button span', 'Mods'));
    assert.ok(await click(driver, '.screen-actions .button', 'Open folder'));
    await driver.wait(async () => client.opener.opened().length > 0, 5000, 'xdg-open was not called');
    const folder = join(client.home.dataDir, 'instances', 'fabric-1-21-11', 'game', 'mods');
    assert.deepEqual(client.opener.opened(), [folder]);
    assert.ok(existsSync(folder) && statSync(folder).isDirectory());
  });
});
