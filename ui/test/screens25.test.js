// Mods, settings, repair and the English table: pure helpers and flows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAIRS } from '../src/i18n/pairs.js';
import { translate } from '../src/i18n/english.js';
import {
  activeCount, cardAction, createCatalogue, formatDownloads, iconAddress, importMod, installFromModrinth, mergeResults, problemCount, shownMods, toggleMod,
} from '../src/logic/mods.js';
import {
  commandPreview, hasHeapFlag, memoryText, restoredForm, saveSettings, testJava,
} from '../src/logic/settings.js';
import { nextRepairProgress, runRepair, stageList, stageText } from '../src/logic/repair.js';
import { demoModel } from '../src/demo.js';
import { held } from './support/fake-clock.js';
import { setup } from './support/screen-setup.js';
import { fail } from './support/fake-api.js';


// ---- English table ----

test('the table: 444 pairs, no Polish text twice, every entry translates to its own English', () => {
  assert.equal(PAIRS.length, 444);
  assert.equal(new Set(PAIRS.map(([pl]) => pl)).size, 444);
  for (const [pl, en] of PAIRS) {
    assert.ok(pl && en && !/[{}]/.test(pl), pl);
    assert.equal(translate(pl), en, pl);
  }
});

test('listed pairs hold exactly, with the Linux wording where one named Windows', () => {
  const map = new Map(PAIRS);
  const cases = [
    ['POBIERZ I GRAJ', 'DOWNLOAD & PLAY'],
    ['GRAJ', 'PLAY'],
    ['Standardowe', 'Standard'],
    ['Stan', 'Status'],
    ['URUCHAMIANIE…', 'LAUNCHING…'],
    ['Zalogowano jako', 'Signed in as'],
    ['Import własnego OptiFine', 'Import your own OptiFine'],
    ['Nie znaleziono wybranego profilu', 'The selected profile could not be found'],
    ['Nieczytelna odpowiedź launchera', "The launcher's answer could not be read"],
    ['Nie można usunąć ostatniego profilu', 'The last profile cannot be removed'],
    ['Ta wersja Minecraft nie jest obsługiwana przez ten profil', 'This Minecraft version is not supported by this profile'],
    ['Sesja znajomych wygasła', 'The friends session has expired'],
    ['Java działa', 'Java is working'],
    ['1 sierpnia 2026', 'August 1, 2026'],
    ['Systemowy magazyn haseł (Secret Service) jest niedostępny', 'The system keyring (Secret Service) is unavailable'],
    ['Nie można otworzyć systemowego magazynu haseł', 'The system keyring could not be opened'],
    ['Wskaż plik java', 'Select a java file'],
  ];
  for (const [pl, en] of cases) assert.equal(map.get(pl), en, pl);
  for (const gone of ['Windows Credential Manager jest niedostępny', 'Nie można otworzyć Menedżera poświadczeń',
    'Wskaż plik java.exe albo javaw.exe']) assert.equal(map.has(gone), false, gone);
  assert.ok(!PAIRS.some(([pl, en]) => /Windows/.test(pl) || /Windows/.test(en)));
});

test('translation: longest first, produced text is final, composed messages piece by piece', () => {
  const cases = [
    ['POBIERZ I GRAJ', 'DOWNLOAD & PLAY'],
    ['Standardowe', 'Standard'],
    ['Zalogowano jako Steve.', 'Signed in as Steve.'],
    ['Uruchomiono Minecraft 1.21.11.', 'Launched Minecraft 1.21.11.'],
    ['Błąd: Sesja znajomych wygasła (HTTP 401)', 'Błąd: The friends session has expired (HTTP 401)'],
    ['Offline od 5 min', 'Offline od 5 min'],
    ['english', 'english'],
    ['', ''],
  ];
  for (const [pl, en] of cases) assert.equal(translate(pl), en, pl);
});

// ---- mods ----

