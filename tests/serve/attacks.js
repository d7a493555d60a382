// The attacks on lantern --serve, rerun on the loopback and bounded in time (about two
// minutes): failed handshakes by the thousand, refused upgrades that never answer the close,
// silent and slow connections, a handshake flood, resize storms, a flood of keys, requests
// with a body of unknown length and bad close codes. Throughout, a well-behaved visitor keeps
// walking the menu and another keeps loading the page; each must be answered within seconds.
// Prints, for each attack, the visitor's answer times and the server's descriptors, memory
// and programs before, at the worst and after; fails (status 1) when a visitor went unserved
// or descriptors or memory did not come back to where they were.
//   LANTERN_BINARY=build/lantern NODE_PATH=build/serve/npm/node_modules node tests/serve/attacks.js
// Attackers come from loopback addresses of their own (127.0.1.x), at most seven at a time
// with connections held open: eight would fill the cap on all pending connections (8 x 32 =
// 256) and leave none for the page. The limits per address are given, since the loopback is
// exempt from them otherwise.
'use strict';

const net = require('node:net');
const fs = require('node:fs');
const {
  startServer, Visitor, keys, topics, pastTitle, waitFor, sleep, rawRequest, get, upgradeRequest, rawSocket, frame,
} = require('./support');

const JUDGE_MEMORY = !process.env.LANTERN_SANITIZED;
const PER_ADDRESS = 32;
const SESSIONS = 16;
const REQUEST_SECONDS = 5;
const attacker = (i) => `127.0.1.${1 + (i % 250)}`;

