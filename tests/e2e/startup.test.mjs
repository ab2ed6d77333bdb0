// Start-up of the real binary without a driver: folders, launcher.json and failing starts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runClient, tempHome } from './harness.mjs';

test('a file named backups in the data folder stops the start with the folder named', async () => {
  const home = tempHome();
  try {
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, 'backups'), 'not a folder');
    const r = await runClient(home.env);
    assert.notEqual(r.code, 0);
    assert.equal(r.signal, null, 'the process should stop by itself');
    const backups = join(home.dataDir, 'backups');
    assert.ok(r.stderr.includes(`Failed to setup app: error encountered during setup hook: Nie można utworzyć ${backups}`), r.stderr);
    assert.ok(statSync(join(home.dataDir, 'minecraft')).isDirectory());
    assert.ok(statSync(join(home.dataDir, 'instances')).isDirectory());
    assert.equal(existsSync(join(home.dataDir, 'logs')), false);
    assert.equal(existsSync(join(home.dataDir, 'launcher.json')), false);
  } finally {
    home.remove();
  }
});

test('a damaged launcher.json ends the start after the window was shown', async () => {
  const home = tempHome();
  try {
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, 'launcher.json'), '{ damaged');
    const r = await runClient(home.env);
    assert.notEqual(r.code, 0);
    assert.equal(r.signal, null);
    assert.match(r.stderr, /Failed to setup app: error encountered during setup hook: \S/);
  } finally {
    home.remove();
  }
});