test('installed list: filter, query over name and author, counts', () => {
  const mods = demoModel().mods.filter((m) => m.profileId === 'fabric-1-21-11');
  const names = (f, q) => shownMods(mods, f, q).map((m) => m.name);
  assert.equal(names('all', '').length, 8);
  assert.deepEqual(names('builtin', ''), ['Fabric API', 'Sodium', 'Lithium', 'FerriteCore', 'Mod Menu']);
  assert.deepEqual(names('user', ''), ['Zoomify', 'ShulkerBoxTooltip', 'OldAnimations-Forge']);
  assert.deepEqual(names('issues', ''), ['OldAnimations-Forge']);
  assert.deepEqual(names('all', 'caffeine'), ['Sodium', 'Lithium']);
  assert.deepEqual(names('all', 'SODIUM  '), [], 'the query is not trimmed');
  assert.deepEqual(names('all', 'SODIUM C'), ['Sodium'], 'name, a space, then the author');
  assert.equal(problemCount(mods), 1);
  assert.equal(activeCount(mods), 7);
});

test('catalogue: merge keeps each project once, card action by state, downloads and icons', () => {
  const item = (projectId, extra = {}) => ({ projectId, projectType: 'mod', installed: false, active: false, ...extra });
  assert.deepEqual(mergeResults([item('a'), item('b')], [item('b'), item('c'), item('c')]).map((i) => i.projectId), ['a', 'b', 'c']);
  const cases = [
    [item('s', { projectType: 'shader', installed: true, active: false }), 'use'],
    [item('s', { projectType: 'shader', installed: true, active: true }), 'active'],
    [item('m', { installed: true }), 'installed'],
    [item('m'), 'install'],
    [item('s', { projectType: 'shader' }), 'install'],
  ];
  for (const [i, action] of cases) assert.equal(cardAction(i), action, JSON.stringify(i));
  assert.equal(formatDownloads(1234567, 'en'), '1.2M');
  assert.equal(formatDownloads(999, 'en'), '999');
  assert.equal(iconAddress('https://cdn.modrinth.com/i.png'), 'https://cdn.modrinth.com/i.png');
  for (const bad of ['http://cdn.modrinth.com/i.png', 'javascript:alert(1)', 'data:image/png;base64,AA', null, '']) {
    assert.equal(iconAddress(bad), null, String(bad));
  }
});

test('catalogue search: one search 320 ms after the last change, superseded answers dropped, 30 means more', async () => {
  const answers = [];
  const s = setup({ searchModrinth: () => { const h = held(); answers.push(h); return h.promise; } });
  let view = null;
  const cat = createCatalogue(s.deps, (v) => { view = v; });
  const fabric = demoModel().profiles[0];
  const ctx = (query, extra = {}) => ({ tab: 'mod', query, sort: 'downloads', profile: fabric, ...extra });
  for (const q of ['s', 'so', 'sod']) {
    cat.schedule(ctx(q));
    await s.clock.advance(100);
  }
  await s.clock.advance(219);
  assert.equal(s.calls.length, 0);
  await s.clock.advance(1);
  assert.deepEqual(s.calls, [['searchModrinth', { profileId: 'fabric-1-21-11', projectType: 'mod', query: 'sod', sort: 'downloads', offset: 0 }]]);
  cat.schedule(ctx('sod', { tab: 'shader' }));
  await s.clock.advance(320);
  const page = (n, from = 0) => Array.from({ length: n }, (_, i) => ({ projectId: `p${from + i}` }));
  answers[1].resolve(page(30));
  await s.clock.flush();
  answers[0].resolve(page(5, 100)); // the mod tab's answer arrives last
  await s.clock.flush();
  assert.equal(view.results.length, 30);
  assert.equal(view.results[0].projectId, 'p0');
  assert.equal(view.hasMore, true);
  cat.more(ctx('sod', { tab: 'shader' }));
  assert.equal(s.calls.at(-1)[1].offset, 30);
  answers[2].resolve([]);
  await s.clock.flush();
  assert.equal(view.hasMore, false);
  assert.equal(view.results.length, 30);
  // An OptiFine profile's mod tab sends nothing.
  const before = s.calls.length;
  cat.schedule(ctx('x', { profile: demoModel().profiles[6] }));
  await s.clock.advance(1000);
  assert.equal(s.calls.length, before);
  assert.deepEqual(view.results, []);
});

