// Debian's Chromium, headless, driven through its DevTools protocol, for the tests that open
// the server's page in a real browser.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { topics } = require('./support');

const CHROMIUM = process.env.LANTERN_CHROMIUM || '/usr/bin/chromium';

// A browser of its own profile, closed and removed when the test ends.
async function launch(t) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, ignoreDefaultArgs: true, args });
  t.after(async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  return browser;
}

// A tab on url; its script errors and (unless consoleErrors is false) console errors collected
// in page.problems. before(page) runs ahead of the load (an emulated device, say).
async function open(browser, url, { width = 1280, height = 800, before, consoleErrors = true } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  if (consoleErrors) page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  if (before) await before(page);
  else await page.setViewport({ width, height });
  await page.goto(url);
  page.problems = problems;
  return page;
}

// The page's terminal and its notice, read in the page: a row (from 1) as text, a wait for a
// text at a row and column or anywhere on the screen, and the notice shown (null when none).
const rowText = (page, row) => page.evaluate((r) => {
  const line = window.lantern.term.buffer.active.getLine(r - 1);
  return line ? line.translateToString() : '';
}, row);

async function waitShows(page, row, col, text, timeout = 30000) {
  try {
    await page.waitForFunction((r, c, s) => {
      const line = window.lantern && window.lantern.term.buffer.active.getLine(r - 1);
      return line && line.translateToString().slice(c - 1, c - 1 + s.length) === s;
    }, { polling: 20, timeout }, row, col, text);
  } catch (e) {
    throw new Error(`row ${row} column ${col} never showed "${text}"; it shows "${await rowText(page, row)}"`);
  }
}

const waitText = (page, text, timeout = 30000) => page.waitForFunction((s) => {
  if (!window.lantern) return false;
  const buffer = window.lantern.term.buffer.active;
  for (let r = 0; r < window.lantern.term.rows; ++r) {
    if (buffer.getLine(r).translateToString().includes(s)) return true;
  }
  return false;
}, { polling: 20, timeout }, text);

const notice = (page) => page.evaluate(() => {
  const box = document.getElementById('notice');
  return box.hidden ? null : document.getElementById('notice-text').textContent;
});

// From the menu at its first topic: down to What-if?, into the calculator and through the
// worked example (6 first-level subscribers, 2 on every level) until its Annual figure shows.
async function workedExample(page) {
  for (const topic of topics.slice(1)) {
    await page.keyboard.press('ArrowDown');
    await waitShows(page, 3, 21, topic);
  }
  await page.keyboard.press('Enter');
  await waitShows(page, 25, 4, ' ↑↓   Enter values.     ◄─┘ ');
  for (const value of ['6', '2', '2', '2', '2', '2']) {
    await page.keyboard.type(value);
    await page.keyboard.press('Enter');
  }
  await waitShows(page, 21, 64, '     4536');
}

module.exports = { launch, open, puppeteer, rowText, waitShows, waitText, notice, workedExample };
