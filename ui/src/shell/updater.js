// The page-side module of the self-update facility: check answers null or an update that can be
// downloaded and installed.
import { invoke } from './core.js';

export async function check() {
  const found = await invoke('plugin:updater|check', {});
  if (found === null || found === undefined) return null;
  return {
    version: found.version,
    currentVersion: found.currentVersion,
    notes: found.notes ?? null,
    date: found.date ?? null,
    downloadAndInstall: () => invoke('plugin:updater|download_and_install', {}),
  };
}
