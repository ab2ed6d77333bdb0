// The page-side process module: restarting the launcher.
import { invoke } from './core.js';

export const relaunch = () => invoke('plugin:process|restart');
