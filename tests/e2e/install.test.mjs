// Installing and playing a profile from the page: the real binary against loopback Mojang,
// Java-runtime and sign-in fakes (a keyring of its own); the game is a fake jar that exits with the
// code its JVM option names, on a runtime whose java execs the machine's JDK.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { SIGN_IN_PLAYER as PLAYER, clientBinary, invoke, launcherWindow, runClient, startSignInClient } from './harness.mjs';
import { windowGeometry } from './xscreen.mjs';

const FAKE_GAME = join(dirname(clientBinary()), '..', 'tests', 'fake-game.jar');
const sha1 = (bytes) => createHash('sha1').update(bytes).digest('hex');
const JDK = ['/usr/lib/jvm/java-17-openjdk-amd64', '/usr/lib/jvm/openjdk-17'].find((h) => existsSync(`${h}/bin/java`));

// Routes serving a small 1.12.2 and a jre-legacy runtime whose bin/java execs the machine's JDK.
function mojangRoutes(dir) {
  const routes = [];
  const file = (name, bytes) => {
    writeFileSync(join(dir, name), bytes);
    return name;
  };
  const serve = (path, bytes, contentType = 'application/octet-stream') =>
    routes.push({ path, body_file: file(sha1(path), bytes), content_type: contentType });

  const client = Buffer.from('client jar 1.12.2');
  serve(`/v1/objects/${sha1(client)}/client.jar`, client);
  const jars = [['com.example:alpha:1.0', 'com/example/alpha/1.0/alpha-1.0.jar', Buffer.from('library 0')],
    ['orvane:fake-game:1', 'orvane/fake-game/1/fake-game-1.jar', readFileSync(FAKE_GAME)]];
  const libraries = jars.map(([name, path, bytes]) => {
    serve(`/${path}`, bytes);
    return { name,
      downloads: { artifact: { path, sha1: sha1(bytes), size: bytes.length, url: `https://libraries.minecraft.net/${path}` } } };
  });
  const objects = {};
  for (const name of ['minecraft/sounds/a.ogg', 'icons/icon_16x16.png']) {
    const bytes = Buffer.from(`asset ${name}`);
    objects[name] = { hash: sha1(bytes), size: bytes.length };
    serve(`/${sha1(bytes).slice(0, 2)}/${sha1(bytes)}`, bytes);
  }
  const index = Buffer.from(JSON.stringify({ objects }));
  serve('/v1/packages/index/gen.json', index, 'application/json');
  const version = Buffer.from(JSON.stringify({
    arguments: { game: ['--username', '${auth_player_name}'], jvm: ['-cp', '${classpath}'] },
    assetIndex: { id: 'gen', sha1: sha1(index), size: index.length, totalSize: 100,
      url: 'https://piston-meta.mojang.com/v1/packages/index/gen.json' },
    assets: 'gen',
    downloads: { client: { sha1: sha1(client), size: client.length,
      url: `https://piston-data.mojang.com/v1/objects/${sha1(client)}/client.jar` } },
    id: '1.12.2', javaVersion: { component: 'jre-legacy', majorVersion: 8 }, libraries,
    mainClass: 'orvane.FakeGame', minimumLauncherVersion: 21, type: 'release',
    time: '2017-09-18T08:39:46+00:00', releaseTime: '2017-09-18T08:39:46+00:00',
  }));
  serve('/v1/packages/version/1.12.2.json', version, 'application/json');
  serve('/mc/game/version_manifest_v2.json', Buffer.from(JSON.stringify({
    latest: { release: '1.12.2', snapshot: '1.12.2' },
    versions: [{ id: '1.12.2', type: 'release', url: 'https://piston-meta.mojang.com/v1/packages/version/1.12.2.json',
      time: 't', releaseTime: 'r', sha1: sha1(version), complianceLevel: 1 }],
  })), 'application/json');

  const java = Buffer.from(`#!/bin/sh\nexec '${JDK}/bin/java' "$@"\n`);
  serve(`/v1/objects/${sha1(java)}/java`, java);
  const manifest = Buffer.from(JSON.stringify({ files: {
    bin: { type: 'directory' },
    'bin/java': { type: 'file', executable: true,
      downloads: { raw: { sha1: sha1(java), size: java.length, url: `https://piston-data.mojang.com/v1/objects/${sha1(java)}/java` } } },
  } }));
  serve('/v1/packages/runtime/manifest.json', manifest, 'application/json');
  serve('/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json', Buffer.from(JSON.stringify({
    linux: { 'jre-legacy': [{ manifest: { url: 'https://piston-meta.mojang.com/v1/packages/runtime/manifest.json' },
      version: { name: '8u51' } }] },
  })), 'application/json');
  return routes;
}

