// Self-update of the real binary: a copy of orvane-client in a temp folder, the community host's
// feed on orvane-fake-services offering orvane-next signed for 0.1.8 with a throwaway minisign key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { clientBinary, startClient, startFakeServices, until } from './harness.mjs';

const COMMUNITY_HOST = 'merivold.pl';

function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
}

// The package: orvane-next from the same build tree as the binary under test.
function nextProgram() {
  return join(dirname(dirname(clientBinary())), 'tests', 'fakes', 'orvane_next', 'orvane-next');
}

test('after the bootstrap the page checks, downloads, installs orvane-next over the launcher and restarts it', async (t) => {
  if (spawnSync('minisign', ['-v']).status !== 0) { t.skip('minisign is not installed (scripts/setup)'); return; }
  const dir = mkdtempSync(join(tmpdir(), 'orvane-update-e2e-'));
  let feed;
  let client;
  try {
    // The launcher under test is a real copy of the binary in a folder of its own.
    const bin = join(dir, 'bin');
    mkdirSync(bin);
    const launcher = join(bin, 'orvane-client');
    copyFileSync(clientBinary(), launcher);
    const mode = statSync(clientBinary()).mode & 0o777;

    const pkg = readFileSync(nextProgram());
    writeFileSync(join(dir, 'orvane-next'), pkg);
    run('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec'], dir);
    run('minisign', ['-S', '-s', 'key.sec', '-m', 'orvane-next', '-t', 'version:0.1.8\tplatform:linux-x86_64'], dir);
    const publicKey = readFileSync(join(dir, 'key.pub')).toString('base64');
    const signature = readFileSync(join(dir, 'orvane-next.minisig')).toString('base64');

    const feedJson = {
      version: '0.1.8',
      notes: 'Poprawki',
      pub_date: '2026-12-01T12:00:00Z',
      platforms: { 'linux-x86_64': { url: `https://${COMMUNITY_HOST}/downloads/orvane-next`, signature } },
    };
    feed = await startFakeServices([
      { path: '/downloads/latest.json', json: feedJson },
      { path: '/downloads/orvane-next', body_file: join(dir, 'orvane-next'), content_type: 'application/octet-stream' },
    ]);

    const marker = join(dir, 'marker');
    client = await startClient({
      binary: launcher,
      env: {
        ...feed.env,
        ORVANE_TEST_MINISIGN_PUBLIC_KEY: publicKey,
        ORVANE_NEXT_MARKER: marker,
      },
    });
    // After its bootstrap the page checks, downloads, installs and restarts on its own; the old
    // process (and with it the driver's session) is gone by the time the marker appears.
    await until(() => existsSync(marker) && readFileSync(marker, 'utf8').includes('arg='), 20000, 'the restarted launcher');
    assert.ok(readFileSync(launcher).equals(pkg), 'the copy now holds the package');
    const lines = readFileSync(marker, 'utf8').split('\n');
    assert.ok(lines.includes('version=0.1.8'), lines.join('\n'));
    assert.ok(lines.includes(`path=${launcher}`), lines.join('\n'));
    assert.ok(lines.includes('arg=--automation'), lines.join('\n'));
    assert.equal(statSync(launcher).mode & 0o777, mode);
    assert.deepEqual(readdirSync(bin), ['orvane-client'], 'no staged file is left beside the launcher');
    const downloads = feed.requests().map((r) => r.path).filter((p) => p.startsWith('/downloads/'));
    assert.deepEqual(downloads, ['/downloads/latest.json', '/downloads/orvane-next']);
  } finally {
    await client?.close();
    await feed?.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('--version prints the version without opening a display', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(clientBinary(), ['--version'], { env, encoding: 'utf8', timeout: 10000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '0.1.7\n');
});
