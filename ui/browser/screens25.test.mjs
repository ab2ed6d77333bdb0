// Mods, settings, repair and English mode in the browser (fake bridge, page clock).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dismissedConfirm, failWith, hold, nativeModel, openScreen, playLabel, browserSuite, toastTexts, until, untilEqual } from './harness.mjs';

const mod = (name, extra = {}) => ({ id: `fabric-1-21-11::${name}.jar`, profileId: 'fabric-1-21-11', name, version: '1.0',
  author: 'Pakiet ORVANE', origin: 'builtin', required: false, enabled: true, compatible: true, description: 'd', ...extra });

function modsModel({ language = 'Polski' } = {}) {
  const model = nativeModel();
  model.settings.language = language;
  model.profiles[1] = { ...model.profiles[1], id: 'optifine-1-8-9', minecraftVersion: '1.8.9', loader: 'OptiFine',
    optimization: 'Import własnego OptiFine' };
  model.mods = [
    mod('Sodium', { required: true }),
    mod('Zoomify', { origin: 'user', author: 'isXander' }),
    mod('OldAnimations', { origin: 'user', enabled: false, compatible: false, incompatibilityReason: 'To mod Forge.' }),
  ];
  return model;
}
const items = (n, from = 0) => Array.from({ length: n }, (_, i) => ({ projectId: `p${from + i}`, slug: `p${from + i}`,
  title: `Projekt ${from + i}`, description: 'opis', author: 'autor', downloads: 1234567, iconUrl: null, projectType: 'mod',
  installed: false, installedFile: null, active: false }));

const searches = (calls) => calls.filter((c) => c.command === 'search_modrinth_projects').map((c) => c.args);

