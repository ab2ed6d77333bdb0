// The launcher as a player meets it: a second start on the same data folder or on another one, a
// slow browser opener, and a start-up failure shown in a dialog.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { execFileSync, spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { distinctColours, invoke, launcherWindow, profileForm, runClient, spawnClient, startClient, tempHome, until,
  waitForPage } from './harness.mjs';
import { captureWindow, findWindows, paste, pressKey, screenshot, unmapWindow, windowGeometry } from './xscreen.mjs';

// The WebKit helper processes (web, network) whose parent is `pid`.
function webKitChildren(pid) {
  const found = [];
  let entries = [];
  try { entries = readdirSync('/proc'); } catch { return found; }
  for (const e of entries) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid && comm.startsWith('WebKit')) found.push(comm);
    } catch {}
  }
  return found;
}

// The mapped launcher windows of process `pid`.
function launcherWindowsOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^ORVANE CLIENT$'],
      { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool fails when nothing matches
  }
}

// Whether some process holds the lock of the existing `file` (flock fails at once with 99 then).
const lockHeld = (file) => spawnSync('flock', ['--nonblock', '--conflict-exit-code', '99', file, 'true']).status === 99;

describe('one launcher per data folder', () => {
  let client;
  let driver;
  const configFile = () => join(client.home.dataDir, 'launcher.json');

  before(async () => {
    client = await startClient();
    driver = client.driver;
    await waitForPage(driver);
  });
  after(async () => { await client?.close(); });

  test('a second start presents the running window, exits 0 and writes nothing', async () => {
    const created = await invoke(driver, 'create_profile', { profile: profileForm('pierwszy', 'Z pierwszego okna') });
    assert.equal(created.ok, true, created.error);
    const win = await launcherWindow();
    unmapWindow(win);  // hidden, as a launch with onGameStart "close" leaves it
    await until(() => !windowGeometry(win).mapped, 2000, 'the window to be hidden');
    const before = readFileSync(configFile());

    // It asks for the running launcher before starting anything of WebKit: no web process of its own.
    const helpers = new Set();
    let poll;
    const second = await runClient({ ...client.home.env, ORVANE_STARTUP_TRACE: '1' }, {
      onStart: (child) => { poll = setInterval(() => { for (const c of webKitChildren(child.pid)) helpers.add(c); }, 5); },
    });
    clearInterval(poll);
    assert.equal(second.code, 0, second.stderr);
    assert.deepEqual([...helpers], [], 'the second start started WebKit processes');
    assert.doesNotMatch(second.stderr, /orvane-startup web-view/, 'the second start made a web view');
    await until(() => windowGeometry(win).mapped, 20000, 'the running window to be presented');
    assert.deepEqual(findWindows('^ORVANE CLIENT$'), [win], 'a second launcher window');
    assert.deepEqual(readFileSync(configFile()), before, 'the second start wrote launcher.json');
    assert.equal(existsSync(`${configFile()}.tmp`), false);

    // The first keeps saving, and what it created survives its own later saves.
    const boot = await invoke(driver, 'get_launcher_bootstrap');
    const saved = await invoke(driver, 'save_launcher_settings', { settings: { ...boot.value.settings, fullscreen: true } });
    assert.equal(saved.ok, true, saved.error);
    const stored = JSON.parse(readFileSync(configFile(), 'utf8'));
    assert.deepEqual(stored.profiles.map((p) => p.id), ['fabric-1-21-11', 'pierwszy']);
    assert.equal(stored.settings.fullscreen, true);
  });

  test('a second start that cannot reach the first ends with a sentence and writes nothing', async () => {
    const before = readFileSync(configFile());
    const second = await runClient({ ...client.home.env, DBUS_SESSION_BUS_ADDRESS: 'disabled:' });
    assert.equal(second.code, 1);
    assert.equal(second.signal, null);
    assert.ok(second.stderr.includes(`ORVANE CLIENT jest już uruchomiony dla katalogu ${client.home.dataDir} i nie odpowiada.`),
      second.stderr);
    assert.deepEqual(readFileSync(configFile()), before);
    assert.equal(existsSync(`${configFile()}.tmp`), false);
  });

  test('a start on another data folder runs a launcher of its own and leaves the first alone', async () => {
    const [first] = client.clientPids();
    assert.ok(first, 'the first launcher runs');
    const firstWindows = launcherWindowsOf(first);
    assert.equal(firstWindows.length, 1, 'the first launcher shows one window');
    const firstConfig = readFileSync(configFile());
    const home = tempHome();
    const ownConfig = join(home.dataDir, 'launcher.json');
    const second = spawnClient(home.env);
    const ended = () => `the second start ended (${JSON.stringify(second.exit())}) instead of running a launcher ` +
      `of its own: ${second.stderr()}`;
    try {
      // One handed to the first launcher ends within a moment; one of its own shows its window.
      await until(() => second.exit() || launcherWindowsOf(second.pid).length > 0, 20000,
        'the second start to show its window or end');
      assert.equal(second.exit(), null, ended());
      assert.equal(launcherWindowsOf(second.pid).length, 1);
      // Its own folder: locked first, then given the default launcher.json.
      await until(() => second.exit() || existsSync(ownConfig), 20000, 'the second launcher to write launcher.json');
      assert.equal(second.exit(), null, ended());
      assert.ok(lockHeld(join(home.dataDir, 'launcher.lock')), 'the second launcher does not hold its data folder');
      assert.deepEqual(JSON.parse(readFileSync(ownConfig, 'utf8')).profiles.map((p) => p.id), ['fabric-1-21-11']);

      // The first still runs as it was: its one window, its folder, its page.
      assert.deepEqual(client.clientPids(), [first]);
      assert.deepEqual(launcherWindowsOf(first), firstWindows);
      assert.deepEqual(findWindows('^ORVANE CLIENT$').sort(), [...firstWindows, ...launcherWindowsOf(second.pid)].sort());
      assert.ok(lockHeld(join(client.home.dataDir, 'launcher.lock')), 'the first launcher let go of its data folder');
      const boot = await invoke(driver, 'get_launcher_bootstrap');
      assert.equal(boot.ok, true, boot.error);
      assert.deepEqual(readFileSync(configFile()), firstConfig, "the first launcher's launcher.json changed");
      assert.equal(second.exit(), null, ended());
    } finally {
      await second.close();
      home.remove();
      // The tests after look for launcher windows: this one is gone first.
      await until(() => launcherWindowsOf(second.pid).length === 0, 5000, 'the second window to go');
    }
  });
});

