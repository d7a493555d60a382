// The server as a reverse proxy passes it on: everything under --base-path and nothing outside
// it, the base path without its slash sent on to it, and the health check a proxy or a
// service manager asks.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Visitor, waitFor, rawRequest, get } = require('./support');

test('under a base path: the page, its assets, a session; nothing outside it', async (t) => {
  const server = await startServer(['--base-path', '/lantern/']);
  t.after(() => server.stop());
  assert.match(server.log, /serving the presentation at http:\/\/127\.0\.0\.1:\d+\/lantern\/ /);

  const page = await get(server.port, '/lantern/');
  assert.equal(page.status, 200);
  assert.match(page.head, /Content-Security-Policy: default-src 'none'/);
  // Relative, so the browser asks for them under the base path.
  assert.match(page.body, /<script type="module" src="assets\/lantern.js">/);
  for (const [path, type] of [['/lantern/assets/lantern.js', 'text/javascript'], ['/lantern/assets/screen-font.ttf', 'font/ttf']]) {
    const asset = await get(server.port, path);
    assert.equal(asset.status, 200, path);
    assert.match(asset.head, new RegExp(`Content-Type: ${type.replace('/', '\\/')}`), path);
  }

  for (const [path, location] of [['/lantern', 'lantern/'], ['/lantern?cols=90', 'lantern/?cols=90']]) {
    const moved = await get(server.port, path);
    assert.equal(moved.status, 308, path);
    assert.match(moved.head, new RegExp(`\r\nLocation: ${location.replace('?', '\\?')}(\r\n|$)`), path);
  }
  for (const path of ['/', '/assets/lantern.js', '/ws', '/healthz', '/lanternx/', '/lantern/../', '/lantern//',
    '/other/lantern/']) {
    assert.equal((await get(server.port, path)).status, 404, path);
  }
  // The other checks hold under it as well.
  assert.equal((await get(server.port, '/lantern/ws')).status, 426);
  assert.equal((await rawRequest(server.port, `GET /lantern/ HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n`)).status, 403);
  const stranger = new Visitor(server, { path: '/lantern/ws?cols=80&rows=25', origin: 'http://evil.example' });
  await assert.rejects(stranger.opened, (e) => e.status === 403);
  const outside = new Visitor(server, { path: '/ws?cols=80&rows=25' });
  await assert.rejects(outside.opened, (e) => e.status === 404);

  const visitor = new Visitor(server, { path: '/lantern/ws?cols=80&rows=25' });
  await visitor.opened;
  await visitor.waitForText('Press any key.');
  visitor.close();
  await waitFor(() => server.children().length === 0, 8000);
});

test('/healthz: 200 while there is a place, 503 once every place is taken', async (t) => {
  const server = await startServer(['--max-sessions', '1', '--base-path', '/lantern/']);
  t.after(() => server.stop());
  const health = () => get(server.port, '/lantern/healthz');
  const ok = await health();
  assert.equal(ok.status, 200);
  assert.equal(ok.body, 'ok\n');
  assert.match(ok.head, /Cache-Control: no-store/);
  assert.equal((await rawRequest(server.port, `HEAD /lantern/healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`)).status, 200);

  const visitor = new Visitor(server, { path: '/lantern/ws?cols=80&rows=25' });
  await visitor.opened;
  await visitor.waitForText('Press any key.');
  assert.equal((await health()).status, 503);
  // The refused visitor sees the same: no place.
  const second = new Visitor(server, { path: '/lantern/ws?cols=80&rows=25' });
  assert.equal((await second.closed).code, 1013);
  assert.equal((await health()).status, 503);

  visitor.close();
  await waitFor(async () => (await health()).status === 200, 15000);
});
