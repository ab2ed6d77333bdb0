// Memory benchmark: the web process of the real launcher window (a test build, driven through
// WebKitGTK's WebDriver as tests/e2e does, every service a loopback fake) at idle on the home
// screen after start-up, then after one tour of every screen (200 friends, 30 Modrinth cards)
// back on home. Prints both PSS figures and their ratio. Run through bench/memory/run.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  BROWSER_FOLLOWING_SIGN_IN, SIGN_IN_CLIENT_ID, SIGN_IN_PLAYER, clickText, fakeXdgOpen, invoke, signInRoutes,
  startClient, startFakeServices, startKeyring, tempHome, until, waitForPage,
} from '../../tests/e2e/harness.mjs';

const FRIENDS = 200;
const CARDS = 30;
const SETTLE_MS = Number(process.env.ORVANE_MEMORY_SETTLE_MS ?? 6000);

function friendsSnapshot() {
  const now = Math.floor(Date.now() / 1000);
  const user = (i) => ({
    minecraftUuid: `f${String(i).padStart(31, '0')}`, username: `Gracz_${i}`, presence: ['online', 'offline', 'away'][i % 3],
    statusMessage: i % 4 ? `Status gracza ${i}` : null, server: i % 5 ? null : `mc${i}.example.org`,
    lastSeenAt: now - i * 60, build: i % 2 ? '0.1.7' : null,
  });
  return {
    friends: Array.from({ length: FRIENDS }, (_, i) => user(i)),
    incoming: [{ id: 1, createdAt: now, user: user(1000) }], outgoing: [], blocked: [user(2000)], serverTime: now,
  };
}

function modrinthHits() {
  return Array.from({ length: CARDS }, (_, i) => ({
    project_id: `PROJ${i}`, slug: `projekt-${i}`, title: `Projekt ${i}`,
    description: `Opis projektu numer ${i}, który coś poprawia w grze. `.repeat(3), author: `autor${i}`,
    downloads: 1000 * (i + 1), icon_url: null, project_type: 'mod', versions: ['1.21.11'],
    categories: ['fabric'], display_categories: ['fabric'],
  }));
}

function routes() {
  return [
    ...signInRoutes(SIGN_IN_PLAYER),
    { method: 'POST', path: '/api/friends/v1/auth/minecraft',
      json: { accessToken: 'friends-access', expiresIn: 3600, refreshToken: 'friends-refresh' } },
    { method: 'GET', path: '/api/friends/v1/friends', json: friendsSnapshot() },
    { method: 'POST', path: '/api/friends/v1/presence', json: {} },
    { method: 'POST', path: '/api/friends/v1/stats/heartbeat', json: { activeLaunchers: 12 } },
    { method: 'GET', path: '/v2/search', json: { hits: modrinthHits(), offset: 0, limit: CARDS, total_hits: CARDS } },
  ];
}

// The web process of the launcher whose data folder is under `home`.
function webProcessOf(home) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const ppid = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1];
      if (readFileSync(`/proc/${ppid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home.env.XDG_DATA_HOME}`))
        return Number(pid);
    } catch { /* gone meanwhile */ }
  }
  return null;
}

function pssMiB(pid) {
  const line = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n').find((l) => l.startsWith('Pss:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// The median of five readings a second apart: the figure moves while WebKit collects garbage.
async function settledPssMiB(pid) {
  const readings = [];
  for (let i = 0; i < 5; i++) {
    if (i) await sleep(1000);
    readings.push(pssMiB(pid));
  }
  return readings.sort((a, b) => a - b)[2];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const count = (driver, css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length', css);

// Waits until `css` matches something and the count holds for a moment (a long list may be
// rendered in parts); answers the count.
async function rendered(driver, css, what) {
  let last = -1;
  return until(async () => {
    const n = await count(driver, css);
    const steady = n > 0 && n === last;
    last = n;
    if (!steady) await sleep(300);
    return steady ? n : 0;
  }, 15000, what);
}
const home = (driver) => driver.executeScript("document.querySelector('button.brand').click()");

async function openHomeLink(driver, label) {
  await home(driver);
  if (!(await clickText(driver, '.link-button span', label))) throw new Error(`no home link "${label}"`);
  await sleep(400);
}

async function main() {
  const fake = await startFakeServices(routes());
  const keyring = await startKeyring();
  const browser = fakeXdgOpen(BROWSER_FOLLOWING_SIGN_IN);
  const dataHome = tempHome('orvane-memory-bench-');
  const env = { ...dataHome.env, ...fake.env, ...browser.env, DBUS_SESSION_BUS_ADDRESS: keyring.address,
    ORVANE_TEST_MICROSOFT_CLIENT_ID: SIGN_IN_CLIENT_ID };
  let client;
  try {
    // A player who signed in once: the second start is the one measured.
    client = await startClient({ env });
    await waitForPage(client.driver);
    const login = await invoke(client.driver, 'login_microsoft');
    if (!login.ok) throw new Error(`sign-in failed: ${login.error}`);
    await client.close();

    client = await startClient({ env });
    const { driver } = client;
    await waitForPage(driver);
    await sleep(SETTLE_MS);
    const pid = await until(() => webProcessOf(dataHome), 5000, 'the web process');
    const start = await settledPssMiB(pid);

    await openHomeLink(driver, 'Mody');
    if (!(await clickText(driver, '.segmented.tabs button', 'Mody Modrinth'))) throw new Error('no Modrinth tab');
    const cards = await rendered(driver, '.project-card', 'the Modrinth cards');
    await openHomeLink(driver, 'Wersje i profile');
    await openHomeLink(driver, 'Konta Microsoft');
    await openHomeLink(driver, 'Znajomi');
    const friends = await rendered(driver, '[data-friend]', 'the friends list');
    await openHomeLink(driver, 'Napraw instalację');
    await home(driver);
    if (!(await clickText(driver, '.side-button'))) throw new Error('no settings button');
    await sleep(400);
    await home(driver);
    await sleep(SETTLE_MS);
    const after = await settledPssMiB(pid);

    console.log('Memory: web process PSS of the launcher window (test build driven by WebDriver; loopback fakes)');
    console.log(`  start-up, idle on home                           ${start.toFixed(1)} MiB`);
    console.log(`  after a tour of every screen (${FRIENDS} friends, ${CARDS} Modrinth cards), back on home  ${after.toFixed(1)} MiB`);
    console.log(`  ratio ${(after / start).toFixed(3)}   (goal at most 1.3); rendered: ${cards} cards, ${friends} friend rows`);
  } finally {
    await client?.close();
    keyring.close();
    browser.remove();
    await fake.close();
    dataHome.remove();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