describe('a profile from the page', () => {
  let signin;
  let client;
  let data;
  const dataDir = () => join(data, 'pl.merivold.orvane');

  before(async () => {
    // The data folder holds a 1.12.2 profile before the start (the page creates only 1.21.11 ones).
    data = mkdtempSync(join(tmpdir(), 'orvane-e2e-install-'));
    mkdirSync(dataDir(), { recursive: true });
    writeFileSync(join(dataDir(), 'launcher.json'), JSON.stringify({
      schemaVersion: 3, activeProfileId: 'v1122', accounts: [],
      profiles: [{ id: 'v1122', name: 'Stara wersja', minecraftVersion: '1.12.2', loader: 'vanilla',
        performancePack: 'vanilla', installed: false, requiredJavaMajor: 8, customJvmArgs: '-Dfake.exit=7' }],
    }));
    signin = await startSignInClient({ routes: mojangRoutes, env: { XDG_DATA_HOME: data } });
    client = signin.client;
  });
  after(async () => {
    await signin?.close();
    if (data) rmSync(data, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  });

  test('install: progress events, the runtime in place, installed in launcher.json', { skip: !JDK }, async () => {
    await client.driver.executeScript(`
      window.__progress = [];
      window.__ORVANE__.listen('orvane://install-progress', (e) => window.__progress.push(e.payload));`);
    const r = await invoke(client.driver, 'install_profile', { profileId: 'v1122' });
    assert.deepEqual(r, { ok: true, value: null });
    const events = await client.driver.executeScript('return window.__progress');
    assert.deepEqual(events[0], { phase: 'prepare', message: 'Przygotowywanie Stara wersja', current: 0, total: 0, percent: 0 });
    assert.ok(events.some((e) => e.phase === 'download' && e.message === 'Pobrano: client 1.12.2'), JSON.stringify(events));
    assert.deepEqual(events.at(-2), { phase: 'runtime', message: 'Sprawdzanie Javy 8', current: 0, total: 0, percent: 0 });
    assert.deepEqual(events.at(-1), { phase: 'ready', message: 'Stara wersja jest gotowy', current: 1, total: 1, percent: 100 });

    const stored = JSON.parse(readFileSync(join(dataDir(), 'launcher.json'), 'utf8'));
    const profile = stored.profiles.find((p) => p.id === 'v1122');
    assert.equal(profile.installed, true);
    assert.equal(profile.installedVersionId, '1.12.2');
    const runtime = join(dataDir(), 'minecraft', 'runtime', 'jre-legacy', 'linux');
    assert.equal(statSync(join(runtime, 'jre-legacy', 'bin', 'java')).mode & 0o777, 0o755);
    assert.equal(readFileSync(join(runtime, '.version'), 'utf8'), '8u51');
    assert.ok(existsSync(join(dataDir(), 'instances', 'v1122', 'game', 'options.txt')));
  });

  test('play: the page hears the game\'s exit code; "close" hides the window, a second start shows it',
    { skip: !JDK || !existsSync(FAKE_GAME) }, async () => {
      const login = await invoke(client.driver, 'login_microsoft');
      assert.equal(login.ok, true, login.error);
      const boot = await invoke(client.driver, 'get_launcher_bootstrap');
      const saved = await invoke(client.driver, 'save_launcher_settings',
        { settings: { ...boot.value.settings, onGameStart: 'close' } });
      assert.equal(saved.ok, true, saved.error);
      await client.driver.executeScript(`
        window.__exited = [];
        window.__ORVANE__.listen('orvane://game-exited', (e) => window.__exited.push(e.payload));`);
      const win = await launcherWindow();

      const r = await invoke(client.driver, 'launch_profile', { profileId: 'v1122', accountId: PLAYER });
      assert.deepEqual(r, { ok: true, value: null });
      await client.driver.wait(async () => (await client.driver.executeScript('return window.__exited')).length > 0,
        60000, 'the game to end');
      assert.deepEqual(await client.driver.executeScript('return window.__exited'), [7]);
      assert.equal(windowGeometry(win).mapped, false, 'onGameStart "close" hides the window');
      const report = readFileSync(join(dataDir(), 'instances', 'v1122', 'game', 'fake-game-report.txt'), 'utf8');
      assert.match(report, /^arg=--username\narg=Steve$/m);

      const second = await runClient({ ...client.home.env, ...signin.env });
      assert.equal(second.code, 0, second.stderr);
      const end = Date.now() + 3000;
      while (!windowGeometry(win).mapped && Date.now() < end) await new Promise((ok) => setTimeout(ok, 50));
      assert.equal(windowGeometry(win).mapped, true, 'the second start shows the hidden window');
    });
});
