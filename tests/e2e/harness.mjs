// Drives the real orvane-client through WebKitGTK's WebDriver. Each session gets its own driver
// process (in its own process group) and its own temporary XDG folders.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { Builder, Capabilities } from 'selenium-webdriver';
import { findWindows } from './xscreen.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..', '..');

// The binary under test: ORVANE_CLIENT_BIN, else the ./test build.
export function clientBinary() {
  const bin = process.env.ORVANE_CLIENT_BIN ?? join(repoRoot, 'build', 'debug', 'src', 'orvane-client');
  if (!existsSync(bin)) throw new Error(`orvane-client not found at ${bin} (set ORVANE_CLIENT_BIN)`);
  return bin;
}

// Runs the binary without a driver: { code, signal, stderr, ms }. onStart(child) runs once it is started.
export function runClient(env, { timeoutMs = 15000, onStart } = {}) {
  return new Promise((ok) => {
    const started = Date.now();
    const child = spawn(clientBinary(), [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (code, signal) => { clearTimeout(timer); ok({ code, signal, stderr, ms: Date.now() - started }); });
    onStart?.(child);
  });
}

// Starts the binary without a driver, in its own process group, and leaves it running: answers
// { pid, exit() (null while it runs, else { code, signal }), stderr(), close() }. close() ends the
// whole group, its WebKit processes too.
export function spawnClient(env, args = []) {
  const child = spawn(clientBinary(), args, {
    env: { ...process.env, ...env }, detached: true, stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  let exit = null;
  child.stderr.on('data', (d) => { stderr += d; });
  child.on('exit', (code, signal) => { exit = { code, signal }; });
  return { pid: child.pid, exit: () => exit, stderr: () => stderr, close: () => killGroup(child.pid) };
}

export function tempHome(prefix = 'orvane-e2e-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  return {
    root,
    env: {
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
      HOME: root,
      // A request the test did not route to a fake fails on loopback instead of going out.
      ORVANE_TEST_CONNECT_TO: '::127.0.0.1:9',
      // A failing start ends at once instead of waiting in its message dialog.
      ORVANE_TEST_NO_DIALOG: '1',
    },
    dataDir: join(root, 'data', 'pl.merivold.orvane'),
    // WebKit's own processes may still write their caches for a moment after the launcher ends.
    remove() {
      // WebKit's helper processes may still be writing their caches for a moment after the
      // launcher ended; a temp folder left behind must not fail the test.
      try { rmSync(root, { recursive: true, force: true, maxRetries: 40, retryDelay: 100 }); } catch { /* left for the OS */ }
    },
  };
}

// Starts tests/fakes' orvane-fake-services on `routes` (see its source for the format) and answers
// { port, caFile, env, setRoutes(routes), requests(), close() }. Spread `env` into the client's
// environment: every production host then reaches the fake, and any other address fails.
export async function startFakeServices(routes = []) {
  const bin = process.env.ORVANE_FAKE_SERVICES_BIN ??
    join(dirname(process.env.ORVANE_CLIENT_BIN ?? join(repoRoot, 'build', 'debug', 'src', 'orvane-client')),
      '..', 'tests', 'fakes', 'orvane-fake-services');
  const dir = mkdtempSync(join(tmpdir(), 'orvane-fake-services-'));
  const routesFile = join(dir, 'routes.json');
  const logFile = join(dir, 'requests.jsonl');
  writeFileSync(routesFile, JSON.stringify({ routes }));
  writeFileSync(logFile, '');
  const proc = spawn(bin, [routesFile, logFile], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const ready = await new Promise((ok, bad) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) ok(JSON.parse(out.slice(0, nl)));
    });
    proc.on('exit', (code) => bad(new Error(`orvane-fake-services ended (${code}): ${stderr}`)));
  });
  // The fake reads the routes again when their file's time or size changed: each version gets a
  // time of its own (two writes within one tick of the file system's clock look alike otherwise).
  let stamp = 0;
  return {
    port: ready.port,
    caFile: ready.ca_file,
    dir,
    env: { ORVANE_TEST_CONNECT_TO: ready.connect_to, ORVANE_TEST_CA_FILE: ready.ca_file },
    // Replaces the routes; the next request sees them. The file is replaced whole, so a request
    // that comes meanwhile never reads it half-written.
    setRoutes(next) {
      const draft = `${routesFile}.next`;
      writeFileSync(draft, JSON.stringify({ routes: next }));
      stamp = Math.max(Date.now(), stamp + 1);
      utimesSync(draft, stamp / 1000, stamp / 1000);
      renameSync(draft, routesFile);
    },
    // Every request so far: { method, target, path, query, host, headers: [[name, value]], body, status }.
    // A line the fake is still writing has no newline yet: it is left for the next call.
    requests() {
      return readFileSync(logFile, 'utf8').split('\n').slice(0, -1).filter((l) => l).map((l) => JSON.parse(l));
    },
    async close() {
      if (proc.exitCode === null) {
        const ended = new Promise((ok) => proc.once('exit', ok));
        proc.kill('SIGTERM');
        await ended;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function freePort() {
  return new Promise((ok, bad) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', bad);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

async function waitForDriver(url, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// A driver process and a session on the client it starts: { driver, proc, stderr() } or throws.
// The driver waits for ever on a client that ended before it connected, so the wait is bounded.
async function openSession(home, env, binary, args) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
    detached: true,  // own process group, killed as a whole at teardown
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...home.env, ...env },
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(url, 10000);
    const caps = new Capabilities();
    caps.set('browserName', 'orvane-client');
    caps.set('webkitgtk:browserOptions', { binary, args });
    let timer;
    const timeout = new Promise((_, bad) => { timer = setTimeout(() => bad(new Error('no session after 30 s')), 30000); });
    // Once the wait is over, the driver is killed and the session it was making fails: that
    // failure is no longer anyone's, and must not end the test run as an unhandled rejection.
    const building = new Builder().usingServer(url).withCapabilities(caps).build();
    building.catch(() => {});
    try {
      const driver = await Promise.race([building, timeout]);
      await driver.manage().setTimeouts({ script: 10000, pageLoad: 15000 });
      return { driver, proc, stderr: () => stderr };
    } finally {
      clearTimeout(timer);
    }
  } catch (e) {
    await killGroup(proc.pid);
    e.stderr = stderr;
    throw e;
  }
}

// Kills a process group and waits (at most 5 s) until its processes have ended: Xvfb may refuse
// the next client's connection while a killed one is still going down.
async function killGroup(pgid) {
  try { process.kill(-pgid, 'SIGKILL'); } catch { return; }
  const end = Date.now() + 5000;
  while (Date.now() < end) {
    const r = spawnSync('ps', ['-o', 'stat=', '-g', String(pgid)], { encoding: 'utf8' });
    if (!r.stdout.split('\n').some((stat) => stat.trim() && !stat.trim().startsWith('Z'))) return;
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

// Starts a driver and a session on orvane-client (or a copy of it at `binary`); answers
// { driver, home, clientPids, clientRunning, close }.
export async function startClient({ env = {}, args = ['--automation'], binary = clientBinary() } = {}) {
  const home = tempHome();
  let session;
  try {
    session = await openSession(home, env, binary, args);
  } catch (e) {
    home.remove();
    throw new Error(`session did not start: ${e.message}\n${e.stderr}`);
  }
  const { driver, proc, stderr } = session;
  // The ids of the orvane-client processes started by this driver (a restart's too).
  const clientPids = () => {
    const r = spawnSync('ps', ['-o', 'pid=,comm=', '-g', String(proc.pid)], { encoding: 'utf8' });
    return r.stdout.split('\n').map((line) => line.trim().split(/\s+/))
      .filter(([, comm]) => comm === 'orvane-client').map(([pid]) => Number(pid));
  };
  return {
    driver,
    home,
    clientPids,
    // What the driver and its clients (a restart's too) wrote to their error stream.
    stderr,
    // Whether an orvane-client started by this driver is still running.
    clientRunning: () => clientPids().length > 0,
    async close() {
      // The driver may wait for a client that is gone (a restart); the group is killed anyway.
      let timer;
      await Promise.race([driver.quit().catch(() => {}), new Promise((r) => { timer = setTimeout(r, 10000); })]);
      clearTimeout(timer);  // a pending timer would keep the test file's process alive
      await killGroup(proc.pid);
      home.remove();
    },
  };
}

// A ProfileDto form as the page sends it to create_profile (the command keeps only some fields).
export function profileForm(id, name) {
  return {
    id, name, minecraftVersion: '1.21.11', loader: 'Vanilla', optimization: 'Vanilla', installed: true,
    recommended: false, active: true, modCount: 5, javaVersion: 'Java 8', memoryRecommendationMb: 1,
    size: '9 GB', lastPlayed: 'wczoraj', description: '', status: 'ready', accent: '#000000',
  };
}

// Calls the page bridge and answers { ok, value } or { ok: false, error }.
export async function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__ORVANE__.invoke(arguments[0], arguments[1])
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    command, args);
}

// Polls `check` (may be async) until it answers a truthy value, which it answers in turn.
export async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The launcher's window id once X lists it (an empty list is no window yet).
export const launcherWindow = () => until(() => findWindows('^ORVANE CLIENT$')[0], 10000, 'the launcher window');

// What has focus: its label, id or text ('body' when nothing has).
export const focusedLabel = (driver) => driver.executeScript(`
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return (el.getAttribute('aria-label') || el.id || el.textContent).trim();`);

// How many dialogs the page shows.
export const modalCount = (driver) => driver.executeScript("return document.querySelectorAll('.modal').length");

// The texts of the toasts on the page.
export const toastTexts = (driver) => driver.executeScript(
  "return Array.from(document.querySelectorAll('.toast .toast-message')).map((e) => e.textContent)");

// Waits until the page has asked for its bootstrap and shown the answer.
export async function waitForPage(driver, timeoutMs = 10000) {
  await driver.wait(async () => {
    const state = await driver.executeScript('return document.documentElement.dataset.bootstrap || null');
    return state !== null;
  }, timeoutMs, 'the page did not finish its start-up');
}

// Minimal PNG reader (8-bit RGB/RGBA, no interlace): enough to judge a screenshot.
export function decodePng(buffer) {
  const sig = buffer.subarray(0, 8).toString('hex');
  if (sig !== '89504e470d0a1a0a') throw new Error('not a PNG');
  let pos = 8;
  let width = 0, height = 0, colorType = 0;
  const idat = [];
  while (pos < buffer.length) {
    const len = buffer.readUInt32BE(pos);
    const type = buffer.subarray(pos + 4, pos + 8).toString('ascii');
    const data = buffer.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      colorType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    pos += 12 + len;
  }
  const bpp = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!bpp) throw new Error('unsupported PNG colour type');
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, bpp, pixels: out };
}

export function distinctColours(image, limit = 1000) {
  const seen = new Set();
  const { pixels, bpp } = image;
  for (let i = 0; i < pixels.length && seen.size < limit; i += bpp) {
    seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
  }
  return seen.size;
}

// A fake `xdg-open` to put first on PATH: it records each call's arguments, one line each, in
// `log`. With `follow` (node code; `target` is the argument) it then plays the handler too.
// Answers { env, opened(), remove() }.
export function fakeXdgOpen(follow) {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-xdg-open-'));
  const log = join(dir, 'opened.log');
  const script = follow
    ? `#!/usr/bin/env node\nconst target = process.argv.slice(2).join(' ');\n` +
      `require('node:fs').appendFileSync(${JSON.stringify(log)}, target + '\\n');\n${follow}\n`
    : `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`;
  writeFileSync(join(dir, 'xdg-open'), script, { mode: 0o755 });
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove() { rmSync(dir, { recursive: true, force: true }); },
  };
}

