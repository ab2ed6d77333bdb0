import { html } from './html.js';
import { Check, Info, Spinner, Trash, Warning } from './icons.js';
import { busyProps, Message, ModalWindow } from './elements.js';
import { closeConfirm, runConfirmed } from '../logic/confirm.js';
import { useRoot } from './context.js';

export function ConfirmModal({ request }) {
  const root = useRoot();
  const close = () => closeConfirm(root.store);
  return html`
    <${ModalWindow} title="Potwierdź operację" onClose=${close}>
      <div class="confirm">
        <div class=${`confirm-icon ${request.danger ? 'danger' : ''}`}>
          ${request.danger ? html`<${Warning} size=${22} />` : html`<${Info} size=${22} />`}</div>
        <div>
          <h2><${Message} text=${request.title} parts=${request.titleParts} /></h2>
          <p>${request.description}</p>
        </div>
      </div>
      <div class="modal-actions">
        <button type="button" class="button" data-autofocus onClick=${close}>Anuluj</button>
        <button type="button" class=${`button ${request.danger ? 'danger' : 'primary'}`}
          ...${busyProps(request.running, () => runConfirmed(root.store, root.toasts))}>
          ${request.running
            ? html`<${Spinner} size=${14} /> Przetwarzanie…`
            : html`${request.danger ? html`<${Trash} size=${14} />` : html`<${Check} size=${14} />`} ${request.confirmLabel}`}
        </button>
      </div>
    <//>`;
}
