// The keyboard paths through dialogs, pickers and screen changes; long outside texts and the
// smallest window never push a screen past the stage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, nativeModel, openScreen, until, untilEqual } from './harness.mjs';

const account = (id, username, extra = {}) => ({ id, username, email: 'Konto Microsoft', status: 'ready', active: false,
  license: 'Minecraft: Java Edition', lastUsed: 'Nigdy', avatar: ['#112233', '#445566', '#778899'], ...extra });

// What has focus, described by its text or label.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return (el.getAttribute('aria-label') || el.id || el.textContent).trim();
});
const insideModal = (page) => page.evaluate(() => Boolean(document.activeElement?.closest('.modal')));

browserSuite('keyboard', (session) => {

  test('confirmation: focus on "Anuluj", Tab cycles inside, Escape cancels back to the trash button', async () => {
    const model = nativeModel();
    model.accounts = [account('a1', 'Pierwszy', { active: true }), account('a2', 'Drugi')];
    const { page, calls, close } = await openScreen(session, { get_launcher_bootstrap: model, remove_account: null }, 'Konta Microsoft');
    assert.equal(await focused(page), 'Konta Microsoft', 'a screen change lands on its heading');
    await page.getByRole('button', { name: 'Usuń konto Drugi' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('.modal').waitFor();
    assert.equal(await focused(page), 'Anuluj');
    // The dialog holds three stops (close, cancel, confirm): six Tabs never reach the page behind.
    const seen = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.equal(await insideModal(page), true, `Tab ${i + 1}`);
      seen.push(await focused(page));
    }
    assert.deepEqual(seen, ['Usuń konto', 'Zamknij', 'Anuluj', 'Usuń konto', 'Zamknij', 'Anuluj']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Zamknij');
    await page.keyboard.press('Escape');
    await untilEqual(() => page.locator('.modal').count(), 0, 'modal closed');
    assert.equal(await focused(page), 'Usuń konto Drugi');
    // Confirmed by keyboard: the row and its button are gone, focus goes to the row before.
    await page.keyboard.press('Enter');
    await page.locator('.modal').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await untilEqual(() => page.locator('.account-row').count(), 1, 'row removed');
    await untilEqual(() => page.locator('.modal').count(), 0, 'modal closed');
    assert.equal(await focused(page), 'Usuń konto Pierwszy');
    assert.deepEqual(calls.filter((c) => c.command === 'remove_account').map((c) => c.args), [{ accountId: 'a2' }]);
    await close();
  });

  test('new-profile modal: its first field takes focus, Tab wraps both ways, Escape returns to "Dodaj profil"', async () => {
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel() }, 'Wersje i profile');
    const add = page.locator('.screen-actions button', { hasText: 'Dodaj profil' });
    await add.focus();
    await page.keyboard.press('Enter');
    await page.locator('.modal').waitFor();
    assert.equal(await focused(page), 'new-profile-name');
    await page.locator('.modal button', { hasText: 'Utwórz profil' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Zamknij', 'Tab after the last stop wraps to the first');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Utwórz profil');
    await page.keyboard.press('Escape');
    await untilEqual(() => page.locator('.modal').count(), 0, 'modal closed');
    assert.equal(await focused(page), 'Dodaj profil');
    await close();
  });

  test('account and profile pickers follow the menu-button pattern', async () => {
    const model = nativeModel();
    model.accounts = [account('a1', 'Pierwszy'), account('a2', 'Drugi', { active: true }), account('a3', 'Trzeci')];
    const { page, calls, close } = await openScreen(session, { get_launcher_bootstrap: model, set_active_account: null,
      set_active_profile: null });
    const button = page.locator('[data-testid=account-picker]');
    await button.focus();
    await page.keyboard.press('Enter');
    assert.equal(await button.getAttribute('aria-expanded'), 'true');
    assert.equal(await focused(page), 'DrugiGotowe', 'the current account has focus');
    const path = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Home', 'ArrowUp', 'End']) {
      await page.keyboard.press(key);
      path.push(await focused(page));
    }
    assert.deepEqual(path, ['TrzeciGotowe', 'Zarządzaj kontami', 'PierwszyGotowe', 'PierwszyGotowe', 'Zarządzaj kontami',
      'Zarządzaj kontami']);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.picker').count(), 0);
    assert.equal(await focused(page), 'DrugiKonto premium');
    // ArrowDown opens too; Enter chooses and gives focus back to the button.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await until(() => calls.some((c) => c.command === 'set_active_account'), 'switch');
    assert.deepEqual(calls.find((c) => c.command === 'set_active_account').args, { accountId: 'a3' });
    assert.equal(await page.locator('.picker').count(), 0);
    assert.equal(await button.getAttribute('aria-expanded'), 'false');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'account-picker');
    // Space opens the profile picker on the active profile; Tab leaves and closes it.
    await page.locator('[data-testid=profile-picker]').focus();
    await page.keyboard.press(' ');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.profileId), 'fabric-1-21-11');
    await page.keyboard.press('Tab');
    assert.equal(await page.locator('.picker').count(), 0);
    assert.deepEqual(calls.filter((c) => c.command === 'set_active_profile'), []);
    await close();
  });
});

