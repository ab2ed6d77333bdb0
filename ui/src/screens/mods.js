// Mods screen: the active profile's installed mods and the Modrinth catalogue of mods and shaders.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { html } from '../ui/html.js';
import { Badge, busyProps, EmptyState, ProfileGlyph, ScreenHeader, Toggle } from '../ui/elements.js';
import {
  Archive, Bolt, Close, Download, Folder, Lock, Monitor, Plus, Puzzle, Search, Slash, Spinner, Trash, Warning,
} from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { FIRST_STEP, keptRow, useSteps } from '../ui/lists.js';
import { activeProfile } from '../store.js';
import {
  activeCount, cardAction, confirmRemoveMod, createCatalogue, formatDownloads, iconAddress, importMod,
  installFromModrinth, plainErrorText, problemCount, profileMods, shownMods, toggleMod,
} from '../logic/mods.js';
import { named } from '../i18n/named.js';

const TABS = [['installed', 'Zainstalowane'], ['mod', 'Mody Modrinth'], ['shader', 'Shadery']];
const FILTERS = [['all', 'Wszystkie'], ['builtin', 'Wbudowane'], ['user', 'Użytkownika'], ['issues', 'Problemy']];
const PLACEHOLDERS = { installed: 'Szukaj moda…', mod: 'Szukaj modów na Modrinth…', shader: 'Szukaj shaderów na Modrinth…' };

function ProjectIcon({ item }) {
  const [failed, setFailed] = useState(false);
  const src = iconAddress(item.iconUrl);
  const Fallback = item.projectType === 'shader' ? Monitor : Puzzle;
  return html`<span class="project-icon"><${Fallback} size=${22} />
    ${src && !failed ? html`<img src=${src} alt="" loading="lazy" referrerpolicy="no-referrer" onError=${() => setFailed(true)} />` : null}
  </span>`;
}

// The problem strip's texts; a low window hides them behind the strip's button, and its tooltip
// holds them whole.
const PROBLEM_TITLE = 'Wykryliśmy niezgodny plik';
const PROBLEM_TEXT = 'Wyłączony mod nie pasuje do wersji lub loadera tego profilu. Sprawdź szczegóły na liście.';

