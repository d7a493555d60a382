// What one client can do to the server before and around a session, on the loopback: failed
// handshakes, refused upgrades and silent connections held open, handshakes in a hurry,
// floods of resizes, bytes sent with the upgrade, bodies of unknown length, bad close codes,
// visitors while the server stops, a flood of log lines, and the memory a flood leaves.
// Other client addresses are other loopback addresses (127.0.0.2, ...).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const {
  startServer, Visitor, keys, topics, pastTitle, waitFor, sleep, rawRequest, get, upgradeRequest, rawSocket, frame,
} = require('./support');

const JUDGE_MEMORY = !process.env.LANTERN_SANITIZED;

// Samples f() every few milliseconds until stop() is called; resolves with the largest value.
function sampleMax(f) {
  let max = f();
  let running = true;
  const done = (async () => {
    while (running) {
      max = Math.max(max, f());
      await sleep(2);
    }
    return Math.max(max, f());
  })();
  return { stop: () => { running = false; return done; } };
}

// A connection that sends what it is given and nothing more; closed tells when the server
// ended it, and after how long.
function quiet(port, { from, send } = {}) {
  const socket = net.connect({ port, host: '127.0.0.1', localAddress: from });
  const opened = Date.now();
  let data = Buffer.alloc(0);
  socket.on('data', (d) => { data = Buffer.concat([data, d]); });
  socket.on('error', () => {});
  if (send) socket.once('connect', () => socket.write(send));
  const closed = new Promise((resolve) => socket.on('close', () => resolve(Date.now() - opened)));
  return { socket, closed, data: () => data };
}

// The upgrade as the page's library makes it: 'open', or the HTTP status it was refused with.
function tryUpgrade(server, options = {}) {
  const visitor = new Visitor(server, options);
  return visitor.opened.then(() => ({ visitor, outcome: 'open' }), (e) => ({ visitor, outcome: e.status }));
}

async function noChildrenLeft(server, timeoutMs = 8000) {
  await waitFor(() => server.children().length === 0, timeoutMs, () => `children ${server.children()}`);
}

test('a handshake that fails starts no program', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const children = sampleMax(() => server.children().length);
  const answers = await Promise.all(Array.from({ length: 40 }, () =>
    rawRequest(server.port, upgradeRequest(server.port, { version: 12 }))));
  assert.equal(await children.stop(), 0);
  for (const answer of answers) {
    assert.equal(answer.status, 426);
    assert.match(answer.head, /Sec-WebSocket-Version: 13/i);
  }
  await waitFor(() => server.logLines(/refused: not a WebSocket handshake/).length === 40, 5000, () => server.log);
  assert.equal(server.logLines(/connected|disconnected/).length, 0);
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  visitor.close();
});

