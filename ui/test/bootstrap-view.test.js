import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dragAction, dragStarts, errorText, summarizeBootstrap } from '../src/lib/bootstrap-view.js';

test('summary counts the lists and names the version', () => {
  const lines = summarizeBootstrap({ accounts: [{}], profiles: [{}, {}], mods: [], launcherVersion: '0.1.7', isOnline: true });
  assert.deepEqual(lines, ['Wersja launchera: 0.1.7', 'Konta: 1', 'Profile: 2', 'Mody: 0', 'Usługi online']);
});

test('summary survives malformed answers', () => {
  for (const answer of [null, [], 'x', 5]) {
    assert.deepEqual(summarizeBootstrap(answer), ['Nieprawidłowa odpowiedź launchera']);
  }
  assert.deepEqual(summarizeBootstrap({ accounts: 'x', isOnline: false }),
    ['Wersja launchera: —', 'Konta: 0', 'Profile: 0', 'Mody: 0', 'Tryb offline']);
});

test('a native rejection shows its sentence unchanged', () => {
  assert.equal(errorText('Nie znaleziono wybranego profilu'), 'Nie znaleziono wybranego profilu');
  assert.equal(errorText(new Error('boom')), 'boom');
  assert.equal(errorText(undefined), 'Nieznany błąd');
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
});

test('an armed drag starts only when the pointer moves with the primary button held', () => {
  assert.equal(dragStarts(true, { buttons: 1 }), true);
  assert.equal(dragStarts(true, { buttons: 3 }), true);
  assert.equal(dragStarts(true, { buttons: 0 }), false);
  assert.equal(dragStarts(false, { buttons: 1 }), false);
});
