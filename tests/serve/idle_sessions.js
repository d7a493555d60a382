// Wake-ups of 100 idle sessions (each at the main menu, nothing typed since): the voluntary context
// switches of the server and of the sessions' programs over SECONDS, per second.
//   LANTERN_BINARY=build/lantern NODE_PATH=build/serve/npm/node_modules node tests/serve/idle_sessions.js [N] [SECONDS]
'use strict';

const fs = require('node:fs');
const WebSocket = require('ws');
const { startServer, waitFor, sleep } = require('./support');

const N = Number(process.argv[2] || 100);
const SECONDS = Number(process.argv[3] || 10);

const switches = (pid) => {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const m = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8'));
    total += Number(m[1]);
  }
  return total;
};

(async () => {
  const server = await startServer(['--max-sessions', String(N + 10)]);
  try {
    const sockets = [];
    for (let i = 0; i < N; ++i) {
      const ws = new WebSocket(`ws://127.0.0.1:${server.port}/ws?cols=80&rows=25`, { origin: server.origin });
      let seen = '';
      ws.on('message', (data) => { seen += data.toString('utf8'); ws.title = seen.includes('Press any key.'); ws.seen = seen.includes('GENERAL INFORMATION'); });
      await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
      sockets.push(ws);
    }
    await waitFor(() => sockets.every((ws) => ws.title), 60000);
    for (const ws of sockets) ws.send(Buffer.from(' '));
    await waitFor(() => sockets.every((ws) => ws.seen) && server.children().length >= N, 60000);
    await sleep(1000);  // the last frames written and read
    const programs = server.children();
    const before = { server: switches(server.child.pid), programs: programs.map(switches) };
    await sleep(SECONDS * 1000);
    const serverRate = (switches(server.child.pid) - before.server) / SECONDS;
    const programRate = programs.map(switches).reduce((a, b) => a + b, 0) / SECONDS -
      before.programs.reduce((a, b) => a + b, 0) / SECONDS;
    console.log(`${N} idle sessions over ${SECONDS} s: programs ${programRate.toFixed(1)} wake-ups/s in all, ` +
      `server ${serverRate.toFixed(1)} wake-ups/s`);
    for (const ws of sockets) ws.close();
  } finally {
    await server.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
