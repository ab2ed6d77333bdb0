// Where keyboard focus is in the real window once an action started by a real key (xdotool) has
// ended. WebKit drops focus to the page body when the focused control turns disabled or leaves the
// page; the page must keep it on a busy control and hand it to the control that takes a leaving
// one's place, ringed as keyboard focus.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, launcherWindow, startSignInClient, until, waitForPage } from './harness.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pressKey } from './xscreen.mjs';
import { clickAt, settledFocus } from './ring.mjs';

const user = (uuid, username) => ({ minecraftUuid: uuid, username, presence: 'online', statusMessage: null, server: null,
  lastSeenAt: 0, build: null });
const invitation = (id, username) => ({ id, createdAt: 1, user: user(`${id}`.repeat(32).slice(0, 32), username) });
const snapshot = (incoming) => ({ friends: [], incoming, outgoing: [], blocked: [], serverTime: 1 });
const ALEX = invitation(1, 'Alex');
const BOB = invitation(2, 'Bob');

// Modrinth search hits, `count` of them from `from` on.
const hits = (count, from = 0) => Array.from({ length: count }, (_, i) => ({ project_id: `M${from + i}`, slug: `m-${from + i}`,
  title: `Mod ${from + i}`, description: 'Opis.', author: 'autor', downloads: 1000, icon_url: null, project_type: 'mod' }));

// The friends service answering `incoming` as the invitations, Modrinth answering `found` to every
// search, and a version manifest that fails every install and quick repair.
const routes = (incoming, found = []) => [
  { path: '/v2/search', json: { hits: found, total_hits: 100 } },
  { method: 'POST', path: '/api/friends/v1/auth/minecraft', json: { accessToken: 'fa', expiresIn: 3600, refreshToken: 'fr' } },
  { method: 'POST', path: '/api/friends/v1/stats/heartbeat', json: { activeLaunchers: 1 } },
  { method: 'POST', path: '/api/friends/v1/presence', json: {} },
  { method: 'GET', path: '/api/friends/v1/friends', json: snapshot(incoming) },
  { method: 'GET', path: '/api/friends/v1/users/search', json: { users: [user('c'.repeat(32), 'Steve')] } },
  { method: 'POST', path: '/api/friends/v1/friends/requests', json: {} },
  ...[1, 2].flatMap((id) => ['accept', 'decline'].map((answer) =>
    ({ method: 'POST', path: `/api/friends/v1/friends/requests/${id}/${answer}`, json: {} }))),
  { path: '/mc/game/version_manifest_v2.json', status: 500, body: 'down' },
];

const START = '.repair-summary .button.primary';
const SEARCH = 'input[aria-label="Nazwa gracza Minecraft"]';
const accept = (id) => `[data-request-id="${id}"] [aria-label="Akceptuj zaproszenie"]`;
const decline = (id) => `[data-request-id="${id}"] [aria-label="Odrzuć zaproszenie"]`;
const FAILED = 'document.querySelector(".toast-error") !== null';
const card = (id) => `document.querySelector('[data-request-id="${id}"]') === null`;
const SOLO = 'orvane-solo.jar';
const openTab = (label) => `Array.from(document.querySelectorAll('.tabs button')).find((b) => b.textContent.trim() === '${label}').click()`;

// screen: the home link that opens it; incoming: the invitations shown, then those left once the
// key is pressed; found: the same for Modrinth's search hits; prepare: page script run before;
// target: the control Tab reaches, pressed with Return (`click`: clicked instead); confirm: the
// confirmation it opens is answered by Tab and Return; ended: page script true once the action has
// ended; after: where focus is then.
const ACTIONS = [
  { name: 'quick repair (fails)', screen: 'Napraw instalację', target: START, ended: FAILED, after: START },
  { name: 'profile reset', screen: 'Napraw instalację', prepare: 'document.querySelector("[data-mode=profile]").click()',
    target: START, ended: 'document.querySelector(".repair-report") !== null', after: '.repair-report .button' },
  { name: 'install from the versions screen (fails)', screen: 'Wersje i profile', target: '.details-actions .button.primary',
    ended: FAILED, after: '.details-actions .button.primary:not([aria-disabled])' },
  { name: 'install from the play button (fails)', target: '[data-testid=play]', ended: FAILED,
    after: '[data-testid=play]:not([aria-disabled])' },
  { name: 'invitation accepted, another left', screen: 'Znajomi', incoming: [[ALEX, BOB], [BOB]], target: accept(1),
    ended: card(1), after: accept(2) },
  { name: 'invitation declined, another left', screen: 'Znajomi', incoming: [[ALEX, BOB], [BOB]], target: decline(1),
    ended: card(1), after: decline(2) },
  { name: 'last invitation accepted', screen: 'Znajomi', incoming: [[BOB], []], target: accept(2), ended: card(2),
    after: '.friends-section h2' },
  { name: 'last invitation declined', screen: 'Znajomi', incoming: [[BOB], []], target: decline(2), ended: card(2),
    after: '.friends-section h2' },
  { name: 'search result', screen: 'Znajomi', type: 'ste', target: '.search-hit',
    ended: 'document.querySelector(".search-hit") === null', after: SEARCH },
  // One toast (a failing install), closed by Return: the last control before the toasts.
  { name: 'toast closed', prepare: 'document.querySelector("[data-testid=play]").click()', target: '.toast button',
    ended: 'document.querySelector(".toast") === null', after: '[data-testid=play]' },
  // The last page: focus goes to the first new result.
  { name: '"Pokaż kolejne wyniki" with the last page', screen: 'Mody', prepare: openTab('Mody Modrinth'),
    found: [hits(30), hits(10, 30)], target: '.more-row button', ended: 'document.querySelector(".more-row") === null',
    after: '.project-card[data-project-id="M30"] button' },
  // The only user mod removed: no row is left, so the screen's heading, ringed.
  { name: 'last user mod removed', screen: 'Mody', target: '.mods-table .icon-button.danger', confirm: true,
    ended: 'document.querySelector(".mods-table .icon-button.danger") === null', after: '.stage h1' },
  // A pointer click moves nothing and rings nothing.
  { name: 'invitation accepted by a click', screen: 'Znajomi', incoming: [[ALEX, BOB], [BOB]], target: accept(1), click: true,
    ended: card(1), after: 'body' },
];

