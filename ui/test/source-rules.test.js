// Rules over the front end's own sources and drawn images.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { drawImages } from '../tools/images.mjs';

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.(js|mjs)$/.test(name) ? [path] : [];
  });
}

test('no source inserts HTML: outside text goes in as text or a property only', () => {
  const banned = /\b(innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML|document\.write(ln)?|createContextualFragment|DOMParser|srcdoc)\b/;
  const found = [];
  for (const file of sources(join(uiDir, 'src'))) {
    readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      if (banned.test(line)) found.push(`${relative(uiDir, file)}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

// Preact sets `translate` as the element's boolean property: the string "no" reads as true and
// writes translate="yes". Views write translate=${false}.
test('no view writes the translate attribute as a string', () => {
  const found = [];
  for (const file of sources(join(uiDir, 'src'))) {
    readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      if (!line.trim().startsWith('//') && /\btranslate=["']/.test(line)) found.push(`${relative(uiDir, file)}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

function pngInfo(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const idat = [];
  for (let pos = 8; pos < bytes.length;) {
    const len = bytes.readUInt32BE(pos);
    if (bytes.toString('ascii', pos + 4, pos + 8) === 'IDAT') idat.push(bytes.subarray(pos + 8, pos + 8 + len));
    pos += 12 + len;
  }
  return { width, height, raw: inflateSync(Buffer.concat(idat)) };
}

test('the drawn images have their sizes and the same bytes on every build', () => {
  const first = drawImages();
  const second = drawImages();
  const sizes = {
    'brand/orvane-client-logo.png': [328, 55],
    'textures/stone-background.png': [256, 256],
    'textures/dirt-footer.png': [320, 243],
  };
  assert.deepEqual(Object.keys(first).sort(), Object.keys(sizes).sort());
  for (const [path, [w, h]] of Object.entries(sizes)) {
    assert.ok(first[path].equals(second[path]), path);
    const { width, height, raw } = pngInfo(first[path]);
    assert.deepEqual([width, height], [w, h], path);
    assert.equal(raw.length, h * (w * 4 + 1), path);
  }
});