test('refused upgrades count against the caps on connections, within the open files planned', async (t) => {
  // 150 open files: 16 of the server's own, 3 for each of 2 sessions, 128 connections.
  const server = await startServer(['--max-sessions', '2', '--max-pending-per-address', '40'], {},
    { wrap: ['prlimit', '--nofile=150:150'] });
  t.after(() => server.stop());
  await waitFor(() => /open files: at most 150 of 150 \(128 connections not yet a session, 3 for each of 2 sessions, 16 the server's own\)/.test(server.log),
    5000, () => server.log);
  const held = [new Visitor(server), new Visitor(server)];
  await Promise.all(held.map((v) => v.waitForText('Press any key.')));
  const baseline = server.descriptors();

  // 200 upgrades from one address that never answer the close of their refusal.
  const descriptors = sampleMax(() => server.descriptors());
  const refused = Array.from({ length: 200 }, () => rawSocket(server.port).then((raw) => raw, () => null));
  const raws = await Promise.all(refused);
  const busy = raws.filter((raw) => raw !== null);
  await waitFor(() => busy.every((raw) => raw.closeCode() === 1013), 5000);
  // Meanwhile another client gets the page at once.
  const started = Date.now();
  assert.equal((await get(server.port, '/', '', { from: '127.0.0.2' })).status, 200);
  assert.ok(Date.now() - started < 2000);
  // Each refusal held a place among its address's 40 until the server gave up on its close.
  assert.ok(busy.length >= 40 && busy.length < 200, `${busy.length} refused with 1013`);
  await Promise.all(busy.map((raw) => raw.closed));
  const most = await descriptors.stop();
  assert.ok(most <= baseline + 40 + 2, `${most} descriptors at most, ${baseline} before`);
  assert.ok(server.logLines(/refused: 40 connections from this address are waiting already/).length > 0);
  await waitFor(() => server.descriptors() === baseline, 5000, () => `${server.descriptors()} descriptors`);
  for (const v of held) v.close();
  await noChildrenLeft(server);
});

test('silent connections: a few an address, closed after the request time-out; a trusted proxy exempt', async (t) => {
  const server = await startServer(['--max-pending-per-address', '5', '--request-timeout', '2',
    '--trust-proxy', '127.0.0.3', '--max-sessions', '1']);
  t.after(() => server.stop());
  // A refusal whose visitor never answers its close (the raw socket reads, and answers
  // nothing) is not kept longer either.
  const held = new Visitor(server);
  await held.waitForText('Press any key.');
  const refused = await rawSocket(server.port, { from: '127.0.0.6' });
  const refusedAt = Date.now();
  const refusalGone = refused.closed.then(() => Date.now() - refusedAt);
  const silent = Array.from({ length: 8 }, () => quiet(server.port));
  const proxied = Array.from({ length: 12 }, () => quiet(server.port, { from: '127.0.0.3' }));
  // Half a request, a byte at a time, is closed all the same.
  const trickle = quiet(server.port, { from: '127.0.0.4' });
  const request = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';
  const trickling = (async () => {
    for (let i = 0; i < request.length && !trickle.socket.destroyed; ++i) {
      trickle.socket.write(request[i]);
      await sleep(100);
    }
  })();
  // So is a kept-alive connection once it has its answer and says no more.
  const kept = quiet(server.port, { from: '127.0.0.5', send: `GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n` });

  const early = await Promise.race([Promise.all(silent.slice(5).map((c) => c.closed)), sleep(1500).then(() => null)]);
  assert.ok(early !== null && early.every((ms) => ms < 1500), 'the sixth to eighth closed at once');
  assert.equal((await get(server.port, '/', '', { from: '127.0.0.2' })).status, 200);
  const late = await Promise.all([...silent.slice(0, 5), ...proxied, trickle, kept].map((c) => c.closed));
  for (const ms of late) assert.ok(ms >= 1800 && ms < 6000, `closed after ${ms} ms`);
  await trickling;
  assert.match(kept.data().toString('latin1'), /^HTTP\/1\.1 200/);
  const refusalMs = await refusalGone;
  assert.ok(refusalMs >= 1500 && refusalMs < 4000, `the refusal closed after ${refusalMs} ms`);
  held.close();
  assert.equal(server.logLines(/refused: 5 connections from this address are waiting already/).length, 3);
});

test('handshakes a second from one client, and behind a trusted proxy from the client it names', async (t) => {
  const server = await startServer(['--handshake-rate', '3', '--trust-proxy', '127.0.0.3', '--max-sessions', '20', '--resume-grace', '0']);
  t.after(() => server.stop());
  // Upgrades at once, each with its options; the outcomes in order.
  const all = [];
  const round = async (options) => {
    const tries = options.map((o) => tryUpgrade(server, o));
    all.push(...tries);
    return (await Promise.all(tries)).map((r) => r.outcome).sort();
  };
  const times = (n, options) => Array.from({ length: n }, () => options);

  assert.deepEqual(await round(times(5, { from: '127.0.0.2' })), [429, 429, 'open', 'open', 'open']);
  // Through the proxy each client has its own count; what a client wrote itself is not believed.
  const via = (client) => ({ from: '127.0.0.3', headers: { 'X-Forwarded-For': client } });
  assert.deepEqual(await round(times(4, via('198.51.100.7'))), [429, 'open', 'open', 'open']);
  assert.deepEqual(await round([via('203.0.113.1, 198.51.100.8'), via('203.0.113.2, 198.51.100.8'),
    via('198.51.100.8'), via('198.51.100.8')]), [429, 'open', 'open', 'open']);
  // A peer that is not a trusted proxy is its own client, whatever it forwards.
  const forged = [0, 1, 2, 3].map((i) => ({ from: '127.0.0.4', headers: { 'X-Forwarded-For': `192.0.2.${i}` } }));
  assert.deepEqual(await round(forged), [429, 'open', 'open', 'open']);
  assert.equal(server.logLines(/ 198\.51\.100\.7 \(via 127\.0\.0\.3:\d+\) connected/).length, 3, server.log);
  assert.equal(server.logLines(/ 198\.51\.100\.7 \(via 127\.0\.0\.3:\d+\) refused: more than 3 handshakes a second/).length, 1);
  // A second later the first client may come again.
  await sleep(1100);
  assert.deepEqual(await round([{ from: '127.0.0.2' }]), ['open']);
  for (const { visitor } of await Promise.all(all)) visitor.ws.terminate();
  await noChildrenLeft(server);
});

test('a flood of resize messages: the last one counts, at most one every 100 ms', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const visitor = new Visitor(server);
  await pastTitle(visitor);
  // What one resize costs: the program draws its screen again.
  let before = visitor.received;
  visitor.resize(100, 31);
  await visitor.waitUntil(() => visitor.shows(3 + 3, 21 + 10, topics[0]));
  await sleep(200);
  const oneRedraw = visitor.received - before;
  assert.ok(oneRedraw > 500, `${oneRedraw} bytes`);

  before = visitor.received;
  const [pid] = server.children();
  const cpu = () => {
    const fields = require('node:fs').readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);  // utime + stime, in ticks
  };
  const cpuBefore = cpu();
  const started = Date.now();
  for (let i = 0; i < 300; ++i) {
    visitor.ws.send(i % 2 ? 'size 100 31' : 'size 80 25');
    if (i % 10 === 9) await sleep(30);
  }
  visitor.resize(90, 28);
  const seconds = (Date.now() - started) / 1000;
  // 80 x 25 in 90 x 28: 5 columns and 1 row to the left and above.
  await visitor.waitUntil(() => visitor.shows(3 + 1, 21 + 5, topics[0]), 5000);
  await sleep(300);
  const redraws = (visitor.received - before) / oneRedraw;
  console.log(`301 resizes in ${seconds.toFixed(2)} s: ${(visitor.received - before)} bytes out, ` +
    `${redraws.toFixed(1)} redraws' worth, ${cpu() - cpuBefore} ticks of the program's time`);
  assert.ok(redraws <= seconds * 10 + 4, `${redraws.toFixed(1)} redraws in ${seconds.toFixed(2)} s`);
  visitor.close();
});