const median = (values) => {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Runs tasks with at most `width` at once.
async function pool(count, width, task) {
  let next = 0;
  const runners = Array.from({ length: Math.min(width, count) }, async () => {
    while (next < count) await task(next++);
  });
  await Promise.all(runners);
}

// The server's figures now.
function figures(server) {
  return {
    fds: server.descriptors(),
    rss: server.rssKiB(),
    anon: server.anonKiB(),
    children: server.children().length,
  };
}

// The well-behaved visitor: Down and Up in turn, each answer timed; and the page, loaded
// over and over from another address.
class Bystander {
  constructor(server) {
    this.server = server;
    this.keyMs = [];
    this.pageMs = [];
    this.failures = [];
    this.running = false;
  }

  async start() {
    this.visitor = new Visitor(this.server, { from: '127.0.0.200' });
    await pastTitle(this.visitor);
    this.at = 0;
  }

  run() {
    this.running = true;
    this.keyMs = [];
    this.pageMs = [];
    const keysLoop = (async () => {
      while (this.running) {
        const want = this.at === 0 ? 1 : 0;
        const asked = performance.now();
        this.visitor.send(want === 1 ? keys.Down : keys.Up);
        try {
          await this.visitor.waitUntil(() => this.visitor.shows(3, 21, topics[want]), 5000);
          this.keyMs.push(performance.now() - asked);
          this.at = want;
        } catch {
          this.failures.push('a key went unanswered for 5 s');
          return;
        }
        await sleep(100);
      }
    })();
    const pageLoop = (async () => {
      while (this.running) {
        const asked = performance.now();
        try {
          const page = await get(this.server.port, '/', '', { from: '127.0.0.201' });
          if (page.status !== 200) this.failures.push(`the page answered ${page.status}`);
          this.pageMs.push(performance.now() - asked);
        } catch (e) {
          this.failures.push(`the page: ${e.message}`);
        }
        await sleep(200);
      }
    })();
    return async () => {
      this.running = false;
      await Promise.all([keysLoop, pageLoop]);
      return { keyMs: this.keyMs, pageMs: this.pageMs };
    };
  }
}

// Upgrades that are refused and then never answer the close.
function hold(port, from) {
  return rawSocket(port, { from }).then((raw) => raw, () => null);
}

const attacks = [
  ['4000 handshakes that fail (version 12), 64 at a time from 8 addresses', async (server) => {
    await pool(4000, 64, (i) => rawRequest(server.port, upgradeRequest(server.port, { version: 12 }), { from: attacker(i % 8) })
      .catch(() => null));
  }],
  ['every place taken, then 1500 refused upgrades that never answer the close, from 7 addresses', async (server) => {
    const taken = [];
    for (let i = 0; taken.length < SESSIONS - 1; ++i) {
      const v = new Visitor(server, { from: attacker(100 + Math.floor(i / 4)) });
      try {
        await v.opened;
        taken.push(v);
      } catch {
        await sleep(100);
      }
    }
    await pool(1500, 7 * PER_ADDRESS, async (i) => {
      const raw = await hold(server.port, attacker(i % 7));
      if (raw) await raw.closed;
    });
    for (const v of taken) v.ws.terminate();
  }],
  ['1000 silent connections from 7 addresses, held until the server ends them', async (server) => {
    const sockets = Array.from({ length: 1000 }, (_, i) => {
      const socket = net.connect({ port: server.port, host: '127.0.0.1', localAddress: attacker(i % 7) });
      socket.on('error', () => {});
      return new Promise((resolve) => socket.on('close', resolve));
    });
    await Promise.all(sockets);
  }],
  ['200 requests sent a byte every half second, from 8 addresses', async (server) => {
    const slow = Array.from({ length: 200 }, (_, i) => new Promise((resolve) => {
      const socket = net.connect({ port: server.port, host: '127.0.0.1', localAddress: attacker(20 + (i % 8)) });
      socket.on('error', () => {});
      const text = `GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ${'x'.repeat(100)}`;
      let at = 0;
      const timer = setInterval(() => { if (at < text.length) socket.write(text[at++]); }, 500);
      socket.on('close', () => { clearInterval(timer); resolve(); });
    }));
    await Promise.all(slow);
  }],
  ['500 handshakes as fast as they go, from one address', async (server) => {
    const opened = [];
    await pool(500, 50, async () => {
      const v = new Visitor(server, { from: attacker(40) });
      try {
        await v.opened;
        opened.push(v);
        v.ws.terminate();
      } catch { /* refused: 429, or every place taken */ }
    });
    return `${opened.length} of 500 got a session`;
  }],
  ['3 sessions sending 300 resize messages a second for 5 s', async (server) => {
    const storms = [];
    for (let i = 0; i < 3; ++i) {
      const v = new Visitor(server, { from: attacker(50 + i) });
      await v.waitForText('Press any key.');
      storms.push(v);
    }
    const pids = server.children();
    const ticks = () => pids.reduce((sum, pid) => {
      try {
        const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
        return sum + Number(f[11]) + Number(f[12]);
      } catch {
        return sum;
      }
    }, 0);
    const before = ticks();
    const bytes = storms.map((v) => v.received);
    const until = Date.now() + 5000;
    let sent = 0;
    while (Date.now() < until) {
      for (const v of storms) for (let k = 0; k < 3; ++k) v.ws.send(sent++ % 2 ? 'size 100 31' : 'size 80 25');
      await sleep(10);
    }
    const out = storms.reduce((sum, v, i) => sum + v.received - bytes[i], 0);
    const cpu = ticks() - before;
    for (const v of storms) v.ws.terminate();
    return `${sent} resizes, ${(out / 1024).toFixed(0)} KiB out, the programs used ${cpu * 10} ms of processor time`;
  }],
  ['a flood of keys: 8 MB in small messages from one session', async (server) => {
    const v = new Visitor(server, { from: attacker(60) });
    await v.waitForText('Press any key.');
    const chunk = Buffer.alloc(1024, 0x20);
    for (let i = 0; i < 8 * 1024; ++i) v.ws.send(chunk);
    const closed = await v.closed;
    return `ended with ${closed.code} (${closed.reason})`;
  }],
  ['300 requests with a body of unknown length, 30 sessions closing with code 5000', async (server) => {
    await pool(300, 30, (i) => rawRequest(server.port,
      `GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nTransfer-Encoding: ${i % 2 ? 'xchunked' : 'chunked, gzip'}\r\n\r\n` +
      `GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`, { from: attacker(70 + (i % 4)) }).catch(() => null));
    const codes = [];
    await pool(30, 4, async (i) => {
      const raw = await rawSocket(server.port, { from: attacker(80 + (i % 8)) }).catch(() => null);
      if (!raw) return;
      const payload = Buffer.alloc(2);
      payload.writeUInt16BE(5000);
      raw.socket.write(frame(8, payload));
      await raw.closed;
      codes.push(raw.closeCode());
      await sleep(150);  // within the handshake rate of its address
    });
    return `closes answered with ${[...new Set(codes)].join(', ')}`;
  }],
];

async function settle(server, baseline) {
  // Back where it was: the same descriptors and the same programs (the bystander's); then the
  // memory is given back a moment after the last connection has gone.
  try {
    await waitFor(() => {
      const now = figures(server);
      return now.fds === baseline.fds && now.children === baseline.children;
    }, REQUEST_SECONDS * 1000 + 10000);
  } catch {
    // told below
  }
  await sleep(1000);
  return figures(server);
}

(async () => {
  // No resume grace: each attack's dropped sessions end with their connections, so the next
  // attack starts from the same places (a dropped session kept for its page counts against its
  // address's share, which the loopback's attackers here are exempt from).
  const server = await startServer(['--max-sessions', String(SESSIONS), '--max-pending-per-address', String(PER_ADDRESS),
    '--handshake-rate', '8', '--request-timeout', String(REQUEST_SECONDS), '--resume-grace', '0']);
  const bystander = new Bystander(server);
  await bystander.start();
  await sleep(500);
  const idle = figures(server);
  const failures = [];
  const mib = (kib) => (kib / 1024).toFixed(1);
  console.log(`server: ${server.log.split('\n').filter((l) => /open files|sessions run as/.test(l)).map((l) => l.replace(/^lantern: \S+ \S+ /, '')).join('; ')}`);
  console.log(`idle, with one visitor: ${idle.fds} descriptors, ${mib(idle.rss)} MiB resident (${mib(idle.anon)} MiB heap), ${idle.children} program`);
  const started = Date.now();
  for (const [name, attack] of attacks) {
    const before = figures(server);
    const peak = { ...before };
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const now = figures(server);
        for (const k of Object.keys(peak)) peak[k] = Math.max(peak[k], now[k]);
        await sleep(20);
      }
    })();
    const stopBystander = bystander.run();
    const t0 = Date.now();
    const note = await attack(server);
    const seconds = (Date.now() - t0) / 1000;
    const seen = await stopBystander();
    sampling = false;
    await sampler;
    const after = await settle(server, before);
    const keyMax = Math.max(0, ...seen.keyMs);
    const pageMax = Math.max(0, ...seen.pageMs);
    console.log(`\n${name} (${seconds.toFixed(1)} s)${note ? `: ${note}` : ''}`);
    console.log(`  visitor: ${seen.keyMs.length} keys, median ${median(seen.keyMs).toFixed(0)} ms, worst ${keyMax.toFixed(0)} ms; ` +
      `page ${seen.pageMs.length} times, median ${median(seen.pageMs).toFixed(0)} ms, worst ${pageMax.toFixed(0)} ms`);
    console.log(`  descriptors ${before.fds} / ${peak.fds} / ${after.fds}; resident ${mib(before.rss)} / ${mib(peak.rss)} / ` +
      `${mib(after.rss)} MiB; heap ${mib(before.anon)} / ${mib(peak.anon)} / ${mib(after.anon)} MiB; programs ` +
      `${before.children} / ${peak.children} / ${after.children}   (before / worst / after)`);
    if (seen.keyMs.length === 0 || keyMax > 3000) failures.push(`${name}: the visitor's keys waited ${keyMax.toFixed(0)} ms`);
    if (seen.pageMs.length === 0 || pageMax > 3000) failures.push(`${name}: the page waited ${pageMax.toFixed(0)} ms`);
    failures.push(...bystander.failures.map((f) => `${name}: ${f}`));
    bystander.failures = [];
    if (after.fds !== before.fds) failures.push(`${name}: ${after.fds} descriptors after, ${before.fds} before`);
    if (after.children !== before.children) failures.push(`${name}: ${after.children} programs after`);
  }
  const end = figures(server);
  const refused = server.logLines(/ refused: /).length;
  const summed = server.logLines(/more connection lines? not shown/)
    .reduce((sum, line) => sum + Number(/(\d+) more/.exec(line)[1]), 0);
  console.log(`\nafter all of them (${((Date.now() - started) / 1000).toFixed(0)} s): ${end.fds} descriptors, ` +
    `${mib(end.rss)} MiB resident (${mib(end.anon)} MiB heap), ${end.children} program; the log has ` +
    `${server.log.split('\n').length} lines, ${refused} refusals shown and ${summed} more summed up`);
  if (end.fds !== idle.fds) failures.push(`${end.fds} descriptors at the end, ${idle.fds} at the start`);
  if (JUDGE_MEMORY && end.anon - idle.anon >= 1536) {
    failures.push(`the heap is ${mib(end.anon)} MiB at the end, ${mib(idle.anon)} MiB at the start`);
  }
  bystander.visitor.close();
  await server.stop();
  if (failures.length > 0) {
    console.log(`\nFAILED:\n  ${failures.join('\n  ')}`);
    process.exit(1);
  }
  console.log('\nthe visitor was served throughout; descriptors and memory came back');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
