// Presenting over a call in a real browser: a presenter's page and two followers' pages through
// the worked example, the presenter's connection cut for ten seconds by a relay the test holds
// (DevTools' offline mode leaves open WebSockets alone) and back, a reload of the tab, and a
// follower's own calculator.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startServer, waitFor, topics, sleep } = require('./support');
const { launch, open: openTab, rowText, waitShows, waitText, notice, workedExample } = require('./chromium');

// Script errors only: the browser logs each reconnect refused while the connection is cut.
const open = (browser, url, width = 1280, height = 800) => openTab(browser, url, { width, height, consoleErrors: false });

// A TCP relay to the server on a port of its own: cut() closes every connection through it and
// refuses new ones until restore().
async function relay(t, port) {
  const sockets = new Set();
  let listener = null;
  const serve = () => new Promise((resolve) => {
    listener = net.createServer((client) => {
      const upstream = net.connect(port, '127.0.0.1');
      for (const s of [client, upstream]) {
        sockets.add(s);
        s.on('error', () => {});
        s.on('close', () => { sockets.delete(s); client.destroy(); upstream.destroy(); });
      }
      client.pipe(upstream).pipe(client);
    });
    listener.listen(r.port || 0, '127.0.0.1', () => { r.port = listener.address().port; resolve(); });
  });
  const r = {
    port: 0,
    async cut() {
      await new Promise((resolve) => { listener.close(resolve); for (const s of sockets) s.destroy(); });
    },
    restore: serve,
  };
  await serve();
  t.after(() => { listener.close(); for (const s of sockets) s.destroy(); });
  return r;
}

const screenText = (page) => page.evaluate(() => {
  const { term } = window.lantern;
  const lines = [];
  for (let r = 0; r < term.rows; ++r) lines.push(term.buffer.active.getLine(r).translateToString());
  return lines.join('\n');
});


// The colours and boldness of the cell at row, col (from 1), as the page's terminal holds them.
const drawn = (page, row, col) => page.evaluate((r, c) => {
  const line = window.lantern.term.buffer.active.getLine(r - 1);
  const cell = line.getCell(c - 1);
  return { fg: cell.getFgColor(), bg: cell.getBgColor(), bold: cell.isBold() };
}, row, col);

test('a presenter, two followers, a cut connection, a reload and a follower\'s own calculator', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const through = await relay(t, server.port);
  const presenter = await open(browser, `http://127.0.0.1:${through.port}/`);
  await waitText(presenter, 'Press any key.');
  const watch = await presenter.waitForFunction(() => window.lantern.watch, { polling: 20 }).then((h) => h.jsonValue());

  // Share: the page itself with ?watch=ID, shown to copy where there is no clipboard.
  await presenter.click('#share');
  const link = await presenter.$eval('#shared', (e) => e.value);
  assert.equal(link, `http://127.0.0.1:${through.port}/?watch=${watch}`);

  const followers = [await open(browser, `${server.url}?watch=${watch}`, 1000, 700),
    await open(browser, `${server.url}?watch=${watch}`, 1600, 900)];
  for (const f of followers) await waitText(f, 'Press any key.');
  await presenter.waitForFunction(() => document.getElementById('followers').textContent === '2 watching', { polling: 20 });
  // A follower's page shows the program's size at the largest font its window allows.
  for (const f of followers) {
    const size = await f.evaluate(() => [window.lantern.term.cols, window.lantern.term.rows]);
    assert.deepEqual(size, await presenter.evaluate(() => [window.lantern.term.cols, window.lantern.term.rows]));
  }

  // The worked example at the presenter's keys; the followers type nothing that counts.
  await followers[0].keyboard.press('Escape');
  await presenter.bringToFront();  // keys go to the tab in front
  await presenter.focus('.xterm-helper-textarea');
  await presenter.keyboard.press('Space');
  await waitShows(presenter, 3, 21, topics[0]);
  await workedExample(presenter);
  for (const page of [presenter, ...followers]) {
    await waitShows(page, 21, 64, '     4536');
    assert.equal((await rowText(page, 17)).slice(63, 72), '     3780');
    assert.equal((await rowText(page, 19)).slice(63, 72), '      378');
    for (const [row, col] of [[17, 72], [19, 72], [21, 72]]) {
      assert.deepEqual(await drawn(page, row, col), await drawn(presenter, row, col));
    }
  }
  const results = await drawn(presenter, 21, 72);
  assert.notEqual(results.bg, -1, 'the results have a colour of their own');
  const before = await screenText(presenter);

  // Cut for ten seconds: the page says it is reconnecting, and keys typed meanwhile go nowhere.
  const pid = server.children()[0];
  await through.cut();
  await presenter.waitForFunction(() => document.getElementById('notice-text').textContent === 'Reconnecting...' &&
    !document.getElementById('notice').hidden, { polling: 20, timeout: 30000 });
  await presenter.keyboard.press('Escape');
  await sleep(10000);  // the outage itself is the test's to make this long
  await through.restore();
  await presenter.waitForFunction(() => document.getElementById('notice').hidden, { polling: 50, timeout: 60000 });
  await waitShows(presenter, 21, 64, '     4536');
  assert.equal(await screenText(presenter), before);
  assert.deepEqual(server.children(), [pid]);
  assert.ok(await presenter.evaluate(() => window.lantern.reconnects) >= 1);
  await waitFor(() => server.logLines(/resumed a session/).length === 1);

  // A reload of the tab comes back to the same program too.
  await presenter.reload();
  await waitShows(presenter, 21, 64, '     4536');
  await presenter.focus('.xterm-helper-textarea');
  assert.equal(await screenText(presenter), before);
  assert.deepEqual(server.children(), [pid]);
  await presenter.keyboard.press('Space');
  await waitText(presenter, 'Total number in the downline:       378');
  for (const f of followers) await waitText(f, 'Total number in the downline:       378');

  // A follower tries the calculator in a session of its own; the presenter's is not touched.
  const opened = new Promise((resolve) => browser.once('targetcreated', resolve));
  await followers[1].bringToFront();
  await followers[1].click('#try');
  const own = await (await opened).page();
  await own.setViewport({ width: 1280, height: 800 });
  await waitShows(own, 25, 4, ' ↑↓   Enter values.     ◄─┘ ');
  assert.notEqual((await rowText(own, 21)).slice(63, 72), '     4536');
  await waitFor(() => server.children().length === 2);
  assert.ok(server.children().includes(pid));
  await waitText(presenter, 'Total number in the downline:       378');
  for (const page of [presenter, ...followers]) assert.deepEqual(page.problems, []);
  assert.equal(await notice(followers[0]), null);
});
