// Two instances of the server behind Debian's nginx, configured by docs/nginx/lantern.conf
// itself (only its ports, certificate and name changed): TLS and HTTP/2 in front, the page,
// its assets and a session under /lantern/ in a real browser, the health check, sessions
// routed by the instance named in ?watch= or ?resume=, and one instance stopped: its visitors
// are told, new ones are served by the other, and its own sessions are sent nowhere else.
// Exits 77 (a skip) only when nginx cannot run at all.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http2 = require('node:http2');
const path = require('node:path');
const { BINARY, startServer, waitFor, sleep, pastTitle, keys, topics } = require('./support');
const { launch, open: openTab, waitShows, waitText, notice, workedExample } = require('./chromium');
const { nginxMissing, freePort, startProxy, request, visit } = require('./proxy');

const SAMPLE = path.join(__dirname, '..', '..', 'docs', 'nginx', 'lantern.conf');
// Whether the server hands out follower IDs and resume tokens, as its help says.
const FOLLOWERS = /--max-followers/.test(spawnSync(BINARY, ['--help'], { encoding: 'utf8' }).stdout);

// A tab on the proxy's page, its certificate (the test's own) taken.
const open = (browser, url) => openTab(browser, url, {
  before: async (page) => {
    const devtools = await page.createCDPSession();
    await devtools.send('Security.setIgnoreCertificateErrors', { ignore: true });
    await page.setViewport({ width: 1280, height: 800 });
  },
});

const missing = nginxMissing();
if (missing) {
  console.log(`skipped: nginx cannot run (${missing}); scripts/deps.sh installs it`);
  process.exit(77);
}

// Which of the instances runs a session that was not there before: its index, once one has one
// more program than counted.
async function landedOn(instances, before) {
  const found = await waitFor(() => {
    const now = instances.map((s) => s.children().length);
    const i = now.findIndex((n, k) => n > before[k]);
    return i >= 0 ? i + 1 : 0;
  }, 30000, () => 'for a new session');
  return found - 1;
}
const counts = (instances) => instances.map((s) => s.children().length);

// The page's program ended from its keyboard (Esc until the page says it has ended), so that
// its session is over before the tab goes.
async function quitPage(page) {
  await waitFor(async () => {
    if ((await notice(page)) !== null) return true;
    await page.keyboard.press('Escape');
    await sleep(200);
    return false;
  }, 30000);
  await page.close();
}

