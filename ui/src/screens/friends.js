// Friends screen: friends with presence, requests, blocks, player search and the player's own
// presence. Its state lives while the screen is shown; other players' texts go in as text only.
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { html } from '../ui/html.js';
import { busyProps, EmptyState, ScreenHeader } from '../ui/elements.js';
import { Ban, Check, Close, People, Refresh, Search, Send, Spinner, UserMinus, UserPlus } from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { keptRow, useSteps } from '../ui/lists.js';
import { activeAccount } from '../store.js';
import { avatarHue, createFriendsController, presenceDot, presenceText } from '../logic/friends.js';

const PRESENCES = [['online', 'Online'], ['away', 'Zaraz wracam'], ['busy', 'Nie przeszkadzać']];
// "Gra na {server}" quotes the server's address and has no fixed part in the English table.
const onServer = (user) => user.presence === 'playing' && Boolean(user.server);

function Avatar({ user, large = false }) {
  const hue = avatarHue(user.minecraftUuid);
  const letter = String(user.username ?? '?').slice(0, 1).toUpperCase();
  const style = {
    borderColor: `hsl(${hue} 48% 58%)`,
    background: `linear-gradient(135deg, hsl(${hue} 45% 42%), hsl(${hue} 42% 20%))`,
  };
  return html`<span class=${`friend-avatar${large ? ' large' : ''}`} style=${style} translate=${false}>${letter}
    <span class=${`presence-dot ${presenceDot(user.presence)}`} /></span>`;
}

// One friend; kept while the friend, the shown presence text and the busy state stay the same.
const FriendCard = keptRow(({ friend: f, presence, busy, controller: c }) => html`
  <div class="friend-card" data-friend=${f.minecraftUuid}>
    <${Avatar} user=${f} large />
    <div class="friend-main"><strong translate=${false} title=${f.username}>${f.username}</strong><small translate=${!onServer(f)} title=${presence}>${presence}</small>
      ${f.statusMessage ? html`<span class="status-message" translate=${false} title=${f.statusMessage}>${f.statusMessage}</span>` : null}</div>
    <button type="button" class="icon-button" aria-label="Usuń ze znajomych" title="Usuń ze znajomych"
      ...${busyProps(busy, () => c.remove(f))}><${UserMinus} size=${16} /></button>
    <button type="button" class="icon-button danger" aria-label="Zablokuj" title="Zablokuj"
      ...${busyProps(busy, () => c.block(f))}><${Ban} size=${16} /></button>
  </div>`);

function FriendCards({ friends, now, busy, controller }) {
  // A card grid holds several cards a row: its first step fills a tall window.
  const [count, marker] = useSteps(friends.length, null, 96, 96);
  return html`
    <div class="card-grid" data-focus-rows>
      ${friends.slice(0, count).map((f) => html`<${FriendCard} key=${f.minecraftUuid} friend=${f}
        presence=${presenceText(f, now)} busy=${busy} controller=${controller} />`)}
    </div>
    ${marker ? html`<div class="steps-marker" ref=${marker} />` : null}`;
}

function useController(root, accountId) {
  const controller = useMemo(() => (accountId ? createFriendsController({
    api: root.api, toasts: root.toasts, clock: root.clock, go: root.go,
    confirm: (text) => window.confirm(root.translate ? root.translate(text) : text),
  }, accountId) : null), [root, accountId]);
  const [view, setView] = useState(controller ? controller.state.get() : null);
  useLayoutEffect(() => {
    if (!controller) return undefined;
    const stop = controller.state.subscribe(setView);
    setView(controller.state.get());
    controller.start();
    return () => {
      stop();
      controller.stop();
    };
  }, [controller]);
  return [controller, controller ? (view ?? controller.state.get()) : null];
}

