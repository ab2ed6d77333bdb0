// Focus rings in the real window, driven by real X key and pointer events (xdotool), which
// neither WebDriver's synthetic keys nor Chromium reproduce: after a pointer click, WebKit does not
// count focus that a key handler moves as keyboard focus, and it names Shift+Tab "Unidentified".
// A control reached by a key inside a dialog or a menu must draw the ring a Tab stop draws
// elsewhere; a pointer click draws none where it drew none before.
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { focusedLabel, invoke, launcherWindow, modalCount, profileForm, startClient, until, waitForPage } from './harness.mjs';
import { pressKey as key } from './xscreen.mjs';
import { RING_BOUND_MS, clickAt, placeWindow, settledFocus } from './ring.mjs';

// What draws a ring on an element: its outline and its shadow.
const RING = `const s = getComputedStyle(el);
  return { outline: s.outlineStyle === 'none' || parseFloat(s.outlineWidth) === 0 ? 'none'
    : s.outlineStyle + ' ' + s.outlineWidth + ' ' + s.outlineColor, shadow: s.boxShadow };`;

// The focused element, tagged so it can be found again: { label, ring, inModal }.
const focusedNow = (driver, tag) => driver.executeScript(`const el = document.activeElement;
  el.dataset.ringProbe = arguments[0];
  const label = (el.getAttribute('aria-label') || el.id || el.textContent).trim();
  const inModal = Boolean(el.closest('.modal'));
  const ring = (() => { ${RING} })();
  return { label, ring, inModal };`, tag);
const ringOf = (driver, tag) => driver.executeScript(`const el = document.querySelector('[data-ring-probe="' + arguments[0] + '"]');
  if (el === document.activeElement) return null;
  ${RING}`, tag);


// Presses `keys` one by one; after each, the focused control must be inside the dialog and draw
// the ring (an outline), and once focus has left it, it must look otherwise. Escape then closes
// the dialog. Answers the labels reached.
async function walk(driver, win, keys, name) {
  const reached = [];
  const leave = async (prev) => {
    const left = await ringOf(driver, prev.tag);
    if (left !== null) assert.notDeepEqual(left, prev.ring, `${name}: ${prev.label} looks the same focused and unfocused`);
  };
  await focusedNow(driver, `${name}-start`);
  for (const [i, k] of keys.entries()) {
    key(win, k);
    // The key reaches the page a moment after xdotool returns.
    const was = reached.at(-1)?.tag ?? `${name}-start`;
    await until(() => driver.executeScript('return document.activeElement.dataset.ringProbe !== arguments[0]', was), 5000,
      `${name}: focus to move on ${k} (${i + 1})`);
    const tag = `${name}-${i}`;
    if (reached.length > 0) await leave(reached.at(-1));
    const now = await focusedNow(driver, tag);
    assert.equal(now.inModal, true, `${name}: ${k} (${i + 1}) left the dialog`);
    assert.notEqual(now.ring.outline, 'none', `${name}: ${now.label} draws no ring after ${k} (${i + 1})`);
    reached.push({ ...now, tag });
  }
  await driver.executeScript('document.activeElement.blur()');
  await leave(reached.at(-1));
  key(win, 'Escape');
  await until(async () => (await modalCount(driver)) === 0, 5000, `${name}: Escape closes the dialog`);
  return reached.map((r) => r.label);
}

