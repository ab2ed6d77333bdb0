// Page elements shared by the screens. Outside text (names, colours, addresses) reaches the DOM
// only as text nodes or properties, and English mode leaves it as it is: an element that shows a
// name, title, author, path, address or version carries translate=${false} (Preact sets the boolean
// property, which writes translate="no"; the string "no" would read as true).
import { useRef, useState } from 'preact/hooks';
import { useFocusTrap } from './focus.js';
import { html } from './html.js';
import { ArrowLeft, Close, Cube } from './icons.js';

const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const safeColour = (value, fallback) => (typeof value === 'string' && COLOUR.test(value) ? value : fallback);

export function ScreenHeader({ go, eyebrow, title, description, actions = null, onBack = null }) {
  return html`
    <header class="screen-header">
      <div class="screen-header-text">
        <button type="button" class="back-link" onClick=${() => { onBack?.(); go('home'); }}>
          <${ArrowLeft} size=${14} /> Aktualności</button>
        <div class="eyebrow">${eyebrow}</div>
        <h1 tabIndex="-1">${title}</h1>
        <p class="screen-description">${description}</p>
      </div>
      ${actions ? html`<div class="screen-actions">${actions}</div>` : null}
    </header>`;
}

// A message as text, or a named message (i18n/named.js) with each value kept out of English mode.
export const Message = ({ text, parts = null }) => (parts
  ? parts.map((p) => (typeof p === 'string' ? p : html`<span translate=${false}>${p.value}</span>`))
  : text);

export const Badge = ({ kind = 'neutral', children }) => html`<span class=${`badge badge-${kind}`}>${children}</span>`;

// The props of a button while work runs (its own or a sibling's): marked busy, it refuses presses
// but keeps keyboard focus, which `disabled` would drop to the page body.
export const busyProps = (busy, onClick) => ({
  'aria-disabled': busy ? 'true' : null,
  onClick: (e) => { if (!busy) onClick(e); },
});

// `busy`: the switch's call runs (see busyProps).
export function Toggle({ on, label, disabled = false, busy = false, onChange }) {
  return html`
    <button type="button" role="switch" aria-checked=${on ? 'true' : 'false'} class=${`toggle${on ? ' on' : ''}`}
      disabled=${disabled} ...${busyProps(busy, () => onChange(!on))}>
      <span class="toggle-track"><span class="toggle-thumb" /></span>
      <span class="toggle-label">${label}</span>
    </button>`;
}

export const EmptyState = ({ icon: Icon, title, text }) => html`
  <div class="empty-state"><${Icon} size=${28} /><strong>${title}</strong><span>${text}</span></div>`;

export const SpecItem = ({ icon: Icon, label, value }) => html`
  <div class="spec-item"><${Icon} size=${16} /><span class="spec-label">${label}</span><strong>${value}</strong></div>`;

const HEAD_SIZES = { tiny: 22, small: 28, large: 44 };

// Only an https skin address is used, and only as an image source.
export function skinAddress(account) {
  const url = typeof account?.skinUrl === 'string' ? account.skinUrl.trim() : '';
  if (url === '') return null;
  const fixed = url.startsWith('http://') ? `https://${url.slice('http://'.length)}` : url;
  try {
    const parsed = new URL(fixed);
    return parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

function DrawnHead({ account, px }) {
  const [skin, hair, shirt] = Array.isArray(account?.avatar) ? account.avatar : [];
  return html`
    <svg class="head-drawn" width=${px} height=${px} viewBox="0 0 8 8" shape-rendering="crispEdges" aria-hidden="true">
      <rect width="8" height="8" fill=${safeColour(skin, '#c8956d')} />
      <rect width="8" height="2" fill=${safeColour(hair, '#4a3222')} />
      <rect y="2" width="1" height="2" fill=${safeColour(hair, '#4a3222')} />
      <rect x="7" y="2" width="1" height="2" fill=${safeColour(hair, '#4a3222')} />
      <rect x="1" y="4" width="2" height="1" fill="#ffffff" /><rect x="2" y="4" width="1" height="1" fill="#2c3a8c" />
      <rect x="5" y="4" width="2" height="1" fill="#ffffff" /><rect x="5" y="4" width="1" height="1" fill="#2c3a8c" />
      <rect x="3" y="6" width="2" height="1" fill="#8a5a44" />
      <rect y="7" width="8" height="1" fill=${safeColour(shirt, '#3aa7d8')} />
    </svg>`;
}

export function PlayerHead({ account, size = 'small' }) {
  const px = HEAD_SIZES[size] ?? HEAD_SIZES.small;
  const src = skinAddress(account);
  const [failed, setFailed] = useState(null);
  const cls = `player-head head-${size}`;
  if (!src || failed === src) return html`<span class=${cls}><${DrawnHead} account=${account} px=${px} /></span>`;
  const scale = px / 8;
  const layer = (x) => html`<img src=${src} alt="" draggable=${false} referrerpolicy="no-referrer"
    onError=${() => setFailed(src)}
    style=${{ width: `${64 * scale}px`, height: `${64 * scale}px`, left: `${-x * scale}px`, top: `${-8 * scale}px` }} />`;
  return html`<span class=${`${cls} head-skin`} style=${{ width: `${px}px`, height: `${px}px` }}>${layer(8)}${layer(40)}</span>`;
}

const GLYPH_SIZES = { tiny: 23, normal: 30, large: 52 };
export function ProfileGlyph({ profile, size = 'normal' }) {
  const px = GLYPH_SIZES[size] ?? GLYPH_SIZES.normal;
  const accent = safeColour(profile?.accent, '#6d7784');
  return html`
    <svg class="profile-glyph" width=${px} height=${px} viewBox="0 0 10 10" aria-hidden="true" shape-rendering="crispEdges">
      <rect width="10" height="10" fill="#11161c" />
      <rect x="1" y="1" width="4" height="4" fill=${accent} />
      <rect x="5" y="5" width="4" height="4" fill=${accent} />
      <rect x="5" y="1" width="4" height="4" fill=${accent} opacity="0.45" />
    </svg>`;
}

// A dialog: focus stays inside while it is shown (see useFocusTrap); Escape and the backdrop cancel.
export function ModalWindow({ title, onClose, children, labelledBy = 'modal-title' }) {
  const box = useRef(null);
  useFocusTrap(box, onClose);
  return html`
    <div class="modal-backdrop" onMouseDown=${(e) => { if (e.target === e.currentTarget) onClose(); }}>
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby=${labelledBy} ref=${box} tabIndex="-1">
        <div class="modal-head">
          <${Cube} size=${16} /><span id=${labelledBy}>${title}</span>
          <button type="button" class="icon-button" aria-label="Zamknij" title="Zamknij" onClick=${onClose}>
            <${Close} size=${14} /></button>
        </div>
        <div class="modal-body">${children}</div>
      </div>
    </div>`;
}
