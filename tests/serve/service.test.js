// The server as lantern-serve.service confines it, checked where systemd cannot start the
// unit itself: every system call the server and its sessions make, traced with strace through
// a session's worked example, a resize, a refused visitor, the metrics read and the stop the
// service manager sends (SIGTERM, a drain), must be one the unit's SystemCallFilter allows,
// every socket of a family its RestrictAddressFamilies allows, and no memory both writable
// and executable, or made executable later (MemoryDenyWriteExecute). A call outside the
// filter would kill the server. Exits 77 (a skip) only when strace or systemd-analyze cannot
// run here.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BINARY, Visitor, waitFor, pastTitle, keys, topics, get } = require('./support');

const UNIT = path.join(__dirname, '..', '..', 'systemd', 'lantern-serve.service.in');

for (const [tool, args] of [['strace', ['-f', '-qq', '-o', '/dev/null', 'true']], ['systemd-analyze', ['--version']]]) {
  const run = spawnSync(tool, args, { encoding: 'utf8' });
  if (run.error || run.status !== 0) {
    console.log(`skipped: ${tool} cannot run here (${run.error ? run.error.message : run.stderr.trim()})`);
    process.exit(77);
  }
}

// The unit's settings: every value of key, in order.
function settings(text, key) {
  return text.split('\n').filter((l) => l.startsWith(`${key}=`)).map((l) => l.slice(key.length + 1).trim());
}

// The calls a SystemCallFilter= list allows, its groups expanded as systemd expands them.
function allowedCalls(lines) {
  const groups = new Map();
  let current = null;
  for (const line of spawnSync('systemd-analyze', ['syscall-filter', '--no-pager'], { encoding: 'utf8' }).stdout.split('\n')) {
    if (line.startsWith('@')) groups.set(current = line.trim(), []);
    else if (current && line.trim() && !line.trim().startsWith('#')) groups.get(current).push(line.trim());
  }
  const expand = (name) => (name.startsWith('@') ? (groups.get(name) || []).flatMap(expand) : [name]);
  let allowed = null;
  for (const line of lines) {
    const deny = line.startsWith('~');
    const names = new Set((deny ? line.slice(1) : line).split(/\s+/).flatMap(expand));
    if (deny) for (const n of names) allowed.delete(n);
    else allowed = new Set([...(allowed || []), ...names]);
  }
  return allowed;
}

test('every call the server and its sessions make is one the unit allows', { timeout: 200000 }, async (t) => {
  const unit = fs.readFileSync(UNIT, 'utf8');
  const allowed = allowedCalls(settings(unit, 'SystemCallFilter'));
  assert.ok(allowed && allowed.has('read') && allowed.has('seccomp'), 'the unit has an allow list with seccomp');
  const families = new Set(settings(unit, 'RestrictAddressFamilies').join(' ').split(/\s+/));
  assert.equal(settings(unit, 'MemoryDenyWriteExecute')[0], 'yes');

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-trace-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const trace = path.join(dir, 'trace');
  // A sanitizer build's leak check cannot run under a tracer (nor is such a build a service).
  const env = { PATH: process.env.PATH, ASAN_OPTIONS: 'detect_leaks=0' };
  const child = spawn('strace', ['-f', '-qq', '-s', '0', '-o', trace, BINARY, '--serve', '127.0.0.1:0',
    '--max-sessions', '1', '--drain', '1', '--metrics', '127.0.0.1:0', '--instance', 'a'],
  { stdio: ['ignore', 'ignore', 'pipe'], env });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  process.on('exit', () => child.kill('SIGKILL'));
  const port = await waitFor(() => {
    const m = /serving the presentation at http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
    return m && Number(m[1]);
  }, 30000, () => log);
  const server = { port, origin: `http://127.0.0.1:${port}` };

  const visitor = new Visitor(server);
  await pastTitle(visitor);
  for (const topic of topics.slice(1)) {
    visitor.send(keys.Down);
    await visitor.waitUntil(() => visitor.shows(3, 21, topic));
  }
  visitor.send(keys.Enter);
  await visitor.waitForText('Enter values.');
  for (const value of ['6', '2', '2', '2', '2', '2']) visitor.send(`${value}\r`);
  await visitor.waitUntil(() => visitor.shows(21, 64, '     4536'));
  visitor.resize(100, 30);
  await visitor.waitUntil(() => visitor.text(1).length >= 100 && visitor.screen().includes('4536'));
  const refused = new Visitor(server);
  assert.equal((await refused.closed).code, 1013);
  // The figures, on their own listener.
  const metricsPort = Number(/metrics at http:\/\/127\.0\.0\.1:(\d+)\//.exec(log)[1]);
  const metrics = await get(metricsPort, '/metrics');
  assert.equal(metrics.status, 200);
  assert.match(metrics.body, /\n[a-z_]*sessions[a-z_]* 1\n/);

  // The stop the service manager sends: the drain, the restart notice, the end of the trace.
  const serverPid = Number(fs.readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8').trim().split(/\s+/)[0]);
  process.kill(serverPid, 'SIGTERM');
  assert.equal((await visitor.closed).code, 1012);
  assert.deepEqual(await exited, { code: 0, signal: null }, log);

  const calls = new Map();
  const problems = [];
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    const m = /^\d+ +([a-z0-9_]+)\((.*)$/.exec(line);
    if (!m) continue;
    const [, name, rest] = m;
    calls.set(name, (calls.get(name) || 0) + 1);
    const socket = /^socket\(/.test(`${name}(`) && /^(AF_[A-Z0-9]+)/.exec(rest);
    if (socket && !families.has(socket[1])) problems.push(`a socket of ${socket[1]}: ${line}`);
    if (name === 'mmap' && /PROT_WRITE/.test(rest) && /PROT_EXEC/.test(rest)) problems.push(`writable code: ${line}`);
    if (['mprotect', 'pkey_mprotect'].includes(name) && /PROT_EXEC/.test(rest)) problems.push(`made executable: ${line}`);
  }
  assert.ok(calls.get('execveat') >= 1 && calls.get('seccomp') >= 1, 'the trace holds the session started and filtered');
  for (const name of calls.keys()) if (!allowed.has(name)) problems.push(`${name} (${calls.get(name)} times) is not allowed`);
  assert.deepEqual(problems, []);
  console.log(`${calls.size} different calls traced, ${[...calls.values()].reduce((a, b) => a + b, 0)} in all: ` +
    'every one allowed by the unit');
});
