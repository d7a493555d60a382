// A load on the loopback, bounded in count and time: 100 visitors at once, each walking the
// menu from the title to What-if?, twice over. Every session must answer, and the server's
// processes and memory must come back to idle after each wave. Prints the figures.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Visitor, keys, topics, pastTitle, waitFor, get } = require('./support');

const SESSIONS = 100;
// Under the sanitizers freed memory is held back on purpose: the figures are printed, not judged.
const JUDGE_MEMORY = !process.env.LANTERN_SANITIZED;

// The server's figures from its metrics listener, by series.
async function scrape(port) {
  const figures = {};
  for (const line of (await get(port, '/metrics')).body.split('\n')) {
    const m = /^([a-z_]+(?:\{[^}]*\})?) (\S+)$/.exec(line);
    if (m) figures[m[1]] = Number(m[2]);
  }
  return figures;
}

// The upper bound of the histogram bucket that holds the p-th percentile, in ms.
function bucketPercentile(figures, p) {
  const count = figures.lantern_key_to_frame_seconds_count;
  const bounds = Object.keys(figures).filter((k) => k.startsWith('lantern_key_to_frame_seconds_bucket'));
  for (const key of bounds) {
    if (figures[key] >= (p / 100) * count) return `<= ${Number(/le="([^"]+)"/.exec(key)[1]) * 1000} ms`;
  }
  return '?';
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// One visitor's walk; resolves with the time each Down took to show its topic, in ms.
async function walk(server) {
  const visitor = new Visitor(server);
  await pastTitle(visitor);
  const latencies = [];
  for (const topic of topics.slice(1)) {
    const asked = performance.now();
    visitor.send(keys.Down);
    await visitor.waitUntil(() => visitor.shows(3, 21, topic), 20000);
    latencies.push(performance.now() - asked);
  }
  return { visitor, latencies };
}

async function wave(server, idleAnonKiB) {
  const started = performance.now();
  const walks = await Promise.all(Array.from({ length: SESSIONS }, () => walk(server)));
  // Every place taken: the health check says so, and the metrics count them.
  assert.equal((await get(server.port, '/healthz')).status, 503);
  const peak = await scrape(server.metricsPort);
  assert.equal(peak.lantern_sessions, SESSIONS);
  const figures = {
    seconds: (performance.now() - started) / 1000,
    children: server.children().length,
    serverKiB: server.rssKiB(),
    serverAnonKiB: server.anonKiB(),
    childrenPssKiB: server.childrenPssKiB(),
    latencies: walks.flatMap((w) => w.latencies),
    bytes: walks.reduce((sum, w) => sum + w.visitor.received, 0),
    peak,
  };
  for (const w of walks) w.visitor.close();
  await Promise.all(walks.map((w) => w.visitor.closed));
  await waitFor(() => server.children().length === 0, 20000, () => `${server.children().length} left`);
  await waitFor(() => server.logLines(/disconnected .* 0 sessions$/).length > 0);
  // The last session's memory goes back when its last handler has run, but for what is kept
  // to be used again: the reactor's state of each descriptor it has watched (three a session)
  // and the allocator's free lists, about 1 MiB after 100 sessions. The second wave shows that
  // nothing grows beyond it.
  if (JUDGE_MEMORY) {
    await waitFor(() => server.anonKiB() - idleAnonKiB < 2048, undefined, () => `server kept ${server.anonKiB() - idleAnonKiB} KiB`);
  }
  assert.equal((await get(server.port, '/healthz')).status, 200);
  figures.after = await scrape(server.metricsPort);
  assert.equal(figures.after.lantern_sessions, 0);
  figures.afterKiB = server.rssKiB();
  figures.afterAnonKiB = server.anonKiB();
  return figures;
}

test(`${SESSIONS} visitors at once, twice, and back to idle`, { timeout: 180000 }, async (t) => {
  const server = await startServer(['--max-sessions', String(SESSIONS), '--metrics', '127.0.0.1:0']);
  t.after(() => server.stop());
  server.metricsPort = Number(/metrics at http:\/\/127\.0\.0\.1:(\d+)\//.exec(
    await waitFor(() => /metrics at http:\/\/127\.0\.0\.1:\d+\//.test(server.log) && server.log))[1]);
  const idleKiB = server.rssKiB();
  const idleAnonKiB = server.anonKiB();

  const first = await wave(server, idleAnonKiB);
  assert.equal(first.children, SESSIONS);
  assert.equal(first.latencies.length, SESSIONS * (topics.length - 1));
  server.log = '';
  const second = await wave(server, idleAnonKiB);
  assert.equal(second.children, SESSIONS);
  const metrics = second.after;
  assert.equal(metrics.lantern_sessions_started_total, 2 * SESSIONS);
  assert.equal(metrics['lantern_sessions_ended_total{reason="visitor_left"}'], 2 * SESSIONS);
  assert.ok(metrics.lantern_key_to_frame_seconds_count >= 2 * SESSIONS * (topics.length - 1));

  // Each wave returned to idle (the server's own memory; the program's code pages once read
  // stay mapped), and a second wave costs nothing more than the first.
  if (JUDGE_MEMORY) {
    assert.ok(second.afterKiB - first.afterKiB < 1024, `server grew from ${first.afterKiB} to ${second.afterKiB} KiB`);
    assert.ok(second.serverKiB - first.serverKiB < 4096, `peak grew from ${first.serverKiB} to ${second.serverKiB} KiB`);
  }

  const all = [...first.latencies, ...second.latencies];
  const mib = (kib) => (kib / 1024).toFixed(1);
  console.log(`sessions at once: ${SESSIONS}; waves: 2 (${first.seconds.toFixed(1)} s and ${second.seconds.toFixed(1)} s from connect to the last topic)`);
  console.log(`server RSS: idle ${mib(idleKiB)} MiB, ${SESSIONS} sessions ${mib(second.serverKiB)} MiB, after ${mib(second.afterKiB)} MiB`);
  console.log(`server heap (RssAnon): idle ${mib(idleAnonKiB)} MiB, ${SESSIONS} sessions ${mib(second.serverAnonKiB)} MiB, ` +
    `after ${mib(second.afterAnonKiB)} MiB; ${((second.serverAnonKiB - idleAnonKiB) / SESSIONS).toFixed(0)} KiB a session`);
  console.log(`programs: ${mib(second.childrenPssKiB)} MiB PSS in all, ${(second.childrenPssKiB / SESSIONS / 1024).toFixed(2)} MiB a session`);
  console.log(`key to screen under load (${all.length} keys): median ${percentile(all, 50).toFixed(1)} ms, ` +
    `p95 ${percentile(all, 95).toFixed(1)} ms, max ${Math.max(...all).toFixed(1)} ms; ${(second.bytes / SESSIONS / 1024).toFixed(1)} KiB sent a session`);
  console.log(`the server's own key-to-frame histogram (${metrics.lantern_key_to_frame_seconds_count} keys): median ` +
    `${bucketPercentile(metrics, 50)}, p95 ${bucketPercentile(metrics, 95)}; metrics at ${SESSIONS} sessions: ` +
    `${(second.peak.process_resident_memory_bytes / 1048576).toFixed(1)} MiB resident`);
});
