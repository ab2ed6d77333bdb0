// Keyboard paths in the real window: a screen change lands on the heading, a confirmation and the
// new-profile modal keep focus inside until Escape, and the profile picker answers its keys.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { invoke, profileForm, startClient, waitForPage } from './harness.mjs';

// What has focus: its label, id or text.
const focused = (driver) => driver.executeScript(`
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return (el.getAttribute('aria-label') || el.id || el.textContent).trim();`);
const insideModal = (driver) => driver.executeScript("return Boolean(document.activeElement?.closest('.modal'))");
const press = (driver, ...keys) => driver.actions({ async: true }).sendKeys(...keys).perform();
const modalCount = (driver) => driver.executeScript("return document.querySelectorAll('.modal').length");

describe('keyboard in the launcher window', () => {
  let client;
  let driver;

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
    const created = await invoke(driver, 'create_profile', { profile: { ...profileForm('e2e-keys', 'Klawiatura'), active: false } });
    assert.equal(created.ok, true, created.error);
    await driver.navigate().refresh();
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('opening a screen moves focus to its heading', async () => {
    await driver.findElement(By.xpath("//button[contains(@class,'link-button')][span[text()='Wersje i profile']]")).click();
    await driver.wait(async () => (await focused(driver)) === 'Wersje i profile', 5000, 'heading focus');
  });

  test('a confirmation holds focus on its buttons; Escape cancels and gives focus back', async () => {
    await driver.findElement(By.xpath("//div[contains(@class,'segmented')]/button[text()='Wszystkie']")).click();
    await driver.findElement(By.css('.profile-row[data-profile-id="e2e-keys"]')).click();
    await driver.executeScript("document.querySelector('.details-actions .icon-button.danger').focus()");
    await press(driver, Key.ENTER);
    await driver.wait(async () => (await modalCount(driver)) === 1, 5000, 'confirmation');
    assert.equal(await focused(driver), 'Anuluj');
    for (let i = 0; i < 6; i++) {
      await press(driver, Key.TAB);
      assert.equal(await insideModal(driver), true, `Tab ${i + 1}`);
    }
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await modalCount(driver)) === 0, 5000, 'closed');
    assert.equal(await focused(driver), 'Usuń profil');
  });

  test('the new-profile modal starts in its name field and returns focus to its button', async () => {
    await driver.executeScript("document.querySelector('.screen-actions .button').focus()");
    await press(driver, Key.ENTER);
    await driver.wait(async () => (await focused(driver)) === 'new-profile-name', 5000, 'name field');
    await press(driver, Key.SHIFT, Key.TAB, Key.SHIFT);
    assert.equal(await insideModal(driver), true);
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await modalCount(driver)) === 0, 5000, 'closed');
    assert.equal(await focused(driver), 'Dodaj profil');
  });

  test('the profile picker opens on the active profile, moves with arrows and closes with Escape', async () => {
    await driver.executeScript("document.querySelector('[data-testid=profile-picker]').focus()");
    await press(driver, Key.ENTER);
    const current = () => driver.executeScript('return document.activeElement.dataset.profileId ?? document.activeElement.textContent.trim()');
    await driver.wait(async () => (await current()) === 'fabric-1-21-11', 5000, 'active profile focused');
    await press(driver, Key.ARROW_DOWN);
    assert.equal(await current(), 'e2e-keys');
    await press(driver, Key.END);
    assert.equal(await current(), 'Zarządzaj wersjami');
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await driver.executeScript("return document.querySelectorAll('.picker').length")) === 0, 5000);
    assert.equal(await driver.executeScript('return document.activeElement.dataset.testid'), 'profile-picker');
  });
});