describe('a restart', () => {
  let client;
  before(async () => {
    client = await startClient();
    await waitForPage(client.driver);
  });
  after(async () => { await client?.close(); });

  test('hands the data folder to the new process', async () => {
    const [old] = client.clientPids();
    assert.ok(old, 'the launcher runs');
    // Asked by a key pressed once the script has answered: the driver is never left waiting on a
    // process that ends.
    const win = await launcherWindow();
    await client.driver.executeScript(`document.addEventListener('keydown', (e) => {
      if (e.key === 'F9') window.__ORVANE__.invoke('plugin:process|restart');
    });`);
    pressKey(win, 'F9');
    // The old process ends and the new one shows its window; the driver is not asked again.
    await until(() => !client.clientPids().includes(old), 10000, 'the old process to end');
    await until(() => findWindows('^ORVANE CLIENT$').length > 0 && client.clientPids().length > 0, 10000, 'the new window')
      .catch((e) => { throw new Error(`${e.message}; the clients wrote: ${client.stderr()}`); });
    // The new process owns the folder: a further start presents it and ends.
    const again = await runClient(client.home.env);
    assert.equal(again.code, 0, again.stderr);
    const alone = await runClient({ ...client.home.env, DBUS_SESSION_BUS_ADDRESS: 'disabled:' });
    assert.equal(alone.code, 1);
    assert.match(alone.stderr, /jest już uruchomiony dla katalogu/);
  });
});

test('a start the X server first refuses opens the display on a later try', async () => {
  // A display of our own in front of the real one: its first connection is closed at once, as
  // the X server does now and then while another client goes down; later ones pass through.
  const real = `/tmp/.X11-unix/X${process.env.DISPLAY.replace(/^:/, '').split('.')[0]}`;
  let number = 150 + (process.pid % 100);
  while (existsSync(`/tmp/.X11-unix/X${number}`)) number += 1;
  const dir = mkdtempSync(join(tmpdir(), 'orvane-refusing-display-'));
  const auth = join(dir, 'Xauthority');
  const [, , cookie] = execFileSync('xauth', ['-f', process.env.XAUTHORITY, 'list'], { encoding: 'utf8' })
    .split('\n')[0].trim().split(/\s+/);
  execFileSync('xauth', ['-f', auth, 'add', `:${number}`, 'MIT-MAGIC-COOKIE-1', cookie]);
  let connections = 0;
  const proxy = createServer((socket) => {
    connections += 1;
    if (connections === 1) return socket.destroy();
    const upstream = createConnection(real);
    socket.pipe(upstream).pipe(socket);
    socket.on('error', () => upstream.destroy());
    upstream.on('error', () => socket.destroy());
  });
  await new Promise((ok) => proxy.listen(`/tmp/.X11-unix/X${number}`, ok));
  const home = tempHome();
  try {
    // A damaged launcher.json ends the start right after the display is open.
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, 'launcher.json'), '{ damaged');
    const r = await runClient({ ...home.env, DISPLAY: `:${number}`, XAUTHORITY: auth });
    assert.equal(r.code, 1);
    assert.ok(!r.stderr.includes('cannot open the display'), r.stderr);
    assert.ok(r.stderr.includes('Uszkodzony plik konfiguracji'), r.stderr);
    assert.ok(connections >= 2, `${connections} connection(s)`);
  } finally {
    await new Promise((ok) => proxy.close(ok));
    home.remove();
    rmSync(dir, { recursive: true, force: true });
  }
});

