// The front end in the real window: the native model, the play guard, official links through the
// opener, the profile picker writing launcher.json, and the page's own images.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { invoke, startClientWithOpener, toastTexts as toasts, waitForPage } from './harness.mjs';

// The text as the page holds it (the driver's visible-text rules drop clipped spans).
const text = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
const waitText = (driver, css, expected) => driver.wait(async () => {
  try { return (await text(driver, css)) === expected; } catch { return false; }
}, 8000, `${css} should read ${expected}`);

describe('front end in the launcher window', () => {
  let client;
  let driver;
  const launcherJson = () => JSON.parse(readFileSync(join(client.home.dataDir, 'launcher.json'), 'utf8'));

  before(async () => {
    client = await startClientWithOpener();
    driver = client.driver;
  });
  after(async () => { await client?.close(); });

  test('the native model replaces the demo', async () => {
    assert.equal(await driver.executeScript('return document.documentElement.dataset.bootstrap'), 'ready');
    await waitText(driver, '[data-testid=account-picker] strong', 'Dodaj konto Microsoft');
    assert.equal(await text(driver, '[data-testid=profile-picker] strong'), 'Minecraft 1.21.11');
    assert.equal(await text(driver, '.brand-version'), '0.1.7');
    await waitText(driver, '[data-testid=launcher-count]', '—');
  });

  test('play without an account opens the accounts screen with its hint', async () => {
    const play = await driver.findElement(By.css('[data-testid=play]'));
    assert.equal(await text(driver, '[data-testid=play]'), 'POBIERZ I GRAJ');
    await play.click();
    await driver.wait(async () => (await driver.findElement(By.id('root')).getAttribute('data-screen')) === 'accounts', 5000);
    assert.ok((await toasts(driver)).includes('Najpierw dodaj konto Microsoft.'));
    await driver.findElement(By.css('.back-link')).click();
  });

  test('the game site link reaches the opener as its https root', async () => {
    const link = await driver.findElement(By.xpath("//button[contains(@class,'link-button')][span[text()='minecraft.net']]"));
    await link.click();
    await driver.wait(async () => client.opener.opened().length > 0, 5000, 'xdg-open was not called');
    assert.deepEqual(client.opener.opened(), ['https://minecraft.net/']);
  });

  test('a profile chosen in the picker becomes the active profile in launcher.json', async () => {
    const created = await invoke(driver, 'create_profile', { profile: {
      id: 'e2e-picker', name: 'Wybrany', minecraftVersion: '1.21.11', loader: 'Fabric', optimization: 'Sodium',
      installed: false, recommended: false, active: false, modCount: 0, javaVersion: 'Java 21',
      memoryRecommendationMb: 4096, size: '0 MB', lastPlayed: 'Nigdy', description: '', status: 'not-installed',
      accent: '#45d9f2' } });
    assert.equal(created.ok, true, created.error);
    await driver.navigate().refresh();
    await waitForPage(driver);
    await driver.findElement(By.css('[data-testid=profile-picker]')).click();
    await driver.findElement(By.css('.picker-row[data-profile-id="e2e-picker"]')).click();
    await driver.wait(async () => launcherJson().activeProfileId === 'e2e-picker', 5000, 'activeProfileId');
    await driver.wait(async () => (await text(driver, '[data-testid=profile-picker] small')).startsWith('Fabric • Sodium'), 3000);
  });

  test('the logo and the textures load from the embedded assets', async () => {
    const sizes = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const load = (src) => new Promise((ok) => { const i = new Image(); i.onload = () => ok([i.naturalWidth, i.naturalHeight]);
        i.onerror = () => ok(null); i.src = src; });
      Promise.all(['/brand/orvane-client-logo.png', '/textures/stone-background.png', '/textures/dirt-footer.png'].map(load))
        .then(done);`);
    assert.deepEqual(sizes, [[328, 55], [256, 256], [320, 243]]);
    const logo = await driver.executeScript("const i = document.querySelector('.deck-logo'); return i.complete && i.naturalWidth;");
    assert.equal(logo, 328);
  });
});
