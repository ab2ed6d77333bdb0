import { html } from '../ui/html.js';
import { HeaderOnly } from './placeholders.js';

export const VersionsScreen = () => html`<div class="screen-body"><${HeaderOnly} screen="versions" /></div>`;
