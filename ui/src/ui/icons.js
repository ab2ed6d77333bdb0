// Hand-drawn line icons (24 × 24 grid, stroke in the current colour).
import { html } from './html.js';

const icon = (paths, { fill = false } = {}) => ({ size = 16, class: cls = '' } = {}) => html`
  <svg class=${`icon ${cls}`} width=${size} height=${size} viewBox="0 0 24 24" aria-hidden="true"
    fill=${fill ? 'currentColor' : 'none'} stroke=${fill ? 'none' : 'currentColor'} stroke-width="2"
    stroke-linecap="round" stroke-linejoin="round">${paths}</svg>`;

export const PlayIcon = icon(html`<path d="M7 4.5v15l12.5-7.5z" />`, { fill: true });
export const ChevronDown = icon(html`<path d="M6 9l6 6 6-6" />`);
export const ChevronRight = icon(html`<path d="M9 6l6 6-6 6" />`);
export const ArrowLeft = icon(html`<path d="M19 12H5M11 6l-6 6 6 6" />`);
export const People = icon(html`<circle cx="9" cy="8" r="3.5" /><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6" />
  <path d="M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.3c2.1.7 3.5 2.8 3.5 5.7" />`);
export const User = icon(html`<circle cx="12" cy="8" r="4" /><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7" />`);
export const Check = icon(html`<path d="M4.5 12.5l5 5 10-11" />`);
export const CheckCircle = icon(html`<circle cx="12" cy="12" r="9" /><path d="M8 12.5l3 3 5-6" />`);
export const Warning = icon(html`<path d="M12 3.5l9.5 16.5h-19z" /><path d="M12 10v4.5M12 17.5v.5" />`);
export const Info = icon(html`<circle cx="12" cy="12" r="9" /><path d="M12 11v6M12 7.5v.5" />`);
export const Close = icon(html`<path d="M6 6l12 12M18 6L6 18" />`);
export const Minimize = icon(html`<path d="M5 12.5h14" />`);
export const Maximize = icon(html`<rect x="5" y="5" width="14" height="14" rx="1" />`);
export const Download = icon(html`<path d="M12 4v11M7 10.5l5 5 5-5M5 20h14" />`);
export const Trash = icon(html`<path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v6M14 11v6" />`);
export const Gear = icon(html`<circle cx="12" cy="12" r="3" /><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3
  M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />`);
export const Globe = icon(html`<circle cx="12" cy="12" r="9" /><path d="M3 12h18M12 3c2.6 2.6 3.8 5.6 3.8 9s-1.2 6.4-3.8 9
  M12 3C9.4 5.6 8.2 8.6 8.2 12s1.2 6.4 3.8 9" />`);
export const Help = icon(html`<circle cx="12" cy="12" r="9" /><path d="M9.5 9.5a2.6 2.6 0 1 1 3.6 2.4c-.8.4-1.1.9-1.1 1.8
  M12 16.8v.4" />`);
export const Pulse = icon(html`<path d="M3 12h4l2.5-6 5 12 2.5-6h4" />`);
export const Puzzle = icon(html`<path d="M5 8h3.5a2 2 0 1 1 4 0H16v3.5a2 2 0 1 1 0 4V19H5v-3.5a2 2 0 1 0 0-4z" />`);
export const Layers = icon(html`<path d="M12 3l9 5-9 5-9-5z" /><path d="M3 12.5l9 5 9-5M3 16.5l9 5 9-5" />`);
export const Wrench = icon(html`<path d="M14.5 4.5a4.5 4.5 0 0 0 5 6L12 18a2.1 2.1 0 0 1-3-3l7.5-7.5a4.5 4.5 0 0 0-2-3z" />
  <path d="M5.5 18.5l.01.01" />`);
export const Spinner = ({ size = 16 } = {}) => html`
  <svg class="icon spinner" width=${size} height=${size} viewBox="0 0 24 24" aria-hidden="true" fill="none"
    stroke="currentColor" stroke-width="2.5" stroke-linecap="round"><path d="M12 3a9 9 0 1 1-9 9" /></svg>`;
