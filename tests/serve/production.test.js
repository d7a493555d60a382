// The server in production: pings that keep a connection through a proxy's idle time-out and
// end a dead one, fair shares per client address, the public origins a proxy serves, the drain
// on SIGTERM, the metrics listener and the instance's name.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Visitor, waitFor, rawSocket, rawRequest } = require('./support');

test('--ping: every session is pinged; one that never answers is ended, one that answers stays', async (t) => {
  const server = await startServer(['--ping', '1']);
  t.after(() => server.stop());
  const answering = new Visitor(server);
  let pings = 0;
  answering.ws.on('ping', () => { pings += 1; });
  await answering.opened;
  const silent = await rawSocket(server.port);
  const opened = Date.now();
  // A minute, or four pings where they come this often.
  await waitFor(() => silent.closeCode() !== null, 30000, () => server.log);
  assert.equal(silent.closeCode(), 1001);
  assert.ok(Date.now() - opened >= 3500, `ended after ${Date.now() - opened} ms`);
  assert.ok(silent.frames().filter((f) => f.opcode === 9).length >= 3, 'pinged before it was ended');
  await waitFor(() => /disconnected \(no answer to pings for 4s\)/.test(server.log), 10000, () => server.log);
  // The answering one has had twice as many pings as that patience, and is still there.
  await waitFor(() => pings >= 8, 30000, () => `${pings} pings`);
  assert.equal(answering.ws.readyState, answering.ws.OPEN);
  assert.equal(server.logLines(/disconnected/).length, 1, server.log);
  await answering.waitForText('Press any key.');
});

test('--max-per-address: a few sessions a client address, the next told so; the loopback exempt unless given', async (t) => {
  // Behind a trusted proxy the client is the one it names; by default 4 sessions each.
  const server = await startServer(['--trust-proxy', '127.0.0.2']);
  t.after(() => server.stop());
  const via = (client) => new Visitor(server, { from: '127.0.0.2', headers: { 'X-Forwarded-For': client } });
  const four = Array.from({ length: 4 }, () => via('192.0.2.7'));
  await Promise.all(four.map((v) => v.opened));
  await waitFor(() => server.logLines(/connected, /).length === 4, 30000, () => server.log);
  const fifth = via('192.0.2.7');
  assert.deepEqual(await fifth.closed, { code: 4029, reason: 'too many from this address' });
  await waitFor(() => /192\.0\.2\.7 \(via 127\.0\.0\.2:\d+\) refused: 4 sessions from this address already/.test(server.log),
    10000, () => server.log);
  // Another client behind the same proxy, and the loopback itself, are not held up by it.
  const other = via('192.0.2.8');
  const local = Array.from({ length: 5 }, () => new Visitor(server));
  await Promise.all([other, ...local].map((v) => v.opened));
  await other.waitForText('Press any key.');
  // One of the four gone, its client has a place again.
  four[0].close();
  await waitFor(() => server.logLines(/disconnected/).length === 1, 15000, () => server.log);
  const again = via('192.0.2.7');
  await again.opened;
  await again.waitForText('Press any key.');
});

test('--max-per-address given counts the loopback too', async (t) => {
  const server = await startServer(['--max-per-address', '1']);
  t.after(() => server.stop());
  const first = new Visitor(server);
  await first.opened;
  await waitFor(() => /connected, 1 session/.test(server.log), 10000, () => server.log);
  const second = new Visitor(server);
  assert.equal((await second.closed).code, 4029);
  assert.equal(first.ws.readyState, first.ws.OPEN);
});

test('--origin: pages of a public origin open sessions whatever Host the proxy passes; its name passes the Host check', async (t) => {
  const server = await startServer(['--origin', 'https://lantern.example']);
  t.after(() => server.stop());
  const page = (host) => rawRequest(server.port, `GET / HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
  assert.equal((await page('lantern.example')).status, 200);
  assert.equal((await page('other.example')).status, 403);
  // The proxy passes the public Host, or the server's own address: either way the page's origin is let in.
  for (const headers of [{ Host: 'lantern.example' }, undefined]) {
    const visitor = new Visitor(server, { origin: 'https://lantern.example', headers });
    await visitor.opened;
    await visitor.waitForText('Press any key.');
    visitor.close();
  }
  for (const origin of ['https://evil.example', 'http://lantern.example', 'https://lantern.example:8443']) {
    const stranger = new Visitor(server, { origin });
    await assert.rejects(stranger.opened, (e) => e.status === 403, origin);
  }
});