// A client with a fake `xdg-open` first on PATH, its page loaded; close() also removes the opener.
export async function startClientWithOpener() {
  const opener = fakeXdgOpen();
  let client;
  try {
    client = await startClient({ env: opener.env });
    await waitForPage(client.driver);
  } catch (e) {
    await client?.close();
    opener.remove();
    throw e;
  }
  const closeClient = client.close;
  return { ...client, opener, async close() { await closeClient(); opener.remove(); } };
}

// Clicks the first element matching `css` whose trimmed text is `text` (any when null) through the
// page; false when there is none.
export function clickText(driver, css, text = null) {
  return driver.executeScript(`
    const hit = Array.from(document.querySelectorAll(arguments[0]))
      .find((n) => arguments[1] === null || n.textContent.trim() === arguments[1]);
    if (!hit) return false;
    hit.click();
    return true;`, css, text);
}

// A private session bus with an unlocked login keyring on it.
export async function startKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-keyring-'));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((ok, bad) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(out.split('\n')[0].trim());
    });
    bus.on('exit', (code) => bad(new Error(`dbus-daemon ended (${code})`)));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_HOME: join(dir, 'data'),
    XDG_RUNTIME_DIR: join(dir, 'run') };
  spawnSync('mkdir', ['-p', '-m', '700', env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR]);
  // A non-empty password: an empty one creates no login keyring.
  const unlocked = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'],
    { input: 'orvane-e2e-password', env, encoding: 'utf8' });
  if (unlocked.status !== 0) throw new Error(`gnome-keyring-daemon failed: ${unlocked.stderr}`);
  return {
    address,
    lookup(service, user) {
      return spawnSync('secret-tool', ['lookup', 'service', service, 'user', user], { env, encoding: 'utf8' }).stdout;
    },
    close() {
      bus.kill('SIGTERM');  // the keyring daemon ends with its bus
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The browser behind the fake `xdg-open`: it requests the authorize URL's redirect_uri with a code
// and the URL's state, as Microsoft's page would after the player signs in.
export const BROWSER_FOLLOWING_SIGN_IN = `
const http = require('node:http');
const url = new URL(target);
const redirect = new URL(url.searchParams.get('redirect_uri'));
const path = '/?code=e2e-code&state=' + encodeURIComponent(url.searchParams.get('state'));
const req = http.request({ host: '127.0.0.1', port: redirect.port, path, headers: { Host: redirect.host } }, (res) => {
  res.resume();
  res.on('end', () => process.exit(res.statusCode === 200 ? 0 : 1));
});
req.on('error', () => process.exit(1));
req.end();`;

// The sign-in client id of the test builds and the Minecraft id of the player who signs in.
export const SIGN_IN_CLIENT_ID = '0b1c2d3e-4f50-4a61-8b72-9c8d7e6f5a4b';
export const SIGN_IN_PLAYER = '5b0d7e129a4c4e8bb1f32c6d8e0a4f97';

// The four sign-in hosts answering one sign-in of `player` (named Steve): Microsoft's token
// ("ms-e2e", refresh "refresh-e2e"), Xbox Live, XSTS and Minecraft services ("mc-e2e").
export function signInRoutes(player) {
  return [
    { method: 'POST', path: '/consumers/oauth2/v2.0/token',
      json: { token_type: 'Bearer', expires_in: 3600, access_token: 'ms-e2e', refresh_token: 'refresh-e2e' } },
    { method: 'POST', path: '/user/authenticate', json: { Token: 'xbl-e2e' } },
    { method: 'POST', path: '/xsts/authorize',
      json: { Token: 'xsts-e2e', DisplayClaims: { xui: [{ uhs: '2535405290' }] } } },
    { method: 'POST', path: '/authentication/login_with_xbox', json: { access_token: 'mc-e2e', expires_in: 86400 } },
    { method: 'GET', path: '/minecraft/profile',
      json: { id: player, name: 'Steve', skins: [{ url: 'http://textures.minecraft.net/texture/e2e' }] } },
  ];
}

// A client that can sign in: the fake services answering `signInRoutes(player)` and `routes(dir)`
// (files for body_file go into `dir`), a keyring of its own, the browser that follows the sign-in,
// `clientId` as the build's sign-in client id, and `env` on top; its page loaded. `clientId` and
// `player` default to SIGN_IN_CLIENT_ID and SIGN_IN_PLAYER. Answers
// { client, fake, keyring, browser, env, close() }.
export async function startSignInClient({ clientId = SIGN_IN_CLIENT_ID, player = SIGN_IN_PLAYER, routes = () => [],
  env = {} } = {}) {
  const s = {
    async close() {
      await s.client?.close();
      s.keyring?.close();
      s.browser?.remove();
      await s.fake?.close();
    },
  };
  try {
    s.fake = await startFakeServices([]);
    s.fake.setRoutes([...signInRoutes(player), ...routes(s.fake.dir)]);
    s.keyring = await startKeyring();
    s.browser = fakeXdgOpen(BROWSER_FOLLOWING_SIGN_IN);
    s.env = { ...s.fake.env, ...s.browser.env, DBUS_SESSION_BUS_ADDRESS: s.keyring.address,
      ORVANE_TEST_MICROSOFT_CLIENT_ID: clientId, ...env };
    s.client = await startClient({ env: s.env });
    await waitForPage(s.client.driver);
  } catch (e) {
    await s.close();
    throw e;
  }
  return s;
}
