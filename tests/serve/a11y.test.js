// Everyone can use the page: its screen-reader mode says what the program shows (a walk of all
// 14 topics, a help page, the worked example and the range message against a table of what
// is said), axe-core finds nothing wrong with the page, its notices, the Share bar or a
// follower's page, a follower in reader mode hears what the presenter hears (and one who joins
// late the page as it is), and a phone runs the presentation with taps and its key bar, the
// screen in the middle as large as it fits. The phone layouts are written as screenshots to the
// build folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, open, puppeteer, waitShows, waitText } = require('./chromium');
const { startServer, waitFor } = require('./support');

const AXE = require.resolve('axe-core/axe.min.js');
const SHOTS = process.env.LANTERN_SCREENSHOTS || path.join(os.tmpdir(), 'lantern-screenshots');
// Box drawing, block elements and shade, and the screen's key symbols, bullets and arrows.
const NOT_WORDS = /[\u2500-\u259f\u25a0-\u25ff\u2190-\u21ff\u2022]/;

const spoken = (page) => page.evaluate(() => window.lantern.reader.spoken.slice());

// What one step has the live region say: the first announcement after it.
async function said(page, step) {
  const before = (await spoken(page)).length;
  await step();
  await waitFor(async () => (await spoken(page)).length > before, 30000,
    async () => JSON.stringify(await spoken(page)));
  // A moment's output after it would be a second announcement for the same step: none.
  return (await spoken(page))[before];
}

const press = (page, key) => async () => {
  if (key.length === 1 || /^[0-9]+$/.test(key)) await page.keyboard.type(key);
  else await page.keyboard.press(key);
};

// The headlines of the 14 topics, with each item's text (Quit has no page).
const menu = [
  ['General', 'GENERAL INFORMATION', 'Press Up or Down or F1 for more.'],
  ['Version', 'VERSION AND PROGRAM INFORMATION', 'Up or Down.'],
  ['Local Vendors', 'LOCAL VENDOR INFORMATION', 'Up or Down.'],
  ['No Load Retail', 'NO LOAD RETAIL - WHY QUILLSTREAM CAN OFFER SAVINGS', 'Up or Down.'],
  ['Marketing', 'MULTI-LEVEL MARKETING (MLM)', 'Press Up or Down or F1 for more.'],
  ['Advantages', 'ADVANTAGES OF THE QUILLSTREAM SERVICE', 'Up or Down.'],
  ['Commissions', 'COMMISSIONS', 'Up or Down.'],
  ['What-if?', 'WHAT-IF COMMISSION PROJECTION CALCULATOR', 'Press Up or Down or Enter.'],
  ['Technology', 'TECHNOLOGY RAMIFICATIONS OF QUILLSTREAM', 'Up or Down.'],
  ['Hardware', 'HARDWARE REQUIREMENTS', 'Up or Down.'],
  ['Prices', 'SOFTWARE AND SUBSCRIPTION PRICES', 'Up or Down.'],
  ['Real Estate', 'QUILLSTREAM HEARTHSIDE REAL ESTATE DIRECTORY', 'Press Up or Down or F1 for more.'],
  ['Subscriptions', 'QUILLSTREAM SALES CONTACTS', 'Up or Down.'],
];

