// Settings screen: memory texts, JVM argument checks, the form's rebuild rule and the flows.
import { beginBusy, endBusy } from '../store.js';
import { demoSettings } from '../demo.js';

export const JVM_PRESETS = Object.freeze([
  ['auto', 'Automatyczne', 'RAM, Java i bezpieczne flagi dobrane do wersji oraz modów.', 'ZALECANE'],
  ['low', 'Niski RAM', 'Dla starszych komputerów; może ograniczyć płynność nowych wersji.', null],
  ['balanced', 'Zbalansowane', 'Stabilny zapas pamięci do zwykłej gry bez zajmowania całego RAM-u.', null],
  ['mods', 'Dużo modów', 'Większy heap dla rozbudowanych profili i paczek klienta.', null],
  ['streaming', 'Streaming / kilka klientów', 'Zostawia więcej zasobów dla OBS-a i innych instancji Minecrafta.', null],
  ['custom', 'Własne', 'Pełna kontrola. Błędne flagi mogą uniemożliwić start gry.', null],
]);

export const RECOMMENDED_JVM_ARGS = '-XX:+UseG1GC -XX:+ParallelRefProcEnabled';

export function memoryText(form, profile) {
  if (form.autoMemory) return `${(profile?.memoryRecommendationMb ?? 4096) / 1024} GB (auto)`;
  return `${(Number(form.memoryMb) / 1024).toFixed(1)} GB`;
}

export const sliderValue = (form, profile) => (form.autoMemory ? profile?.memoryRecommendationMb ?? 4096 : form.memoryMb);

export const hasHeapFlag = (args) => /-Xm[xs]/.test(String(args ?? ''));

// The launch line as the player will see it; on Linux the runtime binary is "java".
export const commandPreview = (form) => `java ${form.customJvmArgs} -Xmx${form.memoryMb}M -jar minecraft.jar`;

export const sameSettings = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

// The form after " Przywróć ustawienia": the demo settings, but the data folder and telemetry stay
// as they are (the demo folder is another system's path).
export const restoredForm = (form) => ({ ...demoSettings(), gameDirectory: form.gameDirectory, telemetry: form.telemetry });

export async function saveSettings({ api, store, toasts }, form) {
  if (!beginBusy(store, 'settings')) return false;
  try {
    await api.saveSettings({ settings: form });
    const { model } = store.get();
    store.set({ model: { ...model, settings: { ...form } }, screen: 'home' });
    toasts.show('Ustawienia zostały zapisane.', 'success');
    return true;
  } catch {
    toasts.show('Nie udało się zapisać ustawień.', 'error');
    return false;
  } finally {
    endBusy(store, 'settings');
  }
}

export async function testJava({ api }, javaPath) {
  try {
    const answer = await api.testJavaPath({ javaPath });
    return typeof answer === 'string' && answer !== '' ? answer : 'Java działa';
  } catch {
    return 'Nie udało się uruchomić wskazanej Javy.';
  }
}
