import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const ModsScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="mods" /></div>`;
