// The page's own title bar: brand, drag region, active-launcher counter, connection state and
// the window buttons.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { html } from './html.js';
import { Close, Cube, Maximize, Minimize, People } from './icons.js';
import { dragAction, dragStarts } from '../logic/drag.js';
import { useRoot } from './context.js';

export function TitleBar({ state }) {
  const root = useRoot();
  const armed = useRef(false);
  const windowAction = (action) => root.api.windowAction({ action }).catch((e) => {
    if (action !== 'start_dragging') root.toasts.show(typeof e === 'string' ? e : 'Nie udało się wykonać akcji okna.', 'error');
  });
  useLayoutEffect(() => {
    const up = () => { armed.current = false; };
    window.addEventListener('mouseup', up);
    return () => window.removeEventListener('mouseup', up);
  }, []);
  const onMouseDown = (event) => {
    const action = dragAction(event);
    armed.current = action === 'arm';
    if (action === 'toggle_maximize') windowAction('toggle_maximize');
  };
  const onMouseMove = (event) => {
    if (!dragStarts(armed.current, event)) return;
    armed.current = false;
    windowAction('start_dragging');
  };
  const { model, launcherCount } = state;
  return html`
    <header class="titlebar" data-orvane-drag-region="" onMouseDown=${onMouseDown} onMouseMove=${onMouseMove}>
      <button type="button" class="brand" aria-label="Ekran główny" onClick=${() => root.go('home')}>
        <${Cube} size=${18} /><strong>ORVANE CLIENT</strong>
        <span class="brand-version" translate=${false}>${model.launcherVersion}</span>
      </button>
      <div class="titlebar-spacer" data-orvane-drag-region="" />
      <div class="launcher-count" title="Liczba launcherów aktywnych w ostatnich dwóch minutach">
        <${People} size=${14} /><span>W launcherze:</span>
        <strong data-testid="launcher-count">${typeof launcherCount === 'number' ? String(launcherCount) : '—'}</strong>
      </div>
      <div class=${`connection ${model.isOnline ? 'online' : 'offline'}`}>
        <span class="dot" />${model.isOnline ? 'Usługi online' : 'Tryb offline'}
      </div>
      <div class="window-buttons">
        <button type="button" class="window-button" aria-label="Minimalizuj" title="Minimalizuj"
          onClick=${() => windowAction('minimize')}><${Minimize} size=${14} /></button>
        <button type="button" class="window-button" aria-label="Maksymalizuj" title="Maksymalizuj"
          onClick=${() => windowAction('maximize')}><${Maximize} size=${12} /></button>
        <button type="button" class="window-button close" aria-label="Zamknij" title="Zamknij"
          onClick=${() => windowAction('close')}><${Close} size=${14} /></button>
      </div>
    </header>`;
}