describe('focus rings in the real window', () => {
  let client;
  let driver;
  let win;

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
    // Enough profiles for the profile picker's list to scroll.
    for (const [id, name] of [['e2e-ring', 'Pierścień'], ...Array.from({ length: 6 }, (_, i) => [`e2e-ring-${i}`, `Profil ${i}`])]) {
      const created = await invoke(driver, 'create_profile', { profile: { ...profileForm(id, name), active: false } });
      assert.equal(created.ok, true, created.error);
    }
    await driver.navigate().refresh();
    await waitForPage(driver);
    win = await launcherWindow();
    await driver.executeScript("Array.from(document.querySelectorAll('.link-button')).find((b) => b.textContent.trim() === 'Wersje i profile').click()");
    await until(async () => (await focusedLabel(driver)) === 'Wersje i profile', 5000, 'the versions screen');
  });
  after(async () => { await client?.close(); });
  // A test that failed half-way leaves no dialog or menu behind for the next one: each Escape must
  // close one of them, else the clean-up fails naming what stayed open. The runner keeps only a
  // failed test's own error, so the next test names it too.
  const openNow = () => driver.executeScript(`return Array.from(document.querySelectorAll('.modal, .picker'), (el) =>
    (el.classList.contains('modal') ? 'the dialog ' + document.getElementById(el.getAttribute('aria-labelledby'))?.textContent
      : 'the menu ' + el.getAttribute('aria-label')))`);
  beforeEach(async () => {
    assert.deepEqual(await openNow(), [], 'left open by the test before, which Escape could not close');
  });
  afterEach(async () => {
    for (let left = await openNow(); left.length > 0;) {
      key(win, 'Escape');
      const was = left;
      await until(async () => (left = await openNow()).length < was.length, 5000, `Escape to close one of: ${was.join(', ')}`);
    }
  });

  test('the new-profile dialog: Tab, Shift+Tab and arrows draw the ring on every stop, Escape gives focus back', async () => {
    await clickAt(driver, win, '.screen-actions .button');
    await until(async () => (await focusedLabel(driver)) === 'new-profile-name', 5000, 'the name field');
    const reached = await walk(driver, win, ['Tab', 'Down', 'Tab', 'Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab'], 'new-profile');
    assert.deepEqual(reached,
      ['1.21.11', '1.21.10', 'Anuluj', 'Utwórz profil', 'Zamknij', 'new-profile-name', 'Zamknij', 'Utwórz profil']);
    assert.equal(await focusedLabel(driver), 'Dodaj profil');
  });

  test('a confirmation opened by the pointer starts without a ring; Tab then draws it', async () => {
    await driver.executeScript("Array.from(document.querySelectorAll('.segmented button')).find((b) => b.textContent === 'Wszystkie').click()");
    await driver.executeScript("document.querySelector('.profile-row[data-profile-id=\"e2e-ring\"]').click()");
    await clickAt(driver, win, '.details-actions .icon-button.danger');
    await until(async () => (await modalCount(driver)) === 1, 5000, 'the confirmation');
    const first = await focusedNow(driver, 'pointer-opened');
    assert.equal(first.label, 'Anuluj');
    assert.equal(first.ring.outline, 'none', 'a dialog opened by the pointer rings its first button');
    const reached = await walk(driver, win, ['Tab', 'Tab', 'Tab', 'shift+Tab'], 'confirm');
    assert.deepEqual(reached, ['Usuń profil', 'Zamknij', 'Anuluj', 'Zamknij']);
    assert.equal(await focusedLabel(driver), 'Usuń profil');
  });

  test('a confirmation opened by Enter rings its first button; a click on a button afterwards does not', async () => {
    key(win, 'Return');
    await until(async () => (await modalCount(driver)) === 1, 5000, 'the confirmation');
    const first = await focusedNow(driver, 'key-opened');
    assert.equal(first.label, 'Anuluj');
    assert.notEqual(first.ring.outline, 'none', 'a dialog opened by a key shows where focus is');
    // The pointer takes over: the button focus goes back to after a click shows no ring.
    await clickAt(driver, win, '.modal-head .icon-button');
    await until(async () => (await modalCount(driver)) === 0, 5000, 'the close button closes it');
    const back = await focusedNow(driver, 'after-click');
    assert.equal(back.label, 'Usuń profil');
    assert.equal(back.ring.outline, 'none', 'focus given back after a click rings its button');
  });

  test('the profile picker: its menu opened by Enter rings the item that arrows reach', async () => {
    await driver.executeScript("document.querySelector('[data-testid=profile-picker]').focus()");
    key(win, 'Return');
    await until(() => driver.executeScript("return document.activeElement.getAttribute('role') === 'menuitemradio'"), 5000,
      'the menu');
    for (const [i, k] of ['', 'Down', 'End'].entries()) {
      if (k) {
        const was = await driver.executeScript('return document.activeElement.textContent');
        key(win, k);
        await until(() => driver.executeScript('return document.activeElement.textContent !== arguments[0]', was), 5000, k);
      }
      const now = await focusedNow(driver, `menu-${i}`);
      assert.notEqual(now.ring.outline, 'none', `the menu item after ${k || 'Return'}: ${now.label}`);
    }
    key(win, 'Escape');
    await until(() => driver.executeScript("return document.activeElement.dataset.testid === 'profile-picker'"), 5000, 'focus back');
  });
  // Stops where the ring used to be clipped (a segmented group, a scrolling menu, the end of a
  // scrolled screen) or where the control stayed out of sight (arrows and Tab moving below the
  // visible part of the screen), and a layout only a wide window has. From `from`, focused by the
  // page, each key must reach the next control of `reach` with its whole ring in view, judged from
  // the window's pixels.
  const PRESETS = {
    open: "document.querySelector('.side-button').click(); document.querySelector('[data-section=java]').click()",
    from: '.settings-panel .toggle', keys: ['Tab', 'Right', 'Right', 'Right', 'Right', 'Right'],
    reach: ['auto', 'low', 'balanced', 'mods', 'streaming', 'custom'],
  };
  const STOPS = [
    { name: 'versions: the filter buttons', size: [1280, 800], open: "[...document.querySelectorAll('.link-button')].find((b) => b.textContent.trim() === 'Wersje i profile').click()",
      from: '.toolbar input', keys: ['Tab', 'Tab', 'Tab'], reach: ['Zainstalowane', 'Polecane', 'Wszystkie'] },
    { name: 'mods: the source tabs and the filters', size: [1280, 800], open: "[...document.querySelectorAll('.link-button')].find((b) => b.textContent.trim() === 'Mody').click()",
      from: '.context-bar select', keys: ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab'],
      reach: ['Zainstalowane', 'Mody Modrinth', 'Shadery', 'Szukaj moda…', 'Wszystkie', 'Wbudowane', 'Użytkownika', 'Problemy'] },
    { name: 'the profile picker: rows of its scrolling list', size: [1280, 800], open: "document.querySelector('.brand').click()",
      from: '[data-testid=profile-picker]', keys: ['Return', 'Down', 'End', 'Up'],
      reach: ['fabric-1-21-11', 'e2e-ring', 'Zarządzaj wersjami', 'e2e-ring-5'] },
    { name: 'settings at 980×640: the JVM presets by arrows, below the screen\'s visible end', size: [980, 640], ...PRESETS },
    { name: 'settings at 1920×1080: the JVM presets by arrows, six in one row', size: [1920, 1080], ...PRESETS },
    { name: 'settings: the custom JVM arguments field comes wholly into view', size: [1280, 800],
      open: "document.querySelector('.side-button').click(); document.querySelector('[data-section=java]').click(); document.querySelector('[data-preset=custom]').click()",
      from: '.jvm-editor .text-link', keys: ['Tab', 'Tab'], reach: ['Własne argumenty JVM', 'Podgląd pełnej komendy'] },
    { name: 'at 780×500: controls at the end of a scrolled screen', size: [780, 500],
      open: "document.querySelector('.side-button').click(); document.querySelector('[data-section=java]').click()",
      from: '.settings-panel .toggle', keys: ['Tab', 'Tab', 'Tab', 'Tab'], reach: ['auto', 'Zarządzana', 'Anuluj', 'Zapisz ustawienia'] },
  ];
  // What names the focused control: its profile or preset, its label, else its text.
  const nameOf = `const el = document.activeElement;
    return (el.dataset.profileId || el.dataset.preset || el.getAttribute('aria-label') || el.textContent).trim();`;

  test('every stop of the table shows its whole ring in view', async (t) => {
    const short = [];
    let slowest = null;
    let unshown = 0;
    for (const row of STOPS) {
      await placeWindow(driver, win, ...row.size);
      await driver.executeScript("document.querySelector('.brand').click()");
      await driver.executeScript(row.open);
      // The screen as it opens: at its top, the first control focused where it is.
      await driver.executeScript(`document.querySelector('.stage .screen').scrollTop = 0;
        document.querySelector(arguments[0]).focus({ preventScroll: true })`, row.from);
      for (const [i, k] of row.keys.entries()) {
        const was = `${row.name}-${i}`;
        await driver.executeScript('document.activeElement.dataset.ringStep = arguments[0]', was);
        key(win, k);
        const since = Date.now();
        await until(() => driver.executeScript('return document.activeElement.dataset.ringStep !== arguments[0]', was), 5000,
          `${row.name}: focus to move on ${k} (${i + 1})`);
        // The ring is judged on the window's picture once the page's scrolling has ended and drawn.
        // Past two stops that never showed, the rest are watched only to the bound: a window that
        // shows no ring at all fails within the test's time.
        const v = await settledFocus(driver, win, was, { since, capMs: unshown < 2 ? undefined : RING_BOUND_MS });
        if (!v?.shown) unshown++;
        const name = await driver.executeScript(nameOf);
        if (!name.startsWith(row.reach[i])) short.push(`${row.name}: ${k} (${i + 1}) reached ${name}, not ${row.reach[i]}`);
        else if (v.shortfall) short.push(`${row.name}: ${name}: ${v.shortfall}`);
        if (v.shown && v.ms > (slowest?.ms ?? -1)) slowest = { ms: v.ms, at: `${row.name}: ${name}` };
      }
      // A menu the row left open is closed before the next row focuses its first control.
      key(win, 'Escape');
      await until(() => driver.executeScript("return document.querySelector('.modal, .picker') === null"), 5000,
        `${row.name}: Escape to close what the row opened`);
    }
    if (slowest) t.diagnostic(`slowest ring: whole ${slowest.ms} ms after the key (${slowest.at})`);
    assert.equal(short.length, 0, `stops short of a whole ring in view:\n${short.join('\n')}`);
  });
});
