// Builds the front end into a folder that the native build embeds:
//   node build.mjs [--outdir <dir>]   (default: ../dist)
import * as esbuild from 'esbuild';
import { cp, mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const argIndex = process.argv.indexOf('--outdir');
const outdir = resolve(argIndex > 0 ? process.argv[argIndex + 1] : join(here, '..', 'dist'));

await rm(outdir, { recursive: true, force: true });
await mkdir(join(outdir, 'assets'), { recursive: true });

const result = await esbuild.build({
  absWorkingDir: here,
  entryPoints: { index: 'src/main.js' },
  bundle: true,
  splitting: true,
  format: 'esm',
  outdir: join(outdir, 'assets'),
  entryNames: '[name]-[hash]',
  chunkNames: '[name]-[hash]',
  assetNames: '[name]-[hash]',
  metafile: true,
  minify: true,
  legalComments: 'none',
  target: ['safari16'],
  logLevel: 'warning',
});

let script = null;
let style = null;
for (const [file, info] of Object.entries(result.metafile.outputs)) {
  if (info.entryPoint === 'src/main.js') {
    script = file;
    style = info.cssBundle ?? null;
  }
}
if (!script) throw new Error('build: the main script was not produced');

const toUrl = (file) => '/' + relative(outdir, resolve(here, file)).split('\\').join('/');
const head = [
  `<script type="module" crossorigin src="${toUrl(script)}"></script>`,
  style ? `<link rel="stylesheet" crossorigin href="${toUrl(style)}">` : '',
].filter(Boolean).join('\n    ');
const template = await readFile(join(here, 'index.html'), 'utf8');
if (!template.includes('<!-- orvane:head -->')) throw new Error('build: index.html lacks its head marker');
await writeFile(join(outdir, 'index.html'), template.replace('<!-- orvane:head -->', head));

// Static files (logo, textures) are copied as they are.
const publicDir = join(here, 'public');
if (await stat(publicDir).then(() => true, () => false)) {
  await cp(publicDir, outdir, { recursive: true });
}
