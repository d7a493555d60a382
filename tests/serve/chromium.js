// Debian's Chromium, headless, driven through its DevTools protocol, for the tests that open
// the server's page in a real browser.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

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

// A tab on url; its script errors and console errors collected in page.problems. before(page)
// runs ahead of the load (an emulated device, say).
async function open(browser, url, { width = 1280, height = 800, before } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  if (before) await before(page);
  else await page.setViewport({ width, height });
  await page.goto(url);
  page.problems = problems;
  return page;
}

module.exports = { launch, open, puppeteer };
