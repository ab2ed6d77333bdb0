// Settings screen: a local form over the launcher settings, saved as a whole.
import { useRef, useState } from 'preact/hooks';
import { html } from '../ui/html.js';
import { Badge, busyProps, ScreenHeader, Toggle } from '../ui/elements.js';
import {
  Check, ChevronRight, Cpu, FileIcon, Folder, Gear, Info, Palette, Rotate, Save, Spinner, Warning, Wrench,
} from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { tabStop, useRovingKeys } from '../ui/roving.js';
import { activeProfile } from '../store.js';
import {
  commandPreview, hasHeapFlag, JVM_PRESETS, memoryText, RECOMMENDED_JVM_ARGS, restoredForm, sameSettings, saveSettings,
  sliderValue, testJava,
} from '../logic/settings.js';

const SECTIONS = [['general', 'Ogólne', Gear], ['java', 'Gra i Java', Cpu], ['appearance', 'Wygląd', Palette],
  ['advanced', 'Zaawansowane', Wrench]];
const PRESET_IDS = JVM_PRESETS.map(([id]) => id);
// A preset's tooltip holds everything its card shows: a narrow card cuts the title and its badge.
const presetTip = (title, description, badge) => `${title}${badge ? ` (${badge})` : ''}. ${description}`;

const Row = ({ title, description, children }) => html`
  <div class="setting-row"><div class="setting-text"><strong>${title}</strong><span>${description}</span></div>
    <div class="setting-control">${children}</div></div>`;

const Select = ({ label, value, options, onChange }) => html`
  <select aria-label=${label} value=${value} onChange=${(e) => onChange(e.currentTarget.value)}>
    ${options.map(([v, text]) => html`<option key=${v} value=${v}>${text}</option>`)}
  </select>`;

// The form is made again only when the model's settings values differ from those it came from, so
// an equal bootstrap (another flow reloading the model) keeps the player's unsaved edits.
function useForm(settings) {
  const base = useRef(settings);
  const [form, setForm] = useState(() => ({ ...settings }));
  if (!sameSettings(base.current, settings)) {
    base.current = settings;
    const fresh = { ...settings };
    setForm(fresh);
    return [fresh, setForm];
  }
  return [form, setForm];
}

