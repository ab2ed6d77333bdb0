// The routes-file fake the end-to-end tests put in front of the real binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { startFakeServices } from './harness.mjs';

function call(fake, host, method, target, body) {
  return new Promise((ok, bad) => {
    const req = request({
      host: '127.0.0.1', port: fake.port, servername: host, method, path: target,
      headers: { Host: host }, ca: readFileSync(fake.caFile),
    }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', bad);
    req.end(body);
  });
}

test('routes answer by method, path and query; every request is logged as sent', async () => {
  const fake = await startFakeServices([
    { method: 'GET', path: '/v2/search', params: { q: 'ż' }, json: { hits: [1] } },
    { method: 'GET', path: '/v2/search', status: 500, body: 'once', times: 1 },
    { method: 'GET', path: '/v2/search', query: 'q=x', json: { hits: [] } },
    { method: 'POST', path: '/upload', body_file: 'answer.bin', headers: { 'X-Extra': 'yes' } },
  ]);
  try {
    writeFileSync(join(fake.dir, 'answer.bin'), 'file bytes');
    const host = 'api.modrinth.com';
    assert.deepEqual(await call(fake, host, 'GET', '/v2/search?q=%C5%BC').then((r) => [r.status, r.body]),
      [200, '{"hits":[1]}']);
    assert.deepEqual(await call(fake, host, 'GET', '/v2/search?q=x').then((r) => [r.status, r.body]), [500, 'once']);
    assert.deepEqual(await call(fake, host, 'GET', '/v2/search?q=x').then((r) => [r.status, r.body]),
      [200, '{"hits":[]}']);
    const up = await call(fake, host, 'POST', '/upload', 'a=1');
    assert.deepEqual([up.status, up.body, up.headers['x-extra']], [200, 'file bytes', 'yes']);
    assert.equal((await call(fake, 'merivold.pl', 'DELETE', '/a%2Fb/..')).status, 404);

    fake.setRoutes([{ method: 'DELETE', path: '/gone', status: 204 }]);
    assert.equal((await call(fake, host, 'DELETE', '/gone')).status, 204);

    const log = fake.requests();
    assert.deepEqual(log.map((r) => [r.method, r.target, r.status]), [
      ['GET', '/v2/search?q=%C5%BC', 200], ['GET', '/v2/search?q=x', 500], ['GET', '/v2/search?q=x', 200],
      ['POST', '/upload', 200], ['DELETE', '/a%2Fb/..', 404], ['DELETE', '/gone', 204],
    ]);
    assert.equal(log[3].body, 'a=1');
    assert.equal(log[4].host, 'merivold.pl');
    assert.ok(log[0].headers.some(([k, v]) => k === 'Host' && v === host));
  } finally {
    await fake.close();
  }
});
