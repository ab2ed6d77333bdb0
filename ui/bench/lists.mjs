// Long lists in Chromium with the stand-in bridge: how long the mods screen takes to open with
// 500 mods, the first keystroke in its search (500 rows to the filtered ones) and the later ones,
// the friends screen with 200 friends, and the Modrinth catalogue after ten pages. Each figure is the time from the action on the page to the end of
// the frame that shows its result (layout and paint included), measured inside the page, and the
// CPU time the page's main thread spent meanwhile (from a trace; it moves far less with the load
// of other processes than the wall time). The last two figures are what the page keeps on the
// home screen after the tour (DOM elements, script heap after a full collection).
//   node bench/lists.mjs [--rounds 7] [--viewport 1600x1000] [--dist DIR]...
// Without --dist the page comes from the build's orvane-serve-assets (ORVANE_SERVE_ASSETS, else
// build/debug/tests/...). Each --dist serves a built front end (node build.mjs --outdir DIR) from
// a plain loopback server instead; with two or more, the rounds rotate between them, so two
// builds are compared under the same load. A benchmark, not a test: the machine is shared, so it
// prints medians and minima.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumPath, nativeModel, openPage, startBrowser, untilEqual } from '../browser/harness.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const dists = process.argv.flatMap((a, i) => (a === '--dist' ? [process.argv[i + 1]] : []));
const ROUNDS = option('--rounds', 7);
const viewportAt = process.argv.indexOf('--viewport');
const [WIDTH, HEIGHT] = (viewportAt > 0 ? process.argv[viewportAt + 1] : '1600x1000').split('x').map(Number);
// Typed into the search one letter at a time: the first letter takes the list from 500 rows to
// the 250 that hold an "s", the second to the 125 Sodium rows, the rest keep those.
const TYPED = 'sodium';
const MODS = 500;
const FRIENDS = 200;

function benchModel() {
  const model = nativeModel();
  const profileId = model.profiles[0].id;
  model.mods = Array.from({ length: MODS }, (_, i) => {
    const broken = i % 37 === 5;
    return {
      id: `${profileId}::mod-${i}.jar`, profileId, name: `Mod numer ${i} ${['Sodium', 'Lithium', 'Iris', 'Zoomify'][i % 4]}`,
      version: `1.${i % 9}.${i % 13}`, author: i % 3 ? 'Użytkownik' : `Autor ${i}`, origin: i % 5 ? 'user' : 'builtin',
      required: i % 50 === 0, enabled: i % 7 !== 0, compatible: !broken,
      description: i % 11 ? 'Optymalizuje logikę gry bez zmieniania mechanik.'
        : 'Długi opis moda, który zajmuje kilka linii w tabeli, aby wiersze miały różne wysokości. '.repeat(3),
      incompatibilityReason: broken ? 'To mod Forge dla Minecraft 1.8.9, a aktywny profil używa Fabric 1.21.11.' : null,
    };
  });
  return model;
}

const friend = (i) => ({ minecraftUuid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, username: `Gracz${i}`,
  presence: ['online', 'away', 'busy', 'offline'][i % 4], statusMessage: i % 3 ? null : `Gram na serwerze ${i}`,
  server: null, lastSeenAt: 1_700_000_000_000 + i, build: null });
const friends = { friends: Array.from({ length: FRIENDS }, (_, i) => friend(i)), incoming: [], outgoing: [], blocked: [], serverTime: 1 };

const projects = (offset) => Array.from({ length: 30 }, (_, i) => ({
  projectId: `p${offset + i}`, slug: `p${offset + i}`, title: `Projekt ${offset + i}`, author: `autor${i}`,
  description: 'Opis projektu z katalogu, który bywa bardzo długi i zajmuje wiele linii na karcie projektu. '.repeat(4),
  downloads: 1000 * (offset + i), iconUrl: null, projectType: 'mod', installed: false, active: false, installedFile: null,
}));

// In the page: runs `act` (the name of a prepared action) and answers the ms until the frame
// after `ready()` holds has been painted.
const MEASURE = `
  window.__afterPaint = () => new Promise((ok) => requestAnimationFrame(() => {
    const ch = new MessageChannel(); ch.port1.onmessage = () => ok(); ch.port2.postMessage(0); }));
  window.__timed = async (act, ready) => {
    const t0 = performance.now();
    act();
    for (let i = 0; i < 600 && !ready(); i++) await new Promise((ok) => requestAnimationFrame(ok));
    await window.__afterPaint();
    return performance.now() - t0;
  };`;