// The table: each step, and what is said after it, whole or its start and its end.
const walk = [
  { step: 'start', starts: 'QUILLSTREAM LANTERN. Access to a better financial future. Version 1.0 Welcome to LANTERN,',
    ends: 'trademarks of Quillstream Services, Inc. Press any key. Quillstream approval: QK170491MV.' },
  { step: 'Space', starts: 'General, menu item 1 of 14. GENERAL INFORMATION. QUILLSTREAM is an on-line information',
    has: 'every month. Press F1 for more. Shop from home in color', ends: 'Press Up or Down or F1 for more.' },
  ...menu.slice(1).map(([name, headline, hint], i) => ({
    step: 'ArrowDown', starts: `${name}, menu item ${i + 2} of 14. ${headline}.`, ends: hint })),
  { step: 'ArrowDown', is: 'Quit, menu item 14 of 14. Up or Down. Press "Q" or Enter.' },
  { step: 'g', starts: 'General, menu item 1 of 14. GENERAL INFORMATION.' },
  { step: 'F1', starts: 'GENERAL INFORMATION. Shopping and Savings', ends: 'subscriber you enroll. Up or Down.' },
  { step: 'w', starts: 'WHAT-IF COMMISSION PROJECTION CALCULATOR. Number of first level subscribers you enroll: 0',
    has: 'Upfront $ blank', ends: 'Up or Down. Enter values. Enter. First level subscribers you enroll, 0.' },
  { step: '6', then: 'Enter', is: 'Average on level 2, 0.' },
  { step: '2', then: 'Enter', is: 'Average on level 3, 0.' },
  { step: '2', then: 'Enter', is: 'Average on level 4, 0.' },
  { step: '2', then: 'Enter', is: 'Average on level 5, 0.' },
  { step: '2', then: 'Enter', is: 'Average on level 6, 0.' },
  { step: '2', then: 'Enter',
    is: 'Commissions paid to sixth level. Commissions Upfront $3780 Monthly $378 Annual $4536. Press any key.' },
  { step: 'ArrowUp', starts: 'WHAT-IF COMMISSION PROJECTION CALCULATOR. If you enroll 6 people that enroll an average of 2 each,',
    ends: 'the total on level 6 will be 192. Total number in the downline: 378. Press any key.' },
  { step: 'Space', starts: 'What-if?, menu item 8 of 14. WHAT-IF COMMISSION PROJECTION CALCULATOR. The figures you have just seen',
    ends: 'Press Up or Down or Enter.' },
  // Back into the form: the values are kept, and the field says its own.
  { step: 'Enter', ends: 'First level subscribers you enroll, 6.' },
  { step: 'ArrowDown', is: 'Average on level 2, 2.' },
  // Beyond what the nine-digit fields hold: the range message in the results' place.
  ...[3, 4, 5, 6].map((level) => ({ step: '28', then: 'Enter', is: `Average on level ${level}, 2.` })),
  { step: '28', then: 'Enter', is: 'Parameters exceed the nine digit output range of this calculator. Press any key.' },
];

function check(row, text) {
  const where = `after ${row.step}${row.then ? ` ${row.then}` : ''}: "${text}"`;
  if (row.is) assert.equal(text, row.is, where);
  if (row.starts) assert.ok(text.startsWith(row.starts), where);
  if (row.has) assert.ok(text.includes(row.has), where);
  if (row.ends) assert.ok(text.endsWith(row.ends), where);
  assert.doesNotMatch(text, NOT_WORDS, where);
}

// axe-core on the page as it is: every rule, the terminal's own grid spared only the colour
// contrast (its colours are the PC's).
async function axeViolations(page) {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const all = await window.axe.run(document, { rules: { 'color-contrast': { enabled: false } } });
    const contrast = await window.axe.run({ exclude: [['#screen .xterm']] }, { runOnly: ['color-contrast'] });
    return [...all.violations, ...contrast.violations]
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  });
}

// axe's script is added to the page as the test's own, past the page's policy.
const bypass = (width = 1280, height = 800) => async (page) => {
  await page.setBypassCSP(true);
  await page.setViewport({ width, height });
};

test('the screen-reader mode says the walk through all the topics, a help page and the worked example', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const page = await open(browser, `${server.url}?reader=1`, { before: bypass() });
  const texts = [];
  for (const row of walk) {
    const text = await said(page, async () => {
      if (row.step !== 'start') await press(page, row.step)();
      if (row.then) await press(page, row.then)();
    });
    texts.push(text);
    check(row, text);
  }
  // Said once each: a screen's frames come and go without a word of their own.
  assert.equal((await spoken(page)).length, walk.length);
  fs.mkdirSync(SHOTS, { recursive: true });
  const table = path.join(SHOTS, 'announcements.txt');
  fs.writeFileSync(table, walk.map((row, i) => `${row.step}${row.then ? ` ${row.then}` : ''}\t${texts[i]}`).join('\n') + '\n');
  console.log(`announcements: ${table}`);

  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(page.problems, []);
});