// The product glyph: a small two-tone cube.
export const Cube = ({ size = 18 } = {}) => html`
  <svg class="icon cube" width=${size} height=${size} viewBox="0 0 24 24" aria-hidden="true">
    <path d="M12 2.5l8.5 4.7-8.5 4.7-8.5-4.7z" fill="#6ce9ff" />
    <path d="M3.5 7.2l8.5 4.7v9.6l-8.5-4.8z" fill="#2f84ff" />
    <path d="M20.5 7.2L12 11.9v9.6l8.5-4.8z" fill="#1a56b8" />
  </svg>`;
export const Refresh = icon(html`<path d="M20 11a8 8 0 0 0-14.5-4.5L4 8M4 4v4h4M4 13a8 8 0 0 0 14.5 4.5L20 16M20 20v-4h-4" />`);
export const SignIn = icon(html`<path d="M14 4h5v16h-5M10 8l4 4-4 4M14 12H3" />`);
export const UserPlus = icon(html`<circle cx="9" cy="8" r="4" /><path d="M2 21c0-4.4 3.1-7 7-7s7 2.6 7 7M19 8v6M16 11h6" />`);
export const UserMinus = icon(html`<circle cx="9" cy="8" r="4" /><path d="M2 21c0-4.4 3.1-7 7-7s7 2.6 7 7M16 11h6" />`);
export const Shield = icon(html`<path d="M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z" /><path d="M8.5 12l2.5 2.5 4.5-5" />`);
export const Search = icon(html`<circle cx="11" cy="11" r="6.5" /><path d="M16 16l4.5 4.5" />`);
export const Send = icon(html`<path d="M21 3L10 14M21 3l-7 18-4-7-7-4z" />`);
export const Ban = icon(html`<circle cx="12" cy="12" r="9" /><path d="M5.6 5.6l12.8 12.8" />`);
export const Plus = icon(html`<path d="M12 5v14M5 12h14" />`);
export const Package = icon(html`<path d="M12 3l8.5 4.5v9L12 21l-8.5-4.5v-9z" /><path d="M3.5 7.5L12 12l8.5-4.5M12 12v9M8 5.3l8.5 4.6" />`);
export const Folder = icon(html`<path d="M3 6.5h6l2 2h10V19H3z" />`);
export const FileIcon = icon(html`<path d="M6 3h8l4 4v14H6z" /><path d="M14 3v4h4M9 12h6M9 16h6" />`);
export const Rotate = icon(html`<path d="M4 12a8 8 0 1 0 2.3-5.7L4 8.5M4 4v4.5h4.5" />`);
export const Save = icon(html`<path d="M5 4h11l3 3v13H5z" /><path d="M8 4v5h7V4M8 20v-6h8v6" />`);
export const Lock = icon(html`<rect x="5" y="11" width="14" height="9" rx="1" /><path d="M8 11V8a4 4 0 0 1 8 0v3" />`);
export const Bolt = icon(html`<path d="M13 3L5 13.5h6L10 21l8-10.5h-6z" />`);
export const Archive = icon(html`<rect x="3.5" y="4" width="17" height="4.5" /><path d="M5 8.5V20h14V8.5M10 12.5h4" />`);
export const Monitor = icon(html`<rect x="3" y="4" width="18" height="12" rx="1" /><path d="M8 20h8M12 16v4" />`);
export const Slash = icon(html`<circle cx="12" cy="12" r="9" /><path d="M6 18L18 6" />`);
export const Cpu = icon(html`<rect x="6" y="6" width="12" height="12" rx="1" /><path d="M9 2.5v3M15 2.5v3M9 18.5v3M15 18.5v3M2.5 9h3M2.5 15h3M18.5 9h3M18.5 15h3" />`);
export const Palette = icon(html`<path d="M12 3a9 9 0 1 0 0 18c1.4 0 1.6-1.2 1-2.1-.7-1 .1-2.4 1.4-2.4H17a4 4 0 0 0 4-4c0-5-4-9.5-9-9.5z" /><circle cx="7.5" cy="11" r="1" /><circle cx="10.5" cy="7.5" r="1" /><circle cx="15" cy="8" r="1" />`);
