// Key latency of 100 sessions at once, straight to the server and through nginx in front of it
// (TLS, docs/nginx/lantern.conf with both its instances on the one server), in one run: each
// visitor walks the menu from the title to What-if?, as the load test does, and every Down is
// timed from the key to its topic on the visitor's screen. Waves alternate, twice each; in the
// last, the health check through nginx and the metrics listener are read with every session open.
//   LANTERN_BINARY=build/lantern NODE_PATH=build/serve/npm/node_modules \
//   node tests/serve/proxy_figures.js [SESSIONS]
'use strict';

const { startServer, Visitor, keys, topics, pastTitle, waitFor, get } = require('./support');
const { nginxMissing, freePort, startProxy, request, visit } = require('./proxy');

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

async function wave(server, open, during) {
  const walks = await Promise.all(Array.from({ length: SESSIONS }, () => walk(open)));
  if (server.children().length !== SESSIONS) throw new Error(`${server.children().length} sessions, not ${SESSIONS}`);
  if (during) await during();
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
    '--trust-proxy', '127.0.0.1', '--origin', `https://localhost:${port}`, '--metrics', '127.0.0.1:0']);
  const proxy = await startProxy({ port, a: server.port, b: server.port });
  const metricsPort = Number(/metrics at http:\/\/127\.0\.0\.1:(\d+)\//.exec(server.log)[1]);
  // What the health check through the proxy and the metrics say with every session open.
  const during = async () => {
    const health = await request(proxy, '/lantern/healthz');
    const metrics = (await get(metricsPort, '/metrics')).body.split('\n').filter((l) => l && !l.startsWith('#'));
    console.log(`with ${SESSIONS} sessions open: /healthz through nginx ${health.status} ${health.body.trim()}; ` +
      `/metrics (those not 0): ${metrics.filter((l) => !/_bucket\{/.test(l) && !/ 0$/.test(l)).join('; ')}`);
  };
  try {
    const ways = {
      direct: () => new Visitor(server, { path: '/lantern/ws?cols=80&rows=25' }),
      'through nginx': () => visit(proxy, server),
    };
    const figures = { direct: [], 'through nginx': [] };
    for (let round = 0; round < 2; ++round) {
      for (const [name, open] of Object.entries(ways)) {
        figures[name].push(...await wave(server, open, round === 1 && name !== 'direct' ? during : null));
      }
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