browserSuite('mods screen', (session) => {

  test('states, problems, the installed search without a call, a failed toggle rolling back', async () => {
    const { page, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: modsModel(), toggle_mod: failWith('Nie znaleziono wybranego moda'),
    }, 'Mody');
    const row = (name) => page.locator(`tr[data-mod-id="fabric-1-21-11::${name}.jar"]`);
    assert.equal(await row('Sodium').locator('.state-required').textContent(), ' Wymagany');
    assert.equal(await row('OldAnimations').locator('.state-broken').textContent(), ' Niezgodny');
    assert.equal(await row('OldAnimations').locator('.reason').textContent(), 'To mod Forge.');
    assert.equal(await row('OldAnimations').locator('[role=switch]').count(), 0);
    assert.equal(await page.locator('.segmented button', { hasText: 'Problemy' }).textContent(), 'Problemy (1)');
    await page.getByPlaceholder('Szukaj moda…').fill('isxander');
    assert.deepEqual(await page.locator('tbody strong').allTextContents(), ['Zoomify']);
    await page.getByPlaceholder('Szukaj moda…').fill('');
    const zoom = row('Zoomify').locator('[role=switch]');
    await zoom.click();
    await untilEqual(() => toastTexts(page), ['Nie udało się zmienić stanu moda.'], 'toggle failure');
    assert.equal(await zoom.getAttribute('aria-checked'), 'true');
    assert.deepEqual(commands().filter((c) => !c.startsWith('get_')), ['toggle_mod']);
    await close();
  });

  test('a cancelled import calls nothing; an OptiFine profile\'s mod tab shows the notice and sends nothing', async () => {
    const model = modsModel();
    model.profiles = model.profiles.map((p) => ({ ...p, active: p.id === 'optifine-1-8-9' }));
    const { page, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: model, 'plugin:dialog|open': null,
    }, 'Mody');
    await page.locator('button', { hasText: 'Dodaj .jar' }).click();
    await until(() => commands().includes('plugin:dialog|open'), 'dialog');
    await page.locator('.tabs button', { hasText: 'Mody Modrinth' }).click();
    await page.clock.runFor(1000);
    await page.locator('text=Ten profil nie obsługuje modów Fabric').waitFor();
    assert.deepEqual(commands().filter((c) => !c.startsWith('get_')), ['plugin:dialog|open']);
    assert.deepEqual(await toastTexts(page), []);
    await close();
  });

  test('fast typing sends one search 320 ms after the last key; an older answer arriving last changes nothing', async () => {
    const held = [];
    const { page, calls, answered, close } = await openScreen(session, {
      get_launcher_bootstrap: modsModel(), search_modrinth_projects: () => { const h = hold(); held.push(h); return h.promise; },
    }, 'Mody');
    await page.locator('.tabs button', { hasText: 'Mody Modrinth' }).click();
    await page.clock.runFor(320);
    await until(() => searches(calls).length === 1, 'first search');
    const field = page.getByPlaceholder('Szukaj modów na Modrinth…');
    for (const ch of 'iris') {
      await field.press(ch);
      await page.clock.runFor(100);
    }
    await page.clock.runFor(219);
    assert.equal(searches(calls).length, 1);
    await page.clock.runFor(1);
    await until(() => searches(calls).length === 2, 'typed search');
    assert.deepEqual(searches(calls)[1], { profileId: 'fabric-1-21-11', projectType: 'mod', query: 'iris', sort: 'downloads', offset: 0 });
    held[1].resolve(items(2, 50));
    await untilEqual(() => page.locator('.project-card strong').count(), 2, 'current results');
    held[0].resolve(items(5));
    await answered('search_modrinth_projects');
    await page.clock.runFor(10);
    assert.deepEqual(await page.locator('.project-card').evaluateAll((cards) => cards.map((c) => c.dataset.projectId)), ['p50', 'p51']);
    await close();
  });

  test('29 results hide "Pokaż kolejne wyniki", 30 show it, an empty next page hides it again', async () => {
    const pages = [items(29), items(30), []];
    const { page, calls, close } = await openScreen(session, {
      get_launcher_bootstrap: modsModel(), search_modrinth_projects: () => pages.shift(),
    }, 'Mody');
    const more = page.locator('button', { hasText: 'Pokaż kolejne wyniki' });
    await page.locator('.tabs button', { hasText: 'Mody Modrinth' }).click();
    await page.clock.runFor(320);
    await untilEqual(() => page.locator('.project-card').count(), 29, 'first page');
    assert.equal(await more.count(), 0);
    await page.locator('select[aria-label="Sortowanie wyników Modrinth"]').selectOption('updated');
    await page.clock.runFor(320);
    await untilEqual(() => page.locator('.project-card').count(), 30, 'full page');
    assert.equal(await more.count(), 1);
    await more.click();
    await untilEqual(() => more.count(), 0, 'more hidden');
    assert.equal(searches(calls).at(-1).offset, 30);
    assert.equal(await page.locator('.project-card').count(), 30);
    await close();
  });
});

