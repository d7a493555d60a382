// Presenting over a call, from WebSocket clients: the presenter's session message, followers
// who watch (late, many, slow, typing), the presenter's page coming back with its resume token,
// and the close codes each is told.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startServer, Visitor, waitFor, pastTitle, keys, topics, upgradeRequest } = require('./support');

// A client that keeps the server's text messages beside its screen.
function client(server, path, size = { cols: 80, rows: 25 }) {
  const v = new Visitor(server, { ...size, path });
  v.controls = [];
  v.ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    const message = JSON.parse(data.toString());
    v.controls.push(message);
    // As the follower's page does: the program's size, once what came before it is shown.
    if (message.size) v.term.write('', () => v.term.resize(message.size.cols, message.size.rows));
  });
  return v;
}
const presenter = (server, size) => client(server, undefined, size);
const follower = (server, watch, size = { cols: 80, rows: 25 }) =>
  client(server, `/ws?watch=${watch}&cols=${size.cols}&rows=${size.rows}`, size);
const resumer = (server, token, size = { cols: 80, rows: 25 }) =>
  client(server, `/ws?resume=${token}&cols=${size.cols}&rows=${size.rows}`, size);

async function sessionOf(v) {
  await waitFor(() => v.controls.length > 0);
  return v.controls[0].session;
}

// Every cell of a screen: its text, colours and attributes, as the terminal holds them. A blank
// cell's foreground shows nowhere (an erase may leave the pen's or the default), so it is not
// compared; a cursor that waits to wrap after the last column counts as in it.
function cells(v) {
  const out = [];
  const buffer = v.term.buffer.active;
  for (let r = 0; r < v.term.rows; ++r) {
    const line = buffer.getLine(r);
    for (let c = 0; c < v.term.cols; ++c) {
      const cell = line.getCell(c);
      const text = cell.getChars() || ' ';
      const fg = text === ' ' ? '' : `${cell.getFgColorMode()},${cell.getFgColor()},${cell.isBold()}`;
      out.push([text, fg, cell.getBgColorMode(), cell.getBgColor(), cell.isInverse()].join(','));
    }
  }
  return out.join('|');
}
// Esc until the program has ended, from wherever it is.
async function quit(v) {
  let ended = false;
  v.closed.then(() => { ended = true; });
  await waitFor(async () => {
    if (!ended) v.send(keys.Esc);
    await new Promise((r) => setTimeout(r, 300));
    return ended;
  }, 30000, () => `received ${v.received}:\n${v.screen()}`);
}

const cursor = (v) => [Math.min(v.term.buffer.active.cursorX, v.term.cols - 1), v.term.buffer.active.cursorY];
const same = (a, b) => cells(a) === cells(b) && String(cursor(a)) === String(cursor(b));