// One installed mod. Rows are kept between renders: a filter or a toggle touches only the rows
// whose mod or switch state changed.
const ModRow = keptRow(({ mod: m, busy, root }) => html`
  <tr class=${m.compatible ? '' : 'incompatible'} data-mod-id=${m.id}>
    <td><div class="mod-name">${m.origin === 'builtin' ? html`<${Bolt} size=${15} />` : html`<${Archive} size=${15} />`}
      <strong translate=${false} title=${m.name}>${m.name}</strong><span class="faint" translate=${false}
        title=${`v${m.version}`}>v${m.version}</span></div>
      <div class="muted" title=${m.description}>${m.description}</div>
      ${!m.compatible ? html`<div class="reason"><${Warning} size=${13} /><span
        title=${m.incompatibilityReason ?? null}>${m.incompatibilityReason ?? ''}</span></div>` : null}</td>
    <td>${m.origin === 'builtin' ? html`<${Badge} kind="cyan">WBUDOWANY<//>` : html`<${Badge} kind="neutral">UŻYTKOWNIKA<//>`}
      <div class="faint" title=${m.author}>${m.author}</div></td>
    <td>${m.required ? html`<span class="state-required" title="Wymagany przez profil wydajnościowy"><${Lock} size=${14} /> Wymagany</span>`
      : m.compatible ? html`<${Toggle} on=${m.enabled} label=${m.enabled ? 'Włączony' : 'Wyłączony'}
          busy=${busy} onChange=${() => toggleMod(root, m)} />`
      : html`<span class="state-broken"><${Close} size=${14} /> Niezgodny</span>`}</td>
    <td>${m.origin === 'user' ? html`<button type="button" class="icon-button danger" aria-label=${`Usuń ${m.name}`}
      data-verbatim-aria-label=${m.name}
      title="Przenieś plik do kosza" onClick=${() => confirmRemoveMod(root, m)}><${Trash} size=${15} /></button>` : null}</td>
  </tr>`);

// Rows a new search or filter shows at once: about what fills the list's part of the window and
// the distance the list looks ahead (a mod row is some 55 px high, 33 px in windows up to 610 px
// high); the rest comes on scrolling.
function firstRows() {
  const height = globalThis.innerHeight || 1000;
  return Math.min(FIRST_STEP, Math.ceil((height - (height <= 610 ? 350 : 420) + 300) / (height <= 610 ? 33 : 55)) + 1);
}

function ModsTable({ mods, view, busy, root }) {
  const [count, marker] = useSteps(mods.length, view, firstRows());
  return html`
    <table class="mods-table">
      <thead><tr><th>Mod</th><th>Źródło</th><th>Stan</th><th></th></tr></thead>
      <tbody data-focus-rows>
        ${mods.slice(0, count).map((m) => html`<${ModRow} key=${m.id} mod=${m} busy=${Boolean(busy[`toggle:${m.id}`])} root=${root} />`)}
      </tbody>
    </table>
    ${marker ? html`<div class="steps-marker" ref=${marker} />` : null}`;
}

// One catalogue card; kept while its project, its install state and the profile stay the same.
const ProjectCard = keptRow(({ item, mine, installing, onUse, onInstall }) => {
  const action = cardAction(item);
  return html`
    <div class=${`project-card${item.active ? ' active' : ''}`} data-project-id=${item.projectId} data-focus-key=${item.projectId}
      tabIndex="-1">
      <${ProjectIcon} item=${item} />
      <div class="project-main">
        <strong><span translate=${false}>${item.title}</span> ${item.active ? html`<${Badge} kind="cyan">AKTYWNY<//>` : null}</strong>
        <small class="faint">przez <span translate=${false}>${item.author}</span> · ${formatDownloads(item.downloads)} pobrań</small>
        <p class="muted" translate=${false} title=${item.description}>${item.description}</p>
        <div class="project-action">
          ${action === 'use' ? html`<button type="button" class="button" onClick=${() => onUse(item)}>Użyj</button>`
            : action === 'active' ? html`<button type="button" class="button" disabled>Aktywny</button>`
            : action === 'installed' ? html`<button type="button" class="button" disabled>Zainstalowany</button>`
            : html`<button type="button" class="button primary" ...${busyProps(installing, () => onInstall(item))}>
                ${mine ? html`<${Spinner} size=${14} />` : html`<${Download} size=${14} />`}
                ${item.projectType === 'shader' ? 'Zainstaluj i użyj' : 'Zainstaluj'}</button>`}
        </div>
      </div>
    </div>`;
}, (a, b) => a.item === b.item && a.mine === b.mine && a.installing === b.installing && a.profileId === b.profileId);

export function ModsScreen({ state }) {
  const root = useRoot();
  const profile = activeProfile(state.model);
  const [tab, setTab] = useState('installed');
  const [filter, setFilter] = useState('all');
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState('downloads');
  const [catalogue, setCatalogue] = useState({ results: [], searching: false, loadingMore: false, hasMore: false });
  const search = useMemo(() => createCatalogue(root, setCatalogue), [root]);
  useLayoutEffect(() => () => search.stop(), [search]);
  const ctx = { tab, query, sort, profile };
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;
  useLayoutEffect(() => { search.schedule(ctxRef.current); }, [search, tab, query, sort, profile?.id]);

  // A keystroke changes only the query: the profile's mods and their counts stay as they were.
  const mods = useMemo(() => profileMods(state.model, profile), [state.model.mods, profile?.id]);
  const problems = useMemo(() => problemCount(mods), [mods]);
  const active = useMemo(() => activeCount(mods), [mods]);
  const shown = useMemo(() => shownMods(mods, filter, query), [mods, filter, query]);
  const installing = state.modrinthInstall;
  const fabricOnly = tab === 'mod' && profile?.loader !== 'Fabric';

  const openFolder = () => {
    if (!profile) return;
    if (tab === 'shader') {
      root.api.openShaderpacksFolder({ profileId: profile.id }).catch((e) => root.toasts.show(plainErrorText(e), 'error'));
    } else {
      root.api.openModsFolder({ profileId: profile.id }).catch(() => root.toasts.show('Nie udało się otworzyć folderu modów.', 'error'));
    }
  };
  const afterShaderCall = (promise, text) => promise.then(() => {
    root.toasts.show(text, 'success');
    search.searchNow(ctxRef.current);
  }, (e) => root.toasts.show(plainErrorText(e), 'error'));
  const install = async (item) => {
    if (await installFromModrinth(root, profile, item)) search.searchNow(ctxRef.current);
  };
  const use = (item) => profile && item.installedFile && afterShaderCall(
    root.api.activateModrinthShader({ profileId: profile.id, fileName: item.installedFile }), named`Wybrano shader ${item.title}.`);

  const actions = html`
    <button type="button" class="button" onClick=${openFolder}><${Folder} size=${14} /> ${tab === 'shader' ? 'Folder shaderów' : 'Otwórz folder'}</button>
    ${tab === 'shader' ? html`<button type="button" class="button" onClick=${() => profile && afterShaderCall(
      root.api.disableModrinthShader({ profileId: profile.id }), 'Shadery zostały wyłączone.')}><${Slash} size=${14} /> Wyłącz shadery</button>` : null}
    ${tab === 'installed' ? html`<button type="button" class="button primary" onClick=${() => importMod(root, profile)}>
      <${Plus} size=${14} /> Dodaj .jar</button>` : null}`;

  const installedView = html`
    ${problems > 0 ? html`<div class="warn-strip" title=${`${PROBLEM_TITLE}. ${PROBLEM_TEXT}`}><${Warning} size=${18} />
      <div><strong>${PROBLEM_TITLE}</strong><span>${PROBLEM_TEXT}</span></div>
      <button type="button" class="button" onClick=${() => setFilter('issues')}>Pokaż problem</button></div>` : null}
    ${shown.length ? html`<${ModsTable} mods=${shown} view=${`${filter}\n${query}`} busy=${state.busy} root=${root} />`
    : html`<div class="panel"><${EmptyState} icon=${Puzzle} title="Tu jeszcze nic nie ma"
        text="Zmień filtr albo dodaj własny plik .jar do tego profilu." /></div>`}`;

  let catalogueView;
  if (fabricOnly) {
    catalogueView = html`<div class="panel"><${EmptyState} icon=${Warning} title="Ten profil nie obsługuje modów Fabric"
      text="Wybierz profil Fabric. Dla starszych profili nadal możesz wskazać własny plik OptiFine." /></div>`;
  } else if (catalogue.searching) {
    catalogueView = html`<div class="loading-line" data-focus-wait="catalogue"><${Spinner} size=${16} /> Wyszukiwanie na Modrinth…</div>`;
  } else if (!catalogue.results.length) {
    catalogueView = html`<div class="panel"><${EmptyState} icon=${Search} title="Brak zgodnych wyników"
      text="Zmień wyszukiwanie albo wybierz inną wersję Minecrafta." /></div>`;
  } else {
    catalogueView = html`
      <div class="catalogue-grid" data-focus-rows data-focus-name="catalogue" data-stand-in="mods-search">
        ${catalogue.results.map((item) => html`<${ProjectCard} key=${item.projectId} item=${item} profileId=${profile?.id}
          mine=${installing === item.projectId} installing=${Boolean(installing)} onUse=${use} onInstall=${install} />`)}
      </div>
      ${catalogue.hasMore ? html`<div class="more-row" data-focus-after="catalogue"><button type="button" class="button"
        ...${busyProps(catalogue.loadingMore, () => search.more(ctxRef.current))}>${catalogue.loadingMore ? html`<${Spinner} size=${14} />` : html`<${Download} size=${14} />`}
        Pokaż kolejne wyniki</button></div>` : null}`;
  }

  return html`
    <div class="screen-body mods">
      <${ScreenHeader} go=${root.go} eyebrow="MENEDŻER MODÓW" title="Mody"
        description="Wbudowane optymalizacje i Twoje własne pliki — osobno dla każdego profilu." actions=${actions} />
      <div class="panel context-bar">
        ${profile ? html`<${ProfileGlyph} profile=${profile} />` : null}
        <label class="picker-text"><small>Edytujesz profil</small>
          <select aria-label="Edytujesz profil" title=${profile?.name ?? null} data-verbatim-title=${profile?.name ?? null} value=${profile?.id ?? ''} onChange=${(e) => root.switchProfile(e.currentTarget.value)}>
            ${state.model.profiles.map((p) => html`<option key=${p.id} value=${p.id} translate=${false}>${p.minecraftVersion} • ${p.loader} — ${p.name}</option>`)}
          </select></label>
        <div class="counter"><strong>${active}</strong> aktywnych</div>
        <div class=${`counter${problems > 0 ? ' warn' : ''}`}><strong>${problems}</strong> problemów</div>
      </div>
      <div class="segmented tabs" role="group" aria-label="Źródło zawartości">
        ${TABS.map(([id, label]) => html`<button type="button" key=${id} aria-pressed=${tab === id ? 'true' : 'false'}
          class=${tab === id ? 'on' : ''} onClick=${() => setTab(id)}>${label}</button>`)}
      </div>
      <div class="toolbar">
        <label class="input-with-icon grow"><${Search} size=${15} />
          <input type="text" id="mods-search" placeholder=${PLACEHOLDERS[tab]} aria-label=${PLACEHOLDERS[tab]} value=${query}
            onInput=${(e) => setQuery(e.currentTarget.value)} /></label>
        ${tab === 'installed'
          ? html`<div class="segmented" role="group">${FILTERS.map(([id, label]) => html`<button type="button" key=${id}
              aria-pressed=${filter === id ? 'true' : 'false'} class=${filter === id ? 'on' : ''} onClick=${() => setFilter(id)}>
              ${label}${id === 'issues' && problems > 0 ? ` (${problems})` : ''}</button>`)}</div>`
          : html`<select aria-label="Sortowanie wyników Modrinth" value=${sort} onChange=${(e) => setSort(e.currentTarget.value)}>
              <option value="downloads">Najpopularniejsze</option><option value="relevance">Najtrafniejsze</option>
              <option value="updated">Ostatnio aktualizowane</option></select>`}
      </div>
      ${tab === 'installed' ? installedView : catalogueView}
    </div>`;
}
