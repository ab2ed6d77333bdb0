// Walks every Tab and arrow stop of every screen, dialog and menu of the real window with real
// keys (xdotool) at the given window sizes, and judges each stop's ring from the window's pixels
// (ring.mjs): whole, and the control in view. Not part of ./test (it takes minutes); run it under
// a display and a session bus, with the ./test build:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 2000x1200x24" node focus-walk.mjs 1920x1080 1280x800 980x640 780x500
// (those four sizes when none is given; the display must hold the largest with the window's frame).
// Options: --only=<scene prefix>, -v (every stop, not only those that fall short).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, launcherWindow, profileForm, startSignInClient, until, waitForPage } from './harness.mjs';
import { pressKey as key } from './xscreen.mjs';
import { judgeFocus, placeWindow, sidesText } from './ring.mjs';

const asked = process.argv.slice(2).filter((a) => /^\d+x\d+$/.test(a));
const sizes = (asked.length ? asked : ['1920x1080', '1280x800', '980x640', '780x500']).map((s) => s.split('x').map(Number));
const only = process.argv.find((a) => a.startsWith('--only='))?.slice(7);
const verbose = process.argv.includes('-v');
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const hits = (type) => Array.from({ length: 7 }, (_, i) => ({
  project_id: `${type.toUpperCase()}${i}`, slug: `${type}-${i}`, title: `${type === 'shader' ? 'Shader' : 'Mod'} ${i} z dość długim tytułem`,
  description: 'Opis projektu, który zajmuje kilka linii tekstu w karcie katalogu. '.repeat(2), author: 'autor', downloads: 1000 * i,
  icon_url: null, project_type: type,
}));

const user = (uuid, username, extra = {}) => ({ minecraftUuid: uuid, username, presence: 'online', statusMessage: null, server: null,
  lastSeenAt: 0, build: null, ...extra });
