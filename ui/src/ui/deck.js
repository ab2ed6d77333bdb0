// The action deck: logo, account and profile pickers, the settings button and the play button.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from './html.js';
import { Check, ChevronDown, Download, People, PlayIcon, Spinner } from './icons.js';
import { busyProps, PlayerHead, ProfileGlyph } from './elements.js';
import { activeAccount, activeProfile } from '../store.js';
import { useRoot } from './context.js';
import { useMenuButton } from './focus.js';

export function playLabel(playState, progress, profile) {
  if (playState === 'installing') return `POBIERANIE ${progress}%`;
  if (playState === 'launching') return 'URUCHAMIANIE…';
  return profile && profile.installed ? 'GRAJ' : 'POBIERZ I GRAJ';
}

// The chosen profile's second line; a narrow picker cuts it, and its tooltip keeps it whole.
const profileLine = (p) => `${p.loader} • ${p.optimization} • ${p.modCount} modów`;

export function Deck({ state }) {
  const root = useRoot();
  const [open, setOpen] = useState(null);
  const deckRef = useRef(null);
  useLayoutEffect(() => {
    if (!open) return undefined;
    const onDown = (e) => { if (deckRef.current && !deckRef.current.contains(e.target)) setOpen(null); };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const { model, playState, playProgress } = state;
  const account = activeAccount(model);
  const profile = activeProfile(model);
  const toggle = (which) => setOpen(open === which ? null : which);
  const accountMenu = useMenuButton(open === 'account', (v) => setOpen(v ? 'account' : null));
  const profileMenu = useMenuButton(open === 'profile', (v) => setOpen(v ? 'profile' : null));
  const busy = playState !== 'idle';

  const accountPicker = html`
    <div class="picker" ...${accountMenu.menuProps} aria-label="SZYBKA ZMIANA KONTA">
      <div class="picker-title" aria-hidden="true">SZYBKA ZMIANA KONTA</div>
      <div class="picker-list" role="none">
        ${model.accounts.map((a) => html`
          <button type="button" key=${a.id} class="picker-row" role="menuitemradio" tabIndex="-1"
            aria-checked=${a === account ? 'true' : 'false'}
            onClick=${() => { accountMenu.close(); root.switchAccount(a.id); }}>
            <${PlayerHead} account=${a} size="small" />
            <span class="picker-text"><strong translate=${false} title=${a.username}>${a.username}</strong>
              <small>${a.status === 'ready' ? 'Gotowe' : 'Odśwież sesję'}</small></span>
            ${a === account ? html`<${Check} size=${16} class="picker-mark" />` : null}
          </button>`)}
      </div>
      <button type="button" class="picker-footer" role="menuitem" tabIndex="-1"
        onClick=${() => { accountMenu.close(); root.go('accounts'); }}>
        Zarządzaj kontami</button>
    </div>`;

  const profilePicker = html`
    <div class="picker picker-profiles" ...${profileMenu.menuProps} aria-label="PROFILE GRY">
      <div class="picker-title" aria-hidden="true">PROFILE GRY</div>
      <div class="picker-list scroll" role="none">
        ${model.profiles.map((p) => html`
          <button type="button" key=${p.id} class="picker-row" role="menuitemradio" tabIndex="-1" data-profile-id=${p.id}
            aria-checked=${p === profile ? 'true' : 'false'}
            onClick=${() => { profileMenu.close(); root.switchProfile(p.id); }}>
            <${ProfileGlyph} profile=${p} size="tiny" />
            <span class="picker-text"><strong translate=${false}>${p.minecraftVersion} • ${p.loader}</strong><small translate=${false} title=${p.name}>${p.name}</small></span>
            ${p === profile ? html`<${Check} size=${16} class="picker-mark" />`
              : !p.installed ? html`<${Download} size=${15} class="picker-mark muted" />` : null}
          </button>`)}
      </div>
      <button type="button" class="picker-footer" role="menuitem" tabIndex="-1"
        onClick=${() => { profileMenu.close(); root.go('versions'); }}>
        Zarządzaj wersjami</button>
    </div>`;

  return html`
    <footer class="deck" ref=${deckRef}>
      <div class="deck-brand">
        <img class="deck-logo" src="/brand/orvane-client-logo.png" alt="ORVANE CLIENT" draggable=${false} />
        <div class="deck-tagline">LEKKI • SZYBKI • TWÓJ</div>
      </div>
      <div class="deck-controls">
        <div class="deck-row">
          <span class="deck-label">Konto:</span>
          <div class="picker-anchor">
            <button type="button" class="picker-button" ...${accountMenu.buttonProps}
              data-testid="account-picker" onClick=${() => toggle('account')}>
              ${account ? html`<${PlayerHead} account=${account} size="tiny" />` : html`<${People} size=${18} />`}
              <span class="picker-text"><strong translate=${!account} title=${account ? account.username : null}>${account ? account.username : 'Dodaj konto Microsoft'}</strong>
                <small>${account?.status === 'reauth' ? 'Wymaga logowania' : 'Konto premium'}</small></span>
              <${ChevronDown} size=${14} />
            </button>
            ${open === 'account' ? accountPicker : null}
          </div>
          <button type="button" class="button side-button" onClick=${() => root.go('settings')}>OPCJE</button>
        </div>
        <div class="deck-row">
          <span class="deck-label">Wersja:</span>
          <div class="picker-anchor">
            <button type="button" class="picker-button" ...${profileMenu.buttonProps}
              data-testid="profile-picker" onClick=${() => toggle('profile')}>
              ${profile ? html`<${ProfileGlyph} profile=${profile} size="tiny" />` : null}
              <span class="picker-text">
                <strong translate=${!profile} title=${profile ? `Minecraft ${profile.minecraftVersion}` : null}>${profile ? `Minecraft ${profile.minecraftVersion}` : 'Wybierz profil'}</strong>
                <small title=${profile ? profileLine(profile) : null}>${profile ? profileLine(profile) : 'Brak profilu'}</small>
              </span>
              <${ChevronDown} size=${14} />
            </button>
            ${open === 'profile' ? profilePicker : null}
          </div>
          <button type="button" class=${`play-button${busy ? ' busy' : ''}`}
            data-testid="play" ...${busyProps(busy, () => root.play())}>
            ${busy ? html`<${Spinner} size=${18} />` : html`<${PlayIcon} size=${18} />`}
            <span>${playLabel(playState, playProgress, profile)}</span>
            ${playState === 'installing' ? html`<span class="play-progress" style=${{ width: `${playProgress}%` }} />` : null}
          </button>
        </div>
      </div>
    </footer>`;
}
