import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const SettingsScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="settings" /></div>`;
