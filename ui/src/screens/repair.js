// Repair screen: the four modes on the active profile, a simulated progress while the launcher
// repairs, and its report.
import { useState } from 'preact/hooks';
import { html } from '../ui/html.js';
import { Badge, ProfileGlyph, ScreenHeader } from '../ui/elements.js';
import { CheckCircle, FileIcon, Puzzle, Rotate, Shield, Spinner, Warning, Wrench } from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { useRovingKeys } from '../ui/roving.js';
import { activeProfile } from '../store.js';
import { idleRepair, REPAIR_MODES, runRepair, stageList, stageText } from '../logic/repair.js';

const MODE_ICONS = { shield: Shield, puzzle: Puzzle, rotate: Rotate, warning: Warning };

export function RepairScreen({ state }) {
  const root = useRoot();
  const profile = activeProfile(state.model);
  const run = state.repair;
  const [chosen, setChosen] = useState(run.running ? run.mode : 'quick');
  const [backup, setBackup] = useState(true);
  const [consent, setConsent] = useState(false);
  const modeId = run.running ? run.mode : chosen;
  const mode = REPAIR_MODES.find((m) => m.id === modeId) ?? REPAIR_MODES[0];
  const Icon = MODE_ICONS[mode.icon];
  const choose = (id) => {
    if (run.running) return;
    setChosen(id);
    root.store.set({ repair: idleRepair() });
  };
  const modeKeys = useRovingKeys();
  const start = () => runRepair(root, { mode: mode.id, profileId: profile?.id, backup });
  const openLog = () => root.api.openLogsFolder().catch((e) => root.toasts.show(
    typeof e === 'string' && e.trim() ? e : 'Nie udało się otworzyć katalogu logów', 'error'));

  let view;
  if (run.report && !run.running) {
    const r = run.report;
    view = html`
      <div key="report" class="repair-report">
        <${CheckCircle} size=${34} class="mark-active" />
        <h2>Profil jest gotowy</h2>
        <p class="muted">Naprawa zakończyła się bez naruszania Twoich danych.</p>
        <div class="figures">
          <div><strong>${String(r.checked)}</strong><span>sprawdzonych</span></div>
          <div><strong>${String(r.repaired)}</strong><span>naprawionych</span></div>
          <div><strong>${String(r.skipped)}</strong><span>zachowanych</span></div>
        </div>
        <p class="faint" data-testid="repair-duration">Czas operacji: ${r.duration}</p>
        <button type="button" id="repair-done" class="button primary" onClick=${() => root.store.set({ repair: idleRepair() })}>
          <${CheckCircle} size=${14} /> Gotowe</button>
      </div>`;
  } else if (run.running) {
    view = html`
      <div key="progress" class="repair-progress" id="repair-progress" tabIndex="-1">
        <div class="progress-head"><${Spinner} size=${18} /><strong>${mode.title}</strong></div>
        <span class="muted" data-testid="repair-stage">${stageText(run.progress)}</span>
        <div class="progress-bar"><span style=${{ width: `${run.progress}%` }} /></div>
        <span data-testid="repair-percent">${run.progress}%</span>
        <ul class="stage-list">
          ${stageList(run.progress).map(([label, st]) => html`<li key=${label} class=${st}>
            ${st === 'done' ? html`<${CheckCircle} size=${14} />` : st === 'current' ? html`<${Spinner} size=${14} />` : html`<span class="dot waiting" />`}${label}</li>`)}
        </ul>
      </div>`;
  } else {
    view = html`
      <div key="summary" class="repair-summary">
        <div class="progress-head"><${Icon} size=${22} /><h2>${mode.title}</h2></div>
        <p class="muted">${mode.description}</p>
        <p class="keeps"><${Shield} size=${14} /> ${mode.keeps}</p>
        <label class="check"><input type="checkbox" checked=${backup} onChange=${(e) => setBackup(e.currentTarget.checked)} />
          <span><strong>Utwórz kopię zapasową</strong><small>Zalecane przed każdą zmianą plików profilu.</small></span></label>
        ${mode.id === 'factory' ? html`<label class="check danger"><input type="checkbox" checked=${consent}
          onChange=${(e) => setConsent(e.currentTarget.checked)} />
          <span>Rozumiem, że pobrane wersje i cache zostaną usunięte.</span></label>` : null}
        <button type="button" id="repair-start" class=${`button ${mode.id === 'factory' ? 'danger' : 'primary'}`}
          disabled=${!profile || (mode.id === 'factory' && !consent)} onClick=${start}><${Wrench} size=${14} /> Rozpocznij naprawę</button>
        <button type="button" class="text-link" onClick=${openLog}><${FileIcon} size=${13} /> Pokaż ostatni log diagnostyczny</button>
      </div>`;
  }

  return html`
    <div class="screen-body">
      <${ScreenHeader} go=${root.go} eyebrow="DIAGNOSTYKA" title="Repair"
        description="Napraw problemy bez ryzyka utraty światów i własnych modów." />
      ${profile ? html`<div class="panel profile-bar"><${ProfileGlyph} profile=${profile} />
        <div class="picker-text"><small>Naprawiasz profil</small><strong translate=${false} title=${`Minecraft ${profile.minecraftVersion} • ${profile.loader}`}>Minecraft ${profile.minecraftVersion} • ${profile.loader}</strong></div>
        <${Badge} kind="success">DANE UŻYTKOWNIKA CHRONIONE<//></div>` : null}
      <div class="repair-layout">
        <div class="mode-list" role="radiogroup" aria-label="Rodzaj naprawy" onKeyDown=${modeKeys}>
          ${REPAIR_MODES.map((m) => {
            const MIcon = MODE_ICONS[m.icon];
            return html`<div key=${m.id} role="radio" tabIndex=${m.id === mode.id ? 0 : -1} aria-checked=${m.id === modeId ? 'true' : 'false'}
              aria-disabled=${run.running ? 'true' : null} data-mode=${m.id} class=${`mode-row${m.id === modeId ? ' chosen' : ''}${m.id === 'factory' ? ' danger' : ''}`}
              onClick=${() => choose(m.id)} onKeyDown=${(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  choose(m.id);
                }
              }}>
              <span class="radio-dot" /><${MIcon} size=${18} />
              <span class="picker-text"><strong>${m.title} ${m.badge ? html`<${Badge} kind="cyan">${m.badge}<//>` : null}</strong>
                <small>${m.description}</small></span>
            </div>`;
          })}
        </div>
        <div class="panel repair-view" data-stand-in="repair-progress repair-done repair-start">${view}</div>
      </div>
    </div>`;
}
