// The server against what visitors and strangers may send it, on the loopback only: the page
// and nothing else, the Origin check, the cap on sessions, sessions that end from either side,
// the idle time-out, oversized, flooding and malformed input, a client that stops reading,
// and Ctrl-C.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const crypto = require('node:crypto');
const fs = require('node:fs');
const {
  startServer, Visitor, keys, topics, pastTitle, waitFor, sleep, rawRequest, get, rawSocket, frame,
} = require('./support');

async function noChildrenLeft(server, timeoutMs = 8000) {
  await waitFor(() => server.children().length === 0, timeoutMs, () => `children ${server.children()}`);
}

test('the page, its assets and nothing else', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const page = await get(server.port, '/');
  assert.equal(page.status, 200);
  assert.match(page.head, /Content-Type: text\/html; charset=utf-8/);
  assert.match(page.head, /Content-Security-Policy: default-src 'none'/);
  assert.match(page.body, /<script type="module" src="assets\/lantern.js">/);
  for (const [path, type] of [['/assets/xterm.mjs', 'text/javascript'], ['/assets/xterm.css', 'text/css'],
    ['/assets/screen-font.ttf', 'font/ttf'], ['/assets/lantern.js', 'text/javascript']]) {
    const asset = await get(server.port, path);
    assert.equal(asset.status, 200, path);
    assert.match(asset.head, new RegExp(`Content-Type: ${type.replace('/', '\\/')}`), path);
  }
  const etag = /ETag: ("[0-9a-f]+")/.exec(page.head)[1];
  assert.equal((await get(server.port, '/', `If-None-Match: ${etag}\r\n`)).status, 304);
  assert.equal((await rawRequest(server.port, `HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`)).body, '');

  for (const path of ['/../etc/passwd', '/assets/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '//etc/passwd',
    '/assets/..%2f..%2fetc%2fpasswd', '/index.html', '/assets/', '/..', '/assets/xterm.mjs.map']) {
    const answer = await get(server.port, path);
    assert.equal(answer.status, 404, path);
    assert.doesNotMatch(answer.body, /root:/, path);
  }
  assert.equal((await rawRequest(server.port, `POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`)).status, 405);
  assert.equal((await rawRequest(server.port, `GET / HTTP/1.1\r\nHost: rebound.example:${server.port}\r\nConnection: close\r\n\r\n`)).status, 403);
  assert.equal((await get(server.port, '/ws')).status, 426);
  assert.equal((await rawRequest(server.port, 'HELLO THERE\r\n\r\n')).status, 400);
  assert.equal((await get(server.port, '/', `X-Filler: ${'a'.repeat(10000)}\r\n`)).status, 431);
  // A connection that sends nothing holds up no other.
  const silent = net.connect(server.port, '127.0.0.1');
  t.after(() => silent.destroy());
  assert.equal((await get(server.port, '/')).status, 200);
});

test('a session opens only from the server\'s own page', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  for (const origin of ['http://evil.example', null, `http://127.0.0.1:${server.port + 1}`, 'null']) {
    const visitor = new Visitor(server, { origin });
    await assert.rejects(visitor.opened, (e) => e.status === 403, String(origin));
  }
  assert.equal(server.children().length, 0);
  await waitFor(() => server.logLines(/refused: the page was not this server's/).length === 4);
  const welcome = new Visitor(server, { origin: `http://localhost:${server.port}`, path: '/ws' });
  await assert.rejects(welcome.opened, (e) => e.status === 403);  // localhost page, 127.0.0.1 host
  const visitor = new Visitor(server);
  await visitor.opened;
  await visitor.waitForText('Press any key.');
  visitor.close();
});

test('at most --max-sessions visitors; the next is told to come back', async (t) => {
  const server = await startServer(['--max-sessions', '32']);
  t.after(() => server.stop());
  const visitors = Array.from({ length: 32 }, () => new Visitor(server));
  await Promise.all(visitors.map((v) => v.waitForText('Press any key.', 20000)));
  assert.equal(server.children().length, 32);

  const extra = new Visitor(server);
  await extra.opened;
  assert.deepEqual(await extra.closed, { code: 1013, reason: 'busy' });
  assert.equal(server.children().length, 32);
  assert.equal(server.logLines(/refused: all 32 places taken/).length, 1);

  visitors[0].close();
  await waitFor(() => server.children().length === 31);
  await waitFor(() => server.logLines(/disconnected \(visitor left\).*31 sessions/).length === 1);
  const next = new Visitor(server);
  await next.waitForText('Press any key.');
  for (const v of [next, ...visitors.slice(1)]) v.close();
  await noChildrenLeft(server);
});

test('the connection closes when the program ends, and the program when the connection does (no resume grace)', async (t) => {
  const server = await startServer(['--resume-grace', '0']);
  t.after(() => server.stop());
  const quitter = new Visitor(server);
  await pastTitle(quitter);
  quitter.send(keys.Esc);
  assert.deepEqual(await quitter.closed, { code: 1000, reason: 'ended' });
  await waitFor(() => server.logLines(/disconnected \(program ended\)/).length === 1);

  const leaver = new Visitor(server);
  await leaver.waitForText('Press any key.');
  const pid = server.children()[0];
  leaver.ws.terminate();  // gone without a close frame
  await noChildrenLeft(server);
  assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
  await waitFor(() => server.logLines(/disconnected \(connection lost\).*0 sessions/).length === 1);
  assert.match(server.log, /127\.0\.0\.1:\d+ connected, 1 session/);
});

test('the window size reaches the program, which centres its screen', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const visitor = new Visitor(server, { cols: 100, rows: 31 });
  await visitor.waitForText('Press any key.');
  visitor.send(' ');
  // 80 x 25 in 100 x 31: 10 columns and 3 rows to the left and above.
  await visitor.waitUntil(() => visitor.shows(3 + 3, 21 + 10, topics[0]));
  visitor.resize(80, 25);
  await visitor.waitUntil(() => visitor.shows(3, 21, topics[0]));
  visitor.resize(60, 20);
  await visitor.waitForText('Terminal too small: 80 x 24 needed, 60 x 20 found.');
  visitor.close();
});