export function FriendsScreen({ state }) {
  const root = useRoot();
  const account = activeAccount(state.model);
  const [c, view] = useController(root, account?.id ?? null);
  const [status, setStatus] = useState('');
  if (!account || !c) {
    return html`
      <div class="screen-body">
        <${ScreenHeader} go=${root.go} eyebrow="ORVANE SOCIAL" title="Znajomi"
          description="Dodaj konto Microsoft, aby korzystać ze znajomych." />
        <div class="panel"><${EmptyState} icon=${People} title="Najpierw zaloguj konto Microsoft"
          text="Tożsamość znajomych jest powiązana z prawdziwym UUID Minecraft." /></div>
      </div>`;
  }
  const now = root.clock.now();
  const busy = view.busyAction !== null;
  const snap = view.snapshot;
  const friends = snap?.friends ?? [];
  const refresh = html`
    <button type="button" class="button" ...${busyProps(view.loading, () => c.reload())}>
      <${Refresh} size=${14} class=${view.loading ? 'spinner' : ''} /> Odśwież</button>`;
  return html`
    <div class="screen-body friends">
      <${ScreenHeader} go=${root.go} eyebrow="ORVANE SOCIAL" title="Znajomi"
        description="Zaproszenia, status online i lista graczy połączona z Twoim kontem Minecraft." actions=${refresh} />
      <div class="panel friends-toolbar">
        <div class="friend-search" data-stand-in="friend-search-field">
          <div class="field-row">
            <label class="input-with-icon"><${Search} size=${15} />
              <input type="text" id="friend-search-field" maxLength="16" placeholder="Nazwa gracza Minecraft" value=${view.query}
                aria-label="Nazwa gracza Minecraft"
                onInput=${(e) => { const q = c.setQuery(e.currentTarget.value); e.currentTarget.value = q; }}
                onKeyDown=${(e) => { if (e.key === 'Enter') c.sendRequest(view.query); }} /></label>
            <button type="button" class="button primary" disabled=${view.query.trim().length < 3}
              ...${busyProps(busy, () => c.sendRequest(view.query))}><${UserPlus} size=${14} /> Dodaj</button>
          </div>
          ${view.results.length ? html`
            <div class="search-results">
              ${view.results.map((u) => html`
                <button type="button" key=${u.minecraftUuid} class="search-hit"
                  ...${busyProps(busy, () => c.sendRequest(u.username))}>
                  <${Avatar} user=${u} /><span class="picker-text"><strong translate=${false} title=${u.username}>${u.username}</strong>
                    <small translate=${!onServer(u)} title=${presenceText(u, now)}>${presenceText(u, now)}</small></span><${Send} size=${14} /></button>`)}
            </div>` : null}
        </div>
        <div class="presence-controls">
          <span class=${`presence-dot ${presenceDot(view.presence)}`} />
          <select aria-label="Status znajomych" value=${view.presence} onChange=${(e) => c.setPresence(e.currentTarget.value)}>
            ${PRESENCES.map(([value, label]) => html`<option value=${value}>${label}</option>`)}
          </select>
          <input type="text" maxLength="80" placeholder="Wiadomość statusu (opcjonalnie)" value=${status}
            aria-label="Wiadomość statusu (opcjonalnie)"
            onInput=${(e) => setStatus(e.currentTarget.value)}
            onBlur=${(e) => c.commitStatus(e.currentTarget.value)}
            onKeyDown=${(e) => { if (e.key === 'Enter') c.commitStatus(e.currentTarget.value); }} />
        </div>
      </div>
      ${snap?.incoming?.length ? html`
        <section class="friends-section" data-stand-in="friends-heading">
          <h2>Zaproszenia <span class="count">${snap.incoming.length}</span></h2>
          <div class="card-grid" data-focus-rows>
            ${snap.incoming.map((r) => html`
              <div key=${r.id} class="friend-card" data-request-id=${r.id}>
                <${Avatar} user=${r.user} large />
                <div class="friend-main"><strong translate=${false} title=${r.user.username}>${r.user.username}</strong><small title="Chce dodać Cię do znajomych">Chce dodać Cię do znajomych</small></div>
                <button type="button" class="icon-button ok" aria-label="Akceptuj zaproszenie" title="Akceptuj zaproszenie"
                  ...${busyProps(busy, () => c.accept(r))}><${Check} size=${16} /></button>
                <button type="button" class="icon-button" aria-label="Odrzuć zaproszenie" title="Odrzuć zaproszenie"
                  ...${busyProps(busy, () => c.decline(r))}><${Close} size=${14} /></button>
              </div>`)}
          </div>
        </section>` : null}
      <section class="friends-section" data-stand-in="friends-heading">
        <h2 id="friends-heading" tabIndex="-1">Twoi znajomi <span class="count">${friends.length}</span></h2>
        ${!snap && view.loading ? html`<div class="loading-line"><${Spinner} size=${16} /> Łączenie ze ORVANE Social…</div>`
          : friends.length ? html`
            <${FriendCards} friends=${friends} now=${now} busy=${busy} controller=${c} />`
          : html`<div class="panel"><${EmptyState} icon=${People} title="Lista znajomych jest pusta"
              text="Wpisz nazwę gracza powyżej. Gracz musi wcześniej uruchomić ORVANE CLIENT." /></div>`}
      </section>
      ${snap && (snap.outgoing?.length || snap.blocked?.length) ? html`
        <section class="panel secondary-panel">
          ${snap.outgoing?.length ? html`<div><span class="faint">Oczekujące</span>
            ${snap.outgoing.map((r) => html`<span key=${r.id} class="chip" translate=${false}>${r.user.username}</span>`)}</div>` : null}
          ${snap.blocked?.length ? html`<div data-focus-rows data-stand-in="friends-heading"><span class="faint">Zablokowani</span>
            ${snap.blocked.map((u) => html`<button type="button" key=${u.minecraftUuid} class="chip chip-button" data-blocked=${u.minecraftUuid}
              ...${busyProps(busy, () => c.unblock(u))}><span translate=${false}>${u.username}</span> Odblokuj</button>`)}</div>` : null}
        </section>` : null}
      <section class="panel danger-zone">
        <span>Dane ORVANE Social możesz usunąć niezależnie od konta Microsoft.</span>
        <button type="button" class="button danger" ...${busyProps(busy, () => c.deleteSocial())}>Usuń dane ORVANE Social</button>
      </section>
    </div>`;
}
