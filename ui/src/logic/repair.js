// Repair screen: modes, the simulated progress and the run. The running repair lives in the page
// root, so a reopened screen shows it and the page starts no second one.
import { applyBootstrap, beginBusy, endBusy } from '../store.js';
import { failureText } from './errors.js';

export const REPAIR_MODES = Object.freeze([
  { id: 'quick', icon: 'shield', title: 'Szybka naprawa', badge: 'ZALECANE',
    description: 'Sprawdzi pliki gry, loader, Javę oraz brakujące elementy profilu.',
    keeps: 'Zachowuje światy, konfiguracje, screenshoty i mody użytkownika.' },
  { id: 'managed-mods', icon: 'puzzle', title: 'Przywróć wbudowane mody', badge: null,
    description: 'Ponownie pobierze Sodium, Fabric API i pozostałe elementy ORVANE.',
    keeps: 'Nie zmienia modów dodanych ręcznie.' },
  { id: 'profile', icon: 'rotate', title: 'Zresetuj ustawienia profilu', badge: null,
    description: 'Przywróci domyślny RAM, Javę, argumenty JVM i ustawienia startowe.',
    keeps: 'Pliki gry, mody i światy pozostaną bez zmian.' },
  { id: 'factory', icon: 'warning', title: 'Reset fabryczny launchera', badge: null,
    description: 'Usunie cache, pobrane wersje i lokalne ustawienia launchera.',
    keeps: 'Światy i mody użytkownika nie są usuwane bez osobnej zgody.' },
]);

export const REPAIR_TICK_MS = 120;
export const nextRepairProgress = (p) => Math.min(92, p + Math.max(1, Math.round((92 - p) / 10)));

export function stageText(p) {
  if (p < 24) return 'Sprawdzanie manifestu profilu…';
  if (p < 55) return 'Weryfikacja plików gry…';
  if (p < 82) return 'Sprawdzanie loadera i modów…';
  if (p < 100) return 'Kończenie naprawy…';
  return 'Naprawa zakończona';
}

// Each stage: 'done', 'current' or 'waiting'.
export function stageList(p) {
  const stage = (label, done, current) => [label, done ? 'done' : current ? 'current' : 'waiting'];
  return [
    stage(' Manifest', p >= 20, true),
    stage(' Pliki gry', p >= 55, p >= 20),
    stage(' Loader i mody', p >= 82, p >= 55),
    stage(' Finalizacja', p === 100, p >= 82),
  ];
}

export const idleRepair = () => ({ mode: null, running: false, progress: 0, report: null });

export async function runRepair({ api, store, toasts, clock, native = () => false }, { mode, profileId, backup }) {
  if (store.get().repair?.running || !beginBusy(store, 'repair')) return;
  const set = (patch) => store.set((s) => ({ repair: { ...s.repair, ...patch } }));
  store.set({ repair: { mode, running: true, progress: 4, report: null } });
  const timer = clock.setInterval(() => set({ progress: nextRepairProgress(store.get().repair.progress) }), REPAIR_TICK_MS);
  try {
    const report = await api.runRepair({ mode, profileId, backup: Boolean(backup) });
    applyBootstrap(store, await api.getBootstrap(), native());
    clock.clearInterval(timer);
    set({ running: false, progress: 100, report });
  } catch (e) {
    set({ running: false, progress: 0, report: null });
    toasts.show(failureText(e, 'Operacja nie powiodła się.'), 'error');
  } finally {
    clock.clearInterval(timer);
    endBusy(store, 'repair');
  }
}