test('the session message, then followers who see the presenter\'s cells, late or not, and cannot type', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const p = presenter(server);
  await pastTitle(p);
  const { watch, resume } = await sessionOf(p);
  assert.equal(Object.keys(p.controls[0]).join(), 'session');
  for (const key of [watch, resume]) assert.match(key, /^[A-Za-z0-9_-]{22,}$/);
  assert.notEqual(watch, resume);

  // Late: the whole screen at once, after the program's size.
  const early = follower(server, watch);
  await early.waitUntil(() => same(early, p));
  assert.deepEqual(early.controls[0], { size: { cols: 80, rows: 25 } });
  await waitFor(() => p.controls.some((m) => m.followers === 1));

  // Live: into the calculator, and a late joiner there.
  for (const topic of topics.slice(1)) {
    p.send(keys.Down);
    await p.waitUntil(() => p.shows(3, 21, topic));
  }
  p.send(keys.Enter);
  await p.waitForText('Enter values.');
  for (const value of ['6', '2', '2']) p.send(`${value}\r`);
  const late = follower(server, watch, { cols: 100, rows: 30 });
  await waitFor(() => p.controls.some((m) => m.followers === 2));
  for (const value of ['2', '2', '2']) p.send(`${value}\r`);
  await p.waitUntil(() => p.shows(21, 64, '     4536'));
  for (const f of [early, late]) await f.waitUntil(() => same(f, p));
  assert.equal(late.text(17, 64, 9), '     3780');

  // Nothing a follower sends reaches the program, and it stays. Its close comes after them, so
  // by the time it is logged the server has had them all.
  const before = p.screen();
  early.send(' ');
  early.send(keys.Esc);
  early.send('\x1b[200~12345\x1b[201~');
  early.ws.send('size 100 40');
  early.send('\x1b[<0;10;10M');
  early.close();
  await waitFor(() => server.logLines(/stopped following \(visitor left, 5 messages of input ignored\), 1 follower/).length === 1);
  await waitFor(() => p.controls.at(-1).followers === 1);
  await late.waitUntil(() => same(late, p));
  assert.equal(p.screen(), before);
  assert.ok(!late.controls.some((m) => m.size && m.size.cols === 100));
  assert.equal(server.children().length, 1);
  // The keys are never written down.
  assert.doesNotMatch(server.log, new RegExp(`${watch}|${resume}`));

  // A resize by the presenter reaches the followers, and its redraw with it.
  p.resize(90, 28);
  await waitFor(() => late.controls.some((m) => m.size && m.size.cols === 90 && m.size.rows === 28));
  await p.waitUntil(() => p.shows(21 + 1, 64 + 5, '     4536'));
  await late.waitUntil(() => same(late, p));

  // The presenter ends: followers are told, and closed.
  await quit(p);
  assert.deepEqual(await late.closed, { code: 4004, reason: 'The presenter has ended the presentation.' });
  assert.equal((await p.closed).code, 1000);
  // Its ID is not known any more.
  assert.equal((await follower(server, watch).closed).code, 4001);
});

test('refusals: an unknown ID or token, a reused token, too many followers', async (t) => {
  const server = await startServer(['--max-followers', '2']);
  t.after(() => server.stop());
  assert.equal((await follower(server, 'A'.repeat(22)).closed).code, 4001);
  assert.equal((await resumer(server, 'A'.repeat(22)).closed).code, 4002);
  const p = presenter(server);
  await pastTitle(p);
  const { watch, resume } = await sessionOf(p);
  // The ID does not resume, nor the token follow.
  assert.equal((await resumer(server, watch).closed).code, 4002);
  assert.equal((await follower(server, resume).closed).code, 4001);
  const watching = [follower(server, watch), follower(server, watch)];
  for (const f of watching) await f.waitUntil(() => same(f, p));
  const third = follower(server, watch);
  assert.equal((await third.closed).code, 4006);
  assert.equal(server.children().length, 1);

  // A second connection with the token takes over; the first is told so.
  const again = resumer(server, resume);
  assert.equal((await p.closed).code, 4003);
  await again.waitUntil(() => same(again, watching[0]));
  assert.deepEqual(again.controls[0], { session: { watch, resume } });
  again.send(keys.Down);
  await again.waitUntil(() => again.shows(3, 21, topics[1]));
  for (const f of watching) await f.waitUntil(() => same(f, again));
  assert.equal(server.children().length, 1);
});

