// The calling layer: every page operation, the native command it invokes and its argument keys.
// Inside the launcher (bridge present) commands go through the shell; in a plain browser each
// operation answers from the preview over the demo model.
import { previewAnswer } from './demo.js';
import { BOOTSTRAP_COMMAND, hasBridge } from './boot.js';

export { hasBridge };

export const DEMO_DATA_TEXT = 'Działamy na lokalnych danych demonstracyjnych.';

const emptyToNull = (v) => (v === undefined || v === null || v === '' ? null : v);

// name → { command, args, defaults, model }. `model`: the arguments come from the page model, so
// the call is not sent while that model is still the demo (it would carry demo ids and values).
export const OPERATIONS = Object.freeze({
  getBootstrap: { command: BOOTSTRAP_COMMAND, args: [] },
  getActiveLauncherCount: { command: 'get_active_launcher_count', args: [] },
  loginMicrosoft: { command: 'login_microsoft', args: [] },
  setActiveAccount: { command: 'set_active_account', args: ['accountId'], model: true },
  removeAccount: { command: 'remove_account', args: ['accountId'], model: true },
  refreshAccount: { command: 'refresh_microsoft_account', args: ['accountId'], model: true },
  getFriends: { command: 'get_friends', args: ['accountId'], model: true },
  searchFriends: { command: 'search_friends', args: ['accountId', 'query'], model: true },
  sendFriendRequest: { command: 'send_friend_request', args: ['accountId', 'username'], model: true },
  respondFriendRequest: { command: 'respond_friend_request', args: ['accountId', 'requestId', 'accept'], model: true },
  removeFriend: { command: 'remove_friend', args: ['accountId', 'minecraftUuid'], model: true },
  blockFriend: { command: 'block_friend', args: ['accountId', 'username'], model: true },
  unblockFriend: { command: 'unblock_friend', args: ['accountId', 'minecraftUuid'], model: true },
  deleteSocialAccount: { command: 'delete_social_account', args: ['accountId'], model: true },
  updateFriendPresence: {
    command: 'update_friend_presence', args: ['accountId', 'presence', 'statusMessage', 'server', 'shareServer'],
    defaults: { statusMessage: emptyToNull, server: emptyToNull, shareServer: (v) => v ?? false }, model: true,
  },
  searchModrinth: {
    command: 'search_modrinth_projects', args: ['profileId', 'projectType', 'query', 'sort', 'offset'],
    defaults: { offset: (v) => v ?? 0 }, model: true,
  },
  installModrinth: {
    command: 'install_modrinth_project', args: ['profileId', 'projectId', 'slug', 'title', 'projectType'], model: true,
  },
  activateModrinthShader: { command: 'activate_modrinth_shader', args: ['profileId', 'fileName'], model: true },
  disableModrinthShader: { command: 'disable_modrinth_shader', args: ['profileId'], model: true },
  openShaderpacksFolder: { command: 'open_shaderpacks_folder', args: ['profileId'], model: true },
  setActiveProfile: { command: 'set_active_profile', args: ['profileId'], model: true },
  createProfile: { command: 'create_profile', args: ['profile'], model: true },
  installProfile: { command: 'install_profile', args: ['profileId'], model: true },
  deleteProfile: { command: 'delete_profile', args: ['profileId'], model: true },
  launchProfile: { command: 'launch_profile', args: ['profileId', 'accountId'], model: true },
  toggleMod: { command: 'toggle_mod', args: ['modId', 'enabled'], model: true },
  addUserMod: { command: 'import_user_mod', args: ['profileId', 'sourcePath'], dialog: true, model: true },
  removeUserMod: { command: 'remove_user_mod', args: ['modId'], model: true },
  openModsFolder: { command: 'open_mods_folder', args: ['profileId'], model: true },
  pickJavaExecutable: { command: null, args: [], dialog: true },
  testJavaPath: { command: 'test_java_path', args: ['javaPath'] },
  openDataFolder: { command: 'open_data_folder', args: [] },
  openLogsFolder: { command: 'open_logs_folder', args: [] },
  saveSettings: { command: 'save_launcher_settings', args: ['settings'], model: true },
  runRepair: { command: 'repair_installation', args: ['mode', 'profileId', 'backup'], model: true },
  openExternal: { command: 'open_external', args: ['url'] },
  checkAndInstallUpdate: { command: null, args: [], plugin: 'updater' },
  windowAction: { command: null, args: ['action'], plugin: 'window' },
});

// The argument object of one operation: only its keys, with their defaults applied.
export function argumentsFor(name, input = {}) {
  const op = OPERATIONS[name];
  const out = {};
  for (const key of op.args) {
    const fill = op.defaults?.[key];
    out[key] = fill ? fill(input[key]) : input[key];
  }
  return out;
}

const realClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
};

// The shell's page modules, loaded when first needed.
const shellModules = {
  core: () => import('./shell/core.js'),
  dialog: () => import('./shell/dialog.js'),
  updater: () => import('./shell/updater.js'),
  process: () => import('./shell/process.js'),
  window: () => import('./shell/window.js'),
};

// `isNative()` tells whether the page model came from a successful bootstrap.
export function createApi({
  clock = realClock, bridge = () => hasBridge(), isNative = () => true, shell = shellModules,
  openWindow = (url) => globalThis.window?.open(url, '_blank', 'noopener,noreferrer'),
} = {}) {
  const invoke = async (command, args) => (await shell.core()).invoke(command, args);

  async function pickFile(filterName, extensions) {
    const { open } = await shell.dialog();
    const chosen = await open({ multiple: false, directory: false, filters: [{ name: filterName, extensions }] });
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  }

  const inShell = {
    async addUserMod(args) {
      const sourcePath = await pickFile('Mod Minecraft / OptiFine', ['jar']);
      if (sourcePath === null) return null;
      return invoke('import_user_mod', { profileId: args.profileId, sourcePath });
    },
    // Linux: a Java binary has no extension; the test command checks the file itself.
    pickJavaExecutable: () => pickFile('Java', ['*']),
    async checkAndInstallUpdate(_args, report = () => {}, { beforeRestart } = {}) {
      report('checking');
      const update = await (await shell.updater()).check();
      if (!update) return false;
      report('available', update.version);
      report('downloading', update.version);
      await update.downloadAndInstall();
      if (beforeRestart) await beforeRestart();
      report('restarting', update.version);
      await (await shell.process()).relaunch();
      return true;
    },
    async windowAction(args) {
      const win = await shell.window();
      const run = { minimize: win.minimize, maximize: win.toggleMaximize, close: win.close,
        start_dragging: win.startDragging, toggle_maximize: win.toggleMaximize }[args.action];
      if (!run) throw new Error(`Nieznane działanie okna: ${args.action}`);
      return run();
    },
  };

  const api = {};
  for (const [name, op] of Object.entries(OPERATIONS)) {
    api[name] = (input = {}, ...rest) => {
      const args = argumentsFor(name, input);
      if (!bridge()) {
        if (name === 'openExternal') {
          openWindow(args.url);
          return Promise.resolve(null);
        }
        return previewAnswer(name, args, clock);
      }
      if (op.model && !isNative()) return Promise.reject(DEMO_DATA_TEXT);
      if (inShell[name]) {
        try {
          return Promise.resolve(inShell[name](args, ...rest));
        } catch (e) {
          return Promise.reject(e);
        }
      }
      return invoke(op.command, args);
    };
  }
  return api;
}