test('the reader toggle: reachable by keyboard, remembered, and quiet when off', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const page = await open(browser, server.url);
  await waitText(page, 'Press any key.');
  // The title's page heard and settled, unsaid: the mode is off.
  await page.waitForFunction(() => window.lantern.reader.page !== null && !window.lantern.reader.settling,
    { polling: 20, timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => window.lantern.reader.spoken), []);
  assert.equal(await page.$eval('#reader-toggle', (b) => b.getAttribute('aria-pressed')), 'false');
  // The first stop of the keyboard on the page, before the screen (whose keys, Tab among
  // them, are the program's).
  const stops = await page.evaluate(() => [...document.querySelectorAll('button, input, textarea, a[href], [tabindex]')]
    .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0).map((e) => e.id || e.className));
  assert.equal(stops[0], 'reader-toggle', JSON.stringify(stops));
  await page.focus('#reader-toggle');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#reader-toggle', (b) => b.getAttribute('aria-pressed')), 'true');
  // The next Tab goes on to the screen, whose keys are the presentation's.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'xterm-helper-textarea');
  // Turned on, it says the page on the screen.
  await page.waitForFunction(() => document.getElementById('announce').textContent.startsWith('Screen reader mode on. QUILLSTREAM LANTERN.'),
    { polling: 20, timeout: 30000 });
  assert.equal(await page.evaluate(() => window.lantern.reader.spoken.length), 1);

  // Remembered: on again in a new tab, until switched off there.
  const again = await open(browser, server.url);
  await waitText(again, 'Press any key.');
  assert.equal(await again.evaluate(() => window.lantern.reader.on), true);
  await again.click('#reader-toggle');
  assert.equal(await again.evaluate(() => localStorage.getItem('lantern.reader')), '0');
  await again.keyboard.press('Space');
  await waitShows(again, 3, 21, 'GENERAL INFORMATION');
  await again.waitForFunction(() => window.lantern.reader.page.kind === 'topic', { polling: 20, timeout: 30000 });
  assert.deepEqual(await again.evaluate(() => window.lantern.reader.spoken.filter((s) => !s.startsWith('Screen reader'))), []);
  assert.equal(await again.$eval('#announce', (r) => r.textContent), '');
  // ?reader=1 wins over what was remembered.
  const asked = await open(browser, `${server.url}?reader=1`);
  await asked.waitForFunction(() => window.lantern.reader.spoken.length > 0, { polling: 20, timeout: 30000 });
  assert.deepEqual(page.problems, []);
});

test('the notices pass axe as well', async (t) => {
  const server = await startServer(['--max-sessions', '1']);
  t.after(() => server.stop());
  const browser = await launch(t);
  const first = await open(browser, `${server.url}?reader=1`, { before: bypass() });
  await waitText(first, 'Press any key.');
  const second = await open(browser, server.url, { before: bypass() });
  await second.waitForFunction(() => !document.getElementById('notice').hidden, { polling: 20, timeout: 30000 });
  assert.deepEqual(await axeViolations(second), []);
  await first.keyboard.press('Space');
  await waitShows(first, 3, 21, 'GENERAL INFORMATION');
  await first.keyboard.press('Escape');
  await first.waitForFunction(() => !document.getElementById('notice').hidden, { polling: 20, timeout: 30000 });
  assert.equal(await first.$eval('#notice-text', (p) => p.textContent), 'The presentation has ended.');
  assert.deepEqual(await axeViolations(first), []);
});

// A presenter's page in reader mode, its title said, and the link its Share gives (the program's watch ID from
// its first message).
async function presenting(browser, server) {
  const presenter = await open(browser, `${server.url}?reader=1`, { before: bypass() });
  await presenter.waitForFunction(() => window.lantern.reader.spoken.length > 0, { polling: 20, timeout: 30000 });
  const watch = await presenter.waitForFunction(() => window.lantern.watch, { polling: 20, timeout: 30000 })
    .then((h) => h.jsonValue());
  return { presenter, link: `${server.url}?watch=${watch}&reader=1` };
}

// The presenter's keys: to the tab in front, on its screen.
async function keys(presenter, key) {
  await presenter.bringToFront();
  await presenter.focus('.xterm-helper-textarea');
  await press(presenter, key)();
}

