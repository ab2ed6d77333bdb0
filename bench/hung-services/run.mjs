#!/usr/bin/env node
// Soak run of the launcher against outside services that accept connections and never answer,
// as behind a dead proxy or a captive portal: sign-in, a Modrinth search, an install and a repair,
// each left to fail on its own, in several launchers at once while busy loops load every core.
// Prints how many launchers ended on their own (a crash) out of how many ran.
//
// Usage (under a display and a session bus, as ./test runs):
//   dbus-run-session -- xvfb-run -a node bench/hung-services/run.mjs [--rounds 20] [--launchers 3] [--busy 8]
// ORVANE_CLIENT_BIN names the test build of the launcher (default build/debug/src/orvane-client).
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { parseArgs } from 'node:util';
import { invoke, startSignInClient } from '../../tests/e2e/harness.mjs';

const { values: opt } = parseArgs({
  options: { rounds: { type: 'string', default: '20' }, launchers: { type: 'string', default: '3' },
    busy: { type: 'string', default: '8' } },
});

// Takes every connection and says nothing.
function silentServer() {
  const sockets = new Set();
  const server = createServer((s) => { sockets.add(s); s.on('error', () => {}); s.on('close', () => sockets.delete(s)); });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    port: server.address().port,
    close() { for (const s of sockets) s.destroy(); server.close(); },
  })));
}

// The page fires one call and keeps its outcome; the runner polls for it, so no driver call
// waits as long as the call does.
const FIRE = `window.__soak = window.__soak || {};
  const [name, command, args] = arguments;
  window.__soak[name] = null;
  window.__ORVANE__.invoke(command, args).then(() => { window.__soak[name] = 'ok'; },
    (e) => { window.__soak[name] = 'failed: ' + e; });
  return true;`;

async function sequence(s) {
  const { driver } = s.client;
  const boot = await invoke(driver, 'get_launcher_bootstrap');
  const profileId = boot.value?.profiles?.[0]?.id ?? 'fabric-1-21-11';
  const steps = [
    ['signIn', 'login_microsoft', {}],
    ['modrinth', 'search_modrinth_projects', { profileId, projectType: 'mod', query: 'sodium', sort: 'relevance', offset: 0 }],
    ['install', 'install_profile', { profileId }],
    ['repair', 'repair_installation', { mode: 'quick', profileId, backup: false }],
  ];
  const outcomes = [];
  for (const [name, command, args] of steps) {
    await driver.executeScript(FIRE, name, command, args);
    const end = Date.now() + 120000;
    for (;;) {
      if (!s.client.clientRunning()) return { crashed: true, outcomes, at: name, error: s.client.stderr().split('\n').filter((l) => l && !l.includes('dbus-daemon')).slice(-3).join(' / ') };
      const v = await driver.executeScript('return window.__soak[arguments[0]]', name).catch(() => undefined);
      if (v) { outcomes.push(`${name}: ${v.slice(0, 60)}`); break; }
      if (Date.now() > end) { outcomes.push(`${name}: no answer in 120 s`); break; }
      await new Promise((r) => setTimeout(r, 500));
    }
  }
  // A moment for late releases after the last answer.
  await new Promise((r) => setTimeout(r, 3000));
  return { crashed: !s.client.clientRunning(), outcomes };
}

const busy = [];
// Each loop ends by itself once this runner is gone, however it ended.
const loop = `const parent = ${process.pid}; for (let n = 1; ; n++) if (n % 1e8 === 0 && process.ppid !== parent) process.exit();`;
for (let i = 0; i < Number(opt.busy); i++) busy.push(spawn(process.execPath, ['-e', loop], { stdio: 'ignore' }));
const silent = await silentServer();
let ran = 0, crashed = 0;
try {
  for (let round = 1; round <= Number(opt.rounds); round++) {
    const launchers = await Promise.all(Array.from({ length: Number(opt.launchers) }, () =>
      startSignInClient({ env: { ORVANE_TEST_CONNECT_TO: `::127.0.0.1:${silent.port}` } })));
    const results = await Promise.all(launchers.map((s) => sequence(s).catch((e) => ({ crashed: !s.client.clientRunning(), error: e.message }))));
    for (const r of results) {
      ran++;
      if (r.crashed) crashed++;
      console.log(`round ${round}: ${r.crashed ? 'CRASHED' : 'alive'} ${r.at ? `at ${r.at} ` : ''}${r.error ?? ''} ${(r.outcomes ?? []).join(' | ')}`);
    }
    await Promise.all(launchers.map((s) => s.close()));
  }
} finally {
  silent.close();
  for (const b of busy) b.kill();
}
console.log(`launchers that ended on their own: ${crashed} of ${ran}`);
process.exitCode = crashed ? 1 : 0;