browserSuite('settings screen', (session) => {

  test('memory, custom arguments, custom Java and a failing Java test', async () => {
    const { page, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(), test_java_path: failWith('Wskazana Java zwróciła błąd'),
    }, 'OPCJE');
    await page.locator('[data-section=java]').click();
    const slider = page.getByRole('slider', { name: 'Maksymalna pamięć gry' });
    assert.equal(await slider.isDisabled(), true);
    assert.equal(await page.locator('[data-testid=memory-text]').textContent(), '4 GB (auto)');
    await page.locator('.toggle', { hasText: 'Automatycznie' }).click();
    assert.equal(await slider.isEnabled(), true);
    assert.equal(await page.locator('[data-testid=memory-text]').textContent(), '4.0 GB');
    await page.locator('[data-preset=custom]').click();
    const area = page.getByRole('textbox', { name: 'Własne argumenty JVM' });
    await area.fill('-XX:+UseG1GC -Xmx8G');
    await page.locator('[data-testid=xmx-warning]').waitFor();
    await page.locator('.toggle', { hasText: 'Zarządzana' }).click();
    await page.getByPlaceholder('/usr/bin/java').waitFor();
    await page.locator('button', { hasText: 'Testuj' }).click();
    await untilEqual(() => page.locator('[data-testid=java-test]').textContent(), 'Nie udało się uruchomić wskazanej Javy.', 'java test');
    await close();
  });

  test('restore then "Anuluj" sends nothing; an equal bootstrap keeps the edits; a save sends all 15 keys and opens home', async () => {
    const model = nativeModel();
    model.profiles[0] = { ...model.profiles[0], installed: false };
    const { page, calls, commands, close } = await openScreen(session, {
      get_launcher_bootstrap: model, install_profile: null, launch_profile: null, save_launcher_settings: null,
    }, 'OPCJE');
    await page.locator('[data-section=advanced]').click();
    await page.locator('button', { hasText: 'Przywróć ustawienia' }).click();
    await page.locator('.settings-footer button', { hasText: 'Anuluj' }).click();
    assert.equal(await page.getAttribute('#root', 'data-screen'), 'home');
    assert.ok(!commands().includes('save_launcher_settings'));
    await page.locator('.side-button').click();
    await page.locator('select[aria-label="Po uruchomieniu gry"]').selectOption('keep');
    await page.click('[data-testid=play]'); // installs, reloads an equal model, launches
    await until(() => commands().includes('launch_profile'), 'launch');
    assert.equal(await page.locator('select[aria-label="Po uruchomieniu gry"]').inputValue(), 'keep');
    await page.locator('button', { hasText: 'Zapisz ustawienia' }).click();
    await untilEqual(() => page.getAttribute('#root', 'data-screen'), 'home', 'home after save');
    const saved = calls.find((c) => c.command === 'save_launcher_settings').args.settings;
    assert.equal(Object.keys(saved).length, 15);
    assert.equal(saved.onGameStart, 'keep');
    assert.equal(saved.gameDirectory, '/tmp/x');
    await close();
  });
});

browserSuite('repair screen', (session) => {

  test('factory consent kept across modes; backup unticked sends false; a fast answer jumps to the report', async () => {
    const { page, calls, close } = await openScreen(session, {
      get_launcher_bootstrap: nativeModel(),
      repair_installation: { checked: 10, repaired: 1, skipped: 0, duration: '7:3' },
    }, 'Napraw instalację');
    const start = page.locator('button', { hasText: 'Rozpocznij naprawę' });
    await page.locator('[data-mode=factory]').click();
    assert.equal(await start.isDisabled(), true);
    await page.getByText('Rozumiem, że pobrane wersje i cache zostaną usunięte.').click();
    await page.locator('[data-mode=quick]').click();
    await page.locator('[data-mode=factory]').click();
    assert.equal(await start.isEnabled(), true);
    await page.getByText('Utwórz kopię zapasową').click();
    await start.click();
    await untilEqual(() => page.locator('[data-testid=repair-duration]').textContent(), 'Czas operacji: 7:3', 'report');
    assert.deepEqual(calls.find((c) => c.command === 'repair_installation').args, { mode: 'factory', profileId: 'fabric-1-21-11', backup: false });
    await close();
  });

  test('a slow repair shows the progress; a failure returns to the summary with its sentence', async () => {
    const repair = hold();
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel(), repair_installation: repair }, 'Napraw instalację');
    await page.locator('button', { hasText: 'Rozpocznij naprawę' }).click();
    await untilEqual(() => page.locator('[data-testid=repair-percent]').textContent(), '4%', 'start');
    await page.clock.runFor(120 * 3);
    await untilEqual(() => page.locator('[data-testid=repair-percent]').textContent(), '28%', 'three ticks');
    repair.reject('Zadanie naprawy zostało przerwane');
    await untilEqual(() => toastTexts(page), ['Zadanie naprawy zostało przerwane'], 'failure');
    await page.locator('button', { hasText: 'Rozpocznij naprawę' }).waitFor();
    await close();
  });
});

