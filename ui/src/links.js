// The official links' domains come from the build settings (build.mjs defines them).
/* global ORVANE_LINK_DOMAINS */
const DEFAULT_DOMAINS = { gameSite: 'minecraft.net', gameHelp: 'help.minecraft.net', xboxSupport: 'support.xbox.com' };

export const LINK_DOMAINS = Object.freeze(
  typeof ORVANE_LINK_DOMAINS === 'undefined' ? DEFAULT_DOMAINS : { ...DEFAULT_DOMAINS, ...ORVANE_LINK_DOMAINS });

export const officialLinks = (d = LINK_DOMAINS) => [
  { id: 'game', label: d.gameSite, url: `https://${d.gameSite}/` },
  { id: 'help', label: 'Pomoc Minecraft', url: `https://${d.gameHelp}/` },
  { id: 'status', label: 'Status usług', url: `https://${d.xboxSupport}/xbox-live-status` },
];
