// English mode over a tour of every screen: the page shows the whole-word rewrite of each Polish
// text, never rewrites a name, and differs from the earlier rewrite only where that one matched
// inside a word or rewrote a name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { translate, translateAround } from '../src/i18n/english.js';
import { oldTranslate } from '../test/support/old-english.js';
import { browserSuite } from './harness.mjs';
import { runTour } from './tour.mjs';

// Every text node and translated attribute in document order, whether it is kept (inside
// translate="no") and the value its attribute quotes; and the composed messages with their values.
function readPage() {
  const attributes = ['aria-label', 'title', 'placeholder', 'data-tooltip'];
  const kept = (el) => Boolean(el?.closest('[translate="no"]'));
  const texts = [];
  const walk = (node) => {
    if (node.nodeType === 3) {
      if (!['TEXTAREA', 'SCRIPT', 'STYLE'].includes(node.parentElement?.nodeName)) {
        texts.push({ kind: 'text', value: node.data, kept: kept(node.parentElement) });
      }
      return;
    }
    if (node.nodeType !== 1) return;
    for (const name of attributes) {
      if (node.hasAttribute(name)) {
        texts.push({ kind: name, value: node.getAttribute(name), kept: kept(node), verbatim: node.getAttribute(`data-verbatim-${name}`) });
      }
    }
    for (let child = node.firstChild; child; child = child.nextSibling) walk(child);
  };
  walk(document.body);
  const messages = [...document.querySelectorAll('.toast-message, .confirm h2')].map((el) => ({
    text: el.textContent, values: [...el.querySelectorAll('[translate="no"]')].map((v) => v.textContent) }));
  return { texts, messages };
}

// Where the names show, step by step: [step, selector, attribute (null: the text), English].
const NAMES = [
  ['home', '[data-testid=account-picker] strong', null, ['Stanley_PL']],
  ['home', '[data-testid=account-picker] strong', 'title', ['Stanley_PL']],
  ['account picker', '.picker-row strong', null, ['Stanley_PL', 'Stan']],
  ['profile picker', '.picker-row small', null, ['Stabilna 1.21.4', 'Stan', 'PvP Standard']],
  ['accounts', '.account-row h2', null, ['Stanley_PL', 'Stan', 'Okno']],
  ['accounts', '.account-row .icon-button.danger', 'aria-label',
    ['Remove account Stanley_PL', 'Remove account Stan', 'Remove account Okno']],
  ['accounts', '.toast-message', null, ['Signed in as Okno.']],
  ['remove account', '.confirm h2', null, ['Remove account Stanley_PL?']],
  ['friends', '.friend-card[data-friend] strong', null, ['Stanislaw_99', 'Stan']],
  ['friends', '.friend-card[data-friend] small', null, ['Online', 'Gra na Stan.example.net']],
  ['friends', '.status-message', null, ['Stan gry: Okno']],
  ['friends', '.search-hit strong', null, ['Stanislaw_99']],
  ['friends', '.friend-card[data-request-id] strong', null, ['Okno']],
  ['friends', '.chip', null, ['Mody', 'Nigdy Unblock']],
  ['friends', '.toast-message', null, ['Okno jest teraz Twoim znajomym.']],
  ['versions', '.profile-row strong', null, ['Stabilna 1.21.4', 'PvP Standard']],
  ['versions', '.profile-details h2', null, ['PvP Standard']],
  ['mods', 'tbody strong', null, ['Sodium', 'Standard Labels and Stance Tweaks', 'Stan', 'OldAnimations-Forge']],
  ['mods', '.context-bar option', null, ['1.21.4 • Fabric — Stabilna 1.21.4', '1.21.11 • Fabric — Stan', '1.8.9 • OptiFine — PvP Standard']],
  ['mods', '.context-bar select', 'title', ['Stabilna 1.21.4']],
  ['mods', 'tbody .icon-button.danger', 'aria-label', ['Usuń Standard Labels and Stance Tweaks', 'Usuń Stan', 'Usuń OldAnimations-Forge']],
  ['remove mod', '.confirm h2', null, ['Usunąć Standard Labels and Stance Tweaks?']],
  ['modrinth', '.project-card strong', null, ['Standard Labels and Stance Tweaks ', 'Mody ']],
  ['modrinth', '.project-card small', null, ['by Stanislaw_99 · 1.2M downloads', 'by Stan · 1.2M downloads']],
  ['modrinth', '.project-card p', null, ['Adds standard labels. Stan never stops.', 'Nigdy więcej lagów']],
  ['modrinth', '.toast-message', null, ['Installed mod Standard Labels and Stance Tweaks.']],
  ['shaders', '.toast-message', null, ['Selected shader Stan Shaders.']],
];

async function tour(session, language) {
  const seen = [];
  const { close } = await runTour(session, language, async (name, page) => {
    const names = await page.evaluate((places) => places.map(([, selector, attribute]) =>
      [...document.querySelectorAll(selector)].map((el) => (attribute ? el.getAttribute(attribute) : el.textContent))),
    NAMES.filter(([step]) => step === name));
    seen.push({ name, names, ...(await page.evaluate(readPage)) });
  });
  await close();
  return seen;
}

