// Builds the front end into a folder that the native build embeds:
//   node build.mjs [--outdir <dir>] [--game-site <domain>] [--game-help <domain>] [--xbox-support <domain>]
// The official links' domains come from the native build's settings.
import * as esbuild from 'esbuild';
import { cp, mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeImages } from './tools/images.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
};
const outdir = resolve(option('--outdir', join(here, '..', 'dist')));
const domains = {
  gameSite: option('--game-site', 'minecraft.net'),
  gameHelp: option('--game-help', 'help.minecraft.net'),
  xboxSupport: option('--xbox-support', 'support.xbox.com'),
};
for (const [key, value] of Object.entries(domains)) {
  if (!/^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$/.test(value)) {
    throw new Error(`build: ${key} is not a domain name: ${value}`);
  }
}

await rm(outdir, { recursive: true, force: true });
await mkdir(join(outdir, 'assets'), { recursive: true });

const result = await esbuild.build({
  absWorkingDir: here,
  entryPoints: { index: 'src/main.js', boot: 'src/boot.js' },
  bundle: true,
  splitting: true,
  format: 'esm',
  outdir: join(outdir, 'assets'),
  entryNames: '[name]-[hash]',
  chunkNames: '[name]-[hash]',
  assetNames: '[name]-[hash]',
  metafile: true,
  external: ['/brand/*', '/textures/*'],
  minify: true,
  legalComments: 'none',
  target: ['safari16'],
  logLevel: 'warning',
  define: { ORVANE_LINK_DOMAINS: JSON.stringify(domains) },
});

let script = null;
let style = null;
let boot = null;
for (const [file, info] of Object.entries(result.metafile.outputs)) {
  if (info.entryPoint === 'src/main.js') {
    script = file;
    style = info.cssBundle ?? null;
  }
  if ('src/boot.js' in info.inputs) boot = file;
}
if (!script) throw new Error('build: the main script was not produced');
if (!boot) throw new Error('build: the boot module was not produced');
// What the main script imports at once is fetched alongside it, not after it was parsed.
const preload = result.metafile.outputs[script].imports
  .filter((i) => i.kind === 'import-statement' && i.path !== boot).map((i) => i.path);

const toUrl = (file) => '/' + relative(outdir, resolve(here, file)).split('\\').join('/');
// The boot module runs first and alone (it imports nothing); the main script imports the same
// module, so it is evaluated once.
const head = [
  `<script type="module" crossorigin src="${toUrl(boot)}"></script>`,
  ...preload.map((file) => `<link rel="modulepreload" crossorigin href="${toUrl(file)}">`),
  `<script type="module" crossorigin src="${toUrl(script)}"></script>`,
  style ? `<link rel="stylesheet" crossorigin href="${toUrl(style)}">` : '',
].filter(Boolean).join('\n    ');
const template = await readFile(join(here, 'index.html'), 'utf8');
if (!template.includes('<!-- orvane:head -->')) throw new Error('build: index.html lacks its head marker');
await writeFile(join(outdir, 'index.html'), template.replace('<!-- orvane:head -->', head));

// The logo and the textures are drawn by our own tool.
writeImages(outdir);

// Other static files are copied as they are.
const publicDir = join(here, 'public');
if (await stat(publicDir).then(() => true, () => false)) {
  await cp(publicDir, outdir, { recursive: true });
}
