// Browser tests of the front end: the embedded assets served by orvane-serve-assets (the shell's
// own handler, with the launcher's content-security policy) in Debian's headless Chromium, driven
// by playwright-core. A fake bridge answers the page's commands per test.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(here, '..', '..');

const CHROMIUM_CANDIDATES = ['/usr/lib/chromium/chromium-headless-shell', '/usr/bin/chromium-headless-shell'];

export function chromiumPath() {
  const found = [process.env.ORVANE_CHROMIUM, ...CHROMIUM_CANDIDATES].find((p) => p && existsSync(p));
  if (!found) throw new Error('chromium-headless-shell not found (run scripts/setup)');
  return found;
}

function serverPath() {
  const bin = process.env.ORVANE_SERVE_ASSETS ?? join(repoRoot, 'build', 'debug', 'tests', 'orvane-serve-assets');
  if (!existsSync(bin)) throw new Error(`orvane-serve-assets not found at ${bin} (set ORVANE_SERVE_ASSETS)`);
  return bin;
}

// Starts the asset server and the browser; answers { base, browser, close }.
export async function startBrowser() {
  const server = spawn(serverPath(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((ok, bad) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/port (\d+)/);
      if (m) ok(Number(m[1]));
    });
    server.on('exit', (code) => bad(new Error(`orvane-serve-assets exited with ${code}`)));
  });
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
  return {
    base: `http://127.0.0.1:${port}`,
    browser,
    async close() {
      await browser.close();
      server.stdin.end();
      server.kill('SIGTERM');
    },
  };
}

// A group of tests sharing one asset server and browser: `body` gets the session, filled in
// before the first test runs.
export function browserSuite(title, body) {
  describe(title, () => {
    const session = {};
    before(async () => { Object.assign(session, await startBrowser()); });
    after(async () => { await session.close?.(); });
    body(session);
  });
}

// Clicks `locator`, dismisses the page's own confirm that the click opens, and answers its text.
export async function dismissedConfirm(page, locator) {
  let asked = null;
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await locator.click();
  await until(() => asked !== null, 'dialog');
  return asked;
}

// A promise settled by the test: hold() answers it to the page later. The test may settle it
// before the page's call has reached the fake bridge, so a rejection nobody awaits yet counts as
// handled; the bridge still awaits it and answers the failure.
export function hold() {
  let resolveFn;
  let rejectFn;
  const promise = new Promise((ok, bad) => { resolveFn = ok; rejectFn = bad; });
  promise.catch(() => {});
  return { promise, resolve: resolveFn, reject: rejectFn, held: true };
}

export const failWith = (text) => ({ error: text });

// The page counts the answers that reached it, by command: a test that checks that a late answer
// changes nothing waits for it to arrive rather than for a while.
const BRIDGE_SCRIPT = `
  const answered = {};
  Object.defineProperty(window, '__orvaneAnswered', { value: answered });
  Object.defineProperty(window, '__ORVANE__', {
    value: Object.freeze({
      invoke: (command, args) => window.__orvaneFakeBridge(String(command), args === undefined ? {} : args)
        .then((r) => {
          answered[command] = (answered[command] ?? 0) + 1;
          return r.ok ? r.value : Promise.reject(r.error);
        }),
      listen: () => () => {},
      platform: 'linux',
    }),
  });`;

const DEFAULT_VIEWPORT = { width: 980, height: 640 };

