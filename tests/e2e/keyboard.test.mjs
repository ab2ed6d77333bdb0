// Keyboard paths in the real window: a screen change lands on the heading, a confirmation and the
// new-profile modal keep focus inside until Escape, the profile picker answers its keys, and a
// list box and a radio group take one Tab stop and move by arrows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { focusedLabel as focused, invoke, modalCount, profileForm, startClient, waitForPage } from './harness.mjs';

const insideModal = (driver) => driver.executeScript("return Boolean(document.activeElement?.closest('.modal'))");
const press = (driver, ...keys) => driver.actions({ async: true }).sendKeys(...keys).perform();
// Presses `keys` and answers whether focus is inside the dialog once it has left the control it was
// on: before the page has handled the key, focus would still be inside.
let step = 0;
async function movedInsideModal(driver, ...keys) {
  const was = `step-${step++}`;
  await driver.executeScript('document.activeElement.dataset.keyStep = arguments[0]', was);
  await press(driver, ...keys);
  await driver.wait(() => driver.executeScript('return document.activeElement.dataset.keyStep !== arguments[0]', was), 5000,
    'focus to move');
  return insideModal(driver);
}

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
      assert.equal(await movedInsideModal(driver, Key.TAB), true, `Tab ${i + 1}`);
    }
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await modalCount(driver)) === 0, 5000, 'closed');
    assert.equal(await focused(driver), 'Usuń profil');
  });

  test('the new-profile modal starts in its name field and returns focus to its button', async () => {
    await driver.executeScript("document.querySelector('.screen-actions .button').focus()");
    await press(driver, Key.ENTER);
    await driver.wait(async () => (await focused(driver)) === 'new-profile-name', 5000, 'name field');
    assert.equal(await movedInsideModal(driver, Key.SHIFT, Key.TAB, Key.SHIFT), true);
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

  test('the profile list and the repair modes: one Tab stop each, arrows move and choose', async () => {
    // The focused option's key, whether it is the chosen one, how many options Tab reaches, and
    // every option's key in order.
    const state = (group, key) => driver.executeScript(`
      const options = Array.from(document.querySelectorAll(arguments[0] + ' [role=option], ' + arguments[0] + ' [role=radio]'));
      const el = document.activeElement;
      return { at: options.includes(el) ? el.dataset[arguments[1]] : null,
        chosen: el.getAttribute('aria-selected') === 'true' || el.getAttribute('aria-checked') === 'true',
        stops: options.filter((o) => o.tabIndex === 0).length, keys: options.map((o) => o.dataset[arguments[1]]) };`, group, key);
    const walk = async (group, data, steps) => {
      const { keys } = await state(group, data);
      for (const [i, [key, index]] of steps.entries()) {
        await press(driver, key);
        const now = await state(group, data);
        assert.deepEqual({ at: now.at, chosen: now.chosen, stops: now.stops }, { at: keys.at(index), chosen: true, stops: 1 },
          `${group}, key ${i + 1}`);
      }
      await press(driver, Key.TAB);
      assert.equal((await state(group, data)).at, null, `${group}: one Tab leaves`);
    };

    await driver.executeScript("document.querySelector('.toolbar .segmented button:last-child').focus()");
    await press(driver, Key.TAB);
    assert.equal((await state('.profile-list', 'profileId')).at, 'e2e-keys', 'Tab enters on the selected profile');
    await walk('.profile-list', 'profileId', [[Key.HOME, 0], [Key.ARROW_DOWN, 1], [Key.END, -1], [Key.ARROW_UP, -2]]);

    await driver.executeScript("document.querySelector('.screen-header .back-link').click()");
    await driver.findElement(By.xpath("//button[contains(@class,'link-button')][span[text()='Napraw instalację']]")).click();
    await driver.wait(async () => (await focused(driver)) === 'Repair', 5000, 'repair heading');
    await driver.executeScript("document.querySelector('.screen-header .back-link').focus()");
    await press(driver, Key.TAB);
    assert.equal((await state('.mode-list', 'mode')).at, 'quick');
    await walk('.mode-list', 'mode', [[Key.ARROW_DOWN, 1], [Key.ARROW_RIGHT, 2], [Key.END, 3], [Key.ARROW_DOWN, 0], [Key.ARROW_UP, 3]]);
  });
});
