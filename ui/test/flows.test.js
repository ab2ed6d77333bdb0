// The page's flows with a fake calling layer and a fake clock: no DOM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { beginBusy, endBusy } from '../src/store.js';
import { TOAST_MS } from '../src/logic/toasts.js';
import { play, PROGRESS_TICKS, tickFitting } from '../src/logic/play.js';
import { switchAccount, switchProfile } from '../src/logic/switches.js';
import { startup, COUNTER_MS } from '../src/logic/startup.js';
import { autoUpdate } from '../src/logic/update.js';
import { requestConfirm, closeConfirm, runConfirmed } from '../src/logic/confirm.js';
import { dragAction, dragStarts } from '../src/logic/drag.js';
import { demoModel } from '../src/demo.js';
import { held } from './support/fake-clock.js';
import { setup } from './support/screen-setup.js';
import { fail } from './support/fake-api.js';



const activate = (id) => (m) => ({ ...m, profiles: m.profiles.map((p) => ({ ...p, active: p.id === id })) });

test('play on an installed profile launches at once, without install or reload', async () => {
  const s = setup({});
  const run = play(s.deps);
  assert.equal(s.store.get().playState, 'launching');
  await run;
  assert.deepEqual(s.calls, [['launchProfile', { profileId: 'fabric-1-21-11', accountId: 'account-main' }]]);
  assert.deepEqual(s.texts(), [['success', 'Uruchomiono Minecraft 1.21.11.']]);
  assert.equal(s.store.get().playState, 'idle');
});

test('play on a missing profile installs with the simulated progress, reloads, then launches', async () => {
  const install = held();
  const fresh = demoModel();
  const s = setup({ installProfile: () => install.promise, getBootstrap: fresh }, activate('fabric-1-18-2'));
  const seen = [];
  s.store.subscribe((st) => { if (seen.at(-1) !== `${st.playState} ${st.playProgress}`) seen.push(`${st.playState} ${st.playProgress}`); });
  const run = play(s.deps);
  await s.clock.advance(90 * 25);
  install.resolve(null);
  await run;
  const progress = seen.filter((x) => x.startsWith('installing')).map((x) => Number(x.split(' ')[1]));
  assert.deepEqual(progress.slice(0, 4), [8, 12, 16, 20]);
  assert.ok(progress.includes(88) && progress.includes(91) && progress.at(-1) === 100, progress.join());
  assert.ok(!progress.some((p) => p > 91 && p < 100));
  assert.deepEqual(s.names(), ['installProfile', 'getBootstrap', 'launchProfile']);
  assert.equal(s.store.get().model, fresh);
  assert.deepEqual(s.texts(), [['success', 'Uruchomiono Minecraft 1.18.2.']]);
  assert.equal(s.store.get().playProgress, 0);
  assert.equal(s.clock.pending(), 1, 'only the toast timer is left');
});

test('a tick fitted to an install of known length shows 8 … 91 before that install answers', async () => {
  const installMs = 1400;
  const s = setup({ installProfile: () => new Promise((resolve) => s.clock.setTimeout(resolve, installMs)) },
    activate('fabric-1-18-2'));
  let progress = [];
  s.store.subscribe((st) => { if (st.playState === 'installing') progress.push(st.playProgress); });
  const run = play({ ...s.deps, tickMs: () => tickFitting(installMs) });
  await s.clock.advance(installMs - 1);
  progress = [...new Set(progress)];
  assert.equal(progress.length, PROGRESS_TICKS + 1);
  assert.deepEqual([progress[0], progress.at(-2), progress.at(-1)], [8, 88, 91]);
  await s.clock.advance(1);
  await run;
  assert.deepEqual(s.texts(), [['success', 'Uruchomiono Minecraft 1.18.2.']]);
});

test('play failures show the trimmed text, else the fixed sentence, and return to idle', async () => {
  const cases = [
    [{ installProfile: fail('Zadanie instalacji zostało przerwane') }, 'Zadanie instalacji zostało przerwane', ['installProfile']],
    [{ getBootstrap: fail('  boom  ') }, 'boom', ['installProfile', 'getBootstrap']],
    [{ launchProfile: fail('   ') }, 'Nie udało się uruchomić gry.', ['installProfile', 'getBootstrap', 'launchProfile']],
    [{ launchProfile: fail(new Error(' Trwa już przygotowywanie innego uruchomienia Minecraft ')) },
      'Trwa już przygotowywanie innego uruchomienia Minecraft', ['installProfile', 'getBootstrap', 'launchProfile']],
    [{ launchProfile: fail({ code: 3 }) }, 'Nie udało się uruchomić gry.', ['installProfile', 'getBootstrap', 'launchProfile']],
  ];
  for (const [answers, text, names] of cases) {
    const s = setup({ getBootstrap: demoModel(), ...answers }, activate('fabric-1-18-2'));
    await play(s.deps);
    assert.deepEqual(s.texts(), [['error', text]]);
    assert.deepEqual(s.names(), names);
    assert.equal(s.store.get().playState, 'idle');
    assert.equal(s.store.get().playProgress, 0);
    assert.deepEqual(s.store.get().busy, {});
  }
});