browserSuite('English mode', (session) => {

  test('English texts, attributes, toasts; typed values untouched; "english" stays Polish', async () => {
    const model = nativeModel();
    model.settings.language = 'English';
    model.profiles[0] = { ...model.profiles[0], installed: false };
    const { page, errors, close } = await openScreen(session, { get_launcher_bootstrap: model, install_profile: failWith('Zadanie instalacji zostało przerwane') });
    await untilEqual(() => playLabel(page), 'DOWNLOAD & PLAY', 'play label');
    assert.equal(await page.evaluate(() => [document.documentElement.lang, document.title].join('|')), 'en|ORVANE CLIENT — Minecraft Launcher');
    assert.equal(await page.locator('.launcher-count').getAttribute('title'), 'Number of launchers active in the last two minutes');
    await page.click('[data-testid=play]');
    await untilEqual(() => toastTexts(page), ['The installation task was interrupted'], 'toast in English');
    await page.locator('.link-button', { hasText: 'Versions and profiles' }).click();
    const search = page.getByPlaceholder('Search versions or loaders…');
    await search.fill('Pobieranie');
    assert.equal(await search.inputValue(), 'Pobieranie');
    await close();
    const lower = nativeModel();
    lower.settings.language = 'english';
    const other = await openScreen(session, { get_launcher_bootstrap: lower });
    assert.equal(await playLabel(other.page), 'GRAJ');
    assert.equal(await other.page.evaluate(() => document.documentElement.lang), 'pl');
    await other.close();
    assert.deepEqual(errors, []);
  });

  test('saving English turns the page at once; saving Polish restores every text, toasts and the modal included', async () => {
    const { page, errors, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel(), save_launcher_settings: null }, 'OPCJE');
    await page.locator('[data-section=appearance]').click();
    await page.locator('select[aria-label="Język interfejsu"]').count(); // general section holds the select
    await page.locator('[data-section=general]').click();
    await page.locator('select[aria-label="Język interfejsu"]').selectOption('English');
    await page.locator('button', { hasText: 'Zapisz ustawienia' }).click();
    await untilEqual(() => toastTexts(page), ['Settings have been saved.'], 'english toast');
    assert.equal(await playLabel(page), 'PLAY');
    await page.locator('.side-button').click();
    await page.locator('[data-section=appearance]').click();
    assert.equal(await page.locator('.toggle-label').textContent(), 'Standard');
    await page.locator('.back-link').click();
    await page.locator('.link-button', { hasText: 'Microsoft accounts' }).click();
    await page.getByRole('button', { name: 'Remove account Gracz' }).click();
    assert.equal(await page.locator('.modal-head span').textContent(), 'Confirm operation');
    await page.locator('.modal button', { hasText: 'Cancel' }).click();
    await page.locator('.side-button').click();
    await page.locator('select[aria-label="Interface language"]').selectOption('Polski');
    await page.locator('button', { hasText: 'Save settings' }).click();
    await untilEqual(() => toastTexts(page), ['Ustawienia zostały zapisane.', 'Ustawienia zostały zapisane.'], 'toasts back in Polish');
    assert.equal(await playLabel(page), 'GRAJ');
    assert.equal(await page.locator('.launcher-count').getAttribute('title'), 'Liczba launcherów aktywnych w ostatnich dwóch minutach');
    assert.equal(await page.evaluate(() => [document.documentElement.lang, document.title].join('|')), 'pl|ORVANE CLIENT — Launcher Minecraft');
    // The modal shown in English before comes back Polish.
    await page.locator('.link-button', { hasText: 'Konta Microsoft' }).click();
    await page.getByRole('button', { name: 'Usuń konto Gracz' }).click();
    assert.equal(await page.locator('.modal-head span').textContent(), 'Potwierdź operację');
    assert.deepEqual((await page.locator('.modal-actions button').allTextContents()).map((t) => t.trim()), ['Anuluj', 'Usuń konto']);
    assert.deepEqual(errors, []);
    await close();
  });

  test('the friends data deletion asks in English', async () => {
    const model = nativeModel();
    model.settings.language = 'English';
    const { page, close } = await openScreen(session, {
      get_launcher_bootstrap: model, get_friends: { friends: [], incoming: [], outgoing: [], blocked: [], serverTime: 1 },
      update_friend_presence: null,
    }, 'Friends');
    assert.equal(await dismissedConfirm(page, page.locator('button', { hasText: 'Delete ORVANE Social data' })), 'Delete the ORVANE Social profile, friends, requests and blocks?');
    await close();
  });
});
