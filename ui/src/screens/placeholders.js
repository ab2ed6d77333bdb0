// Screens whose content arrives later show their header only.
import { html } from '../ui/html.js';
import { ScreenHeader } from '../ui/elements.js';
import { useRoot } from '../ui/context.js';

export const HEADERS = {
  accounts: ['TWOJE KONTA', 'Konta Microsoft', 'Dodawaj konta premium i przełączaj je bez ponownego wpisywania danych.'],
  friends: ['ORVANE SOCIAL', 'Znajomi', 'Zaproszenia, status online i lista graczy połączona z Twoim kontem Minecraft.'],
  versions: ['INSTALACJE', 'Wersje i profile', 'Każda wersja ma osobne mody, ustawienia i dopasowaną Javę.'],
  mods: ['MENEDŻER MODÓW', 'Mody', 'Wbudowane optymalizacje i Twoje własne pliki — osobno dla każdego profilu.'],
  settings: ['LAUNCHER', 'Ustawienia', 'Proste ustawienia na co dzień i pełna kontrola, gdy jej potrzebujesz.'],
  repair: ['DIAGNOSTYKA', 'Repair', 'Napraw problemy bez ryzyka utraty światów i własnych modów.'],
};

export function HeaderOnly({ screen }) {
  const root = useRoot();
  const [eyebrow, title, description] = HEADERS[screen];
  return html`<${ScreenHeader} go=${root.go} eyebrow=${eyebrow} title=${title} description=${description} />`;
}
