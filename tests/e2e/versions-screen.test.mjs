// The versions screen in the real window against the real profile commands.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { clickText as click, startClient, toastTexts as toasts, waitForPage } from './harness.mjs';

const script = (driver, js, ...args) => driver.executeScript(js, ...args);

describe('versions screen in the launcher window', () => {
  let client;
  let driver;
  const jsonPath = () => join(client.home.dataDir, 'launcher.json');
  const launcherJson = () => JSON.parse(readFileSync(jsonPath(), 'utf8'));

  async function createThroughModal(version, name) {
    assert.ok(await click(driver, '.screen-actions button'), 'add button');
    assert.ok(await click(driver, '.version-button', version), `version ${version}`);
    await script(driver, `const i = document.getElementById('new-profile-name');
      i.value = arguments[0]; i.dispatchEvent(new Event('input', { bubbles: true }));`, name);
    assert.ok(await click(driver, '.modal-actions .button.primary'), 'create button');
  }

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
    await driver.findElement(By.xpath("//button[contains(@class,'link-button')][span[text()='Wersje i profile']]")).click();
  });
  after(async () => { await client?.close(); });

  test('a blank name on 1.21.11 creates "Minecraft 1.21.11"; 1.20.1 leaves launcher.json unchanged', async () => {
    await createThroughModal('1.21.11', '   ');
    await driver.wait(async () => (await toasts(driver)).includes('Utworzono profil 1.21.11.'), 8000, 'created toast');
    const created = launcherJson().profiles.filter((p) => p.id.startsWith('fabric-1-21-11-'));
    assert.equal(created.length, 1);
    assert.equal(created[0].name, 'Minecraft 1.21.11');
    const before = readFileSync(jsonPath());
    await createThroughModal('1.20.1', 'Stara');
    await driver.wait(async () => (await toasts(driver)).includes('Nie udało się utworzyć profilu.'), 8000, 'failure toast');
    assert.ok(readFileSync(jsonPath()).equals(before), 'launcher.json is byte-identical');
  });

  test('deleting an inactive created profile through the confirmation removes it', async () => {
    await createThroughModal('1.21.11', 'Do usunięcia');
    await driver.wait(async () => launcherJson().profiles.some((p) => p.name === 'Do usunięcia'), 8000);
    const id = launcherJson().profiles.find((p) => p.name === 'Do usunięcia').id;
    assert.ok(await click(driver, '.segmented button', 'Wszystkie'));
    // launcher.json is written before the page has the answer: the row comes once it has.
    const row = `.profile-row[data-profile-id="${id}"]`;
    await driver.wait(async () => (await script(driver, 'return document.querySelector(arguments[0]) !== null', row)), 5000,
      'the created profile listed');
    assert.ok(await click(driver, row));
    assert.ok(await click(driver, '.details-actions button[aria-label="Usuń profil"]'));
    assert.ok(await click(driver, '.modal-actions .button.danger'));
    await driver.wait(async () => !launcherJson().profiles.some((p) => p.id === id), 8000, 'removed from launcher.json');
    await driver.wait(async () => (await script(driver,
      'return document.querySelectorAll(`.profile-row[data-profile-id="${arguments[0]}"]`).length', id)) === 0, 3000);
  });

  test('" Napraw" on another profile makes it active and opens the repair screen', async () => {
    const other = launcherJson().profiles.find((p) => p.id !== launcherJson().activeProfileId);
    assert.ok(other, 'a second profile exists');
    assert.ok(await click(driver, '.segmented button', 'Wszystkie'));
    assert.ok(await click(driver, `.profile-row[data-profile-id="${other.id}"]`));
    assert.ok(await click(driver, '.details-actions button', 'Napraw'));
    await driver.wait(async () => launcherJson().activeProfileId === other.id, 8000, 'activeProfileId');
    await driver.wait(async () => (await script(driver, "return document.getElementById('root').dataset.screen")) === 'repair', 3000);
  });
});
