// The page inside a (fake) launcher: the bridge answers, fails or holds per test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { failWith, hold, nativeModel, openPage, playLabel, browserSuite, toastTexts, until, untilEqual } from './harness.mjs';

const XSS = '<img src=x onerror="window.__pwned=1">';

browserSuite('inside the launcher', (session) => {

  test('a failing bootstrap keeps the demo with its toast; play and a switch send nothing', async () => {
    const { page, errors, commands, close } = await openPage(session, {
      bridge: { get_launcher_bootstrap: failWith('boom'), get_active_launcher_count: 2 },
    });
    await untilEqual(() => page.evaluate(() => document.documentElement.dataset.bootstrap ?? null), 'failed', 'state');
    assert.deepEqual(await toastTexts(page), ['Działamy na lokalnych danych demonstracyjnych.']);
    await page.click('[data-testid=account-picker]');
    assert.equal(await page.locator('.picker-row').count(), 3);
    await page.click('[data-testid=profile-picker]');
    assert.equal(await page.locator('.picker-row').count(), 7);
    await page.locator('.picker-row[data-profile-id="fabric-1-20-1"]').click();
    await untilEqual(async () => (await toastTexts(page)).at(-1), 'Nie udało się zmienić profilu.', 'switch toast');
    await page.click('[data-testid=play]');
    await untilEqual(async () => (await toastTexts(page)).at(-1), 'Działamy na lokalnych danych demonstracyjnych.', 'play toast');
    assert.equal(await playLabel(page), 'GRAJ');
    assert.deepEqual(commands().sort(), ['get_active_launcher_count', 'get_launcher_bootstrap']);
    assert.deepEqual(errors, []);
    await close();
  });

  test('counter: 0 shows "0", a failure "—", and the next call comes 45 s later', async () => {
    const answers = [0, failWith('offline'), 5];
    const { page, errors, calls, close } = await openPage(session, {
      bridge: { get_launcher_bootstrap: nativeModel(), get_active_launcher_count: () => answers.shift() },
    });
    const count = () => page.locator('[data-testid=launcher-count]').textContent();
    const asked = () => calls.filter((c) => c.command === 'get_active_launcher_count').length;
    await untilEqual(count, '0', 'count');
    await page.clock.runFor(44999);
    assert.equal(asked(), 1);
    await page.clock.runFor(1);
    await untilEqual(count, '—', 'failed count');
    await page.clock.runFor(45000);
    await untilEqual(count, '5', 'third count');
    assert.equal(asked(), 3);
    assert.deepEqual(errors, []);
    await close();
  });

  test('the update downloads in the background and restarts only after the running play ends', async () => {
    const download = hold();
    const launch = hold();
    const { page, errors, commands, answered, close } = await openPage(session, {
      bridge: {
        get_launcher_bootstrap: nativeModel({ autoUpdate: true }),
        get_active_launcher_count: 1,
        'plugin:updater|check': { version: '0.2.0', currentVersion: '0.1.7', notes: null, date: null },
        'plugin:updater|download_and_install': download,
        launch_profile: launch,
        'plugin:process|restart': null,
      },
    });
    await untilEqual(() => toastTexts(page), ['Dostępna aktualizacja 0.2.0 — pobieram ją w tle…'], 'available toast');
    await page.click('[data-testid=play]');
    await untilEqual(() => playLabel(page), 'URUCHAMIANIE…', 'launching');
    download.resolve(null);
    // The page announces the restart in the turn the download's answer arrives, before it loads
    // what restarts: no toast then, and no restart, is the page waiting for the play to end.
    await answered('plugin:updater|download_and_install');
    assert.deepEqual({ toasts: await toastTexts(page), restart: commands().includes('plugin:process|restart') },
      { toasts: ['Dostępna aktualizacja 0.2.0 — pobieram ją w tle…'], restart: false }, 'no restart while play runs');
    launch.resolve(null);
    await until(() => commands().includes('plugin:process|restart'), 'restart');
    assert.deepEqual(await toastTexts(page), ['Dostępna aktualizacja 0.2.0 — pobieram ją w tle…',
      'Uruchomiono Minecraft 1.21.11.', 'Aktualizacja gotowa. Ponowne uruchamianie…']);
    assert.deepEqual(errors, []);
    await close();
  });

  test('a failing update check shows its toast; autoUpdate false checks nothing; offline shows its state', async () => {
    for (const autoUpdate of [true, false]) {
      const { page, commands, close } = await openPage(session, {
        bridge: { get_launcher_bootstrap: { ...nativeModel({ autoUpdate }), isOnline: autoUpdate }, get_active_launcher_count: 1 },
      });
      await untilEqual(() => page.evaluate(() => document.documentElement.dataset.bootstrap ?? null), 'ready', 'state');
      if (autoUpdate) {
        await untilEqual(() => toastTexts(page), ['Nie udało się sprawdzić aktualizacji launchera.'], 'failure toast');
      } else {
        await page.clock.runFor(1000);
        assert.deepEqual(await toastTexts(page), []);
      }
      assert.equal(commands().includes('plugin:updater|check'), autoUpdate);
      assert.equal(await page.locator('.connection').textContent(), autoUpdate ? 'Usługi online' : 'Tryb offline');
      await close();
    }
  });

  test('toasts shown 1 s apart leave 3.8 s after each', async () => {
    const { page, errors, close } = await openPage(session, {
      bridge: { get_launcher_bootstrap: nativeModel(), get_active_launcher_count: 1,
        open_external: failWith('Ten adres nie znajduje się na liście zaufanych stron') },
    });
    await untilEqual(() => page.locator('.brand-version').textContent(), '0.1.7', 'native model');
    const link = page.locator('.link-button', { hasText: 'Pomoc Minecraft' });
    await link.click();
    await untilEqual(async () => (await toastTexts(page)).length, 1, 'first toast');
    await page.clock.runFor(1000);
    await link.click();
    await untilEqual(async () => (await toastTexts(page)).length, 2, 'second toast');
    await page.clock.runFor(2799);
    assert.equal((await toastTexts(page)).length, 2);
    await page.clock.runFor(1);
    await untilEqual(async () => (await toastTexts(page)).length, 1, 'first gone');
    await page.clock.runFor(1000);
    await untilEqual(async () => (await toastTexts(page)).length, 0, 'second gone');
    assert.deepEqual(errors, []);
    await close();
  });

  test('outside text with markup shows literally and creates no element', async () => {
    const { page, errors, close } = await openPage(session, {
      bridge: {
        get_launcher_bootstrap: nativeModel({ accountName: XSS, newsTitle: XSS }),
        get_active_launcher_count: 1,
        launch_profile: failWith(XSS),
      },
    });
    await untilEqual(() => page.locator('.brand-version').textContent(), '0.1.7', 'native model');
    assert.deepEqual(await page.locator('.news-item h2').allTextContents(), [XSS]);
    assert.equal(await page.locator('[data-testid=account-picker] strong').textContent(), XSS);
    await page.click('[data-testid=play]');
    await untilEqual(() => toastTexts(page), [XSS], 'native sentence');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.deepEqual(errors, []);
    await close();
  });

  test('a skin is used only from https; one that fails to load gives the drawn head', async () => {
    const model = nativeModel();
    const cases = [
      ['data:image/png;base64,AAAA', 0],
      ['javascript:alert(1)', 0],
      ['https://127.0.0.1:9/skin.png', 0], // refused by the policy: the drawn head replaces it
    ];
    for (const [skinUrl, imgs] of cases) {
      model.accounts[0].skinUrl = skinUrl;
      const { page, close } = await openPage(session, { bridge: { get_launcher_bootstrap: model, get_active_launcher_count: 1 } });
      await untilEqual(() => page.locator('.brand-version').textContent(), '0.1.7', 'native model');
      const head = page.locator('[data-testid=account-picker] .player-head');
      await untilEqual(() => head.locator('img').count(), imgs, skinUrl);
      assert.equal(await head.locator('svg').count(), 1, skinUrl);
      await close();
    }
  });

  test('a focused field keeps its focus and typed text across the counter and bootstrap re-renders', async () => {
    const model = nativeModel();
    model.profiles[0] = { ...model.profiles[0], installed: false };
    const install = hold();
    let count = 0;
    const { page, errors, commands, close } = await openPage(session, {
      bridge: { get_launcher_bootstrap: model, get_active_launcher_count: () => { count += 1; return count; },
        install_profile: install, launch_profile: null },
    });
    await untilEqual(() => page.locator('.brand-version').textContent(), '0.1.7', 'native model');
    await page.locator('.link-button', { hasText: 'Wersje i profile' }).click();
    const field = page.getByPlaceholder('Szukaj wersji lub loadera…');
    await field.pressSequentially('fab');
    await page.evaluate(() => document.querySelector('[data-testid=play]').click()); // focus stays in the field
    await page.clock.runFor(900); // the progress re-renders the deck
    await field.pressSequentially('r');
    install.resolve(null); // then the whole model is replaced
    await until(() => commands().includes('launch_profile'), 'reload and launch');
    await field.pressSequentially('ic');
    await page.clock.runFor(45000);
    await untilEqual(() => page.locator('[data-testid=launcher-count]').textContent(), '2', 'counter re-render');
    assert.equal(await field.inputValue(), 'fabric');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Szukaj wersji lub loadera…');
    assert.deepEqual(errors, []);
    await close();
  });

  test('with no profile the picker reads "Wybierz profil" / "Brak profilu" and play does nothing', async () => {
    const model = nativeModel();
    model.profiles = [];
    const { page, errors, commands, close } = await openPage(session, {
      bridge: { get_launcher_bootstrap: model, get_active_launcher_count: 1 },
    });
    await untilEqual(() => page.locator('[data-testid=profile-picker] strong').textContent(), 'Wybierz profil', 'picker');
    assert.equal(await page.locator('[data-testid=profile-picker] small').textContent(), 'Brak profilu');
    assert.equal(await playLabel(page), 'POBIERZ I GRAJ');
    await page.click('[data-testid=play]');
    await page.clock.runFor(2000);
    assert.deepEqual(await toastTexts(page), []);
    assert.deepEqual(commands().filter((c) => !c.startsWith('get_')), []);
    assert.deepEqual(errors, []);
    await close();
  });
});
