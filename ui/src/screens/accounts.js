// Accounts screen: add through the Microsoft sign-in, switch, refresh and remove.
import { html } from '../ui/html.js';
import { Badge, busyProps, PlayerHead, ScreenHeader } from '../ui/elements.js';
import { Check, Refresh, Shield, SignIn, Spinner, Trash, UserPlus } from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { activeAccount } from '../store.js';
import { addAccount, confirmRemoveAccount, needsSignIn, refreshAccount } from '../logic/accounts.js';

export function AccountsScreen({ state }) {
  const root = useRoot();
  const active = activeAccount(state.model);
  const addButton = html`
    <button type="button" class="button primary" ...${busyProps(state.signingIn, () => addAccount(root))}>
      ${state.signingIn ? html`<${Spinner} size=${14} /> Oczekiwanie na Microsoft…` : html`<${UserPlus} size=${15} /> Dodaj konto`}
    </button>`;
  return html`
    <div class="screen-body">
      <${ScreenHeader} go=${root.go} eyebrow="TWOJE KONTA" title="Konta Microsoft"
        description="Dodawaj konta premium i przełączaj je bez ponownego wpisywania danych." actions=${addButton} />
      <div class="note-panel"><${Shield} size=${20} />
        <div><strong>Bezpieczne logowanie Microsoft</strong>
          <span>Autoryzacja odbywa się w oficjalnym oknie Microsoft. Launcher nigdy nie prosi o Twoje hasło.</span></div>
      </div>
      <div class="account-list" data-focus-rows>
        ${state.model.accounts.map((a) => {
          const isActive = a === active;
          const reauth = needsSignIn(a);
          return html`
            <div key=${a.id} class=${`account-row${isActive ? ' active' : ''}${reauth ? ' attention' : ''}`} data-account-id=${a.id}>
              <${PlayerHead} account=${a} size="large" />
              <div class="account-main">
                <div class="account-title"><h2 translate=${false}>${a.username}</h2>
                  ${isActive ? html`<${Badge} kind="success">AKTYWNE<//>` : null}
                  ${reauth ? html`<${Badge} kind="warning">WYMAGA LOGOWANIA<//>` : null}</div>
                <span class="muted" title=${a.email}>${a.email}</span>
                <small class="faint" title=${a.license}>${a.license}</small>
              </div>
              <div class="account-used"><span class="faint">Ostatnie użycie</span><strong>${a.lastUsed}</strong></div>
              <div class="row-actions">
                ${reauth
                  ? html`<button type="button" class="button" onClick=${() => refreshAccount(root, a.id)}><${Refresh} size=${14} /> Odśwież</button>`
                  : isActive
                    ? html`<button type="button" class="button" disabled><${Check} size=${14} /> Używane</button>`
                    : html`<button type="button" class="button" onClick=${() => root.switchAccount(a.id)}><${SignIn} size=${14} /> Użyj</button>`}
                <button type="button" class="icon-button danger" aria-label=${`Usuń konto ${a.username}`} data-verbatim-aria-label=${a.username}
                  title="Usuń zapisane logowanie z launchera" onClick=${() => confirmRemoveAccount(root, a)}>
                  <${Trash} size=${16} /></button>
              </div>
            </div>`;
        })}
      </div>
    </div>`;
}
