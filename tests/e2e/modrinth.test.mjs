// Modrinth content through the real window: a shader pack installed from the page lands in the
// profile, and a search then marks it installed and active. Modrinth is orvane-fake-services.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32 } from '../../ui/tools/png.mjs';
import { invoke, startClient, startFakeServices, waitForPage } from './harness.mjs';


// A ZIP of stored entries.
function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const n = Buffer.from(name);
    const data = Buffer.from(text);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(10, 4); local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22); local.writeUInt16LE(n.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(10, 6);
    central.writeUInt32LE(crc, 16); central.writeUInt32LE(data.length, 20); central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(n.length, 28); central.writeUInt32LE(offset, 42);
    locals.push(local, n, data);
    centrals.push(central, n);
    offset += 30 + n.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

describe('Modrinth shader packs from the page', () => {
  let fake;
  let client;
  let driver;
  const profile = 'fabric-1-21-11';
  const game = () => join(client.home.dataDir, 'instances', profile, 'game');

  before(async () => {
    fake = await startFakeServices();
    const pack = storedZip([['Pack/shaders/final.fsh', 'void main() {}'], ['Pack/readme.txt', 'e2e']]);
    writeFileSync(join(fake.dir, 'pack.zip'), pack);
    const file = {
      url: 'https://cdn.modrinth.com/data/SHADERX/versions/v1/E2E Pack.zip', filename: 'E2E Pack.zip',
      size: pack.length, primary: true,
      hashes: {
        sha1: createHash('sha1').update(pack).digest('hex'),
        sha512: createHash('sha512').update(pack).digest('hex'),
      },
    };
    const hit = {
      project_id: 'SHADERX', slug: 'e2e-pack', title: 'E2E Pack', description: 'd', author: 'a', downloads: 7,
      icon_url: null, project_type: 'shader',
    };
    fake.setRoutes([
      { path: '/v2/project/SHADERX/version', json: [{ id: 'v1', project_id: 'SHADERX', version_number: '1.0',
        version_type: 'release', files: [file], dependencies: [] }] },
      { path: '/data/SHADERX/versions/v1/E2E Pack.zip', body_file: 'pack.zip' },
      { path: '/v2/search', json: { hits: [hit] } },
    ]);
    client = await startClient({ env: fake.env });
    driver = client.driver;
    await waitForPage(driver);
  });
  after(async () => {
    await client?.close();
    await fake?.close();
  });

  test('an installed shader pack is chosen and a search marks it active', async () => {
    const installed = await invoke(driver, 'install_modrinth_project', {
      profileId: profile, projectId: 'SHADERX', slug: 'e2e-pack', title: 'E2E Pack', projectType: 'shader',
    });
    assert.equal(installed.ok, true, installed.error);
    assert.deepEqual(Object.keys(installed.value).sort(),
      ['fileName', 'installedAt', 'projectId', 'projectType', 'slug', 'title', 'versionId', 'versionNumber']);
    assert.equal(installed.value.fileName, 'E2E Pack.zip');
    assert.equal(readFileSync(join(game(), 'optionsshaders.txt'), 'utf8'), 'shaderPack=E2E Pack.zip\n');
    assert.match(readFileSync(join(game(), 'config', 'iris.properties'), 'utf8'), /^shaderPack=E2E Pack.zip\nenableShaders=true\n$/);

    const found = await invoke(driver, 'search_modrinth_projects', {
      profileId: profile, projectType: 'shader', query: ' pack ', sort: 'downloads', offset: 0,
    });
    assert.equal(found.ok, true, found.error);
    assert.deepEqual(found.value, [{
      projectId: 'SHADERX', slug: 'e2e-pack', title: 'E2E Pack', description: 'd', author: 'a', downloads: 7,
      iconUrl: null, projectType: 'shader', installed: true, installedFile: 'E2E Pack.zip', active: true,
    }]);
    const search = fake.requests().find((r) => r.path === '/v2/search');
    assert.equal(search.host, 'api.modrinth.com');
    assert.match(search.query, /^query=pack&facets=/);
  });
});
