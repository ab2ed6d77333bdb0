// The page-side window module: the title bar's four actions on the current window.
import { invoke } from './core.js';

const call = (command) => invoke(`plugin:window|${command}`, { label: 'main' });

export const minimize = () => call('minimize');
export const toggleMaximize = () => call('toggle_maximize');
export const close = () => call('close');
export const startDragging = () => call('start_dragging');
export const isMaximized = () => call('is_maximized');