const LONG_NAME = 'Bardzo_dluga_nazwa_profilu_bez_spacji_ktora_ma_szescdziesiat_cztery'.slice(0, 64);
const LONG_AUTHOR = 'Autor_bez_spacji_'.repeat(6).slice(0, 90);
const LONG_REASON = 'Niezgodny_loader_'.repeat(6).slice(0, 90);

// A model whose outside texts are as long as they may get.
function longModel() {
  const model = nativeModel({ accountName: 'WWWWWWWWWWWWWWWW' });
  model.accounts[0].email = `${'bardzo.dlugi.adres.poczty.'.repeat(3)}@example.com`;
  model.profiles[0].name = LONG_NAME;
  model.profiles[0].description = 'Opis_'.repeat(30);
  model.profiles[1].name = `${LONG_NAME.slice(0, 60)}_two`;
  model.mods = [
    { id: 'fabric-1-21-11::a.jar', profileId: 'fabric-1-21-11', name: 'N'.repeat(90), version: '1.0.0-'.repeat(6),
      author: LONG_AUTHOR, origin: 'user', required: false, enabled: true, compatible: false,
      description: 'D'.repeat(120), incompatibilityReason: LONG_REASON },
    ...Array.from({ length: 12 }, (_, i) => ({ id: `fabric-1-21-11::m${i}.jar`, profileId: 'fabric-1-21-11', name: `Mod ${i}`,
      version: '1.0', author: 'Autor', origin: 'user', required: false, enabled: true, compatible: true, description: 'Opis.',
      incompatibilityReason: null })),
  ];
  model.news[0].title = 'T'.repeat(90);
  return model;
}

const friendsSnapshot = {
  friends: Array.from({ length: 8 }, (_, i) => ({ minecraftUuid: `u${i}`, username: `${'W'.repeat(15)}${i}`, presence: 'online',
    statusMessage: 'S'.repeat(80), server: null, lastSeenAt: 0, build: null })),
  incoming: [], outgoing: [], blocked: [], serverTime: 1,
};

// Elements of the shown screen whose box leaves the stage sideways, and the screen's own overflow.
const pastTheEdge = (page) => page.evaluate(() => {
  const stage = document.querySelector('.stage').getBoundingClientRect();
  const screen = document.querySelector('.stage .screen');
  const out = [];
  for (const el of screen.querySelectorAll('*')) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.right > stage.right + 0.5 || r.left < stage.left - 0.5) out.push(`${el.tagName}.${el.className}`);
    // Text spilling out of its own box, which the box's rectangle does not show (a few px are decoration).
    else if (el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 6 && getComputedStyle(el).overflowX === 'visible') {
      out.push(`${el.tagName}.${el.className} spills ${el.scrollWidth - el.clientWidth}px`);
    }
  }
  if (screen.scrollWidth > screen.clientWidth) out.push(`screen scrolls sideways by ${screen.scrollWidth - screen.clientWidth}px`);
  return out.slice(0, 5);
});

