import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const AccountsScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="accounts" /></div>`;