test('toggle: switch locked while its call runs; a failure restores the value from before the call', async () => {
  const call = held();
  const s = setup({ toggleMod: () => call.promise });
  const zoom = () => s.store.get().model.mods.find((m) => m.name === 'Zoomify');
  const first = toggleMod(s.deps, zoom());
  assert.equal(zoom().enabled, false);
  await toggleMod(s.deps, zoom());
  assert.equal(s.calls.length, 1, 'the second toggle waits for the first');
  call.reject('x');
  await first;
  assert.equal(zoom().enabled, true);
  assert.deepEqual(s.texts(), [['error', 'Nie udało się zmienić stanu moda.']]);
  const lithium = s.store.get().model.mods.find((m) => m.name === 'Lithium');
  await toggleMod(s.deps, lithium);
  assert.equal(s.calls.length, 1, 'required mods are never toggled');
});

test('import: a cancelled dialog calls nothing more; success reloads and names the file', async () => {
  const cancelled = setup({ addUserMod: null });
  await importMod(cancelled.deps, demoModel().profiles[0]);
  assert.deepEqual(cancelled.names(), ['addUserMod']);
  assert.deepEqual(cancelled.texts(), []);
  const ok = setup({ addUserMod: 'Iris.jar', getBootstrap: demoModel() });
  await importMod(ok.deps, demoModel().profiles[0]);
  assert.deepEqual(ok.names(), ['addUserMod', 'getBootstrap']);
  assert.deepEqual(ok.texts(), [['success', 'Iris.jar dodano do profilu.']]);
});

test('Modrinth install lives in the root: a second one is not started while the first runs', async () => {
  const call = held();
  const s = setup({ installModrinth: () => call.promise, getBootstrap: demoModel() });
  const profile = demoModel().profiles[0];
  const item = { projectId: 'iris', slug: 'iris', title: 'Iris', projectType: 'shader' };
  const first = installFromModrinth(s.deps, profile, item);
  assert.equal(s.store.get().modrinthInstall, 'iris');
  assert.equal(await installFromModrinth(s.deps, profile, { ...item, projectId: 'other' }), false);
  call.resolve({});
  assert.equal(await first, true);
  assert.deepEqual(s.names(), ['installModrinth', 'getBootstrap']);
  assert.deepEqual(s.texts(), [['success', 'Zainstalowano i wybrano shader Iris.']]);
  assert.equal(s.store.get().modrinthInstall, null);
});

// ---- settings ----

test('memory texts, heap flag warning and command preview', () => {
  const profile = { memoryRecommendationMb: 4096 };
  assert.equal(memoryText({ autoMemory: true, memoryMb: 9999 }, profile), '4 GB (auto)');
  assert.equal(memoryText({ autoMemory: true }, { memoryRecommendationMb: 2560 }), '2.5 GB (auto)');
  assert.equal(memoryText({ autoMemory: false, memoryMb: 6144 }, profile), '6.0 GB');
  assert.equal(memoryText({ autoMemory: false, memoryMb: 2560 }, profile), '2.5 GB');
  for (const [args, warn] of [['-Xmx4G', true], ['-XX:+UseG1GC -Xms1G', true], ['-xmx4g', false], ['', false]]) {
    assert.equal(hasHeapFlag(args), warn, args);
  }
  assert.equal(commandPreview({ customJvmArgs: '-XX:+UseG1GC', memoryMb: 6144 }), 'java -XX:+UseG1GC -Xmx6144M -jar minecraft.jar');
});