describe('a slow opener', () => {
  let client;
  let driver;
  let record;
  let release;
  let bin;
  before(async () => {
    // xdg-open that keeps a browser in the foreground until the test lets it end.
    bin = join(tmpdir(), `orvane-slow-opener-${process.pid}`);
    mkdirSync(bin, { recursive: true });
    record = join(bin, 'opened');
    release = join(bin, 'release');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n` +
      `while [ ! -e '${release}' ] && [ -d '${bin}' ]; do sleep 0.05; done\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    client = await startClient({ env: { PATH: `${bin}:${process.env.PATH}` } });
    driver = client.driver;
    await waitForPage(driver);
  });
  // The opener runs in a session of its own; it ends once its folder is gone.
  after(async () => {
    await client?.close();
    rmSync(bin, { recursive: true, force: true });
  });

  test('never holds up the window: another command is answered meanwhile', async () => {
    // Both calls go out in one script: the opener cannot answer before the test releases it (or
    // the launcher's own wait for a browser has passed), so the bootstrap must come back first.
    const r = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__opened = null;
      window.__ORVANE__.invoke('open_external', { url: 'https://MINECRAFT.net/pl-pl' })
        .then((v) => { window.__opened = { ok: true, v }; }, (e) => { window.__opened = { ok: false, e }; });
      window.__ORVANE__.invoke('get_launcher_bootstrap')
        .then((boot) => done({ version: boot.launcherVersion, open: window.__opened }), (e) => done({ error: String(e) }));`);
    assert.deepEqual(r, { version: '0.1.7', open: null }, 'the bootstrap is answered while the opener runs');
    await until(() => existsSync(record), 10000, 'xdg-open to start');
    writeFileSync(release, '');
    const open = await until(() => driver.executeScript('return window.__opened'), 10000, 'open_external to answer');
    assert.deepEqual(open, { ok: true, v: null });
    assert.equal(readFileSync(record, 'utf8'), 'https://minecraft.net/pl-pl\n');
  });
});

test('a damaged launcher.json is shown in a dialog, then the start ends', async () => {
  const home = tempHome();
  try {
    mkdirSync(home.dataDir, { recursive: true });
    const configFile = join(home.dataDir, 'launcher.json');
    writeFileSync(configFile, '{ damaged');
    let dialog;
    let failure;
    const run = runClient({ ...home.env, ORVANE_TEST_NO_DIALOG: '0' }, {
      onStart: (child) => (async () => {
        const id = await until(() => findWindows('^ORVANE CLIENT: błąd uruchomienia$')[0], 10000, 'the dialog');
        // The dialog's own pixels: text on a background, not an empty frame. A mapped window is
        // drawn a moment later, so its pixels are taken again until they show more than a frame,
        // for at most 10 s.
        const colours = (image) => distinctColours({ pixels: image.rgb, bpp: 3 });
        const end = Date.now() + 10000;
        let own = captureWindow(id);
        while (colours(own) <= 10 && Date.now() < end) {
          await new Promise((r) => setTimeout(r, 50));
          own = captureWindow(id);
        }
        dialog = { id, colours: colours(own) };
        // The whole screen with the dialog over the window, for a person to look at.
        const g = windowGeometry(id);
        writeFileSync(join(tmpdir(), 'orvane-startup-failure.png'), paste(screenshot(), own, g.x, g.y).png);
        pressKey(id, 'Return');
      })().catch((e) => { failure = e; child.kill('SIGKILL'); }),
    });
    const r = await run;
    if (failure) throw failure;
    assert.ok(dialog, `the dialog was shown (exit ${r.code}): ${r.stderr}`);
    assert.ok(dialog.colours > 10, 'the dialog is blank');
    assert.equal(r.code, 1);
    assert.equal(r.signal, null);
    assert.ok(r.stderr.includes(`Failed to setup app: error encountered during setup hook: Uszkodzony plik konfiguracji ${configFile}`),
      r.stderr);
    assert.equal(readFileSync(configFile, 'utf8'), '{ damaged');
  } finally {
    home.remove();
  }
});