test('a dropped presenter resumes the same program with the whole screen; an expired token ends', async (t) => {
  const server = await startServer(['--resume-grace', '3']);
  t.after(() => server.stop());
  const p = presenter(server);
  await pastTitle(p);
  p.send(keys.Down);
  await p.waitUntil(() => p.shows(3, 21, topics[1]));
  const { resume } = await sessionOf(p);
  const pid = server.children()[0];
  const f = follower(server, (await sessionOf(p)).watch);
  await f.waitUntil(() => same(f, p));
  p.ws.terminate();  // gone without a close frame
  await waitFor(() => server.logLines(/lost its connection \(connection lost\); the session waits 3s for it/).length === 1);

  const back = resumer(server, resume);
  await back.waitUntil(() => same(back, f));
  assert.ok(back.shows(3, 21, topics[1]));
  assert.deepEqual(server.children(), [pid]);
  back.send(keys.Down);
  await back.waitUntil(() => back.shows(3, 21, topics[2]));
  await f.waitUntil(() => same(f, back));

  // Left with 1001 (a reload or a closed tab): kept for the grace, then ended.
  back.ws.close(1001);
  await back.closed;
  await waitFor(() => server.logLines(/lost its connection \(visitor left\)/).length === 1);
  assert.deepEqual(server.children(), [pid]);
  assert.deepEqual(await f.closed, { code: 4004, reason: 'The presenter has ended the presentation.' });
  await waitFor(() => server.children().length === 0);
  await waitFor(() => server.logLines(/disconnected \(visitor left\).*0 sessions/).length === 1);
  assert.equal((await resumer(server, resume).closed).code, 4002);
});

test('a follower that never reads is dropped, and holds up neither the presenter nor the others', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const p = presenter(server);
  await pastTitle(p);
  const { watch } = await sessionOf(p);
  const reader = follower(server, watch);
  // A follower that reads nothing after its handshake.
  const stalled = net.connect(server.port, '127.0.0.1');
  stalled.on('error', () => {});
  stalled.write(upgradeRequest(server.port, { path: `/ws?watch=${watch}&cols=80&rows=25` }));
  await waitFor(() => p.controls.some((m) => m.followers === 2));
  stalled.pause();
  // Whole redraws, over and over, until it has fallen too far behind.
  let size = 0;
  await waitFor(async () => {
    p.resize(80 + (size++ % 2), 25);
    await new Promise((r) => setTimeout(r, 120));
    return server.logLines(/dropped: it did not keep up with the presentation/).length === 1;
  }, 120000, () => server.log);
  await waitFor(() => server.logLines(/stopped following \(too slow\), 1 follower/).length === 1, 30000, () => server.log);
  p.resize(80, 25);
  p.send(keys.Down);
  await p.waitUntil(() => p.shows(3, 21, topics[1]));
  await reader.waitUntil(() => same(reader, p));
  stalled.destroy();
});

test('a hundred followers of one session see every frame', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const p = presenter(server);
  await pastTitle(p);
  const { watch } = await sessionOf(p);
  const many = Array.from({ length: 100 }, () => follower(server, watch));
  await waitFor(() => p.controls.some((m) => m.followers === 100), 60000);
  for (const topic of topics.slice(1, 4)) {
    p.send(keys.Down);
    await p.waitUntil(() => p.shows(3, 21, topic));
  }
  for (const f of many) await f.waitUntil(() => same(f, p), 60000);
  assert.equal((await follower(server, watch).closed).code, 4006);
  await quit(p);
  for (const f of many) assert.equal((await f.closed).code, 4004);
});

test('one table of close codes: the page knows every code the server sends, final or resumable alike', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const root = path.join(__dirname, '..', '..', 'serve');
  const server = new Map([...fs.readFileSync(path.join(root, 'follow.h'), 'utf8')
    .matchAll(/inline constexpr CloseCode k\w+\{(\d+), (true|false), /g)].map((m) => [Number(m[1]), m[2] === 'true']));
  const page = new Map([...fs.readFileSync(path.join(root, 'web', 'lantern.js'), 'utf8')
    .matchAll(/^\s+(\d{4}): \{ final: (true|false), text: "[^"]+" \},$/gm)].map((m) => [Number(m[1]), m[2] === 'false']));
  assert.ok(server.size >= 16, `${server.size} codes in the server's table`);
  assert.deepEqual([...page].sort(), [...server].sort());
  assert.equal(server.get(1012), false, 'a restart is final');
  assert.equal(server.get(4005), true, 'a follower dropped for being slow comes back');
});