// The focused element in a few words.
const focusNow = (driver) => driver.executeScript(`const el = document.activeElement;
  return el === document.body ? 'the page body'
    : el.tagName.toLowerCase() + ' ' + (el.getAttribute('aria-label') || el.textContent).trim().slice(0, 40);`);
const focusIs = (driver, selector) => driver.executeScript('return document.activeElement.matches(arguments[0])', selector);
const shown = (driver, selector) => driver.executeScript('return document.querySelector(arguments[0]) !== null', selector);

describe('focus after a key action in the real window', () => {
  let signin;
  let driver;
  let win;

  before(async () => {
    signin = await startSignInClient({ routes: () => routes([]) });
    driver = signin.client.driver;
    const login = await invoke(driver, 'login_microsoft');
    assert.equal(login.ok, true, login.error);
    const mods = join(signin.client.home.dataDir, 'instances', 'fabric-1-21-11', 'game', 'mods');
    mkdirSync(mods, { recursive: true });
    writeFileSync(join(mods, SOLO), 'not a zip archive');
    await driver.navigate().refresh();
    await waitForPage(driver);
    win = await launcherWindow();
  });
  after(async () => { await signin?.close(); });

  for (const c of ACTIONS) {
    test(c.name, async (t) => {
      const [shownFirst, left] = c.incoming ?? [[], []];
      const [foundFirst, foundLeft] = c.found ?? [[], []];
      signin.fake.setRoutes(routes(shownFirst, foundFirst));
      // Each row starts on its screen with no toast left from the one before.
      await driver.executeScript("document.querySelector('.back-link')?.click()");
      await until(() => driver.executeScript('return document.querySelector(".toast") === null'), 10000, 'no toast');
      if (c.screen) {
        await driver.executeScript(`Array.from(document.querySelectorAll('.link-button'))
          .find((b) => b.textContent.trim() === arguments[0]).click()`, c.screen);
      }
      if (c.prepare) await driver.executeScript(c.prepare);
      if (c.type) {
        await driver.executeScript('document.querySelector(arguments[0]).focus()', SEARCH);
        for (const ch of c.type) pressKey(win, ch);
      }
      await until(() => shown(driver, c.target), 10000, c.target);
      if (c.click) {
        signin.fake.setRoutes(routes(left, foundLeft));
        await clickAt(driver, win, c.target);
      } else {
        // Tab reaches the control, then Return presses it.
        await driver.executeScript('document.querySelector(arguments[0]).focus()', c.target);
        pressKey(win, 'shift+Tab');
        pressKey(win, 'Tab');
        await until(() => focusIs(driver, c.target), 5000, `Tab to reach ${c.target}`);
        signin.fake.setRoutes(routes(left, foundLeft));
        pressKey(win, 'Return');
        if (c.confirm) {
          await until(() => shown(driver, '.modal'), 5000, 'the confirmation');
          pressKey(win, 'Tab');
          pressKey(win, 'Return');
        }
      }
      await until(() => driver.executeScript(`return ${c.ended}`), 20000, `${c.name} to end`);
      await until(() => focusIs(driver, c.after), 3000, `focus on ${c.after}`).catch(async (e) => {
        throw new Error(`${e.message}; focus is on ${await focusNow(driver)}`);
      });
      if (c.click) assert.equal(await shown(driver, '[data-key-focus]'), false, 'a click marks nothing as key focus');
      else {
        // The ring, judged on the window's picture once the page's scrolling has ended and drawn.
        const v = await settledFocus(driver, win, c.name, { after: 'focus moved there' });
        assert.equal(v.shortfall, null, `${await focusNow(driver)}: ${v.shortfall}`);
        t.diagnostic(`ring whole ${v.ms} ms after focus moved there`);
      }
    });
  }
});
