// A load on the loopback, bounded in count and time: 100 visitors at once, each walking the
// menu from the title to What-if?, twice over. Every session must answer, and the server's
// processes and memory must come back to idle after each wave. Prints the figures.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Visitor, keys, topics, pastTitle, waitFor } = require('./support');

const SESSIONS = 100;
// Under the sanitizers freed memory is held back on purpose: the figures are printed, not judged.
const JUDGE_MEMORY = !process.env.LANTERN_SANITIZED;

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
  const figures = {
    seconds: (performance.now() - started) / 1000,
    children: server.children().length,
    serverKiB: server.rssKiB(),
    serverAnonKiB: server.anonKiB(),
    childrenPssKiB: server.childrenPssKiB(),
    latencies: walks.flatMap((w) => w.latencies),
    bytes: walks.reduce((sum, w) => sum + w.visitor.received, 0),
  };
  for (const w of walks) w.visitor.close();
  await Promise.all(walks.map((w) => w.visitor.closed));
  await waitFor(() => server.children().length === 0, 20000, () => `${server.children().length} left`);
  await waitFor(() => server.logLines(/disconnected .* 0 sessions$/).length > 0);
  // The last session's memory goes back when its last handler has run.
  if (JUDGE_MEMORY) {
    await waitFor(() => server.anonKiB() - idleAnonKiB < 1024, undefined, () => `server kept ${server.anonKiB() - idleAnonKiB} KiB`);
  }
  figures.afterKiB = server.rssKiB();
  figures.afterAnonKiB = server.anonKiB();
  return figures;
}

test(`${SESSIONS} visitors at once, twice, and back to idle`, { timeout: 180000 }, async (t) => {
  const server = await startServer(['--max-sessions', String(SESSIONS)]);
  t.after(() => server.stop());
  const idleKiB = server.rssKiB();
  const idleAnonKiB = server.anonKiB();

  const first = await wave(server, idleAnonKiB);
  assert.equal(first.children, SESSIONS);
  assert.equal(first.latencies.length, SESSIONS * (topics.length - 1));
  server.log = '';
  const second = await wave(server, idleAnonKiB);
  assert.equal(second.children, SESSIONS);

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
});
