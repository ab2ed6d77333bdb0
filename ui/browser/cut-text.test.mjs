// Text that the page cuts short (an ellipsis, a line clamp, or a strip's text hidden in a low
// window) carries its whole text as a tooltip, and keeps the whole text for a screen reader: every
// step of the tour at window sizes from small to wide, and a mods screen with long names in a
// low window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, nativeModel, openScreen } from './harness.mjs';
import { runTour } from './tour.mjs';

// A low window: the mods screen keeps each mod to one line.
const LOW = { width: 780, height: 500 };
// From the page's smallest window to a full-HD screen; each lays the screens out differently.
// `cuts`: the tour cuts some text at this size (so the check has something to look at).
const TOUR_SIZES = [
  { viewport: { width: 600, height: 480 } },
  { viewport: LOW, cuts: true },
  { viewport: { width: 980, height: 640 } },
  { viewport: { width: 1280, height: 800 } },
  { viewport: { width: 1920, height: 1080 } },
];

// Every element whose text is cut, with its text and the tooltip it shows (its own title, else
// the nearest one around it, as the browser shows it).
export function cutTexts(page) {
  return page.evaluate(() => {
    const squeeze = (s) => s.replace(/\s+/g, ' ').trim();
    const hidden = (s) => s.clipPath === 'inset(50%)' || s.clip === 'rect(0px, 0px, 0px, 0px)';
    const out = [];
    for (const el of document.querySelectorAll('body *')) {
      const s = getComputedStyle(el);
      if (el.getClientRects().length === 0 || s.visibility === 'hidden') continue;
      const ellipsis = s.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth + 1;
      const clamped = s.webkitLineClamp !== 'none' && el.scrollHeight > el.clientHeight + 1;
      if (!ellipsis && !clamped && !(hidden(s) && !hidden(getComputedStyle(el.parentElement)))) continue;
      const parts = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) if (squeeze(walker.currentNode.data) !== '') parts.push(squeeze(walker.currentNode.data));
      if (parts.length === 0) continue;
      out.push({ text: parts.join(' '), parts, tip: squeeze(el.closest('[title]')?.getAttribute('title') ?? ''),
        where: el.className });
    }
    return out;
  });
}

const untold = (cut) => cut.filter((c) => !c.parts.every((part) => c.tip.includes(part)));

const mod = (key, name, extra) => ({ id: `fabric-1-21-11::${key}`, profileId: 'fabric-1-21-11', name, version: '1.0',
  author: 'Autor z bardzo długim podpisem w tej kolumnie', origin: 'user', required: false, enabled: true,
  compatible: true, description: 'Plik dodany ręcznie przez użytkownika, z opisem dłuższym niż jego wiersz na liście.',
  ...extra });

browserSuite('text cut short', (session) => {
  for (const { viewport, cuts = false } of TOUR_SIZES) {
    test(`every step of the tour at ${viewport.width}×${viewport.height}: each cut text has its whole text as a tooltip`, async () => {
      const seen = [];
      const missing = [];
      const { close } = await runTour(session, 'Polski', async (step, page) => {
        const cut = await cutTexts(page);
        seen.push(...cut);
        for (const c of untold(cut)) missing.push(`${step}: ${c.where}: ${c.text}`);
      }, { viewport });
      assert.deepEqual(missing, []);
      if (cuts) assert.ok(seen.length > 0, 'the tour cuts some text at this size');
      await close();
    });
  }

  // The narrowest card of each row length (two, three and six presets a row), and 1280×800. The
  // page also runs in WebKitGTK, whose fonts measure a little differently: a title fits with a
  // tenth of its room to spare, and a card's tooltip holds its title, badge and description for
  // any font that still cuts it.
  test('JVM presets from 560 to 1720 px wide: each title fits with room to spare; the tooltip holds the card', async () => {
    const { page, errors, close } = await openScreen(session, { get_launcher_bootstrap: nativeModel() }, 'OPCJE');
    await page.locator('[data-section=java]').click();
    const faults = [];
    for (const viewport of [{ width: 560, height: 480 }, { width: 781, height: 600 }, { width: 1000, height: 640 },
      { width: 1280, height: 800 }, { width: 1720, height: 900 }]) {
      await page.setViewportSize(viewport);
      const cards = await page.locator('.preset').evaluateAll((presets) => presets.map((card) => {
        const title = card.querySelector('strong');
        const range = document.createRange();
        range.selectNodeContents(title);
        return { parts: [...card.querySelectorAll('strong, .badge, small')].map((el) => el.firstChild.data.trim()),
          tip: card.title, text: range.getBoundingClientRect().width, room: title.clientWidth };
      }));
      assert.equal(cards.length, 6);
      const at = `${viewport.width}×${viewport.height}`;
      for (const { parts, tip, text, room } of cards) {
        if (text > 0.9 * room) faults.push(`${at}: ${parts[0]}: ${text.toFixed(1)} px of text in ${room} px`);
        for (const part of parts) if (!tip.includes(part)) faults.push(`${at}: tooltip "${tip}" lacks ${part}`);
      }
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
    await close();
  });

  test('mods at 780×500: a long name, its version, a broken mod\'s reason and the problem strip', async () => {
    const model = nativeModel();
    model.mods = [
      mod('long.jar', 'Standard Labels and Stance Tweaks Extended Edition For Everyone', { version: '2.1.0-beta.7+mc1.21.11' }),
      mod('broken.jar', 'Broken', { enabled: false, compatible: false,
        incompatibilityReason: 'Mod wymaga Minecraft w wersji 1.20.1, a ten profil używa wersji 1.21.11; wybierz zgodny plik' }),
    ];
    const { page, errors, close } = await openScreen(session, { get_launcher_bootstrap: () => structuredClone(model) }, 'Mody',
      { viewport: LOW });
    const cut = await cutTexts(page);
    const texts = cut.flatMap((c) => c.parts);
    for (const whole of ['Standard Labels and Stance Tweaks Extended Edition For Everyone', '2.1.0-beta.7+mc1.21.11',
      'Mod wymaga Minecraft w wersji 1.20.1, a ten profil używa wersji 1.21.11; wybierz zgodny plik',
      'Wykryliśmy niezgodny plik']) {
      assert.ok(texts.includes(whole), `cut, and whole in the page: ${whole}`);
    }
    assert.deepEqual(untold(cut), []);
    assert.deepEqual(errors, []);
    await close();
  });
});
