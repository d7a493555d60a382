// A visitor's program as the server runs it: its user, capabilities, filter and limits read
// from /proc, the whole presentation and the calculator under its filter, and an end by
// SIGSYS told in the log.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startServer, Visitor, keys, topics, pastTitle, waitFor, sleep } = require('./support');

const SANITIZED = Boolean(process.env.LANTERN_SANITIZED);
const ROOT = process.getuid() === 0;
const AS_NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];
// A server started as nobody finds its programs by their paths: in a build tree that nobody
// cannot reach (a private scratch folder) it cannot start at all.
const NOBODY_REACHES = ROOT && require('node:child_process').spawnSync(AS_NOBODY[0],
  [...AS_NOBODY.slice(1), 'sh', '-c', 'test -x "$1"', 'sh', require('./support').BINARY]).status === 0;

function status(pid) {
  const fields = {};
  for (const line of fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n')) {
    const m = /^(\w+):\s*(.*)$/.exec(line);
    if (m) fields[m[1]] = m[2];
  }
  return fields;
}

function limit(pid, name) {
  const line = fs.readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith(name));
  return line.slice(name.length).trim().split(/\s+/).slice(0, 2).join(' ');
}

test('a session runs with nothing to lose: its user, no capabilities, its filter, its limits', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  const [pid] = server.children();
  const s = status(pid);
  const none = '0000000000000000';
  if (ROOT) {
    await waitFor(() => /sessions run as nobody \(uid 65534\)/.test(server.log), 30000, () => server.log);
    assert.equal(s.Uid, '65534\t65534\t65534\t65534');
    assert.equal(s.Gid, '65534\t65534\t65534\t65534');
    assert.equal(s.CapBnd, none);
  } else {
    assert.equal(s.Uid.split('\t')[0], String(process.getuid()));
  }
  for (const set of ['CapInh', 'CapPrm', 'CapEff', 'CapAmb']) assert.equal(s[set], none, set);
  assert.equal(s.NoNewPrivs, '1');
  assert.equal(s.Seccomp, '2');  // a filter
  assert.equal(limit(pid, 'Max open files'), '64 64');
  assert.equal(limit(pid, 'Max cpu time'), '300 305');
  assert.equal(limit(pid, 'Max core file size'), '0 0');
  assert.equal(limit(pid, 'Max address space'), SANITIZED ? 'unlimited unlimited' : '268435456 268435456');
  // Beside its pty, the socket of its side channel.
  assert.match(fs.readlinkSync(`/proc/${pid}/fd/3`), /^socket:/);
  visitor.close();
});

test('under a server that is not root, sessions keep its user, under the same filter', {
  skip: (!ROOT && 'needs root to start the server as another user') ||
    (!NOBODY_REACHES && 'nobody cannot reach the build tree, so no server can start as nobody from it'),
}, async (t) => {
  const asNobody = AS_NOBODY;
  const server = await startServer([], {}, { wrap: asNobody });
  t.after(() => server.stop());
  // Said at start, in a line that may reach us a moment after the server is listening.
  await waitFor(() => /sessions run as the server's user \(uid 65534\)/.test(server.log), 30000, () => server.log);
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  const s = status(server.children()[0]);
  assert.equal(s.Uid, '65534\t65534\t65534\t65534');
  assert.equal(s.CapEff, '0000000000000000');
  assert.equal(s.NoNewPrivs, '1');
  assert.equal(s.Seccomp, '2');
  visitor.close();
  // It cannot give its sessions another user, and says so at start.
  const refused = require('node:child_process').spawnSync(asNobody[0],
    [...asNobody.slice(1), require('./support').BINARY, '--serve', '127.0.0.1:0', '--session-user', 'daemon'],
    { encoding: 'utf8' });
  assert.equal(refused.status, 2);
  assert.equal(refused.stderr, "lantern: --session-user needs a server started as root; sessions run as the server's user\n");
});

test('the whole presentation and the calculator run under the filter', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const v = new Visitor(server);
  await pastTitle(v);
  const headlines = [...topics, 'TECHNOLOGY RAMIFICATIONS OF QUILLSTREAM', 'HARDWARE REQUIREMENTS',
    'SOFTWARE AND SUBSCRIPTION PRICES', 'QUILLSTREAM HEARTHSIDE REAL ESTATE DIRECTORY', 'QUILLSTREAM SALES CONTACTS'];
  for (const headline of headlines.slice(1)) {
    v.send(keys.Down);
    await v.waitUntil(() => v.shows(3, 21, headline));
  }
  v.send(keys.Down);  // Quit, with its blank panel
  await v.waitUntil(() => v.text(3, 21, 40).trim() === '');
  for (const [letter, text] of [['g', 'GENERAL'], ['m', 'Traditional'], ['r', '(CONTINUED)']]) {
    v.send(letter);
    await sleep(100);
    v.send(keys.F1);
    await v.waitUntil(() => v.shows(25, 4, '  ↑↓  ') && v.screen().includes(text));
  }
  // A resize and the small-window notice on the way.
  v.resize(100, 31);
  await v.waitUntil(() => v.text(3 + 3, 21 + 10, 58).includes('(CONTINUED)'));
  v.resize(60, 20);
  await v.waitForText('Terminal too small');
  v.resize(80, 25);
  await v.waitUntil(() => !v.screen().includes('Terminal too small'));
  v.send('w');
  await v.waitForText('Enter values.');
  for (const value of ['6', '2', '2', '2', '2', '2']) {
    v.send(value);
    v.send(keys.Enter);
    await sleep(50);
  }
  await v.waitUntil(() => v.shows(21, 64, '     4536'));
  v.send(' ');
  await v.waitForText('Total number in the downline:       378');
  v.send(' ');
  await v.waitForText('The figures you have just seen');
  v.send(keys.Esc);
  assert.deepEqual(await v.closed, { code: 1000, reason: 'ended' });
  // What it showed was told on its side channel all the way, through the filter.
  const pages = v.controls.filter((m) => m.page).map((m) => `${m.page.kind} ${m.page.text[0]}`);
  for (const headline of headlines) {
    assert.ok(pages.includes(`topic ${headline}`) || pages.includes(`form ${headline}`), headline);
  }
  for (const kind of ['title', 'help', 'form', 'results', 'narrative', 'notes']) {
    assert.ok(pages.some((p) => p.startsWith(`${kind} `)), `${kind} in ${pages}`);
  }
  const fields = v.controls.filter((m) => m.focus && m.focus.kind === 'field').map((m) => m.focus.name);
  assert.deepEqual(fields, ['First level subscribers you enroll', ...[2, 3, 4, 5, 6].map((n) => `Average on level ${n}`)]);
  await waitFor(() => server.logLines(/disconnected/).length === 1);
  assert.equal(server.logLines(/disconnected \(program ended\)/).length, 1, server.log);
});

test('a program ended by SIGSYS is told in the log for what it is', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const visitor = new Visitor(server);
  await visitor.waitForText('Press any key.');
  const [pid] = server.children();
  process.kill(pid, 'SIGSYS');
  assert.equal((await visitor.closed).code, 1000);
  await waitFor(() => server.logLines(/disconnected \(program killed for a forbidden system call\)/).length === 1,
    5000, () => server.log);
});
