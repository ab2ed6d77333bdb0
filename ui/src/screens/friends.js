import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const FriendsScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="friends" /></div>`;