test('play refusals before any call: no account, reauth, OptiFine without import, second press', async () => {
  const cases = [
    [(m) => ({ ...m, accounts: [] }), 'accounts', [['info', 'Najpierw dodaj konto Microsoft.']]],
    [(m) => ({ ...m, accounts: m.accounts.map((a) => ({ ...a, active: a.id === 'account-alt' })) }), 'accounts',
      [['info', 'Odśwież sesję aktywnego konta.']]],
    [activate('optifine-1-8-9'), 'mods', [['info', 'Zaimportuj własny plik OptiFine dla 1.8.9.']]],
    [(m) => ({ ...m, profiles: [] }), 'home', []],
  ];
  for (const [edit, screen, toasts] of cases) {
    const s = setup({}, edit);
    await play(s.deps);
    assert.deepEqual(s.calls, []);
    assert.equal(s.store.get().screen, screen);
    assert.deepEqual(s.texts(), toasts);
  }
  // An imported OptiFine (a mod of that profile named like it) lets the profile start.
  const s = setup({}, (m) => ({ ...activate('optifine-1-8-9')(m), mods: [...m.mods, { profileId: 'optifine-1-8-9', name: 'OptiFine' }] }));
  await play(s.deps);
  assert.deepEqual(s.names(), ['launchProfile']);
  // A double click starts one flow.
  const launch = held();
  const d = setup({ launchProfile: () => launch.promise });
  const first = play(d.deps);
  await play(d.deps);
  launch.resolve(null);
  await first;
  assert.deepEqual(d.names(), ['launchProfile']);
});

test('switches mark only the chosen entry after the launcher stored it; failures change nothing', async () => {
  const s = setup({});
  assert.equal(await switchProfile(s.deps, 'fabric-1-20-1'), true);
  assert.deepEqual(s.store.get().model.profiles.filter((p) => p.active).map((p) => p.id), ['fabric-1-20-1']);
  assert.equal(await switchAccount(s.deps, 'account-alt'), true);
  assert.deepEqual(s.store.get().model.accounts.filter((a) => a.active).map((a) => a.id), ['account-alt']);
  assert.equal(s.store.get().screen, 'accounts');
  assert.deepEqual(s.texts(), [['info', 'To konto wymaga ponownego logowania.']]);

  const f = setup({ setActiveProfile: fail('x'), setActiveAccount: fail('y') });
  const before = f.store.get().model;
  assert.equal(await switchProfile(f.deps, 'fabric-1-20-1'), false);
  assert.equal(await switchAccount(f.deps, 'account-second'), false);
  assert.equal(f.store.get().model, before);
  assert.deepEqual(f.texts(), [['error', 'Nie udało się zmienić profilu.'], ['error', 'Nie udało się przełączyć konta.']]);
});

test('start-up: a failing bootstrap keeps the demo with the info toast and checks no update', async () => {
  const s = setup({ getBootstrap: fail('nope'), getActiveLauncherCount: 0 });
  const results = [];
  const stop = startup({ ...s.deps, native: () => true, onBootstrap: (r) => results.push(r) });
  await s.clock.flush();
  assert.deepEqual(s.texts(), [['info', 'Działamy na lokalnych danych demonstracyjnych.']]);
  assert.deepEqual(results, ['failed']);
  assert.equal(s.store.get().source, 'demo');
  assert.equal(s.store.get().launcherCount, 0);
  assert.ok(!s.names().includes('checkAndInstallUpdate'));
  stop();
});

test('start-up: the counter shows a number or none and asks again every 45 s; stop drops late answers', async () => {
  let answer = () => 0;
  const s = setup({ getBootstrap: demoModel(), getActiveLauncherCount: () => answer() });
  const stop = startup({ ...s.deps, native: () => true });
  await s.clock.flush();
  assert.equal(s.store.get().launcherCount, 0);
  answer = fail('offline');
  await s.clock.advance(COUNTER_MS - 1);
  assert.equal(s.store.get().launcherCount, 0);
  await s.clock.advance(1);
  assert.equal(s.store.get().launcherCount, null);
  answer = () => 7;
  await s.clock.advance(COUNTER_MS);
  assert.equal(s.store.get().launcherCount, 7);
  assert.equal(s.names().filter((n) => n === 'getActiveLauncherCount').length, 3);
  stop();
  await s.clock.advance(COUNTER_MS * 3);
  assert.equal(s.names().filter((n) => n === 'getActiveLauncherCount').length, 3);
});

