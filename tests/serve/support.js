// Helpers for the server's end-to-end tests: the real program started as a server on the
// loopback, visitors as WebSocket clients whose screen is a headless terminal emulator, and
// what the server's process and its children cost.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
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
  // Its open descriptors.
  descriptors() {
    try {
      return fs.readdirSync(`/proc/${this.child.pid}/fd`).length;
    } catch {
      return 0;
    }
  }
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

// `lantern --serve 127.0.0.1:0 ARGS`, run through the command in wrap if one is given (such
// as prlimit); resolves once it has told its port.
async function startServer(args = [], env = {}, { wrap = [] } = {}) {
  const command = [...wrap, BINARY, '--serve', '127.0.0.1:0', ...args];
  const child = spawn(command[0], command.slice(1), {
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
  // from: the local address to connect from; headers: added to the upgrade request.
  constructor(server, { cols = 80, rows = 25, origin = server.origin, path, from, headers } = {}) {
    this.term = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
    this.received = 0;
    this.controls = [];  // the server's text messages, parsed
    const target = path || `/ws?cols=${cols}&rows=${rows}`;
    const options = { perMessageDeflate: false };
    if (origin !== null) options.origin = origin;
    if (from) options.localAddress = from;
    if (headers) options.headers = headers;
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
      if (!isBinary) {
        this.controls.push(JSON.parse(data.toString('utf8')));
        return;
      }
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

// One raw HTTP request; resolves with the status, the headers' text and the body, once the
// server has closed the connection. from: the local address to connect from.
function rawRequest(port, text, { from } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1', localAddress: from }, () => socket.write(text));
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.setTimeout(5000, () => socket.destroy(new Error('no answer')));
    socket.on('close', () => {
      const all = Buffer.concat(chunks).toString('latin1');
      const [head, ...body] = all.split('\r\n\r\n');
      resolve({ status: Number((/^HTTP\/1\.1 (\d+)/.exec(head) || [])[1]), head, body: body.join('\r\n\r\n'), all });
    });
  });
}
const get = (port, path, headers = '', options = {}) =>
  rawRequest(port, `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n${headers}Connection: close\r\n\r\n`, options);

// The upgrade request the page sends, with its key; headers are added as they are.
function upgradeRequest(port, { version = 13, headers = '', path = '/ws' } = {}) {
  const key = crypto.randomBytes(16).toString('base64');
  return `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
    `Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: ${version}\r\n` +
    `${headers}\r\n`;
}

// Parses the server's frames in data: [{ opcode, payload }], and how many bytes they took.
function parseFrames(data) {
  const out = [];
  let at = 0;
  while (at + 2 <= data.length) {
    let length = data[at + 1] & 0x7f;
    let start = at + 2;
    if (length === 126) { if (at + 4 > data.length) break; length = data.readUInt16BE(at + 2); start += 2; }
    else if (length === 127) { if (at + 10 > data.length) break; length = Number(data.readBigUInt64BE(at + 2)); start += 8; }
    if (start + length > data.length) break;
    out.push({ opcode: data[at] & 0x0f, payload: data.subarray(start, start + length) });
    at = start + length;
  }
  return { frames: out, used: at };
}

// A WebSocket opened by hand, for frames no library would send. Resolves once the server has
// answered the upgrade; frames() parses what the server sent since, and screen (when asked
// for, cols x rows) shows its binary messages as the page's terminal would. with: bytes sent
// in the same write as the upgrade request; from: the local address; headers: added to the
// request.
function rawSocket(port, { with: extra = Buffer.alloc(0), from, headers = '', screen } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1', localAddress: from });
    let data = Buffer.alloc(0);
    let upgraded = false;
    let shown = 0;
    const term = screen ? new Terminal({ cols: screen.cols, rows: screen.rows, scrollback: 0, allowProposedApi: true }) : null;
    socket.on('error', () => {});
    socket.once('connect', () => socket.write(Buffer.concat([Buffer.from(upgradeRequest(port, { headers })), extra])));
    const closed = new Promise((r) => socket.on('close', r));
    const raw = {
      socket, closed, term,
      frames() { return parseFrames(data).frames; },
      closeCode() {
        const close = this.frames().find((f) => f.opcode === 8);
        return close && close.payload.length >= 2 ? close.payload.readUInt16BE(0) : null;
      },
      text(row, col = 1, width) {
        const line = term.buffer.active.getLine(row - 1);
        const s = line ? line.translateToString(false) : '';
        return width === undefined ? s.slice(col - 1) : s.slice(col - 1, col - 1 + width);
      },
      screen() {
        const lines = [];
        for (let r = 1; r <= term.rows; ++r) lines.push(this.text(r));
        return lines.join('\n');
      },
    };
    socket.on('data', (d) => {
      data = Buffer.concat([data, d]);
      if (!upgraded) {
        const end = data.indexOf('\r\n\r\n');
        if (end < 0) return;
        if (!data.subarray(0, 12).toString().startsWith('HTTP/1.1 101')) {
          socket.destroy();
          return reject(Object.assign(new Error(data.toString()), { status: Number(data.subarray(9, 12).toString()) }));
        }
        upgraded = true;
        data = data.subarray(end + 4);
        resolve(raw);
      }
      if (term) {
        const frames = raw.frames();
        for (; shown < frames.length; ++shown) if (frames[shown].opcode === 2) term.write(frames[shown].payload);
      }
    });
    socket.on('close', () => { if (!upgraded) reject(Object.assign(new Error('closed before an answer'), { status: 0 })); });
  });
}

// A client frame: fin set, masked unless told otherwise.
function frame(opcode, payload, { masked = true, fin = true } = {}) {
  const length = payload.length;
  const head = [(fin ? 0x80 : 0) | opcode];
  let extended = Buffer.alloc(0);
  const maskBit = masked ? 0x80 : 0;
  if (length < 126) head.push(maskBit | length);
  else if (length < 65536) { head.push(maskBit | 126); extended = Buffer.alloc(2); extended.writeUInt16BE(length); }
  else { head.push(maskBit | 127); extended = Buffer.alloc(8); extended.writeBigUInt64BE(BigInt(length)); }
  if (!masked) return Buffer.concat([Buffer.from(head), extended, payload]);
  const mask = crypto.randomBytes(4);
  const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  return Buffer.concat([Buffer.from(head), extended, mask, body]);
}

module.exports = {
  BINARY, sleep, waitFor, startServer, Visitor, keys, topics, pastTitle, statusField, pssKiB,
  rawRequest, get, upgradeRequest, rawSocket, parseFrames, frame,
};