// Whether the first element matching `css` begins inside the visible part of the screen.
const startsVisible = (page, css) => page.evaluate((sel) => {
  const screen = document.querySelector('.stage .screen').getBoundingClientRect();
  const el = document.querySelector(sel);
  if (!el) return `${sel} missing`;
  const r = el.getBoundingClientRect();
  return r.top >= screen.top && r.top + Math.min(r.height, 24) <= screen.bottom ? true : `${sel} at ${r.top}..${r.bottom}, screen ${screen.top}..${screen.bottom}`;
}, css);

const SCREENS = [
  // [home link, start of the content]
  [null, '.news-item'],
  ['Konta Microsoft', '.account-row'],
  ['Znajomi', '.friend-card'],
  ['Wersje i profile', '.profile-row'],
  ['Mody', '.mods-table tbody tr'],
  ['OPCJE', '.settings-panel h2'],
  ['Napraw instalację', '.mode-row'],
];

for (const viewport of [{ width: 1600, height: 1000 }, { width: 780, height: 500 }]) {
  browserSuite(`long texts at ${viewport.width}×${viewport.height}`, (session) => {
    for (const [link, start] of SCREENS) {
      test(`${link ?? 'home'}: nothing past the stage's edge, the content starts in view`, async () => {
        const { page, errors, close } = await openScreen(session, { get_launcher_bootstrap: longModel(), get_friends: friendsSnapshot,
          update_friend_presence: null }, link, { viewport });
        await page.locator(start).first().waitFor();
        assert.deepEqual(await pastTheEdge(page), []);
        assert.equal(await startsVisible(page, start), true);
        if (link === 'Wersje i profile') {
          assert.equal(await page.locator('.profile-details h2').textContent(), LONG_NAME);
          await page.locator('.segmented button', { hasText: 'Wszystkie' }).click();
          assert.deepEqual(await pastTheEdge(page), []);
          assert.equal(await page.locator('.profile-row strong').first().getAttribute('title'), LONG_NAME);
        }
        if (link === 'Mody') {
          assert.equal(await page.locator('.mods-table .reason').first().textContent(), LONG_REASON);
          assert.equal(await page.locator('.mods-table tbody tr').first().locator('td').nth(1).textContent(), `UŻYTKOWNIKA${LONG_AUTHOR}`);
        }
        if (link === 'OPCJE') {
          for (const section of ['java', 'appearance', 'advanced', 'general']) {
            await page.locator(`[data-section=${section}]`).click();
            assert.equal(await startsVisible(page, '.settings-panel h2'), true, section);
            assert.deepEqual(await pastTheEdge(page), [], section);
          }
        }
        if (link === 'Konta Microsoft') {
          const mail = page.locator('.account-main > span').first();
          assert.equal(await mail.getAttribute('title'), longModel().accounts[0].email);
          assert.equal(await mail.evaluate((el) => getComputedStyle(el).textOverflow), 'ellipsis');
        }
        assert.deepEqual(errors, []);
        await close();
      });
    }
  });
}

browserSuite('pickers and catalogue with long texts', (session) => {
  test('a 16-character player name shows whole at 1600 px; Modrinth descriptions keep to three lines', async () => {
    const item = { projectId: 'p1', slug: 'p1', title: 'Projekt', author: 'autor', description: 'Bardzo długi opis. '.repeat(40),
      downloads: 10, iconUrl: null, projectType: 'mod', installed: false, active: false, installedFile: null };
    const { page, close } = await openScreen(session, { get_launcher_bootstrap: longModel(), search_modrinth_projects: [item] },
      null, { viewport: { width: 1600, height: 1000 } });
    const whole = (css) => page.locator(css).first().evaluate((el) => el.scrollWidth <= el.clientWidth);
    assert.equal(await whole('[data-testid=account-picker] strong'), true);
    await page.locator('[data-testid=account-picker]').click();
    assert.equal(await whole('.picker-row strong'), true);
    await page.keyboard.press('Escape');
    await page.locator('.link-button', { hasText: 'Mody' }).click();
    await page.locator('.tabs button', { hasText: 'Mody Modrinth' }).click();
    await page.clock.runFor(320);
    const text = page.locator('.project-card p');
    await text.waitFor();
    const { lines, title } = await text.evaluate((p) => ({
      lines: Math.round(p.clientHeight / parseFloat(getComputedStyle(p).lineHeight)), title: p.title }));
    assert.equal(lines, 3);
    assert.equal(title, item.description);
    await close();
  });
});
