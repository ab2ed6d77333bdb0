// Versions screen: filter and search the profiles, details of one, make active, install, repair,
// delete, and the new-profile modal.
import { useState } from 'preact/hooks';
import { html } from '../ui/html.js';
import { Badge, busyProps, EmptyState, ModalWindow, ProfileGlyph, ScreenHeader, SpecItem } from '../ui/elements.js';
import {
  Check, CheckCircle, Close, Download, Layers, Package, Plus, Pulse, Puzzle, Refresh, Search, Spinner, Trash, Wrench,
} from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { tabStop, useRovingKeys } from '../ui/roving.js';
import { activeProfile } from '../store.js';
import {
  choiceFor, compatibilityText, confirmDeleteProfile, createProfile, installProfile, isInstalling, ramText,
  repairProfile, VERSION_GROUPS, visibleProfiles,
} from '../logic/versions.js';

const FILTERS = [['installed', 'Zainstalowane'], ['recommended', 'Polecane'], ['all', 'Wszystkie']];
const ALL_VERSIONS = VERSION_GROUPS.flatMap(([, versions]) => versions);

function NewProfileModal({ onClose }) {
  const root = useRoot();
  const [name, setName] = useState('Mój profil');
  const [version, setVersion] = useState('1.21.11');
  const choice = choiceFor(version);
  const versionKeys = useRovingKeys();
  const versionStop = tabStop(ALL_VERSIONS, version);
  const create = () => {
    onClose();
    createProfile(root, version, name);
  };
  return html`
    <${ModalWindow} title="Nowy profil gry" onClose=${onClose} labelledBy="new-profile-title">
      <label class="form-label" for="new-profile-name">Nazwa profilu</label>
      <input id="new-profile-name" type="text" class="text-input" data-autofocus value=${name} onInput=${(e) => setName(e.currentTarget.value)} />
      <div class="form-label">Wersja Minecrafta</div>
      <div class="version-picker" role="listbox" aria-label="Wersja Minecrafta" onKeyDown=${versionKeys}>
        ${VERSION_GROUPS.map(([label, versions]) => html`
          <div key=${label} class="version-group" role="group" aria-label=${label}><strong aria-hidden="true">${label}</strong>
            <div class="version-buttons">
              ${versions.map((v) => html`
                <button type="button" key=${v} role="option" aria-selected=${v === version ? 'true' : 'false'}
                  tabIndex=${v === versionStop ? 0 : -1}
                  class=${`version-button${v === version ? ' chosen' : ''}`} onClick=${() => setVersion(v)}>
                  ${v === version ? html`<${Check} size=${12} />` : null}${v}</button>`)}
            </div>
          </div>`)}
      </div>
      <div class="compat-card"><${Package} size=${20} />
        <div><strong>${choice.loader} + ${choice.optimization}</strong><span>${compatibilityText(version)}</span></div>
      </div>
      <div class="modal-actions">
        <button type="button" class="button" onClick=${onClose}>Anuluj</button>
        <button type="button" class="button primary" onClick=${create}><${Plus} size=${14} /> Utwórz profil</button>
      </div>
    <//>`;
}