export function SettingsScreen({ state }) {
  const root = useRoot();
  const profile = activeProfile(state.model);
  const [form, setForm] = useForm(state.model.settings);
  const [section, setSection] = useState('general');
  const [javaText, setJavaText] = useState('');
  const saving = Boolean(state.busy.settings);
  const sectionKeys = useRovingKeys();
  const presetKeys = useRovingKeys();
  const presetStop = tabStop(PRESET_IDS, form.jvmPreset);
  const put = (key, value) => setForm((f) => ({ ...f, [key]: value }));
  const openFolder = (call, fallback) => call().catch((e) => root.toasts.show(
    typeof e === 'string' && e.trim() ? e : fallback, 'error'));
  const pickJava = async () => {
    try {
      const path = await root.api.pickJavaExecutable();
      if (typeof path === 'string' && path !== '') {
        put('javaPath', path);
        setJavaText('');
      }
    } catch (e) {
      root.toasts.show(typeof e === 'string' && e.trim() ? e : 'Nie udało się uruchomić wskazanej Javy.', 'error');
    }
  };

  const general = html`
    <div class="panel settings-panel"><h2>Ogólne</h2><p class="muted">Zachowanie launchera i aktualizacje.</p>
      <${Row} title="Język interfejsu" description="Zmiana języka nie wpływa na język Minecrafta.">
        <${Select} label="Język interfejsu" value=${form.language} onChange=${(v) => put('language', v)}
          options=${[['Polski', 'Polski'], ['English', 'English']]} /><//>
      <${Row} title="Po uruchomieniu gry" description="Co zrobić z oknem launchera, gdy Minecraft wystartuje.">
        <${Select} label="Po uruchomieniu gry" value=${form.onGameStart} onChange=${(v) => put('onGameStart', v)}
          options=${[['minimize', 'Minimalizuj launcher'], ['close', 'Zamknij launcher'], ['keep', 'Pozostaw otwarty']]} /><//>
      <${Row} title="Automatyczne aktualizacje" description="Pobieraj poprawki launchera i wbudowanych profili.">
        <${Toggle} on=${form.autoUpdate} label=${form.autoUpdate ? 'Włączone' : 'Wyłączone'} onChange=${(v) => put('autoUpdate', v)} /><//>
      <${Row} title="Wersje testowe Minecrafta" description="Pokaż snapshoty na liście podczas tworzenia profilu.">
        <${Toggle} on=${form.showSnapshots} label=${form.showSnapshots ? 'Widoczne' : 'Ukryte'} onChange=${(v) => put('showSnapshots', v)} /><//>
    </div>`;

  const java = html`
    <div class="panel settings-panel"><h2>Gra i Java</h2><p class="muted">Ustawienia są walidowane pod aktywną wersję gry.</p>
      <div class="summary-strip">
        <span><${Cpu} size=${14} /> Automatyczne wykrywanie sprzętu</span>
        <span>Zalecenie profilu: ${(profile?.memoryRecommendationMb ?? 4096) / 1024} GB RAM</span>
        <span>${profile?.javaVersion ?? 'Java'} zarządzana przez launcher</span>
      </div>
      <${Row} title="Automatycznie dobieraj pamięć" description="Launcher zostawi bezpieczny zapas pamięci dla systemu i innych programów.">
        <${Toggle} on=${form.autoMemory} label=${form.autoMemory ? 'Automatycznie' : 'Ręcznie'} onChange=${(v) => put('autoMemory', v)} /><//>
      <div class=${`setting-row memory${form.autoMemory ? ' dimmed' : ''}`}>
        <div class="setting-text"><strong>Maksymalna pamięć gry</strong><span>Nie ustawiaj więcej RAM-u, niż rzeczywiście wymaga profil.</span></div>
        <div class="memory-control">
          <output data-testid="memory-text">${memoryText(form, profile)}</output>
          <input type="range" min="2048" max="16384" step="512" aria-label="Maksymalna pamięć gry"
            value=${sliderValue(form, profile)} disabled=${form.autoMemory}
            onInput=${(e) => put('memoryMb', Number(e.currentTarget.value))} />
          <div class="scale"><span>2 GB</span><span>8 GB</span><span>16 GB</span></div>
        </div>
      </div>
      <div class="setting-block"><strong>Preset uruchamiania JVM</strong><span class="muted">Najedź lub wybierz wariant, aby poznać jego przeznaczenie.</span>
        <div class="preset-grid" role="radiogroup" aria-label="Preset uruchamiania JVM" onKeyDown=${presetKeys}>
          ${JVM_PRESETS.map(([id, title, description, badge]) => html`
            <button type="button" key=${id} role="radio" aria-checked=${form.jvmPreset === id ? 'true' : 'false'}
              tabIndex=${id === presetStop ? 0 : -1}
              data-preset=${id} class=${`preset${form.jvmPreset === id ? ' chosen' : ''}`} title=${presetTip(title, description, badge)}
              onClick=${() => put('jvmPreset', id)}>
              <span class="radio-dot" /><span class="picker-text"><strong>${title} ${badge ? html`<${Badge} kind="cyan">${badge}<//>` : null}</strong>
                <small>${description}</small></span></button>`)}
        </div>
      </div>
      <${Row} title="Runtime Java" description="Zarządzana Java jest pobierana osobno dla wymagających jej wersji gry.">
        <${Toggle} on=${form.managedJava} label=${form.managedJava ? 'Zarządzana' : 'Własna'} onChange=${(v) => put('managedJava', v)} /><//>
      ${!form.managedJava ? html`
        <div class="java-path">
          <div class="field-row">
            <input type="text" class="text-input" placeholder="/usr/bin/java" aria-label="Ścieżka Javy" value=${form.javaPath}
              onInput=${(e) => put('javaPath', e.currentTarget.value)} />
            <button type="button" class="button" onClick=${pickJava}><${Folder} size=${14} /> Wybierz</button>
            <button type="button" class="button" onClick=${async () => setJavaText(await testJava(root, form.javaPath))}>
              <${Check} size=${14} /> Testuj</button>
          </div>
          ${javaText ? html`<div class="info-line" data-testid="java-test"><${Check} size=${14} />${javaText}</div>` : null}
        </div>` : null}
      ${form.jvmPreset === 'custom' ? html`
        <div class="setting-block jvm-editor">
          <div class="editor-head"><div><strong>Własne argumenty JVM</strong>
            <span class="muted">RAM ustawiaj suwakiem — nie dodawaj ponownie -Xmx.</span></div>
            <button type="button" class="text-link" onClick=${() => put('customJvmArgs', RECOMMENDED_JVM_ARGS)}>
              <${Rotate} size=${13} /> Przywróć zalecane</button></div>
          <textarea spellcheck="false" aria-label="Własne argumenty JVM" value=${form.customJvmArgs}
            onInput=${(e) => put('customJvmArgs', e.currentTarget.value)} />
          ${hasHeapFlag(form.customJvmArgs) ? html`<div class="warn-line" data-testid="xmx-warning"><${Warning} size=${14} /> Usuń -Xmx/-Xms z pola — pamięć kontroluje launcher.</div>` : null}
          <details><summary>Podgląd pełnej komendy</summary>
            <div class="command-preview"><code data-testid="command-preview" translate=${false}>${commandPreview(form)}</code>
              <button type="button" class="button" onClick=${() => navigator.clipboard?.writeText(commandPreview(form)).catch(() => {})}>Kopiuj komendę</button></div>
          </details>
        </div>` : null}
    </div>`;

  const appearance = html`
    <div class="panel settings-panel"><h2>Wygląd</h2><p class="muted">Klasyczny styl bez zbędnych efektów.</p>
      <div class="theme-card"><span class="tiles"><i /><i /><i /></span>
        <div class="picker-text"><strong>Classic ORVANE <${Badge} kind="cyan">AKTYWNY<//></strong>
          <small>Kamień, ziemia i prosty układ starego launchera.</small></div></div>
      <${Row} title="Ogranicz animacje" description="Wyłącza przejścia ekranów i animacje postępu.">
        <${Toggle} on=${form.reduceMotion} label=${form.reduceMotion ? 'Ograniczone' : 'Standardowe'} onChange=${(v) => put('reduceMotion', v)} /><//>
    </div>`;

  const advanced = html`
    <div class="panel settings-panel"><h2>Zaawansowane</h2><p class="muted">Pliki gry, diagnostyka i prywatność.</p>
      <${Row} title="Katalog danych gry" description="Każdy profil otrzymuje wewnątrz własny folder.">
        <div class="field-row"><input type="text" class="text-input" readOnly value=${form.gameDirectory} aria-label="Katalog danych gry" />
          <button type="button" class="button" onClick=${() => openFolder(root.api.openDataFolder, 'Nie udało się otworzyć katalogu danych')}>
            <${Folder} size=${14} /> Otwórz</button></div><//>
      <${Row} title="Rozdzielczość startowa" description="Auto używa ostatniego rozmiaru okna Minecrafta.">
        <${Select} label="Rozdzielczość startowa" value=${form.resolution} onChange=${(v) => put('resolution', v)}
          options=${[['auto', 'Automatyczna'], ['1280x720', '1280 × 720'], ['1600x900', '1600 × 900'], ['1920x1080', '1920 × 1080']]} /><//>
      <${Row} title="Uruchamiaj na pełnym ekranie" description="Możesz zmienić to później w ustawieniach gry.">
        <${Toggle} on=${form.fullscreen} label=${form.fullscreen ? 'Pełny ekran' : 'Okno'} onChange=${(v) => put('fullscreen', v)} /><//>
      <${Row} title="Anonimowa diagnostyka" description="ORVANE CLIENT nie wysyła telemetrii ani listy serwerów.">
        <${Toggle} on=${false} label="Wyłączona" disabled onChange=${() => {}} /><//>
      <div class="settings-buttons">
        <button type="button" class="button" onClick=${() => openFolder(root.api.openLogsFolder, 'Nie udało się otworzyć katalogu logów')}>
          <${FileIcon} size=${14} /> Otwórz logi</button>
        <button type="button" class="button" onClick=${() => setForm((f) => restoredForm(f))}><${Rotate} size=${14} /> Przywróć ustawienia</button>
      </div>
    </div>`;

  const panels = { general, java, appearance, advanced };
  return html`
    <div class="screen-body settings">
      <${ScreenHeader} go=${root.go} eyebrow="LAUNCHER" title="Ustawienia"
        description="Proste ustawienia na co dzień i pełna kontrola, gdy jej potrzebujesz." />
      <div class="settings-layout">
        <div class="settings-nav">
          <nav class="panel" role="tablist" aria-label="Sekcje ustawień" onKeyDown=${sectionKeys}>
            ${SECTIONS.map(([id, label, Icon]) => html`<button type="button" key=${id} data-section=${id}
              class=${`link-button${section === id ? ' on' : ''}`} role="tab" id=${`settings-tab-${id}`}
              aria-selected=${section === id ? 'true' : 'false'} aria-controls="settings-section" tabIndex=${section === id ? 0 : -1}
              onClick=${() => setSection(id)}><${Icon} size=${16} /><span>${label}</span><${ChevronRight} size=${14} class="link-chevron" /></button>`)}
          </nav>
          ${profile ? html`<div class="panel health"><div class="health-title">Aktywny profil</div>
            <strong translate=${false}>${profile.minecraftVersion}</strong><span class="muted">${profile.loader} • ${profile.javaVersion}</span></div>` : null}
        </div>
        <div class="settings-main">
          <div role="tabpanel" id="settings-section" aria-labelledby=${`settings-tab-${section}`}>${panels[section]}</div>
          <div class="settings-footer"><span class="muted"><${Info} size=${14} /> Zmiany zostaną zastosowane przy następnym uruchomieniu gry.</span>
            <button type="button" class="button" onClick=${() => root.go('home')}>Anuluj</button>
            <button type="button" class="button primary" ...${busyProps(saving, () => saveSettings(root, form))}>
              ${saving ? html`<${Spinner} size=${14} /> Zapisywanie…` : html`<${Save} size=${14} /> Zapisz ustawienia`}</button>
          </div>
        </div>
      </div>
    </div>`;
}
