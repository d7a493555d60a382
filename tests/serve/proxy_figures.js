// Key latency of 100 sessions at once, straight to the server and through nginx in front of it
// (TLS, docs/nginx/lantern.conf with both its instances on the one server), in one run: each
// visitor walks the menu from the title to What-if?, as the load test does, and every Down is
// timed from the key to its topic on the visitor's screen. Waves alternate, twice each.
//   LANTERN_BINARY=build/lantern NODE_PATH=build/serve/npm/node_modules \
//   node tests/serve/proxy_figures.js [SESSIONS]
'use strict';

const { startServer, Visitor, keys, topics, pastTitle, waitFor } = require('./support');
const { nginxMissing, freePort, startProxy, visit } = require('./proxy');

const SESSIONS = Number(process.argv[2] || 100);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function walk(open) {
  const visitor = open();
  await pastTitle(visitor);
  const latencies = [];
  for (const topic of topics.slice(1)) {
    const asked = performance.now();
    visitor.send(keys.Down);
    await visitor.waitUntil(() => visitor.shows(3, 21, topic), 60000);
    latencies.push(performance.now() - asked);
  }
  return { visitor, latencies };
}

async function wave(server, open) {
  const walks = await Promise.all(Array.from({ length: SESSIONS }, () => walk(open)));
  if (server.children().length !== SESSIONS) throw new Error(`${server.children().length} sessions, not ${SESSIONS}`);
  for (const w of walks) w.visitor.close();
  await Promise.all(walks.map((w) => w.visitor.closed));
  await waitFor(() => server.children().length === 0, 30000);
  return walks.flatMap((w) => w.latencies);
}

async function main() {
  const missing = nginxMissing();
  if (missing) throw new Error(`nginx cannot run: ${missing}`);
  const port = await freePort();
  const server = await startServer(['--max-sessions', String(SESSIONS), '--base-path', '/lantern/',
    '--trust-proxy', '127.0.0.1']);
  const proxy = await startProxy({ port, a: server.port, b: server.port });
  try {
    const ways = {
      direct: () => new Visitor(server, { path: '/lantern/ws?cols=80&rows=25' }),
      'through nginx': () => visit(proxy, server),
    };
    const figures = { direct: [], 'through nginx': [] };
    for (let round = 0; round < 2; ++round) {
      for (const [name, open] of Object.entries(ways)) figures[name].push(...await wave(server, open));
    }
    for (const [name, ms] of Object.entries(figures)) {
      console.log(`${SESSIONS} sessions ${name}: ${ms.length} keys, p50 ${percentile(ms, 50).toFixed(1)} ms, ` +
        `p95 ${percentile(ms, 95).toFixed(1)} ms, max ${Math.max(...ms).toFixed(1)} ms`);
    }
  } finally {
    await proxy.stop();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
