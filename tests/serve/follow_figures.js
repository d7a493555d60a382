// The figures of presenting over a call, measured here and now on the loopback, one run, each
// beside its goal (no goal is asserted: the machine may be busy):
//   key at the presenter to the last follower's frame, 100 followers against one;
//   the presenter's key to its own frame with a follower that never reads, and without;
//   the server's memory per follower and per waiting (disconnected) session;
//   a late joiner's first full screen on a busy session;
//   a resume after OFFLINE seconds (300 by default) with the calculator half filled.
//   LANTERN_BINARY=build/lantern NODE_PATH=build/serve/npm/node_modules \
//   node tests/serve/follow_figures.js [KEYS] [OFFLINE]
'use strict';

const net = require('node:net');
const WebSocket = require('ws');
const { Terminal } = require('@xterm/headless');
const { startServer, Visitor, pastTitle, keys, topics, waitFor, sleep, upgradeRequest } = require('./support');

const KEYS = Number(process.argv[2] || 100);
const OFFLINE = Number(process.argv[3] || 300);
const WANT = (i) => (i % 2 === 0 ? topics[1] : topics[0]);

const summary = (ms) => {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  return { p50: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
};
const fmt = (x) => `${x.toFixed(2)} ms`;

// A client that counts what it is sent, with the time each message came; the presenter's
// client also shows it in a terminal emulator, which tells when a frame is whole. Followers are
// sent the same bytes, so a follower has the frame once it has as many bytes since the key:
// a hundred of them stay cheap for the measuring side.
class Watcher {
  constructor(server, path, { screen = false } = {}) {
    this.bytes = 0;
    this.arrivals = [];  // [time, bytes so far] since mark()
    this.firstBinaryAt = null;
    this.term = screen ? new Terminal({ cols: 80, rows: 25, allowProposedApi: true }) : null;
    this.opened = new Promise((resolve, reject) => {
      this.ws = new WebSocket(`ws://127.0.0.1:${server.port}${path}`, { origin: server.origin, perMessageDeflate: false });
      this.ws.once('open', () => { this.openedAt = performance.now(); resolve(); });
      this.ws.once('error', reject);
    });
    this.ws.on('message', (data, isBinary) => {
      if (!isBinary) {
        const m = JSON.parse(data.toString());
        if (m.session) this.session = m.session;
        return;
      }
      const now = performance.now();
      if (this.firstBinaryAt === null) this.firstBinaryAt = now;
      this.bytes += data.length;
      this.arrivals.push([now, this.bytes]);
      if (this.term) {
        const upTo = this.bytes;
        this.term.write(data, () => { this.parsed = upTo; });
      }
    });
  }
  mark() { this.base = this.bytes; this.arrivals = []; }
  // When this client had `count` bytes since mark(), or null.
  had(count) {
    const hit = this.arrivals.find(([, total]) => total - this.base >= count);
    return hit ? hit[0] : null;
  }
  shows(text) {
    for (let r = 0; r < 25; ++r) if (this.term.buffer.active.getLine(r).translateToString().includes(text)) return true;
    return false;
  }
}

// KEYS keys at the presenter, Down and Up in turn; each timed to the moment the last of the
// clients has the new headline's frame.
async function keyToFrame(presenter, clients) {
  const times = [];
  for (let i = 0; i < KEYS; ++i) {
    for (const c of [presenter, ...clients]) c.mark();
    const asked = performance.now();
    presenter.ws.send(Buffer.from(i % 2 === 0 ? keys.Down : keys.Up));
    await waitFor(() => presenter.shows(WANT(i)), 30000);
    const frame = presenter.parsed - presenter.base;
    await waitFor(() => clients.every((c) => c.had(frame) !== null), 30000);
    times.push(Math.max(...clients.map((c) => c.had(frame))) - asked);
  }
  return summary(times);
}

async function presenterOf(server) {
  const p = new Watcher(server, '/ws?cols=80&rows=25', { screen: true });
  await p.opened;
  await waitFor(() => p.session && p.shows('Press any key.'));
  p.ws.send(Buffer.from(' '));
  await waitFor(() => p.shows(topics[0]));
  return p;
}

async function followers(server) {
  const rows = [];
  const server1 = await startServer();
  try {
    const p = await presenterOf(server1);
    const one = new Watcher(server1, `/ws?watch=${p.session.watch}&cols=80&rows=25`);
    await one.opened;
    await sleep(200);
    const single = await keyToFrame(p, [one]);
    const before = server1.anonKiB();
    const many = [one];
    for (let i = 1; i < 100; ++i) many.push(new Watcher(server1, `/ws?watch=${p.session.watch}&cols=80&rows=25`));
    await Promise.all(many.map((w) => w.opened));
    await waitFor(() => many.every((w) => w.firstBinaryAt !== null));
    await sleep(500);
    const perFollower = (server1.anonKiB() - before) / 99;
    const hundred = await keyToFrame(p, many);
    rows.push(['key to the last follower\'s frame, 1 follower', `p50 ${fmt(single.p50)}, p95 ${fmt(single.p95)}`, '']);
    rows.push(['key to the last follower\'s frame, 100 followers', `p50 ${fmt(hundred.p50)}, p95 ${fmt(hundred.p95)}`,
      `p95 <= ${fmt(2 * single.p50 + 1)} (2 x one's p50 + 1 ms)`]);
    rows.push(['server memory per follower (RssAnon)', `${perFollower.toFixed(1)} KiB`, '<= 64 KiB']);
    for (const w of many) w.ws.terminate();
  } finally {
    await server1.stop();
  }
  return rows;
}

async function stalled() {
  const server = await startServer();
  try {
    const p = await presenterOf(server);
    const alone = await keyToFrame(p, [p]);
    // A follower that reads nothing after its handshake.
    const socket = net.connect(server.port, '127.0.0.1');
    socket.on('error', () => {});
    socket.write(upgradeRequest(server.port, { path: `/ws?watch=${p.session.watch}&cols=80&rows=25` }));
    await waitFor(() => /follows a session/.test(server.log));
    socket.pause();
    const withIt = await keyToFrame(p, [p]);
    const dropped = /dropped: it did not keep up/.test(server.log) ? ' (dropped during the run)' : '';
    socket.destroy();
    return [
      ['presenter key to frame, no follower', `p50 ${fmt(alone.p50)}, p95 ${fmt(alone.p95)}`, ''],
      [`presenter key to frame, a follower that never reads${dropped}`, `p50 ${fmt(withIt.p50)}, p95 ${fmt(withIt.p95)}`,
        'no slower than without it'],
    ];
  } finally {
    await server.stop();
  }
}

async function waiting() {
  const N = 20;
  const server = await startServer(['--max-sessions', String(N)]);
  try {
    await sleep(300);
    const idle = server.anonKiB();
    const ps = [];
    for (let i = 0; i < N; ++i) ps.push(await presenterOf(server));
    await sleep(300);
    const connected = server.anonKiB();
    for (const p of ps) p.ws.terminate();
    await waitFor(() => (server.log.match(/lost its connection/g) || []).length === N);
    await sleep(1000);  // the closes' memory given back (the server trims after a burst)
    const waitingKiB = server.anonKiB();
    return [
      ['server memory per connected session (RssAnon)', `${((connected - idle) / N).toFixed(1)} KiB`, ''],
      ['server memory per waiting session beyond its program', `${((waitingKiB - idle) / N).toFixed(1)} KiB`, '<= 64 KiB'],
    ];
  } finally {
    await server.stop();
  }
}

async function lateJoiner() {
  const server = await startServer();
  try {
    const p = await presenterOf(server);
    // Busy: a key every 10 ms for the whole measurement.
    let busy = true;
    (async () => {
      for (let i = 0; busy; ++i) {
        p.ws.send(Buffer.from(i % 2 === 0 ? keys.Down : keys.Up));
        await sleep(10);
      }
    })();
    const times = [];
    for (let i = 0; i < 20; ++i) {
      const f = new Watcher(server, `/ws?watch=${p.session.watch}&cols=80&rows=25`);
      await f.opened;
      await waitFor(() => f.firstBinaryAt !== null);
      times.push(f.firstBinaryAt - f.openedAt);
      f.ws.close();
    }
    busy = false;
    const s = summary(times);
    return [['late joiner\'s full screen after its WebSocket opens, busy session',
      `p50 ${fmt(s.p50)}, max ${fmt(s.max)} (20 joins)`, '<= 50 ms']];
  } finally {
    await server.stop();
  }
}

async function resume() {
  const server = await startServer(['--idle-timeout', String(OFFLINE + 600), '--resume-grace', String(OFFLINE + 60)]);
  try {
    const p = new Visitor(server);
    let token = null;
    p.ws.on('message', (d, isBinary) => { if (!isBinary) { const m = JSON.parse(d.toString()); if (m.session) token = m.session.resume; } });
    await pastTitle(p);
    for (const topic of topics.slice(1)) {
      p.send(keys.Down);
      await p.waitUntil(() => p.shows(3, 21, topic));
    }
    p.send(keys.Enter);
    await p.waitForText('Enter values.');
    for (const value of ['6', '2', '2']) p.send(`${value}\r`);
    await sleep(500);
    const before = p.screen();  // the field values among it
    p.ws.terminate();
    await sleep(OFFLINE * 1000);
    const back = new Visitor(server, { path: `/ws?resume=${token}&cols=80&rows=25` });
    await back.opened;
    const opened = performance.now();
    await back.waitUntil(() => back.screen() === before, 10000);
    const took = performance.now() - opened;
    back.close();
    return [[`resume after ${OFFLINE} s offline, the calculator half filled: the same screen`,
      fmt(took), '<= 2000 ms']];
  } finally {
    await server.stop();
  }
}

async function main() {
  const rows = [
    ...await followers(),
    ...await stalled(),
    ...await waiting(),
    ...await lateJoiner(),
    ...await resume(),
  ];
  const w0 = Math.max(...rows.map((r) => r[0].length));
  const w1 = Math.max(...rows.map((r) => r[1].length));
  console.log(`${'figure'.padEnd(w0)}  ${'measured'.padEnd(w1)}  goal`);
  for (const [a, b, c] of rows) console.log(`${a.padEnd(w0)}  ${b.padEnd(w1)}  ${c}`);
}

main().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