test('the Share bar and a follower\'s page pass axe', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const { presenter, link } = await presenting(browser, server);
  const follower = await open(browser, link, { before: bypass() });
  await waitText(follower, 'Press any key.');
  await follower.waitForFunction(() => !document.getElementById('try').hidden && window.lantern.reader.on,
    { polling: 20, timeout: 30000 });
  assert.deepEqual(await axeViolations(follower), []);

  // The bar with all it shows: Share pressed (its link in the field) and the count.
  await presenter.bringToFront();
  await presenter.click('#share');
  await presenter.waitForFunction(() => !document.getElementById('shared').hidden &&
    document.getElementById('followers').textContent === '1 watching', { polling: 20, timeout: 30000 });
  assert.deepEqual(await axeViolations(presenter), []);
  assert.deepEqual([...presenter.problems, ...follower.problems], []);
});

test('a follower in reader mode hears what the presenter hears, and one who joins late the page as it is', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const { presenter, link } = await presenting(browser, server);
  const follower = await open(browser, link, { before: bypass() });
  await follower.waitForFunction(() => window.lantern.reader.spoken.length > 0, { polling: 20, timeout: 30000 });
  assert.deepEqual(await spoken(follower), await spoken(presenter));

  // Each of the presenter's steps: the follower's live region says the presenter's words.
  for (const [key, starts] of [['Space', 'General, menu item 1 of 14. GENERAL INFORMATION.'],
    ['ArrowDown', 'Version, menu item 2 of 14. VERSION AND PROGRAM INFORMATION.']]) {
    const before = (await spoken(follower)).length;
    const text = await said(presenter, () => keys(presenter, key));
    assert.ok(text.startsWith(starts), `after ${key}: "${text}"`);
    await waitFor(async () => (await spoken(follower)).length > before, 30000,
      async () => JSON.stringify(await spoken(follower)));
    assert.equal((await spoken(follower))[before], text, `after ${key}`);
    await follower.waitForFunction((s) => document.getElementById('announce').textContent === s,
      { polling: 20, timeout: 30000 }, text);
  }

  // Late: the page on the screen now, said first.
  const late = await open(browser, link, { before: bypass() });
  await late.waitForFunction(() => window.lantern.reader.spoken.length > 0, { polling: 20, timeout: 30000 });
  const [first] = await spoken(late);
  assert.ok(first.startsWith('Version, menu item 2 of 14. VERSION AND PROGRAM INFORMATION.'), first);
  assert.equal(first, (await spoken(presenter)).at(-1));
  assert.deepEqual([...presenter.problems, ...follower.problems, ...late.problems], []);
});

// Where the screen is: its box, the cell size, and the place it has (the window less the keys).
const layout = (page) => page.evaluate(() => {
  const box = document.querySelector('.xterm-screen').getBoundingClientRect();
  const area = document.getElementById('screen').getBoundingClientRect();
  return { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height,
    area: { left: area.left, top: area.top, right: area.right, bottom: area.bottom },
    cols: window.lantern.term.cols, rows: window.lantern.term.rows, font: window.lantern.term.options.fontSize,
    window: { width: innerWidth, height: innerHeight } };
});

function assertCentred(l) {
  const s = JSON.stringify(l);
  assert.equal(l.cols, 80, s);
  assert.equal(l.rows, 25, s);
  assert.ok(Math.abs(l.left - (l.window.width - l.right)) <= 1, `not in the middle across: ${s}`);
  assert.ok(Math.abs((l.top - l.area.top) - (l.area.bottom - l.bottom)) <= 1, `not in the middle down: ${s}`);
}

test('on desktop the screen is in the middle of the window', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const browser = await launch(t);
  const page = await open(browser, server.url);
  await waitText(page, 'Press any key.');
  const l = await layout(page);
  assertCentred(l);
  assert.equal(await page.$eval('#keybar', (b) => b.hidden), true);
});

