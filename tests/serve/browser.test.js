// The presentation in a real browser: Debian's Chromium, headless, driven through its
// DevTools protocol, on the server's own page. The title, the menu, the calculator with the
// worked example read from the page's terminal, the page's colours, font and scaling, the
// notices for a refused and an ended session, and the session's program ending with the tab.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, open: openTab, rowText, waitShows, waitText, notice, workedExample } = require('./chromium');
const { startServer, waitFor, topics } = require('./support');

const open = (browser, url, width = 1280, height = 800) => openTab(browser, url, { width, height });

test('the whole presentation in a browser, the calculator included', async (t) => {
  const server = await startServer(['--resume-grace', '0']);
  t.after(() => server.stop());
  const browser = await launch(t);
  const page = await open(browser, server.url);

  await waitText(page, 'Quillstream approval: QK170491MV');
  assert.equal(server.children().length, 1);
  // The PC's colours and the embedded font with the box-drawing glyphs. The rows are drawn
  // on the next animation frame after the buffer holds them, later still on a busy machine.
  await page.waitForFunction(() => [...document.querySelectorAll('.xterm-rows span')]
    .some((s) => s.textContent.includes('Press any key.')), { polling: 20, timeout: 30000 });
  const look = await page.evaluate(() => {
    const span = [...document.querySelectorAll('.xterm-rows span')].find((s) => s.textContent.includes('Press any key.'));
    const face = [...document.fonts].find((f) => f.family.replace(/"/g, '') === 'Lantern PC');
    return {
      background: span && getComputedStyle(span).backgroundColor,
      font: getComputedStyle(document.querySelector('.xterm-rows')).fontFamily,
      loaded: face && face.status,
      boxes: document.fonts.check('16px "Lantern PC"', '\u2550\u2551\u2554\u2591\u2592\u2593\u2588'),
    };
  });
  assert.deepEqual(look, { background: 'rgb(170, 0, 0)', font: '"Lantern PC", monospace', loaded: 'loaded', boxes: true });

  // As large as the window allows, at 80 x 25.
  const fit = async () => page.evaluate(() => {
    const box = document.querySelector('.xterm-screen').getBoundingClientRect();
    return { cols: window.lantern.term.cols, rows: window.lantern.term.rows, width: box.width, height: box.height,
      font: window.lantern.term.options.fontSize };
  });
  const large = await fit();
  assert.ok(large.cols >= 80 && large.rows >= 25, JSON.stringify(large));
  assert.ok(large.width <= 1280 && large.height <= 800 && (large.width > 1180 || large.height > 740), JSON.stringify(large));

  await page.keyboard.press('Space');
  await waitShows(page, 3, 21, topics[0]);
  await waitShows(page, 1, 4, '  QUILLSTREAM LANTERN...');

  // A smaller window: a smaller font, the screen still whole.
  await page.setViewport({ width: 640, height: 400 });
  await waitFor(async () => (await fit()).font < large.font);
  const small = await fit();
  assert.ok(small.cols >= 80 && small.rows >= 25 && small.width <= 640 && small.height <= 400, JSON.stringify(small));
  // A wide window: the screen stays the program's 80 x 25, in the middle of the window.
  await page.setViewport({ width: 1600, height: 600 });
  await waitFor(async () => (await fit()).font > small.font);
  const wide = await page.evaluate(() => {
    const box = document.querySelector('.xterm-screen').getBoundingClientRect();
    return { cols: window.lantern.term.cols, rows: window.lantern.term.rows, left: box.left,
      right: innerWidth - box.right, top: box.top, bottom: innerHeight - box.bottom };
  });
  assert.ok(wide.cols === 80 && wide.rows === 25 && Math.abs(wide.left - wide.right) <= 1 &&
    Math.abs(wide.top - wide.bottom) <= 1, JSON.stringify(wide));
  await waitShows(page, 1, 4, '  QUILLSTREAM LANTERN...');
  // Too small a window even at the smallest font: the program says so.
  await page.setViewport({ width: 300, height: 120 });
  await waitText(page, 'Terminal too small');
  await page.setViewport({ width: 1280, height: 800 });
  await waitShows(page, 3, 21, topics[0]);

  // Down the menu to What-if?, into the calculator and through the worked example.
  await workedExample(page);
  assert.equal((await rowText(page, 17)).slice(63, 72), '     3780');
  assert.equal((await rowText(page, 19)).slice(63, 72), '      378');
  assert.equal(await page.evaluate(() => window.lantern.bells), 1);
  await page.keyboard.press('Space');
  await waitShows(page, 22, 21, 'Total number in the downline:       378');

  // Closing the tab ends the session's program where no resume is waited for.
  const pid = server.children()[0];
  await page.close();
  await waitFor(() => server.children().length === 0, 8000);
  assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
  // A closing tab may or may not say goodbye with a close frame.
  await waitFor(() => server.logLines(/disconnected \((visitor left|connection lost)\).*0 sessions/).length === 1);
  assert.deepEqual(page.problems, []);
});

test('a refused visitor and an ended session are told so, and can start again', async (t) => {
  const server = await startServer(['--max-sessions', '1']);
  t.after(() => server.stop());
  const browser = await launch(t);
  const first = await open(browser, server.url);
  await waitText(first, 'Press any key.');

  const second = await open(browser, server.url);
  await waitFor(async () => (await notice(second)) !== null);
  assert.equal(await notice(second), 'Every place is taken just now. Please try again in a few minutes.');
  assert.equal(server.children().length, 1);

  // The first visitor leaves the program; the page says it has ended and offers a new one.
  await first.keyboard.press('Space');
  await waitShows(first, 3, 21, topics[0]);
  await first.keyboard.press('Escape');
  await waitFor(async () => (await notice(first)) !== null);
  assert.equal(await notice(first), 'The presentation has ended.');
  await waitFor(() => server.children().length === 0);

  await second.click('#again');
  await waitText(second, 'Press any key.');
  assert.equal(await notice(second), null);
  assert.equal(server.children().length, 1);
});

test('under a base path, as a proxy passes it on: the page from /lantern on', async (t) => {
  const server = await startServer(['--base-path', '/lantern/']);
  t.after(() => server.stop());
  const browser = await launch(t);
  // Without the slash the browser is sent on to it, so the page's relative addresses resolve.
  const page = await open(browser, `${server.origin}/lantern`);
  assert.equal(page.url(), `${server.origin}/lantern/`);
  await waitText(page, 'Press any key.');
  // The font came from beside its style sheet, and the WebSocket from beside the page.
  assert.equal(await page.evaluate(() => document.fonts.check('16px "Lantern PC"', '\u2550')), true);
  await page.keyboard.press('Space');
  await waitShows(page, 3, 21, topics[0]);
  assert.deepEqual(page.problems, []);
});