export function VersionsScreen({ state }) {
  const root = useRoot();
  const { profiles } = state.model;
  const [filter, setFilter] = useState('installed');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState(() => activeProfile(state.model)?.id ?? null);
  const [modal, setModal] = useState(false);
  const visible = visibleProfiles(profiles, filter, search);
  // A selection that left the model (deleted) moves to the first profile.
  const selectedId = profiles.some((p) => p.id === selected) ? selected : profiles[0]?.id ?? null;
  const details = profiles.find((p) => p.id === selectedId) ?? visible[0] ?? null;
  const active = activeProfile(state.model);
  const listKeys = useRovingKeys();
  const listStop = tabStop(visible.map((p) => p.id), details?.id);

  const addButton = html`<button type="button" class="button primary" onClick=${() => setModal(true)}>
    <${Plus} size=${14} /> Dodaj profil</button>`;
  return html`
    <div class="screen-body">
      <${ScreenHeader} go=${root.go} eyebrow="INSTALACJE" title="Wersje i profile"
        description="Każda wersja ma osobne mody, ustawienia i dopasowaną Javę." actions=${addButton} />
      <div class="toolbar">
        <label class="input-with-icon grow"><${Search} size=${15} />
          <input type="text" placeholder="Szukaj wersji lub loadera…" value=${search} aria-label="Szukaj wersji lub loadera…"
            onInput=${(e) => setSearch(e.currentTarget.value)} />
          ${search ? html`<button type="button" class="icon-button" aria-label="Wyczyść wyszukiwanie" title="Wyczyść wyszukiwanie"
            onClick=${() => setSearch('')}><${Close} size=${12} /></button>` : null}
        </label>
        <div class="segmented" role="group">
          ${FILTERS.map(([value, label]) => html`<button type="button" key=${value} aria-pressed=${filter === value ? 'true' : 'false'}
            class=${filter === value ? 'on' : ''} onClick=${() => setFilter(value)}>${label}</button>`)}
        </div>
      </div>
      <div class="versions-layout">
        <div class="profile-list panel" role="listbox" aria-label="Profile gry" onKeyDown=${listKeys}>
          ${visible.length ? visible.map((p) => html`
            <div key=${p.id} role="option" tabIndex=${p.id === listStop ? 0 : -1} id=${p.id === listStop ? 'profile-list-stop' : null} aria-selected=${details?.id === p.id ? 'true' : 'false'}
              data-profile-id=${p.id} class=${`profile-row${details?.id === p.id ? ' selected' : ''}`}
              onClick=${() => setSelected(p.id)} onKeyDown=${(e) => { if (e.key === 'Enter' || e.key === ' ') setSelected(p.id); }}>
              <${ProfileGlyph} profile=${p} />
              <span class="picker-text"><strong translate=${false} title=${p.name}>${p.name}</strong><small title=${`${p.minecraftVersion} • ${p.loader} • ${p.modCount} modów`}>${p.minecraftVersion} • ${p.loader} • ${p.modCount} modów</small></span>
              ${p === active ? html`<${CheckCircle} size=${16} class="mark-active" />` : null}
              ${!p.installed ? html`<${Download} size=${15} class="faint" />` : null}
              ${p.status === 'update' ? html`<${Refresh} size=${15} class="mark-update" />` : null}
            </div>`)
          : html`<${EmptyState} icon=${Search} title="Brak pasujących profili" text="Zmień filtr lub wpisz inną wersję." />`}
        </div>
        ${details ? html`
          <div key=${details.id} class="profile-details panel" data-details-id=${details.id}>
            <div class="details-head">
              <${ProfileGlyph} profile=${details} size="large" />
              <div class="details-badges">
                ${details.recommended ? html`<${Badge} kind="cyan">POLECANE<//>` : null}
                ${details === active ? html`<${Badge} kind="success">AKTYWNE<//>` : null}
              </div>
            </div>
            <h2 translate=${false}>${details.name}</h2>
            <p class="muted">${details.description}</p>
            <div class="spec-grid">
              <${SpecItem} icon=${Layers} label="Minecraft" value=${details.minecraftVersion} />
              <${SpecItem} icon=${Puzzle} label="Loader" value=${details.loader} />
              <${SpecItem} icon=${Pulse} label="Optymalizacja" value=${details.optimization} />
              <${SpecItem} icon=${Package} label="Runtime" value=${details.javaVersion} />
              <${SpecItem} icon=${Layers} label="Zalecany RAM" value=${ramText(details.memoryRecommendationMb)} />
              <${SpecItem} icon=${Download} label="Rozmiar" value=${details.size} />
            </div>
            <div class="last-played"><span class="faint">Ostatnie uruchomienie</span> <strong>${details.lastPlayed}</strong></div>
            <div class="details-actions" data-stand-in="profile-repair">
              ${details.installed
                ? html`<button type="button" class="button primary wide" disabled=${details === active}
                    onClick=${() => root.switchProfile(details.id)}><${Check} size=${14} />
                    ${details === active ? 'Profil aktywny' : 'Ustaw jako aktywny'}</button>`
                : html`<button type="button" class="button primary wide"
                    ...${busyProps(isInstalling(state, details.id), () => installProfile(root, details.id))}>
                    ${isInstalling(state, details.id) ? html`<${Spinner} size=${14} /> Pobieranie…` : html`<${Download} size=${14} /> Zainstaluj`}
                  </button>`}
              <button type="button" id="profile-repair" class="button" onClick=${() => repairProfile(root, details.id)}><${Wrench} size=${14} /> Napraw</button>
              ${details !== active ? html`<button type="button" class="icon-button danger" aria-label="Usuń profil" data-stand-in="profile-list-stop"
                title="Usuń pobraną instalację" onClick=${() => confirmDeleteProfile(root, details)}><${Trash} size=${16} /></button>` : null}
            </div>
          </div>` : null}
      </div>
      ${modal ? html`<${NewProfileModal} onClose=${() => setModal(false)} />` : null}
    </div>`;
}