const uuid = (i) => String(i).padStart(32, 'a');
const friends = Array.from({ length: 7 }, (_, i) => user(uuid(i), `Gracz${i}`, i % 2 ? { presence: 'playing', server: 'play.merivold.pl' } : {}));
const incoming = [1, 2, 3].map((id) => ({ id, createdAt: 1, user: user(uuid(100 + id), `Zapraszajacy${id}`) }));
const routes = [
  { path: '/v2/search', json: { hits: [...hits('mod')], total_hits: 40 } },
  { method: 'POST', path: '/api/friends/v1/auth/minecraft', json: { accessToken: 'fa', expiresIn: 3600, refreshToken: 'fr' } },
  { method: 'POST', path: '/api/friends/v1/stats/heartbeat', json: { activeLaunchers: 1 } },
  { method: 'POST', path: '/api/friends/v1/presence', json: {} },
  { method: 'GET', path: '/api/friends/v1/friends', json: { friends, incoming, outgoing: [{ id: 9, createdAt: 1, user: user(uuid(200), 'Czekajacy') }],
    blocked: [user(uuid(300), 'Zablokowany')], serverTime: 1 } },
  { method: 'GET', path: '/api/friends/v1/users/search', json: { users: [user(uuid(400), 'Steve'), user(uuid(401), 'Stefan')] } },
];
const signin = await startSignInClient({ routes: () => routes });
const client = signin.client;
const { driver } = client;
let exitCode = 0;
try {
  await waitForPage(driver);
  const login = await invoke(driver, 'login_microsoft');
  if (!login.ok) throw new Error(login.error);
  for (let i = 0; i < 9; i++) {
    const r = await invoke(driver, 'create_profile', { profile: { ...profileForm(`walk-${i}`, `Profil testowy ${i}`), active: false } });
    if (!r.ok) throw new Error(r.error);
  }
  const mods = join(client.home.dataDir, 'instances', 'fabric-1-21-11', 'game', 'mods');
  mkdirSync(mods, { recursive: true });
  for (let i = 0; i < 40; i++) writeFileSync(join(mods, `walk-mod-${String(i).padStart(2, '0')}.jar`), 'not a zip archive');
  await driver.navigate().refresh();
  await waitForPage(driver);
  const win = await launcherWindow();

  const js = (code, ...args) => driver.executeScript(code, ...args);
  const clickText = (css, text) => js(`const hit = Array.from(document.querySelectorAll(arguments[0])).find((n) => n.textContent.trim() === arguments[1]);
    if (!hit) throw new Error('no ' + arguments[0] + ' ' + arguments[1]); hit.click();`, css, text);
  const home = async () => { await js("document.querySelector('.brand').click()"); await sleep(250); };
  const open = async (label) => {
    await home();
    if (label === 'Ustawienia') await clickText('.side-button', 'OPCJE'); else await clickText('.link-button', label);
    await sleep(300);
  };
  const focusSel = async (css) => { await js(`document.querySelector(arguments[0]).focus()`, css); };
  const curTag = () => js('return document.activeElement?.dataset?.walk ?? null');

  const results = [];
  let n = 0;
  // Presses `k`, waits for focus to move, judges the new stop. Answers the verdict (or null/'stuck').
  async function step(scene, k) {
    const was = await curTag();
    const cursor = `c${n}`;
    await js('if (document.activeElement) document.activeElement.dataset.cursor = arguments[0]', cursor);
    key(win, k);
    try {
      await until(() => js('const el = document.activeElement; return el === document.body || el.dataset.cursor !== arguments[0]', cursor), 3000, 'move');
    } catch { return 'stuck'; }
    await sleep(220); // scrolling and the ring settle
    const before = await curTag();
    const v = await judgeFocus(driver, win, `${scene}#${n++}`);
    if (v) v.again = typeof before === 'string' && before.startsWith(`${scene}#`) && before !== was;
    return v;
  }
  function record(size, scene, how, v) {
    const ok = v && v !== 'stuck' && v.whole && v.inView;
    const row = { size, scene, how, label: v?.label ?? String(v), ok, sides: v?.sides, inView: v?.inView };
    results.push(row);
    if (!ok || verbose) console.log(`${ok ? '  ok ' : 'SHORT'} ${size} ${scene} [${how}] ${row.label}: ${v && v !== 'stuck' ? `${sidesText(v.sides)}${v.inView ? '' : ', out of view'}` : 'focus lost'}`);
    return ok;
  }
  const GROUP = new Set(['radio', 'option']);
  async function walkTab(size, scene, { limit = 200, back = false, arrows = true, inside = null } = {}) {
    for (let i = 0; i < limit; i++) {
      const v = await step(scene, back ? 'shift+Tab' : 'Tab');
      if (v && v !== 'stuck' && v.again) break;
      record(size, scene, back ? 'S-Tab' : 'Tab', v);
      if (!v || v === 'stuck') break;
      if (arrows && GROUP.has(v.role)) {
        const count = await js(`const g = document.activeElement.closest('[role=radiogroup],[role=listbox]');
          return g ? g.querySelectorAll('[role=radio]:not([aria-disabled=true]),[role=option]').length : 0`);
        for (let a = 0; a < count - 1; a++) {
          const w = await step(scene, 'Right');
          if (!w || w === 'stuck') { record(size, scene, 'Right', w); break; }
          record(size, scene, 'Right', w);
        }
      }
    }
  }
  async function walkMenu(size, scene, button) {
    await focusSel(button);
    key(win, 'Return');
    await until(() => js("return document.activeElement.getAttribute('role')?.startsWith('menuitem')"), 3000, 'menu');
    await sleep(200);
    record(size, scene, 'Return', await judgeFocus(driver, win, `${scene}#${n++}`));
    for (let i = 0; i < 20; i++) {
      const v = await step(scene, 'Down');
      if (v === 'stuck' && i === 0) break; // a menu of one item: Down stays on it
      if (v && v !== 'stuck' && v.again) break;
      record(size, scene, 'Down', v);
      if (!v || v === 'stuck') break;
    }
    key(win, 'Escape');
    await sleep(200);
  }

  for (const [w, h] of sizes) {
    const size = `${w}x${h}`;
    await placeWindow(driver, win, w, h);
    await sleep(500);
    const inner = await js('return [innerWidth, innerHeight]');
    console.log(`== ${size} (page ${inner.join('×')})`);
    const scenes = [
      ['home', async () => { await home(); await js("document.querySelector('.link-button').focus(); document.querySelector('.stage h1').focus()"); }],
      ['accounts', () => open('Konta Microsoft')],
      ['friends', async () => { await open('Znajomi'); await sleep(1500); }],
      ['friends-search', async () => { await open('Znajomi'); await sleep(1000); await focusSel('input[aria-label="Nazwa gracza Minecraft"]');
        for (const ch of 'ste') key(win, ch); await sleep(1500); await js("document.querySelector('.stage h1').focus()"); }],
      ['toasts', async () => { await home(); await js("document.querySelector('[data-testid=play]').click()");
        await until(() => js('return document.querySelectorAll(".toast").length > 0'), 15000, 'toast');
        await js("document.querySelector('[data-testid=play]').click()");
        await until(() => js('return document.querySelectorAll(".toast").length > 1'), 15000, 'toast 2');
        await js("document.querySelector('[data-testid=play]').focus()"); }, { limit: 2 }],
      ['repair-report', async () => { await open('Napraw instalację'); await js('document.querySelector("[data-mode=profile]").click()');
        await js('document.querySelector("#repair-start").click()'); await until(() => js('return document.querySelector(".repair-report") !== null'), 15000, 'report');
        await until(() => js('return document.querySelector(".toast") === null'), 10000, 'the toast gone');
        await js("document.querySelector('.stage h1').focus()"); }],
      ['versions', async () => { await open('Wersje i profile'); await clickText('.segmented button', 'Wszystkie'); }],
      ['new-profile', async () => { await open('Wersje i profile'); await focusSel('.screen-actions .button'); key(win, 'Return'); await sleep(400); }, { inside: true }],
      ['mods', () => open('Mody')],
      ['mods-catalogue', async () => { await open('Mody'); await clickText('.segmented button', 'Mody Modrinth'); await sleep(800); await js("document.querySelector('.stage h1').focus()"); }],
      ['settings-general', () => open('Ustawienia')],
      ['settings-java', async () => { await open('Ustawienia'); await clickText('[role=tab]', 'Gra i Java'); await js("document.querySelector('.stage h1').focus()"); }, { noTabArrows: true }],
      ['settings-java-custom', async () => { await open('Ustawienia'); await clickText('[role=tab]', 'Gra i Java'); await js("document.querySelector('[data-preset=custom]').click(); document.querySelector('.stage h1').focus()"); }],
      ['settings-appearance', async () => { await open('Ustawienia'); await clickText('[role=tab]', 'Wygląd'); await js("document.querySelector('.stage h1').focus()"); }],
      ['settings-advanced', async () => { await open('Ustawienia'); await clickText('[role=tab]', 'Zaawansowane'); await js("document.querySelector('.stage h1').focus()"); }],
      ['repair', () => open('Napraw instalację')],
    ];
    for (const [scene, setup, opts = {}] of scenes) {
      if (only && !scene.startsWith(only)) continue;
      await setup();
      await sleep(300);
      await walkTab(size, scene, opts);
      if (scene === 'mods' || scene === 'settings-java-custom' || scene === 'versions') await walkTab(size, `${scene}-back`, { back: true, arrows: false });
      if (scene === 'new-profile' || scene.startsWith('confirm')) { key(win, 'Escape'); await sleep(200); }
    }
    if (!only || only === 'menus') {
      await home();
      await walkMenu(size, 'profile-menu', '[data-testid=profile-picker]');
      await walkMenu(size, 'account-menu', '[data-testid=account-picker]');
    }
    if (!only || only === 'confirm') {
      await open('Wersje i profile');
      await clickText('.segmented button', 'Wszystkie');
      await js("document.querySelector('.profile-row[data-profile-id=\"walk-3\"]').click()");
      await focusSel('.details-actions .icon-button.danger');
      key(win, 'Return');
      await sleep(400);
      record(size, 'confirm', 'Return', await judgeFocus(driver, win, `confirm#${n++}`));
      await walkTab(size, 'confirm');
      key(win, 'Escape');
      await sleep(200);
    }
    const mine = results.filter((r) => r.size === size);
    console.log(`${size}: ${mine.length} stops, ${mine.filter((r) => !r.ok).length} short`);
  }
  const short = results.filter((r) => !r.ok);
  console.log(`all: ${results.length} stops, ${short.length} short`);
  exitCode = short.length ? 1 : 0;
} finally {
  await signin.close();
}
process.exit(exitCode);