// A tap at the middle of a cell of the program's screen (row and column from 1).
async function tapCell(page, row, col) {
  const l = await layout(page);
  await page.touchscreen.tap(l.left + (col - 0.5) * (l.width / l.cols), l.top + (row - 0.5) * (l.height / l.rows));
}

async function tapKey(page, name) {
  const key = await page.$(`#keybar [data-key="${name}"]`);
  const box = await key.boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

for (const [orientation, device] of [['portrait', 'iPhone 13'], ['landscape', 'iPhone 13 landscape']]) {
  test(`a phone in ${orientation}: title, menu and the worked example by taps and the key bar`, async (t) => {
    const server = await startServer();
    t.after(() => server.stop());
    const browser = await launch(t);
    const page = await open(browser, server.url, {
      before: async (p) => {
        await p.setBypassCSP(true);
        await p.emulate(puppeteer.KnownDevices[device]);
      },
    });
    await waitText(page, 'Press any key.');
    assert.equal(await page.$eval('#keybar', (b) => b.hidden), false);
    const l = await layout(page);
    assertCentred(l);
    if (orientation === 'portrait') {
      // The width, less what is left of a whole font size.
      assert.ok(l.width >= 0.97 * l.window.width && l.font >= 7, JSON.stringify(l));
    } else {
      assert.ok(l.font >= 12, JSON.stringify(l));
    }
    // The keys are all there and within the window.
    const keys = await page.$$eval('#keybar button', (bs) => bs.map((b) => {
      const r = b.getBoundingClientRect();
      return { key: b.dataset.key || b.id, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
    }));
    assert.deepEqual(keys.map((k) => k.key).sort(),
      ['123', 'Down', 'Enter', 'Escape', 'F1', 'Page Down', 'Tab', 'Up', 'reader-toggle'].sort());
    assert.deepEqual(keys.filter((k) => !k.inside), []);
    fs.mkdirSync(SHOTS, { recursive: true });
    const titleShot = path.join(SHOTS, `phone-${orientation}-title.png`);
    await page.screenshot({ path: titleShot });

    // A tap anywhere on the title is its key.
    await page.waitForFunction(() => window.lantern.reader.page && window.lantern.reader.page.kind === 'title',
      { polling: 20, timeout: 30000 });
    await tapCell(page, 12, 40);
    await waitShows(page, 3, 21, 'GENERAL INFORMATION');
    // A tap on a topic, as a click; then the bar's keys.
    await tapCell(page, 9, 6);
    await waitShows(page, 3, 21, 'COMMISSIONS');
    await tapKey(page, 'Down');
    await waitShows(page, 3, 21, 'WHAT-IF COMMISSION PROJECTION CALCULATOR');
    await tapKey(page, 'Enter');
    await waitText(page, 'Enter values.');
    await tapKey(page, '123');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'digits');
    assert.equal(await page.$eval('#digits', (i) => i.inputMode), 'numeric');
    const menuShot = path.join(SHOTS, `phone-${orientation}-calculator.png`);
    // The first value, then a tap on the next field (as a click), the digits' keyboard again.
    await page.keyboard.type('6');  // on the numeric keyboard
    await tapCell(page, 12, 34);
    await page.waitForFunction(() => window.lantern.term.buffer.active.cursorY === 11, { polling: 20, timeout: 30000 });
    await tapKey(page, '123');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'digits');
    for (const [i, value] of ['2', '2', '2', '2', '2'].entries()) {
      await page.keyboard.type(value);
      await tapKey(page, 'Enter');
      if (i === 1) await page.screenshot({ path: menuShot });
    }
    await waitShows(page, 21, 64, '     4536');
    await waitShows(page, 17, 64, '     3780');
    await page.waitForFunction(() => window.lantern.reader.page.kind === 'results', { polling: 20, timeout: 30000 });
    const resultsShot = path.join(SHOTS, `phone-${orientation}-results.png`);
    await page.screenshot({ path: resultsShot });
    await tapCell(page, 5, 40);
    await waitText(page, 'Total number in the downline:       378');
    console.log(`phone screenshots (${orientation}): ${titleShot} ${menuShot} ${resultsShot}`);

    assert.deepEqual(await axeViolations(page), []);
    assert.deepEqual(page.problems, []);
  });
}