// Opens the page. `bridge`: null for a plain browser, else an object of answers by command:
// a value, a function of the arguments (may return a promise), failWith(text) or hold().
// Answers { page, calls, errors, commands(), answered(command) }: answered waits until every call of
// `command` the page made has had its answer delivered in the page. What the page's handler does in
// the same turn has then run; what it goes on to wait for (a script chunk, a timer, another call) may
// not have: a test that checks for something not happening checks a state the handler shows first.
export async function openPage(session, { bridge = null, viewport = DEFAULT_VIEWPORT, clock = true } = {}) {
  const context = await session.browser.newContext({ viewport, reducedMotion: 'reduce' });
  const page = await context.newPage();
  const errors = [];
  const calls = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (clock) {
    // The page clock stands still; tests move it with page.clock.runFor().
    await page.clock.install({ time: new Date('2026-08-01T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-08-01T10:00:01Z'));
  }
  if (bridge) {
    await page.exposeFunction('__orvaneFakeBridge', async (command, args) => {
      calls.push({ command, args });
      let answer = Object.prototype.hasOwnProperty.call(bridge, command)
        ? bridge[command]
        : failWith(`Polecenie ${command} nie jest jeszcze dostępne`);
      try {
        if (typeof answer === 'function') answer = await answer(args);
        if (answer && answer.held) answer = await answer.promise;
        if (answer && typeof answer === 'object' && 'error' in answer && Object.keys(answer).length === 1) {
          return { ok: false, error: answer.error };
        }
        return { ok: true, value: answer === undefined ? null : answer };
      } catch (e) {
        return { ok: false, error: typeof e === 'string' ? e : String(e?.message ?? e) };
      }
    });
    await page.addInitScript(BRIDGE_SCRIPT);
  }
  await page.goto(`${session.base}/`);
  return {
    page,
    calls,
    errors,
    commands: () => calls.map((c) => c.command).filter((c) => !c.startsWith('plugin:window|')),
    answered: (command) => until(async () => {
      const made = calls.filter((c) => c.command === command).length;
      return made > 0 && await page.evaluate((c) => window.__orvaneAnswered[c] ?? 0, command) === made;
    }, `every ${command} answered in the page`),
    close: () => context.close(),
  };
}

// Polls `check` (in node, on real time) until it answers true.
export async function until(check, what = 'condition', timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// Waits until `read()` gives `expected` (deep equality by JSON).
export async function untilEqual(read, expected, what) {
  let seen;
  await until(async () => {
    seen = await read();
    return JSON.stringify(seen) === JSON.stringify(expected);
  }, `${what}: want ${JSON.stringify(expected)}`);
}

export const toastTexts = (page) => page.locator('.toast .toast-message').allTextContents();
export const playLabel = (page) => page.locator('[data-testid=play] span').first().textContent();

// A launcher model as the native bootstrap answers it: one account, two profiles.
export function nativeModel({ autoUpdate = false, accountName = 'Gracz', newsTitle = 'Witaj' } = {}) {
  const profile = (id, version, installed, active) => ({
    id, name: `Minecraft ${version}`, minecraftVersion: version, loader: 'Fabric', optimization: 'Sodium', installed,
    recommended: version === '1.21.11', active, modCount: 0, javaVersion: 'Java 21', memoryRecommendationMb: 4096,
    size: '0 MB', lastPlayed: 'Nigdy', description: '', status: installed ? 'ready' : 'not-installed', accent: '#45d9f2',
  });
  return {
    accounts: [{ id: 'acc-1', username: accountName, email: 'Konto Microsoft', status: 'ready', active: true,
      license: 'Minecraft: Java Edition', lastUsed: 'Nigdy', avatar: ['#112233', '#445566', '#778899'] }],
    profiles: [profile('fabric-1-21-11', '1.21.11', true, true), profile('other', '1.21.11', false, false)],
    mods: [],
    settings: { language: 'Polski', onGameStart: 'minimize', autoUpdate, showSnapshots: false, reduceMotion: false,
      autoMemory: true, memoryMb: 4096, jvmPreset: 'auto', customJvmArgs: '', managedJava: true,
      javaPath: 'Automatycznie zarządzana przez ORVANE CLIENT', gameDirectory: '/tmp/x', resolution: 'auto',
      fullscreen: false, telemetry: false },
    news: [{ id: 'welcome', title: newsTitle, date: 'dziś', tag: 'NOWOŚĆ', body: 'b', featured: true }],
    launcherVersion: '0.1.7',
    isOnline: true,
    hardware: {},
  };
}

// Opens the page (preview when `bridge` is null), waits for its start-up and opens a screen by the
// home link whose text is `link` ("OPCJE": the deck's settings button); `viewport` as for openPage.
export async function openScreen(session, bridge, link = null, { viewport } = {}) {
  const opened = await openPage(session, { bridge: bridge && { get_active_launcher_count: 1, ...bridge }, viewport });
  const { page } = opened;
  if (bridge) await untilEqual(() => page.evaluate(() => document.documentElement.dataset.bootstrap ?? null), 'ready', 'bootstrap');
  else await page.clock.runFor(200);
  if (link === 'OPCJE') await page.locator('.side-button').click();
  else if (link) await page.locator('.link-button', { hasText: link }).click();
  return opened;
}
