// The page in a plain browser: the demo model and the preview answers, on the page clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, playLabel, browserSuite, toastTexts, untilEqual } from './harness.mjs';

browserSuite('preview mode', (session) => {

  test('the demo shows after 180 ms, with no demo or update toast', async () => {
    const { page, errors, close } = await openPage(session);
    const state = () => page.evaluate(() => document.documentElement.dataset.bootstrap ?? null);
    await page.locator('.brand-version').waitFor();
    assert.equal(await page.locator('.brand-version').textContent(), '0.1.0-preview');
    await page.clock.runFor(179);
    assert.equal(await state(), null);
    await page.clock.runFor(1);
    await untilEqual(state, 'preview', 'bootstrap state');
    await page.clock.runFor(10000);
    assert.deepEqual(await toastTexts(page), []);
    assert.equal(await page.getAttribute('#root', 'data-screen'), 'home');
    assert.equal(await page.locator('[data-testid=launcher-count]').textContent(), '1');
    assert.deepEqual(errors, []);
    await close();
  });

  test('play on fabric-1-18-2 shows the install progress for 1.4 s, launches and reloads a fresh demo', async () => {
    const { page, errors, close } = await openPage(session);
    await page.clock.runFor(200);
    await page.click('[data-testid=profile-picker]');
    await page.click('.picker-row[data-profile-id="fabric-1-18-2"]');
    await page.clock.runFor(100);
    await untilEqual(() => page.locator('[data-testid=profile-picker] strong').textContent(), 'Minecraft 1.18.2', 'picker');
    assert.equal(await playLabel(page), 'POBIERZ I GRAJ');
    await page.click('[data-testid=play]');
    await untilEqual(() => playLabel(page), 'POBIERANIE 8%', 'first progress');
    // Busy, not disabled: it keeps keyboard focus.
    assert.deepEqual(await page.locator('[data-testid=play]').evaluate((el) => [el.getAttribute('aria-disabled'), el.disabled]),
      ['true', false]);
    // The preview paces its progress so 8 … 91 fill its 1.4 s install.
    await page.clock.runFor(66);
    await untilEqual(() => playLabel(page), 'POBIERANIE 12%', 'second progress');
    await page.clock.runFor(66 * 19);
    await untilEqual(() => playLabel(page), 'POBIERANIE 88%', 'one step before the cap');
    await page.clock.runFor(66);
    await untilEqual(() => playLabel(page), 'POBIERANIE 91%', 'the cap');
    await page.clock.runFor(1399 - 66 * 21);
    assert.equal(await playLabel(page), 'POBIERANIE 91%', 'the cap holds until the install answers');
    await page.clock.runFor(1); // the install answers at 1.4 s, the bootstrap 180 ms later
    await untilEqual(() => playLabel(page), 'POBIERANIE 100%', 'install done');
    await page.clock.runFor(180);
    await untilEqual(() => playLabel(page), 'URUCHAMIANIE…', 'launching');
    await page.clock.runFor(1150);
    await untilEqual(() => toastTexts(page), ['Uruchomiono Minecraft 1.18.2.'], 'launch toast');
    assert.equal(await playLabel(page), 'GRAJ');
    // The fresh demo: its own active profile, and 1.18.2 still not installed.
    assert.equal(await page.locator('[data-testid=profile-picker] strong').textContent(), 'Minecraft 1.21.11');
    await page.click('[data-testid=profile-picker]');
    assert.equal(await page.locator('.picker-row[data-profile-id="fabric-1-18-2"] .picker-mark.muted').count(), 1);
    assert.deepEqual(errors, []);
    await close();
  });

  test('pickers: one open at a time, closed by a press outside; a reauth account opens the accounts screen', async () => {
    const { page, errors, close } = await openPage(session);
    await page.clock.runFor(200);
    await page.click('[data-testid=account-picker]');
    const rows = page.locator('.picker-row');
    assert.deepEqual(await rows.locator('small').allTextContents(), ['Gotowe', 'Gotowe', 'Odśwież sesję']);
    await page.click('[data-testid=profile-picker]');
    assert.equal(await page.locator('.picker').count(), 1);
    assert.equal(await page.locator('.picker-title').textContent(), 'PROFILE GRY');
    await page.mouse.click(300, 200);
    assert.equal(await page.locator('.picker').count(), 0);
    await page.click('[data-testid=account-picker]');
    await page.locator('.picker-row', { hasText: 'NocnyKopacz' }).click();
    await page.clock.runFor(120);
    await untilEqual(() => page.getAttribute('#root', 'data-screen'), 'accounts', 'screen');
    assert.deepEqual(await toastTexts(page), ['To konto wymaga ponownego logowania.']);
    assert.equal(await page.locator('[data-testid=account-picker] small').textContent(), 'Wymaga logowania');
    assert.equal(await page.locator('.screen h1').textContent(), 'Konta Microsoft');
    // A reauth account stops play with its hint.
    await page.click('[data-testid=play]');
    assert.deepEqual((await toastTexts(page)).at(-1), 'Odśwież sesję aktywnego konta.');
    assert.deepEqual(errors, []);
    await close();
  });

  test('below 780 px the counter and the connection state are hidden', async () => {
    for (const [width, visible] of [[980, true], [779, false]]) {
      const { page, close } = await openPage(session, { viewport: { width, height: 640 } });
      assert.equal(await page.locator('.launcher-count').isVisible(), visible, `${width}`);
      assert.equal(await page.locator('.connection').isVisible(), visible, `${width}`);
      await close();
    }
  });

  test('every play label of both languages fits the play button, wide and narrow', async () => {
    const labels = ['POBIERZ I GRAJ', 'POBIERANIE 100%', 'URUCHAMIANIE…', 'DOWNLOAD & PLAY', 'LAUNCHING…'];
    for (const width of [980, 900, 780]) {
      const { page, close } = await openPage(session, { viewport: { width, height: 640 } });
      const overflowing = await page.evaluate((texts) => {
        const button = document.querySelector('[data-testid=play]');
        const label = button.querySelector('span');
        return texts.filter((t) => { label.textContent = t; return button.scrollWidth > button.clientWidth; });
      }, labels);
      assert.deepEqual(overflowing, [], `${width} px`);
      await close();
    }
  });
});
