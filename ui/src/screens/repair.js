import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const RepairScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="repair" /></div>`;
