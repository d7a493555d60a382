// The server in production: pings that keep a connection through a proxy's idle time-out and
// end a dead one, fair shares per client address, the public origins a proxy serves, the drain
// on SIGTERM, the metrics listener and the instance's name.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Visitor, waitFor, rawSocket } = require('./support');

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