test('a session without a key for --idle-timeout seconds is ended', async (t) => {
  const server = await startServer(['--idle-timeout', '1']);
  t.after(() => server.stop());
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  const started = Date.now();
  assert.deepEqual(await visitor.closed, { code: 4000, reason: 'idle' });
  assert.ok(Date.now() - started < 10000);  // a second, and whatever a loaded machine adds
  await waitFor(() => server.logLines(/disconnected \(idle\).*0 sessions/).length === 1);
});

test('10 MB at once, a flood of keys and malformed frames end only their own session', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const bystander = new Visitor(server);
  await pastTitle(bystander);
  const idleRss = server.rssKiB();

  const big = new Visitor(server);
  await big.waitForText('Press any key.');
  big.ws.send(Buffer.alloc(10 * 1024 * 1024, 0x61));
  // 1009, unless the hang-up's reset overtook the close frame while the client was still
  // sending (the server reads only a little of a rejected message before it closes).
  assert.ok([1009, 1006].includes((await big.closed).code));

  // The same 10 MB in small messages: read at the input cap, so it waits in TCP, until the
  // sender has been over the cap for five seconds.
  const flood = new Visitor(server);
  await flood.waitForText('Press any key.');
  const chunk = Buffer.alloc(1024, 0x20);
  for (let i = 0; i < 10 * 1024; ++i) flood.ws.send(chunk);
  await sleep(1500);
  assert.ok(server.rssKiB() - idleRss < 16 * 1024, `server grew by ${server.rssKiB() - idleRss} KiB`);
  assert.ok([1008, 1006].includes((await flood.closed).code));
  await waitFor(() => server.logLines(/disconnected \(too much input\) after 0m[5-9]s/).length === 1);

  const malformed = [
    ['unmasked', frame(2, Buffer.from('x'), { masked: false }), 1002],
    ['reserved opcode', frame(3, Buffer.from('x')), 1002],
    ['text that is not UTF-8', frame(1, Buffer.from([0xc3, 0x28])), 1007],
    ['control frame in pieces', frame(9, Buffer.from('x'), { fin: false }), 1002],
    ['length beyond any limit', Buffer.from([0x82, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0]), 1009],
    ['noise', crypto.randomBytes(64).fill(0x8f, 0, 1), 1002],
  ];
  for (const [name, bytes, code] of malformed) {
    const raw = await rawSocket(server.port);
    raw.socket.write(bytes);
    await raw.closed;
    assert.equal(raw.closeCode(), code, name);
  }

  // The bystander's session never noticed.
  for (const topic of topics.slice(1, 4)) {
    bystander.send(keys.Down);
    await bystander.waitUntil(() => bystander.shows(3, 21, topic));
  }
  bystander.close();
  await noChildrenLeft(server);
  await waitFor(() => server.logLines(/disconnected \(message too large\)/).length === 2 &&
    server.logLines(/disconnected \(protocol error\)/).length === 5);
});

test('a client that stops reading holds up only itself', async (t) => {
  const server = await startServer(['--resume-grace', '0']);
  t.after(() => server.stop());
  const bystander = new Visitor(server);
  await pastTitle(bystander);
  const idleRss = server.rssKiB();

  const stalled = await rawSocket(server.port);
  stalled.socket.pause();  // reads nothing more, while its keys keep the program painting
  const down = frame(2, Buffer.from(keys.Down));
  const up = frame(2, Buffer.from(keys.Up));
  // 4500 keys, some 1500 a second at most (within the input cap), each repainting a page.
  for (let sent = 0; sent < 4500; sent += 15) {
    for (let i = 0; i < 15; ++i) stalled.socket.write(i % 2 ? up : down);
    await sleep(10);
  }
  assert.ok(server.rssKiB() - idleRss < 16 * 1024, `server grew by ${server.rssKiB() - idleRss} KiB`);
  for (const topic of topics.slice(1, 5)) {
    const asked = Date.now();
    bystander.send(keys.Down);
    await bystander.waitUntil(() => bystander.shows(3, 21, topic));
    assert.ok(Date.now() - asked < 2000);
  }
  stalled.socket.destroy();
  bystander.close();
  await noChildrenLeft(server);
});

test('Ctrl-C ends every session and then the server', async () => {
  const server = await startServer();
  const visitors = [new Visitor(server), new Visitor(server), new Visitor(server)];
  await Promise.all(visitors.map((v) => v.waitForText('Press any key.')));
  const pids = server.children();
  assert.equal(pids.length, 3);
  const exit = server.stop('SIGINT');
  for (const v of visitors) assert.deepEqual(await v.closed, { code: 1001, reason: 'stopping' });
  assert.deepEqual(await exit, { code: 0, signal: null });
  for (const pid of pids) assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' }, String(pid));
  assert.match(server.log, /stopping: ending 3 sessions/);
  assert.match(server.log, /stopped\n$/);
});

test('a server killed outright takes its sessions with it', async () => {
  const server = await startServer();
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  const [pid] = server.children();
  server.child.kill('SIGKILL');
  await server.exit;
  assert.equal((await visitor.closed).code, 1006);
  // Hung up when the server died (its pty closed with it); gone, or a zombie for whoever
  // adopted it.
  const gone = () => {
    try {
      return /^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
    } catch {
      return true;
    }
  };
  await waitFor(gone, 5000);
});