// Milliseconds of CPU the busiest renderer main thread spent in its top-level tasks.
function mainThreadCpu({ traceEvents }) {
  const mains = new Set(traceEvents.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map();
  for (const e of traceEvents) {
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    byThread.set(`${e.pid}:${e.tid}`, (byThread.get(`${e.pid}:${e.tid}`) ?? 0) + (e.tdur ?? 0));
  }
  return Math.max(0, ...byThread.values()) / 1000;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The stand-in bridge answers inside the page, so the figures hold no round trip to this process.
const standIn = (answers) => `
  const answers = ${JSON.stringify(answers)};
  const projects = ${projects.toString()};
  Object.defineProperty(window, '__ORVANE__', {
    value: Object.freeze({
      invoke: (command, args) => {
        if (command === 'search_modrinth_projects') return Promise.resolve(projects(args.offset ?? 0));
        return command in answers ? Promise.resolve(structuredClone(answers[command]))
          : Promise.reject('Polecenie ' + command + ' nie jest jeszcze dostępne');
      },
      listen: () => () => {},
      platform: 'linux',
    }),
  });`;

async function round(session, figures) {
  const answers = {
    get_launcher_bootstrap: benchModel(), get_active_launcher_count: 1, get_friends: friends, update_friend_presence: null,
  };
  const { page, close } = await openPage(session, { viewport: { width: WIDTH, height: HEIGHT }, clock: false });
  await page.addInitScript(standIn(answers));
  await page.reload();
  await untilEqual(() => page.evaluate(() => document.documentElement.dataset.bootstrap ?? null), 'ready', 'bootstrap');
  await page.evaluate(MEASURE);
  const add = (key, ms) => (figures[key] ??= []).push(ms);
  // Wall time, and the CPU time of the page's main thread from a trace: the machine is shared, and
  // the thread's own CPU time hardly moves with the load of other processes.
  const browser = page.context().browser();
  const measure = async (key, act) => {
    await browser.startTracing(page, { categories: ['toplevel'] });
    add(key, await act());
    add(`${key} [main-thread cpu]`, mainThreadCpu(JSON.parse(await browser.stopTracing())));
  };

  // The floor: a screen without a list, and back home.
  await measure('reference: open repair screen', () => page.evaluate(() => window.__timed(
    () => Array.from(document.querySelectorAll('.link-button')).find((b) => b.textContent.trim() === 'Napraw instalację').click(),
    () => document.querySelector('.mode-list') !== null)));
  await page.evaluate(() => document.querySelector('.back-link').click());
  await measure('mods: open (500 mods)', () => page.evaluate(() => window.__timed(
    () => Array.from(document.querySelectorAll('.link-button')).find((b) => b.textContent.trim() === 'Mody').click(),
    () => document.querySelector('.mods-table tbody tr') !== null)));
  for (let n = 1; n <= TYPED.length; n++) {
    const key = n === 1 ? 'mods: first keystroke' : n === 2 ? 'mods: second keystroke (new rows)' : 'mods: later keystrokes (same rows)';
    await measure(key, () => page.evaluate((value) => window.__timed(() => {
      const input = document.querySelector('.mods .toolbar input');
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, () => true), TYPED.slice(0, n)));
  }
  await measure('mods: clear search', () => page.evaluate(() => window.__timed(() => {
    const input = document.querySelector('.mods .toolbar input');
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, () => true)));
  await measure('catalogue: 10 pages', () => page.evaluate(async () => {
    document.querySelectorAll('.tabs button')[1].click();
    for (let i = 0; i < 400 && document.querySelectorAll('.project-card').length === 0; i++) {
      await new Promise((ok) => setTimeout(ok, 10));
    }
    const t0 = performance.now();
    for (let n = 60; n <= 300; n += 30) {
      Array.from(document.querySelectorAll('.more-row button')).at(-1)?.click();
      while (document.querySelectorAll('.project-card').length < n) await new Promise((ok) => setTimeout(ok, 0));
    }
    await window.__afterPaint();
    return performance.now() - t0;
  }));
  await page.evaluate(() => document.querySelector('.back-link').click());
  await measure('friends: open (200 friends)', () => page.evaluate(() => window.__timed(
    () => Array.from(document.querySelectorAll('.link-button')).find((b) => b.textContent.trim() === 'Znajomi').click(),
    () => document.querySelector('.friend-card') !== null)));
  // What the page keeps after the tour, back on the home screen: DOM nodes and the script heap
  // after a full collection.
  await page.evaluate(() => document.querySelector('.back-link').click());
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  add('home after the tour: nodes', await page.evaluate(() => document.getElementsByTagName('*').length));
  add('home after the tour: heap MB', usedSize / 1048576);
  await close();
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

// A loopback server for one built front end.
async function serveDist(dir) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const body = await readFile(join(dir, path === '/' ? 'index.html' : path));
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'text/html', 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

let sessions;
if (dists.length) {
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
  const servers = await Promise.all(dists.map(serveDist));
  sessions = servers.map((s, i) => ({ name: dists[i], base: s.base, browser, close: async () => s.close() }));
  sessions.at(-1).close = async () => { servers.forEach((s) => s.close()); await browser.close(); };
} else {
  sessions = [{ name: 'orvane-serve-assets', ...(await startBrowser()) }];
}
try {
  const figures = sessions.map(() => ({}));
  for (const s of sessions) await round(s, {}); // warm-up: code caches and fonts
  for (let r = 0; r < ROUNDS; r++) {
    for (let i = 0; i < sessions.length; i++) await round(sessions[i], figures[i]);
  }
  console.log(`rounds: ${ROUNDS} (Chromium headless shell, ${WIDTH}×${HEIGHT}, stand-in bridge)`);
  sessions.forEach((s, i) => {
    console.log(`\n${s.name}`);
    for (const [key, xs] of Object.entries(figures[i])) {
      const unit = key.includes(': nodes') ? '' : key.endsWith('MB') ? ' MB' : ' ms';
      console.log(`  ${key.padEnd(52)} median ${median(xs).toFixed(1).padStart(7)}${unit}   min ${Math.min(...xs).toFixed(1).padStart(7)}${unit}   (n=${xs.length})`);
    }
  });
} finally {
  for (const s of sessions) await s.close();
}
