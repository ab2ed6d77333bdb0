import { html } from './html.js';
import { CheckCircle, Close, Info, Warning } from './icons.js';
import { useRoot } from './context.js';
import { Message } from './elements.js';

const ICONS = { success: CheckCircle, error: Warning, info: Info };

export function Toasts({ toasts }) {
  const root = useRoot();
  return html`
    <div class="toasts" aria-live="polite" data-focus-rows data-stand-in-before>
      ${toasts.map((t) => {
        const Icon = ICONS[t.kind] ?? Info;
        return html`
          <div key=${t.id} class=${`toast toast-${t.kind}`} role="status">
            <${Icon} size=${18} /><span class="toast-message"><${Message} text=${t.message} parts=${t.parts} /></span>
            <button type="button" class="icon-button" aria-label="Zamknij powiadomienie" title="Zamknij powiadomienie"
              onClick=${() => root.toasts.dismiss(t.id)}><${Close} size=${12} /></button>
          </div>`;
      })}
    </div>`;
}
