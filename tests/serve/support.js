// Helpers for the server's end-to-end tests: the real program started as a server on the
// loopback, visitors as WebSocket clients whose screen is a headless terminal emulator, and
// what the server's process and its children cost.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const WebSocket = require('ws');
const { Terminal } = require('@xterm/headless');

const BINARY = process.env.LANTERN_BINARY;
if (!BINARY) throw new Error('LANTERN_BINARY must name the lantern program');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls cond() until it gives something truthy; rejects after timeoutMs with what() in the message.
// The deadlines are generous: a machine busy with builds and other tests must not fail a wait.
async function waitFor(cond, timeoutMs = 30000, what = () => '') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await cond();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms ${what()}`);
    await sleep(10);
  }
}

class Server {
  constructor(child) {
    this.child = child;
    this.log = '';
    this.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.stderr.on('data', (data) => { this.log += data; });
  }

  get url() { return `http://127.0.0.1:${this.port}/`; }
  get origin() { return `http://127.0.0.1:${this.port}`; }

  // The server's processes: its own pid's children, read from /proc.
  children() {
    try {
      const text = fs.readFileSync(`/proc/${this.child.pid}/task/${this.child.pid}/children`, 'utf8').trim();
      return text ? text.split(/\s+/).map(Number) : [];
    } catch {
      return [];
    }
  }

  // Resident memory in KiB of the server alone, and the proportional share of its children.
  rssKiB() { return statusField(this.child.pid, 'VmRSS'); }
  // Its own memory without the program's pages mapped from the file.
  anonKiB() { return statusField(this.child.pid, 'RssAnon'); }
  childrenPssKiB() { return this.children().reduce((sum, pid) => sum + pssKiB(pid), 0); }

  logLines(pattern) { return this.log.split('\n').filter((line) => pattern.test(line)); }

  // Stops the server as Ctrl-C does; it must end cleanly (status 0, no sanitizer report).
  async stop(signal = 'SIGINT') {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    const exit = await this.exit;
    if (exit.code !== 0 || /Sanitizer|runtime error/.test(this.log)) {
      throw new Error(`the server ended with ${JSON.stringify(exit)}:\n${this.log}`);
    }
    return exit;
  }
}

function statusField(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Servers still running when this process ends, however it ends, are killed with it.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

// `lantern --serve 127.0.0.1:0 ARGS`; resolves once it has told its port.
async function startServer(args = [], env = {}) {
  const child = spawn(BINARY, ['--serve', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { PATH: process.env.PATH, ...env },
  });
  running.add(child);
  child.on('exit', () => running.delete(child));
  const server = new Server(child);
  server.port = await waitFor(() => {
    const m = /serving the presentation at http:\/\/127\.0\.0\.1:(\d+)\//.exec(server.log);
    return m && Number(m[1]);
  }, 10000, () => server.log);
  return server;
}

const keys = {
  Down: '\x1bOB', Up: '\x1bOA', Enter: '\r', Esc: '\x1b', F1: '\x1bOP', PgDn: '\x1b[6~',
};

// A visitor: a WebSocket as the page opens it, and the screen as a terminal emulator shows it.
class Visitor {
  constructor(server, { cols = 80, rows = 25, origin = server.origin, path } = {}) {
    this.term = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
    this.received = 0;
    const target = path || `/ws?cols=${cols}&rows=${rows}`;
    const options = { perMessageDeflate: false };
    if (origin !== null) options.origin = origin;
    this.ws = new WebSocket(`ws://127.0.0.1:${server.port}${target}`, options);
    this.opened = new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('unexpected-response', (req, res) => reject(Object.assign(new Error(`HTTP ${res.statusCode}`), { status: res.statusCode })));
      this.ws.once('error', reject);
    });
    this.opened.catch(() => {});
    this.closed = new Promise((resolve) => {
      this.ws.once('close', (code, reason) => resolve({ code, reason: reason.toString() }));
    });
    this.ws.on('message', (data, isBinary) => {
      if (!isBinary) return;
      this.received += data.length;
      this.term.write(data);
    });
  }

  send(text) { this.ws.send(Buffer.from(text, 'utf8')); }
  resize(cols, rows) {
    this.term.resize(cols, rows);
    this.ws.send(`size ${cols} ${rows}`);
  }

  // Row r and column c counted from 1, as on the PC's screen.
  text(row, col = 1, width) {
    const line = this.term.buffer.active.getLine(row - 1);
    const s = line ? line.translateToString(false) : '';
    return width === undefined ? s.slice(col - 1) : s.slice(col - 1, col - 1 + width);
  }
  screen() {
    const lines = [];
    for (let r = 1; r <= this.term.rows; ++r) lines.push(this.text(r));
    return lines.join('\n');
  }
  shows(row, col, text) { return this.text(row, col, text.length) === text; }
  async waitForText(text, timeoutMs = 30000) {
    return waitFor(() => this.screen().includes(text), timeoutMs, () => `for "${text}":\n${this.screen()}`);
  }
  async waitUntil(cond, timeoutMs = 30000) {
    return waitFor(cond, timeoutMs, () => `\n${this.screen()}`);
  }
  close() { this.ws.close(1000); }
}

// The main menu's topics with the headline each shows in row 3 from column 21.
const topics = [
  'GENERAL INFORMATION', 'VERSION AND PROGRAM INFORMATION', 'LOCAL VENDOR INFORMATION',
  'NO LOAD RETAIL - WHY QUILLSTREAM CAN OFFER SAVINGS', 'MULTI-LEVEL MARKETING (MLM)',
  'ADVANTAGES OF THE QUILLSTREAM SERVICE', 'COMMISSIONS', 'WHAT-IF COMMISSION PROJECTION CALCULATOR',
];

// Past the title to the main menu on General.
async function pastTitle(visitor) {
  await visitor.waitForText('Press any key.');
  visitor.send(' ');
  await visitor.waitUntil(() => visitor.shows(3, 21, topics[0]));
}

module.exports = { BINARY, sleep, waitFor, startServer, Visitor, keys, topics, pastTitle, statusField, pssKiB };
