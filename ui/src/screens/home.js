// The home screen: news, official links, the launcher's own screens and the active profile's health.
import { html } from '../ui/html.js';
import { ChevronRight, Globe, Help, Layers, People, Pulse, Puzzle, User, Wrench } from '../ui/icons.js';
import { useRoot } from '../ui/context.js';
import { activeProfile } from '../store.js';
import { officialLinks } from '../links.js';

const LINK_ICONS = { game: Globe, help: Help, status: Pulse };
const OWN_LINKS = [
  ['mods', 'Mody', Puzzle], ['versions', 'Wersje i profile', Layers], ['accounts', 'Konta Microsoft', User],
  ['friends', 'Znajomi', People], ['repair', 'Napraw instalację', Wrench],
];

export const incompatibleCount = (model, profile) =>
  profile ? model.mods.filter((m) => m.profileId === profile.id && m.compatible === false).length : 0;

const LinkButton = ({ icon: Icon, label, onClick }) => html`
  <button type="button" class="link-button" onClick=${onClick}>
    <${Icon} size=${16} /><span>${label}</span><${ChevronRight} size=${14} class="link-chevron" /></button>`;

export function HomeScreen({ state }) {
  const root = useRoot();
  const { model } = state;
  const profile = activeProfile(model);
  const broken = incompatibleCount(model, profile);
  const open = (url) => root.api.openExternal({ url }).catch((e) => root.toasts.show(
    typeof e === 'string' && e.trim() ? e : 'Nie udało się otworzyć adresu.', 'error'));
  return html`
    <div class="home">
      <section class="news">
        <div class="news-head">
          <div><div class="eyebrow">AKTUALNOŚCI</div><h1 tabIndex="-1">Minecraft News</h1></div>
          <span class="fresh"><span class="dot green" /> Zaktualizowano przed chwilą</span>
        </div>
        ${model.news.map((item) => html`
          <article key=${item.id} class=${`news-item${item.featured ? ' featured' : ''}`}>
            <div class="news-meta"><span class="news-tag">${item.tag}</span><span>${item.date}</span></div>
            <h2>${item.title}</h2>
            <p>${item.body}</p>
            ${item.featured ? html`<button type="button" class="text-link" onClick=${() => root.go('versions')}>
              Zobacz dostępne wersje <${ChevronRight} size=${13} /></button>` : null}
          </article>`)}
      </section>
      <aside class="side-column">
        <div class="link-group">
          <div class="group-title">Official links</div>
          ${officialLinks().map((l) => html`<${LinkButton} key=${l.id} icon=${LINK_ICONS[l.id]} label=${l.label}
            onClick=${() => open(l.url)} />`)}
        </div>
        <div class="link-group">
          <div class="group-title">ORVANE CLIENT</div>
          ${OWN_LINKS.map(([screen, label, icon]) => html`<${LinkButton} key=${screen} icon=${icon} label=${label}
            onClick=${() => root.go(screen)} />`)}
        </div>
        <div class="health">
          <div class="health-title">Aktywny profil</div>
          ${profile ? html`
            <strong translate=${false}>Minecraft ${profile.minecraftVersion}</strong>
            <span class="muted">${profile.loader} • ${profile.optimization}</span>
            <span class=${`health-state ${broken ? 'warn' : 'ok'}`}><span class="dot" />
              ${broken ? `${broken} niezgodny mod` : 'Wszystko gotowe do gry'}</span>`
          : html`<span class="muted">Brak profilu</span>`}
        </div>
      </aside>
    </div>`;
}
