// English mode's table rewrite: whole words only, compared with the earlier rewrite; named
// messages that keep their values out of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAIRS } from '../src/i18n/pairs.js';
import { translate, translateAround } from '../src/i18n/english.js';
import { messageParts, messageText, named } from '../src/i18n/named.js';
import { oldTranslate } from './support/old-english.js';
import { setup } from './support/screen-setup.js';
import { requestConfirm } from '../src/logic/confirm.js';

test('every table entry alone comes out as before and as its own English', () => {
  for (const [pl, en] of PAIRS) {
    assert.equal(oldTranslate(pl).text, en, pl);
    assert.equal(translate(pl), en, pl);
  }
});

test('an entry is replaced only where no letter, digit or mark touches it', () => {
  const cases = [
    // names and outside text that hold an entry inside a word
    ['Stanley_PL', 'Stanley_PL'],
    ['Stanislaw_99', 'Stanislaw_99'],
    ['Standard Labels and Stance Tweaks', 'Standard Labels and Stance Tweaks'],
    ['Stanął', 'Stanął'],
    ['ŻStan', 'ŻStan'],
    ['Stanд', 'Stanд'],
    ['Stan\u0301czyk', 'Stan\u0301czyk'],
    ['11 sierpnia 2026', '11 sierpnia 2026'],
    ['1 sierpnia 20261', '1 sierpnia 20261'],
    // whole words still translate, whatever stands around them
    ['Stan', 'Status'],
    ['Stan_PL', 'Status_PL'],
    ['(Stan)', '(Status)'],
    ['Stabilna 1.21.4', 'Stable 1.21.4'],
    ['1 sierpnia 2026', 'August 1, 2026'],
    // a rejected match inside a word does not hide a later whole one
    ['Stanley Stan', 'Stanley Status'],
    // composed messages and native sentences, word for word
    ['Zalogowano jako ', 'Signed in as '],
    [' dodano do profilu.', ' added to the profile.'],
    ['Błąd: Sesja znajomych wygasła (HTTP 401)', 'Błąd: The friends session has expired (HTTP 401)'],
    ['Standardowe', 'Standard'],
    ['POBIERZ I GRAJ', 'DOWNLOAD & PLAY'],
  ];
  for (const [source, english] of cases) assert.equal(translate(source), english, source);
});

test('an attribute quoting a value translates around it', () => {
  const cases = [
    ['Usuń konto Stan', 'Stan', 'Remove account Stan'],
    ['Usuń konto Stanley_PL', 'Stanley_PL', 'Remove account Stanley_PL'],
    ['Stabilna 1.21.4', 'Stabilna 1.21.4', 'Stabilna 1.21.4'],
    ['Usuń konto Stan', null, 'Remove account Status'],
  ];
  for (const [source, kept, english] of cases) assert.equal(translateAround(source, kept), english, source);
});

test('a named message keeps its whole text for the logic and its values apart for the view', () => {
  const message = named`Usunąć konto ${'Stan'}?`;
  assert.equal(messageText(message), 'Usunąć konto Stan?');
  assert.deepEqual(messageParts(message), ['Usunąć konto ', { value: 'Stan' }, '?']);
  assert.deepEqual(named`${'Mod'} dodano do profilu.`.parts, [{ value: 'Mod' }, ' dodano do profilu.']);
  assert.equal(messageParts('Profil został usunięty.'), null);

  const s = setup();
  s.toasts.show(named`Zalogowano jako ${'Stan'}.`, 'success');
  s.toasts.show('Profil został usunięty.', 'success');
  assert.deepEqual(s.store.get().toasts.map((t) => [t.message, t.parts ?? null]), [
    ['Zalogowano jako Stan.', ['Zalogowano jako ', { value: 'Stan' }, '.']],
    ['Profil został usunięty.', null],
  ]);
  requestConfirm(s.store, { title: named`Usunąć profil ${'1.21.4'}?`, description: '', confirmLabel: 'Usuń profil', action: async () => {} });
  assert.equal(s.store.get().confirm.title, 'Usunąć profil 1.21.4?');
  assert.deepEqual(s.store.get().confirm.titleParts, ['Usunąć profil ', { value: '1.21.4' }, '?']);
});
