// The start page until the full front end arrives: a title bar with the window buttons and the
// bootstrap answer of the native side. Outside text is inserted only as text.
import './style.css';
import { dragAction, dragStarts, errorText, summarizeBootstrap } from './lib/bootstrap-view.js';

function el(tag, attrs = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

const hasBridge = () => typeof window.__ORVANE__ === 'object' && window.__ORVANE__ !== null;

async function windowAction(action) {
  if (!hasBridge()) return;
  const win = await import('./shell/window.js');
  const run = { minimize: win.minimize, maximize: win.toggleMaximize, close: win.close,
    start_dragging: win.startDragging, toggle_maximize: win.toggleMaximize }[action];
  try {
    await run();
  } catch (e) {
    console.warn(errorText(e));
  }
}

function titleBar() {
  const bar = el('header', { class: 'titlebar', 'data-orvane-drag-region': '' }, [
    el('span', { class: 'brand', text: 'ORVANE CLIENT' }),
    el('span', { class: 'spacer', 'data-orvane-drag-region': '' }),
  ]);
  for (const [action, label, glyph] of [['minimize', 'Minimalizuj', '–'], ['maximize', 'Maksymalizuj', '□'], ['close', 'Zamknij', '×']]) {
    const button = el('button', { class: `window-button ${action}`, 'aria-label': label, title: label, text: glyph });
    button.addEventListener('click', () => windowAction(action));
    bar.append(button);
  }
  let armed = false;
  bar.addEventListener('mousedown', (event) => {
    const action = dragAction(event);
    armed = action === 'arm';
    if (action === 'toggle_maximize') windowAction(action);
  });
  bar.addEventListener('mousemove', (event) => {
    if (!dragStarts(armed, event)) return;
    armed = false;
    windowAction('start_dragging');
  });
  window.addEventListener('mouseup', () => { armed = false; });
  return bar;
}

async function start() {
  const root = document.getElementById('root');
  const status = el('p', { id: 'status', class: 'status', text: 'Wczytywanie…' });
  const details = el('ul', { id: 'summary', class: 'summary' });
  root.append(titleBar(), el('main', { class: 'stage' }, [el('h1', { text: 'ORVANE CLIENT' }), status, details]));
  if (!hasBridge()) {
    status.textContent = 'Działamy na lokalnych danych demonstracyjnych.';
    return;
  }
  try {
    const { invoke } = await import('./shell/core.js');
    const bootstrap = await invoke('get_launcher_bootstrap', {});
    for (const line of summarizeBootstrap(bootstrap)) details.append(el('li', { text: line }));
    status.textContent = 'Gotowe';
    document.documentElement.dataset.bootstrap = 'ready';
  } catch (e) {
    status.textContent = errorText(e);
    document.documentElement.dataset.bootstrap = 'failed';
  }
}

start();