test('two instances behind nginx with TLS and HTTP/2', { timeout: 200000 }, async (t) => {
  const port = await freePort();
  const args = ['--base-path', '/lantern/', '--trust-proxy', '127.0.0.1', '--max-per-address', '2',
    '--origin', `https://localhost:${port}`, '--drain', '2'];
  const names = ['a', 'b'];
  const a = await startServer([...args, '--instance', 'a']);
  const b = await startServer([...args, '--instance', 'b']);
  const instances = [a, b];
  const total = () => instances.reduce((n, s) => n + s.children().length, 0);
  t.after(async () => {
    for (const s of instances) if (s.child.exitCode === null && s.child.signalCode === null) await s.stop();
  });
  const proxy = await startProxy({ port, a: a.port, b: b.port });
  t.after(() => proxy.stop());

  await t.test('the page, its assets and the health check under /lantern/ over HTTP/2', async () => {
    const client = http2.connect(`https://localhost:${port}`, { ca: proxy.ca });
    client.on('error', () => {});
    const h2get = (pathname) => new Promise((resolve, reject) => {
      const stream = client.request({ ':path': pathname });
      let body = '';
      let headers = {};
      stream.setEncoding('utf8');
      stream.on('response', (h) => { headers = h; });
      stream.on('data', (d) => { body += d; });
      stream.on('end', () => resolve({ status: headers[':status'], headers, body }));
      stream.on('error', reject);
    });
    try {
      const page = await h2get('/lantern/');
      assert.equal(page.status, 200);
      assert.match(page.headers['content-security-policy'], /^default-src 'none'/);
      assert.match(page.body, /<script type="module" src="assets\/lantern.js">/);
      for (const [pathname, type] of [['/lantern/assets/lantern.js', 'text/javascript'],
        ['/lantern/assets/screen-font.ttf', 'font/ttf']]) {
        const asset = await h2get(pathname);
        assert.equal(asset.status, 200, pathname);
        assert.equal(asset.headers['content-type'].split(';')[0], type, pathname);
      }
      assert.equal(client.alpnProtocol, 'h2');
      const health = await h2get('/lantern/healthz');
      assert.deepEqual([health.status, health.body], [200, 'ok\n']);
      // The instances' own 404 for what is not theirs under the base path.
      assert.equal((await h2get('/lantern/nothing')).status, 404);
    } finally {
      client.close();
    }
  });

  await t.test('a session in a real browser: the title and the worked example', async (t) => {
    const browser = await launch(t);
    const before = counts(instances);
    const page = await open(browser, `https://localhost:${port}/lantern/`);
    assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation')[0].nextHopProtocol), 'h2');
    await waitText(page, 'Quillstream approval: QK170491MV');
    await landedOn(instances, before);
    await page.keyboard.press('Space');
    await waitShows(page, 3, 21, topics[0]);
    await workedExample(page);
    assert.deepEqual(page.problems, []);
    await quitPage(page);
    await waitFor(() => total() === 0, 15000);
  });

  await t.test('new visitors are balanced; ?watch= and ?resume= go to the instance they name', async () => {
    const before = counts(instances);
    const first = visit(proxy, a);
    await first.waitForText('Press any key.');
    const second = visit(proxy, a);
    await second.waitForText('Press any key.');
    assert.deepEqual(counts(instances).map((n, i) => n - before[i]), [1, 1], 'one new visitor on each instance');

    // However many come, each reaches the instance its ID or token names, whatever that
    // instance then makes of it (as nginx logs the request once it has ended).
    for (const [query, target] of [['&watch=a.4f2c', 0], ['&resume=b.Zk9', 1], ['&resume=a.x-1', 0], ['&watch=b.q', 1],
      ['&watch=a.1', 0], ['&watch=b.2', 1]]) {
      const pinned = visit(proxy, a, query);
      await Promise.race([pinned.opened, pinned.closed]).catch(() => {});
      pinned.close();
      await pinned.closed;
      const done = await waitFor(() => proxy.requests().find((r) => r.uri.endsWith(query)), 15000, () => query);
      assert.equal(done.upstream, `127.0.0.1:${instances[target].port}`, query);
    }
    await waitFor(() => total() === 2, 15000);
    // An instance nginx does not know.
    const stranger = visit(proxy, a, '&watch=c.1');
    await assert.rejects(stranger.opened, (e) => e.status === 404);
    for (const v of [first, second]) v.close();
    await waitFor(() => total() === 0, 15000);
  });

  await t.test('a follower and a returning visitor reach the instance that holds the session',
    { skip: !FOLLOWERS && 'this server has no followers and no resume' }, async () => {
    // The server's text messages kept beside a visitor's screen; the first names its session.
    const withControls = (v) => {
      v.controls = [];
      v.ws.on('message', (data, isBinary) => { if (!isBinary) v.controls.push(JSON.parse(data.toString())); });
      return v;
    };
    for (const target of [0, 1]) {
      const presenter = await waitFor(async () => {
        const was = counts(instances);
        const v = withControls(visit(proxy, a));
        await v.waitForText('Press any key.');
        if (await landedOn(instances, was) === target) return v;
        v.close();
        await v.closed;
        return null;
      }, 60000);
      const { watch, resume } = (await waitFor(() => presenter.controls.find((m) => m.session))).session;
      for (const key of [watch, resume]) assert.ok(key.startsWith(`${names[target]}.`), key);
      await pastTitle(presenter);
      presenter.send(keys.Down);
      await presenter.waitUntil(() => presenter.shows(3, 21, topics[1]));
      const followers = [visit(proxy, a, `&watch=${watch}`), visit(proxy, a, `&watch=${watch}`)];
      for (const f of followers) await f.waitUntil(() => f.shows(3, 21, topics[1]));
      // The presenter's connection drops; the page comes back with its token to the same program.
      presenter.ws.terminate();
      const back = visit(proxy, a, `&resume=${resume}`);
      await back.waitUntil(() => back.shows(3, 21, topics[1]));
      back.send(keys.Down);
      for (const v of [back, ...followers]) await v.waitUntil(() => v.shows(3, 21, topics[2]));
      assert.equal(instances[target].children().length, 1);
      assert.equal(instances[1 - target].children().length, 0);
      for (const v of [back, ...followers]) v.close();
      await waitFor(() => total() === 0, 15000);
    }
  });

  await t.test('the cap on sessions from one address counts the visitor nginx names, not nginx', async () => {
    // Two places on each instance for one address; the proxy's own address is everyone's.
    const opened = [];
    for (let i = 0; i < 4; ++i) {
      const v = visit(proxy, a, '', { from: '127.0.0.7' });
      await v.waitForText('Press any key.');
      opened.push(v);
    }
    assert.deepEqual(counts(instances), [2, 2]);
    const refused = visit(proxy, a, '', { from: '127.0.0.7' });
    assert.equal((await refused.closed).code, 4029);
    const other = visit(proxy, a, '', { from: '127.0.0.8' });
    await other.waitForText('Press any key.');
    for (const v of [...opened, other]) v.close();
    await waitFor(() => total() === 0, 15000);
  });

  await t.test('30 s without a key outlasts the proxy\'s 20 s read time-out: the instance pings', async () => {
    assert.match(fs.readFileSync(SAMPLE, 'utf8'), /\n\s*proxy_read_timeout 20s;/);
    const visitor = visit(proxy, a);
    let pings = 0;
    visitor.ws.on('ping', () => { pings += 1; });
    await pastTitle(visitor);
    const quiet = Date.now();
    // The silence is what is tested: it is waited out, then the session must still answer.
    await sleep(30000);
    assert.equal(visitor.ws.readyState, visitor.ws.OPEN, 'the proxy closed a quiet session');
    assert.ok(pings >= 1, `${pings} pings in ${Date.now() - quiet} ms`);
    visitor.send(keys.Down);
    await visitor.waitUntil(() => visitor.shows(3, 21, topics[1]));
    visitor.close();
    await waitFor(() => total() === 0, 15000);
  });

  // One instance ends, killed or stopped as the service manager stops it (the drain, then the
  // notice): the page on it says so, new visitors are served by the other, and its sessions are
  // sent nowhere else. Killed, a page that can resume tries to, until the instance is back and
  // says the session is gone.
  const ends = [
    ['killed', 'SIGKILL', FOLLOWERS ? 'Reconnecting...' : 'The connection to the server was lost.',
      { code: null, signal: 'SIGKILL' }],
    ['stopped as a service is', 'SIGTERM', 'The server is restarting; please reload in a minute', { code: 0, signal: null }],
  ];
  for (const [how, signal, told, exit] of ends) {
    await t.test(`one instance ${how}: its visitors are told, new ones go to the other`, async (t) => {
      const browser = await launch(t);
      const before = counts(instances);
      const page = await open(browser, `https://localhost:${port}/lantern/`);
      await waitText(page, 'Press any key.');
      const dead = await landedOn(instances, before);
      const live = 1 - dead;
      // A visitor of the other instance, which must not notice.
      const bystander = await waitFor(async () => {
        const was = counts(instances);
        const v = visit(proxy, a);
        await v.waitForText('Press any key.');
        const on = await landedOn(instances, was);
        if (on === live) return v;
        v.close();
        await v.closed;
        await waitFor(() => instances[on].children().length === was[on], 15000);
        return null;
      }, 60000);
      await pastTitle(bystander);
      const held = instances[live].children().length;

      const gone = instances[dead];
      gone.child.kill(signal);
      await waitFor(async () => (await notice(page)) !== null);
      assert.equal(await notice(page), told);
      assert.deepEqual(await gone.exit, exit);

      // New visitors are all served by the one left.
      const newcomers = [visit(proxy, a), visit(proxy, a), visit(proxy, a)];
      for (const v of newcomers) await v.waitForText('Press any key.');
      assert.equal(instances[live].children().length, held + 3);
      assert.equal((await request(proxy, '/lantern/healthz')).status, 200);
      // The dead instance's sessions are sent nowhere else.
      const orphan = visit(proxy, a, `&resume=${names[dead]}.lost`);
      await assert.rejects(orphan.opened, (e) => e.status === 502);
      assert.equal(instances[live].children().length, held + 3);

      // Started again where it was, as the service manager would; a page still trying to come
      // back reaches it and is told its session has gone.
      instances[dead] = await startServer([...args, '--instance', names[dead]], {}, { listen: `127.0.0.1:${gone.port}` });
      if (told === 'Reconnecting...') {
        await waitFor(async () => (await notice(page)) !== told, 60000);
        assert.equal(await notice(page), 'The presentation has ended.');
      }
      await page.click('#again');
      await waitText(page, 'Press any key.');

      bystander.send(keys.Down);
      await bystander.waitUntil(() => bystander.shows(3, 21, topics[1]));
      for (const v of [bystander, ...newcomers]) v.close();
      await quitPage(page);
      await waitFor(() => total() === 0, 15000);
    });
  }
});
