// Key latency of one session, measured side by side in one run: the program on a local pty
// (the reference), through the server with a WebSocket client, and through the server in a
// real browser. Each key is Down to Version or Up to General, timed from the key to the
// terminal emulator having parsed the page's headline. Also the memory of one session.
//   LANTERN_BINARY=build/lantern LANTERN_LOCAL_LATENCY=build/tests/serve/serve_local_latency \
//   NODE_PATH=build/serve/npm/node_modules node tests/serve/figures.js [KEYS]
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { Terminal } = require('@xterm/headless');
const puppeteer = require('puppeteer-core');
const { BINARY, startServer, keys, waitFor, sleep } = require('./support');

const KEYS = Number(process.argv[2] || 100);
const WANT = (i) => (i % 2 === 0 ? 'VERSION AND PROGRAM INFORMATION' : 'GENERAL INFORMATION');

const summary = (ms) => {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  return { median: at(0.5), p90: at(0.9), max: sorted[sorted.length - 1] };
};

function local(keyCount = KEYS) {
  const out = execFileSync(process.env.LANTERN_LOCAL_LATENCY, [BINARY, String(keyCount)], { encoding: 'utf8' });
  return out.trim().split('\n').map((us) => Number(us) / 1000);
}

// parsedAsRead: each message parsed as it comes in, as the local reference's emulator parses
// what it reads; else through xterm.js's write, which parses on a timer of its own (in Node at
// least 1 ms after the message has come).
async function webSocket(server, parsedAsRead, keyCount = KEYS) {
  const term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/ws?cols=80&rows=25`, { origin: server.origin });
  let want = null;
  let asked = 0;
  let done = null;
  const row3 = () => term.buffer.active.getLine(2).translateToString();
  const check = () => {
    if (want && row3().includes(want)) {
      want = null;
      done(performance.now() - asked);
    }
  };
  ws.on('message', (data) => {
    if (!parsedAsRead) {
      term.write(data, check);
      return;
    }
    term._core.writeSync(data);
    check();
  });
  await new Promise((resolve) => ws.once('open', resolve));
  await waitFor(() => term.buffer.active.getLine(24).translateToString().includes('Press any key.'));
  ws.send(Buffer.from(' '));
  await waitFor(() => row3().includes('GENERAL INFORMATION'));
  const ms = [];
  for (let i = 0; i < keyCount; ++i) {
    const shown = new Promise((resolve) => { done = resolve; });
    want = WANT(i);
    asked = performance.now();
    ws.send(Buffer.from(i % 2 === 0 ? keys.Down : keys.Up));
    ms.push(await shown);
  }
  ws.close();
  return ms;
}

async function browser(server) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const chromium = await puppeteer.launch({ executablePath: process.env.LANTERN_CHROMIUM || '/usr/bin/chromium', ignoreDefaultArgs: true, args });
  try {
    const page = await chromium.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(server.url);
    const row3 = "window.lantern.term.buffer.active.getLine(2).translateToString()";
    await page.waitForFunction(`window.lantern && window.lantern.term.buffer.active.getLine(24).translateToString().includes('Press any key.')`);
    await page.keyboard.press('Space');
    await page.waitForFunction(`${row3}.includes('GENERAL INFORMATION')`);
    // Timed in the page: from the key's keydown to the terminal having parsed the headline.
    await page.evaluate(() => {
      window.timing = { want: null, asked: 0, ms: [] };
      document.addEventListener('keydown', () => { window.timing.asked = performance.now(); }, true);
      window.lantern.term.onWriteParsed(() => {
        const t = window.timing;
        if (t.want && window.lantern.term.buffer.active.getLine(2).translateToString().includes(t.want)) {
          t.ms.push(performance.now() - t.asked);
          t.want = null;
        }
      });
    });
    for (let i = 0; i < KEYS; ++i) {
      await page.evaluate((w) => { window.timing.want = w; }, WANT(i));
      await page.keyboard.press(i % 2 === 0 ? 'ArrowDown' : 'ArrowUp');
      await page.waitForFunction((n) => window.timing.ms.length === n, { polling: 'raf' }, i + 1);
    }
    return await page.evaluate(() => window.timing.ms);
  } finally {
    await chromium.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

(async () => {
  const server = await startServer();
  try {
    const idle = server.rssKiB();
    // The local reference and the WebSocket client parsing as it reads take turns, 20 keys at
    // a time, so a change in the machine's load falls on both alike.
    const pty = [], parsed = [];
    for (let round = 0; round < Math.ceil(KEYS / 20); ++round) {
      pty.push(...local(20));
      parsed.push(...await webSocket(server, true, 20));
    }
    const results = [['local pty (reference)', pty], ['WebSocket client, parsed as read', parsed],
      ["WebSocket client, xterm.js's write", await webSocket(server, false)], ['browser', await browser(server)]];
    const reference = summary(results[0][1]).median;
    console.log(`key to screen, ${KEYS} keys each (ms)     median    p90    max   median/local`);
    for (const [name, ms] of results) {
      const s = summary(ms);
      console.log(`  ${name.padEnd(30)} ${s.median.toFixed(2).padStart(8)} ${s.p90.toFixed(2).padStart(6)} ` +
        `${s.max.toFixed(2).padStart(6)} ${(s.median / reference).toFixed(1).padStart(8)}x`);
    }
    // One session held open: what it costs the server and what its program takes.
    const term = new WebSocket(`ws://127.0.0.1:${server.port}/ws`, { origin: server.origin });
    await new Promise((resolve) => term.once('open', resolve));
    await sleep(500);
    const pid = server.children()[0];
    const pss = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1];
    console.log(`one session: server RSS ${idle} KiB idle, ${server.rssKiB()} KiB with it; its program ${pss} KiB PSS`);
    term.close();
  } finally {
    await server.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