test('start-up: the native bootstrap replaces the model; the update runs only when autoUpdate is true', async () => {
  // `early`: the request the page sent before its first render is used, not sent again.
  for (const [autoUpdate, early] of [[true, false], [false, false], [true, true], [false, true]]) {
    const model = { ...demoModel(), launcherVersion: '0.1.7' };
    model.settings.autoUpdate = autoUpdate;
    const s = setup({ getBootstrap: early ? fail('asked twice') : model, getActiveLauncherCount: 1, checkAndInstallUpdate: false });
    const stop = startup({ ...s.deps, native: () => true, bootstrap: early ? Promise.resolve(model) : null });
    await s.clock.flush();
    stop();
    assert.equal(s.store.get().model, model);
    assert.equal(s.store.get().source, 'native');
    assert.equal(s.names().includes('checkAndInstallUpdate'), autoUpdate);
    assert.equal(s.names().includes('getBootstrap'), !early);
  }
});

test('update: available toast, restart held while a flow runs, failure toast', async () => {
  const s = setup({
    checkAndInstallUpdate: async (_args, report, { beforeRestart }) => {
      report('checking');
      report('available', '0.2.0');
      report('downloading', '0.2.0');
      await beforeRestart();
      report('restarting', '0.2.0');
      return true;
    },
  });
  beginBusy(s.store, 'play');
  let done = false;
  autoUpdate(s.deps).then(() => { done = true; });
  await s.clock.flush();
  assert.deepEqual(s.texts(), [['info', 'Dostępna aktualizacja 0.2.0 — pobieram ją w tle…']]);
  assert.equal(done, false);
  endBusy(s.store, 'play');
  await s.clock.flush();
  assert.equal(done, true);
  assert.deepEqual(s.texts().at(-1), ['success', 'Aktualizacja gotowa. Ponowne uruchamianie…']);

  const f = setup({ checkAndInstallUpdate: fail('Polecenie plugin:updater|check nie jest jeszcze dostępne') });
  assert.equal(await autoUpdate(f.deps), false);
  assert.deepEqual(f.texts(), [['error', 'Nie udało się sprawdzić aktualizacji launchera.']]);
});

test('toasts: counter ids, each leaves 3.8 s after it was shown, close removes at once', async () => {
  const s = setup({});
  const a = s.toasts.show('pierwszy');
  await s.clock.advance(1000);
  const b = s.toasts.show('drugi', 'error');
  const c = s.toasts.show('trzeci', 'success');
  assert.equal(new Set([a, b, c]).size, 3);
  s.toasts.dismiss(c);
  assert.deepEqual(s.texts(), [['info', 'pierwszy'], ['error', 'drugi']]);
  await s.clock.advance(TOAST_MS - 1000);
  assert.deepEqual(s.texts(), [['error', 'drugi']]);
  await s.clock.advance(999);
  assert.deepEqual(s.texts(), [['error', 'drugi']]);
  await s.clock.advance(1);
  assert.deepEqual(s.texts(), []);
});

test('confirmation: a failing action shows the sentence and closes only its own request', async () => {
  const s = setup({});
  const first = held();
  requestConfirm(s.store, { title: 'Usunąć?', description: '', confirmLabel: 'Usuń', danger: true, action: () => first.promise });
  const running = runConfirmed(s.store, s.toasts);
  assert.equal(s.store.get().confirm.running, true);
  await runConfirmed(s.store, s.toasts); // a second press while it runs does nothing
  closeConfirm(s.store);
  const second = requestConfirm(s.store, { title: 'Inne', description: '', confirmLabel: 'OK', danger: false, action: async () => {} });
  first.reject('x');
  await running;
  assert.deepEqual(s.texts(), [['error', 'Operacja nie powiodła się.']]);
  assert.equal(s.store.get().confirm?.id, second, 'the second request stays open');
  await runConfirmed(s.store, s.toasts);
  assert.equal(s.store.get().confirm, null);
  assert.equal(s.texts().length, 1);
});

test('drag region: primary press arms, double press toggles, controls and other buttons do nothing', () => {
  const plain = { closest: () => null };
  const control = { closest: () => ({}) };
  const cases = [
    [{ button: 0, detail: 1, target: plain }, 'arm'],
    [{ button: 0, detail: 2, target: plain }, 'toggle_maximize'],
    [{ button: 2, detail: 1, target: plain }, null],
    [{ button: 0, detail: 1, target: control }, null],
    [null, null],
  ];
  for (const [event, expected] of cases) assert.equal(dragAction(event), expected);
  assert.equal(dragStarts(true, { buttons: 1 }), true);
  assert.equal(dragStarts(true, { buttons: 0 }), false);
  assert.equal(dragStarts(false, { buttons: 1 }), false);
});