test('what the client sends with its upgrade reaches the session', async (t) => {
  const server = await startServer(['--resume-grace', '0']);
  t.after(() => server.stop());
  // The title waits for a key: one sent in the same write as the upgrade.
  const eager = await rawSocket(server.port, { with: frame(2, Buffer.from(' ')), screen: { cols: 80, rows: 25 } });
  await waitFor(() => eager.text(3, 21, topics[0].length) === topics[0], 10000, () => eager.screen());

  // A frame split across the end of the upgrade's write and the next.
  const down = frame(2, Buffer.from(' '));
  const split = await rawSocket(server.port, { with: down.subarray(0, 3), screen: { cols: 80, rows: 25 } });
  await sleep(200);
  split.socket.write(down.subarray(3));
  await waitFor(() => split.text(3, 21, topics[0].length) === topics[0], 10000, () => split.screen());
  assert.equal(split.closeCode(), null);
  eager.socket.destroy();
  split.socket.destroy();
  await noChildrenLeft(server);
});

test('a body of unknown length is refused with 400, and the connection closes', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const next = `GET /nothing HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
  for (const encoding of ['xchunked', 'chunked, gzip', 'gzip', 'identity', 'chunked\r\nTransfer-Encoding: chunked']) {
    const answer = await rawRequest(server.port, `GET / HTTP/1.1\r\n${host}Transfer-Encoding: ${encoding}\r\n\r\n${next}`);
    assert.equal(answer.status, 400, encoding);
    assert.equal((answer.all.match(/HTTP\/1\.1 /g) || []).length, 1, `${encoding}: only one answer`);
  }
  // Plain chunked, with its empty body, and the next request after it.
  const plain = await rawRequest(server.port, `GET / HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n${next}`);
  assert.deepEqual(plain.all.match(/HTTP\/1\.1 \d+/g), ['HTTP/1.1 200', 'HTTP/1.1 404']);
});

test('a close code outside the allowed ranges is answered with 1002', async (t) => {
  const server = await startServer(['--resume-grace', '0']);
  t.after(() => server.stop());
  const closeWith = (code) => {
    const payload = Buffer.alloc(2);
    payload.writeUInt16BE(code);
    return frame(8, payload);
  };
  for (const [code, answer] of [[5000, 1002], [65535, 1002], [2999, 1002], [4999, 4999], [3000, 3000], [1000, 1000]]) {
    const raw = await rawSocket(server.port);
    await sleep(50);
    raw.socket.write(closeWith(code));
    await raw.closed;
    assert.equal(raw.closeCode(), answer, String(code));
  }
  await noChildrenLeft(server);
  assert.equal(server.logLines(/disconnected \(protocol error\)/).length, 3);
});

test('visitors who come while the server stops are told so, in the log too', async (t) => {
  const server = await startServer(['--max-sessions', '32']);
  // A session that does not answer the close keeps the server stopping for a while.
  const lingering = await rawSocket(server.port);
  lingering.socket.pause();
  // A kept-alive connection that has had its page.
  const kept = net.connect(server.port, '127.0.0.1');
  let data = '';
  kept.on('data', (d) => { data += d.toString('latin1'); });
  kept.on('error', () => {});
  kept.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
  await waitFor(() => /<\/html>/.test(data));
  data = '';
  const exit = server.stop();
  await waitFor(() => /stopping: ending 1 session/.test(server.log));
  kept.write(upgradeRequest(server.port));
  await waitFor(() => /\r\n\r\n/.test(data), 5000, () => data);
  assert.match(data, /^HTTP\/1\.1 101/);
  await waitFor(() => data.includes('stopping'), 5000, () => data);
  assert.ok(data.includes(Buffer.from([0x88, 10, 0x03, 0xe9]).toString('latin1')), 'closed with 1001');
  kept.destroy();
  lingering.socket.destroy();
  await exit;
  assert.equal(server.logLines(/refused: the server is stopping/).length, 1);
  assert.equal(server.logLines(/places taken/).length, 0);
});

test('the connection log: at most 100 lines a second, the rest summed up', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const started = Date.now();
  // In four waves of 100: all 400 at once would pass the cap on connections, and be reset.
  for (let wave = 0; wave < 4; ++wave) {
    await Promise.all(Array.from({ length: 100 }, () => rawRequest(server.port, upgradeRequest(server.port, { version: 12 }))));
  }
  const seconds = Math.ceil((Date.now() - started) / 1000);
  const shown = () => server.logLines(/ refused: /).length;
  const summed = () => server.logLines(/(\d+) more connection lines? not shown \(at most 100 a second\)/)
    .reduce((sum, line) => sum + Number(/(\d+) more connection/.exec(line)[1]), 0);
  await waitFor(() => shown() + summed() === 400, 5000, () => `${shown()} shown, ${summed()} summed`);
  assert.ok(summed() > 0);
  assert.ok(shown() <= 100 * (seconds + 1), `${shown()} lines in ${seconds} s`);
});

test('the memory a flood of refused connections took is given back, sessions or none', async (t) => {
  const server = await startServer(['--max-sessions', '1']);
  t.after(() => server.stop());
  const held = new Visitor(server);
  await pastTitle(held);
  await sleep(200);
  const before = server.anonKiB();
  let peak = before;
  const after = [];
  for (let wave = 0; wave < 3; ++wave) {
    const raws = (await Promise.all(Array.from({ length: 300 }, () => rawSocket(server.port).catch(() => null))))
      .filter((raw) => raw !== null);
    await waitFor(() => raws.every((raw) => raw.closeCode() === 1013), 10000);
    peak = Math.max(peak, server.anonKiB());
    for (const raw of raws) raw.socket.destroy();
    await Promise.all(raws.map((raw) => raw.closed));
    // Given back a moment after the last of them has gone. What stays is the event loop's
    // entry for each connection it has held at once, kept for the next ones: about a page
    // each, no more after a second flood than after the first.
    let now = 0;
    await waitFor(() => (now = server.anonKiB()) - before < 1536 || !JUDGE_MEMORY, 5000,
      () => `${now} KiB after, ${before} before`);
    after.push(now);
  }
  console.log(`server heap (RssAnon) with one session: ${before} KiB before, ${peak} KiB during 300 refusals, ` +
    `${after.join(', ')} KiB after each of 3 floods`);
  if (JUDGE_MEMORY) assert.ok(after[2] - after[0] < 256, `${after[0]} KiB after the first, ${after[2]} after the third`);
  // The held session never noticed.
  held.send(keys.Down);
  await held.waitUntil(() => held.shows(3, 21, topics[1]));
  held.close();
  await noChildrenLeft(server);
});
