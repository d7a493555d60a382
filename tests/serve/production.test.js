// The server in production: pings that keep a connection through a proxy's idle time-out and
// end a dead one, fair shares per client address, the public origins a proxy serves, the drain
// on SIGTERM, the metrics listener and the instance's name.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { startServer, Visitor, waitFor, rawSocket, rawRequest, get } = require('./support');

// Debian's Chromium, headless, on the server's own page; the notice the page shows, or null.
async function launch(t) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  const browser = await puppeteer.launch({ executablePath: process.env.LANTERN_CHROMIUM || '/usr/bin/chromium',
    ignoreDefaultArgs: true, args });
  t.after(async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  return browser;
}
async function open(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  return page;
}
const notice = (page) => page.evaluate(() => {
  const box = document.getElementById('notice');
  return box.hidden ? null : document.getElementById('notice-text').textContent;
});
const shows = (page, text) => page.evaluate((s) => {
  const term = window.lantern && window.lantern.term;
  if (!term) return false;
  for (let r = 0; r < term.rows; ++r) if (term.buffer.active.getLine(r).translateToString().includes(s)) return true;
  return false;
}, text);

test('--ping: every session is pinged; one that never answers is ended, one that answers stays', async (t) => {
  const server = await startServer(['--ping', '1', '--resume-grace', '0']);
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

test('SIGTERM drains: no new sessions, /healthz 503, the open ones told of the restart after --drain, exit 0', async (t) => {
  const server = await startServer(['--max-per-address', '1']);
  t.after(() => server.stop());
  const browser = await launch(t);
  const first = await open(browser, server.url);
  await waitFor(() => shows(first, 'Press any key.'));
  // A second page from the same address, over its share: the page says why.
  const second = await open(browser, server.url);
  await waitFor(async () => (await notice(second)) !== null);
  assert.equal(await notice(second), 'Too many sessions are open from your address just now. Please close one and try again.');
  assert.equal((await get(server.port, '/healthz')).status, 200);

  const termed = Date.now();
  server.child.kill('SIGTERM');
  await waitFor(() => /draining: 1 session ends in 10s for a restart; no new sessions/.test(server.log), 10000, () => server.log);
  const health = await get(server.port, '/healthz');
  assert.equal(health.status, 503);
  // Visitors who come now are told at once; the open session goes on until the drain is over.
  const late = new Visitor(server);
  assert.deepEqual(await late.closed, { code: 1012, reason: 'restarting' });
  await first.keyboard.press('Space');
  await waitFor(() => shows(first, 'GENERAL INFORMATION'));
  await waitFor(async () => (await notice(first)) !== null, 30000);
  assert.equal(await notice(first), 'The server is restarting; please reload in a minute');
  assert.ok(Date.now() - termed >= 9500, `told after ${Date.now() - termed} ms`);
  assert.deepEqual(await server.exit, { code: 0, signal: null });
  assert.match(server.log, /disconnected \(server restarting\)/);
  assert.match(server.log, /refused: the server is restarting/);
});

test('a second SIGTERM ends the drain at once; with no session SIGTERM ends the server at once', async (t) => {
  const server = await startServer(['--drain', '3600']);
  t.after(() => server.stop());
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  server.child.kill('SIGTERM');
  await waitFor(() => /draining: 1 session ends in 3600s/.test(server.log), 10000, () => server.log);
  server.child.kill('SIGTERM');
  assert.deepEqual(await visitor.closed, { code: 1012, reason: 'restarting' });
  assert.deepEqual(await server.exit, { code: 0, signal: null });

  const idle = await startServer([]);
  t.after(() => idle.stop());
  idle.child.kill('SIGTERM');
  assert.deepEqual(await idle.exit, { code: 0, signal: null });
  assert.doesNotMatch(idle.log, /draining/);
});

test('--metrics: the figures on a listener of their own, moving with a session; none on the visitors\' one', async (t) => {
  const server = await startServer(['--metrics', '127.0.0.1:0', '--instance', 'blue-1']);
  t.after(() => server.stop());
  const port = await waitFor(() => {
    const m = /metrics at http:\/\/127\.0\.0\.1:(\d+)\/metrics/.exec(server.log);
    return m && Number(m[1]);
  }, 10000, () => server.log);
  const scrape = async () => {
    const answer = await get(port, '/metrics');
    assert.equal(answer.status, 200);
    assert.match(answer.head, /Content-Type: text\/plain; version=0\.0\.4/);
    const figures = {};
    for (const line of answer.body.split('\n')) {
      const m = /^([a-z_]+(?:\{[^}]*\})?) (\S+)$/.exec(line);
      if (m) figures[m[1]] = Number(m[2]);
    }
    return figures;
  };
  const before = await scrape();
  assert.equal(before['lantern_info{instance="blue-1"}'], 1);
  assert.match(server.log, /serving the presentation at http:\/\/127\.0\.0\.1:\d+\/ \(instance blue-1, at most 32 sessions/);
  assert.equal(before.lantern_sessions, 0);
  assert.equal(before.lantern_sessions_started_total, 0);
  assert.ok(before.process_resident_memory_bytes > 1e6, `${before.process_resident_memory_bytes} bytes resident`);

  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  visitor.send(' ');
  await visitor.waitForText('GENERAL INFORMATION');
  const during = await waitFor(async () => {
    const f = await scrape();
    return f.lantern_key_to_frame_seconds_count >= 1 && f;
  }, 10000);
  assert.equal(during.lantern_sessions, 1);
  assert.equal(during.lantern_followers, 0);
  assert.equal(during.lantern_sessions_started_total, 1);
  assert.ok(during.lantern_received_bytes_total >= 1);
  assert.ok(during.lantern_sent_bytes_total >= visitor.received, `${during.lantern_sent_bytes_total} sent, ${visitor.received} received`);
  assert.equal(during['lantern_key_to_frame_seconds_bucket{le="+Inf"}'], during.lantern_key_to_frame_seconds_count);
  assert.ok(during.lantern_key_to_frame_seconds_sum > 0);

  const stranger = new Visitor(server, { origin: 'http://evil.example' });
  await assert.rejects(stranger.opened, (e) => e.status === 403);
  visitor.close();
  const after = await waitFor(async () => {
    const f = await scrape();
    return f.lantern_sessions === 0 && f;
  }, 15000);
  assert.equal(after['lantern_sessions_ended_total{reason="visitor_left"}'], 1);
  assert.equal(after['lantern_sessions_refused_total{reason="origin"}'], 1);

  // Only /metrics, and only there.
  assert.equal((await get(port, '/')).status, 404);
  assert.equal((await get(server.port, '/metrics')).status, 404);
});