// The earlier rewrite of a composed message with its values left out of it.
function oldMessage({ text, values }) {
  let marked = text;
  values.forEach((v, i) => { marked = marked.split(v).join(`\uE000${i}\uE001`); });
  return values.reduce((t, v, i) => t.split(`\uE000${i}\uE001`).join(v), oldTranslate(marked).text);
}

// Page texts whose English differs from the earlier rewrite's: [Polish, earlier English, English].
// Not kept: an entry stood inside a word (here in a reader's message that quotes the mod's file).
const IN_WORD = [
  ['Nie można odczytać fabric.mod.json: brak pola „Standalone”',
    'Nie można odczytać fabric.mod.json: brak pola „Statusdalone”',
    'Nie można odczytać fabric.mod.json: brak pola „Standalone”'],
];
// Kept: names, titles, authors, descriptions and a typed command line, now as they are, also where
// the earlier rewrite replaced whole words; a label quoting a name translates around it.
const KEPT = [
  ['Stanley_PL', 'Statusley_PL', 'Stanley_PL'],
  ['Stan', 'Status', 'Stan'],
  ['Stabilna 1.21.4', 'Stable 1.21.4', 'Stabilna 1.21.4'],
  ['PvP Standard', 'PvP Statusdard', 'PvP Standard'],
  ['Usuń konto Stanley_PL', 'Remove account Statusley_PL', 'Remove account Stanley_PL'],
  ['Usuń konto Stan', 'Remove account Status', 'Remove account Stan'],
  ['Okno', 'Window', 'Okno'],
  ['Usuń konto Okno', 'Remove account Window', 'Remove account Okno'],
  ['Stanislaw_99', 'Statusislaw_99', 'Stanislaw_99'],
  ['Stan gry: Okno', 'Status gry: Window', 'Stan gry: Okno'],
  ['Gra na Stan.example.net', 'Gra na Status.example.net', 'Gra na Stan.example.net'],
  ['Mody', 'Mods', 'Mody'],
  ['Nigdy', 'Never', 'Nigdy'],
  ['Standard Labels and Stance Tweaks', 'Statusdard Labels and Statusce Tweaks', 'Standard Labels and Stance Tweaks'],
  ['Usuń Standard Labels and Stance Tweaks', 'Usuń Statusdard Labels and Statusce Tweaks', 'Usuń Standard Labels and Stance Tweaks'],
  ['Usuń Stan', 'Usuń Status', 'Usuń Stan'],
  ['Adds standard labels. Stan never stops.', 'Adds standard labels. Status never stops.', 'Adds standard labels. Stan never stops.'],
  ['Nigdy więcej lagów', 'Never więcej lagów', 'Nigdy więcej lagów'],
  ['Stan Shaders', 'Status Shaders', 'Stan Shaders'],
  ['Okno na świat', 'Window na świat', 'Okno na świat'],
  ['java -XX:+UseG1GC -Downer=Stan -Xmx4096M -jar minecraft.jar',
    'java -XX:+UseG1GC -Downer=Status -Xmx4096M -jar minecraft.jar',
    'java -XX:+UseG1GC -Downer=Stan -Xmx4096M -jar minecraft.jar'],
];
const rows = (map) => [...map].map(([source, [old, now]]) => [source, old, now]).sort();

browserSuite('English mode over every screen', (session) => {
  let tours = null;
  const both = () => {
    tours ??= (async () => ({ polish: await tour(session, 'Polski'), english: await tour(session, 'English') }))();
    return tours;
  };

  test('each page text reads as before in English, except entries inside words and names', async () => {
    const { polish, english } = await both();
    assert.deepEqual(english.map((s) => [s.name, s.texts.length]), polish.map((s) => [s.name, s.texts.length]));
    const wrong = [];
    const inWord = new Map();
    const kept = new Map();
    polish.forEach((step, s) => {
      step.texts.forEach((pl, i) => {
        const en = english[s].texts[i];
        const source = pl.value;
        const wanted = pl.kept ? source : translateAround(source, pl.verbatim);
        if (en.value !== wanted || en.kept !== pl.kept) wrong.push([step.name, pl.kind, source, en.value]);
        const old = oldTranslate(source);
        if (!pl.kept && !pl.verbatim && wanted !== old.text) {
          if (!old.inWord) wrong.push([step.name, 'changed without an in-word match', source, wanted]);
          inWord.set(source, [old.text, wanted]);
        } else if (wanted !== old.text) {
          kept.set(source, [old.text, wanted]);
        }
      });
      step.messages.forEach((message, i) => {
        const shown = english[s].messages[i].text;
        if (shown !== oldMessage(message)) wrong.push([step.name, 'message', message.text, shown]);
      });
    });
    assert.deepEqual(wrong, []);
    assert.deepEqual(rows(inWord), [...IN_WORD].sort());
    assert.deepEqual(rows(kept), [...KEPT].sort());
  });

  test('names show as they are on every screen and dialog in English', async () => {
    const { english } = await both();
    const seen = english.flatMap(({ name, names }) => NAMES.filter(([step]) => step === name)
      .map(([step, selector, attribute], i) => [step, selector, attribute, names[i]]));
    assert.deepEqual(seen, NAMES);
  });
});