test('restore keeps the data folder and telemetry; save sends all 15 keys and opens home', async () => {
  const form = { ...demoModel().settings, gameDirectory: '/home/gracz/.local/share/pl.merivold.orvane', language: 'English' };
  const restored = restoredForm(form);
  assert.equal(restored.language, 'Polski');
  assert.equal(restored.gameDirectory, '/home/gracz/.local/share/pl.merivold.orvane');
  const s = setup({ saveSettings: null });
  assert.equal(await saveSettings(s.deps, form), true);
  assert.equal(Object.keys(s.calls[0][1].settings).length, 15);
  assert.equal(s.store.get().model.settings.language, 'English');
  assert.equal(s.store.get().screen, 'home');
  const f = setup({ saveSettings: fail('x') });
  f.store.set({ screen: 'settings' });
  assert.equal(await saveSettings(f.deps, form), false);
  assert.equal(f.store.get().screen, 'settings');
  assert.deepEqual(f.texts(), [['error', 'Nie udało się zapisać ustawień.']]);
  assert.equal(await testJava(setup({ testJavaPath: fail('Wskazana Java zwróciła błąd') }).deps, ''), 'Nie udało się uruchomić wskazanej Javy.');
  assert.equal(await testJava(setup({ testJavaPath: 'openjdk version "21"' }).deps, '/usr/bin/java'), 'openjdk version "21"');
});

// ---- repair ----

test('repair progress, stage text and stage list', () => {
  const seq = [4];
  while (seq.at(-1) < 92) seq.push(nextRepairProgress(seq.at(-1)));
  assert.deepEqual(seq.slice(0, 22), [4, 13, 21, 28, 34, 40, 45, 50, 54, 58, 61, 64, 67, 70, 72, 74, 76, 78, 79, 80, 81, 82]);
  assert.equal(seq.at(-1), 92);
  assert.equal(nextRepairProgress(92), 92);
  const cases = [
    [19, 'Sprawdzanie manifestu profilu…', ['current', 'waiting', 'waiting', 'waiting']],
    [20, 'Sprawdzanie manifestu profilu…', ['done', 'current', 'waiting', 'waiting']],
    [54, 'Weryfikacja plików gry…', ['done', 'current', 'waiting', 'waiting']],
    [55, 'Sprawdzanie loadera i modów…', ['done', 'done', 'current', 'waiting']],
    [81, 'Sprawdzanie loadera i modów…', ['done', 'done', 'current', 'waiting']],
    [82, 'Kończenie naprawy…', ['done', 'done', 'done', 'current']],
    [100, 'Naprawa zakończona', ['done', 'done', 'done', 'done']],
  ];
  for (const [p, text, states] of cases) {
    assert.equal(stageText(p), text, String(p));
    assert.deepEqual(stageList(p).map(([, st]) => st), states, String(p));
  }
});

test('repair run: an answer within 120 ms jumps to the report; a failure returns to the summary', async () => {
  const s = setup({ runRepair: { checked: 1, repaired: 2, skipped: 0, duration: '01:05' }, getBootstrap: demoModel() });
  const run = runRepair(s.deps, { mode: 'quick', profileId: 'fabric-1-21-11', backup: false });
  assert.equal(s.store.get().repair.progress, 4);
  await run;
  assert.deepEqual(s.calls[0], ['runRepair', { mode: 'quick', profileId: 'fabric-1-21-11', backup: false }]);
  assert.deepEqual(s.store.get().repair, { mode: 'quick', running: false, progress: 100,
    report: { checked: 1, repaired: 2, skipped: 0, duration: '01:05' } });
  assert.equal(s.clock.pending(), 0);
  const f = setup({ runRepair: fail('Zadanie naprawy zostało przerwane') });
  await runRepair(f.deps, { mode: 'factory', profileId: 'x', backup: true });
  assert.deepEqual(f.store.get().repair, { mode: 'factory', running: false, progress: 0, report: null });
  assert.deepEqual(f.texts(), [['error', 'Zadanie naprawy zostało przerwane']]);
});
