// The export's pages in a real browser: headless Chromium (Debian's package) loads the index
// and the handout without console errors, every link and picture of the index resolves, a
// screenshot of the General page shows the menu bar's red and the banner's blue where they
// belong, blinking stops for reduced motion, the handout prints one screen to a page, white
// around it and centred, and the index's player shows the title at the start and the
// calculator's results at their marker, all from the folder with no network.
//   node browser_test.mjs LANTERN NODE_MODULES_PARENT
// Exit 77 (a skip) only when Chromium cannot start at all.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [lantern, clientDir] = process.argv.slice(2);
if (!lantern || !clientDir) {
  console.error('usage: node browser_test.mjs LANTERN CLIENT_DIR');
  process.exit(2);
}
const puppeteer = createRequire(path.resolve(clientDir, 'package.json'))('puppeteer-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-browser-'));
const out = path.join(work, 'pages');
execFileSync(lantern, ['--export', out], { stdio: ['ignore', 'inherit', 'inherit'] });
const stops = fs.readdirSync(out).filter((f) => /^\d\d-.*\.html$/.test(f)).sort();

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail ? ': ' + detail : ''}`);
  }
}

function findChromium() {
  if (process.env.LANTERN_CHROMIUM) return process.env.LANTERN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

const executablePath = findChromium();
if (!executablePath) {
  console.log('SKIP: no chromium on PATH (scripts/deps.sh installs Debian\'s chromium)');
  process.exit(77);
}
const args = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
let browser;
try {
  browser = await puppeteer.launch({
    executablePath,
    headless: true,
    pipe: true,
    args,
    userDataDir: fs.mkdtempSync(path.join(work, 'profile-')),
    timeout: 60000,
  });
} catch (e) {
  console.log(`SKIP: chromium cannot start: ${e.message}`);
  process.exit(77);
}

// A page with every console error, uncaught exception and failed request it causes.
async function open(file) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  // Everything comes from the folder: nothing is asked of a network.
  page.on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) errors.push(`network request: ${r.url()}`); });
  await page.goto(pathToFileURL(path.join(out, file)).href, { waitUntil: 'load' });
  return { page, errors };
}

try {
  {
    const { page, errors } = await open('index.html');
    check('index.html loads without errors', errors.length === 0, errors.join('; '));
    const pics = await page.$$eval('img', (imgs) => imgs.map((i) => ({ src: i.getAttribute('src'), w: i.naturalWidth, h: i.naturalHeight })));
    check('index.html shows a thumbnail for every stop', pics.length === stops.length, `${pics.length} of ${stops.length}`);
    const broken = pics.filter((p) => p.w !== 640 || p.h !== 400).map((p) => p.src);
    check('every thumbnail is a 640 x 400 picture', broken.length === 0, broken.join(', '));
    const links = await page.$$eval('a[href]', (as) => as.map((a) => a.getAttribute('href')));
    const dead = links.filter((href) => !fs.existsSync(path.join(out, href)));
    check('every link of index.html leads to a file', links.length > 0 && dead.length === 0, dead.join(', '));
    await page.close();
  }

  {
    // The player from the folder: the recording inline, the player's script, styles and font
    // beside the page.
    const { page, errors } = await open('index.html');
    await page.setViewport({ width: 1100, height: 900 });
    const shows = (text) => page.waitForFunction((t) => (document.querySelector('#tour')?.textContent || '').includes(t),
      { timeout: 20000 }, text).then(() => true, () => false);
    check('the player shows the title at the start', await shows('Welcome to LANTERN'));
    const markers = fs.readFileSync(path.join(out, 'tour.cast'), 'utf8').split('\n').slice(1).filter((l) => l)
      .map((l) => JSON.parse(l)).filter((e) => e[1] === 'm');
    check('the recording has a marker at every stop', markers.length === stops.length, `${markers.length} of ${stops.length}`);
    const results = markers.findIndex((m) => m[2] === 'What-if? calculator: the worked example');
    const clicked = await page.evaluate((i) => {
      const button = document.querySelectorAll('.stops button')[i];
      if (!button) return false;
      button.click();
      return true;
    }, results);
    check('the player shows the calculator\'s results at their marker',
      results >= 0 && clicked && (await shows('Commissions paid to sixth level.')) && (await shows('4536')));
    const at = await page.evaluate(() => tourPlayer.getCurrentTime());
    check('the player stands at the results\' marker', results >= 0 && Math.abs(at - markers[results][0]) < 0.01,
      `${at} for ${results >= 0 ? markers[results][0] : 'no marker'}`);
    check('the player runs without errors', errors.length === 0, errors.join('; '));
    await page.close();
  }

  {
    // Printed: white paper, each screen centred on its sheet.
    const { page } = await open('handout.html');
    await page.emulateMediaType('print');
    await page.setViewport({ width: 1123, height: 794 });
    const look = await page.evaluate(() => {
      const box = document.querySelector('.screen').getBoundingClientRect();
      const sheet = document.querySelector('section.page').getBoundingClientRect();
      return {
        html: getComputedStyle(document.documentElement).backgroundColor,
        body: getComputedStyle(document.body).backgroundColor,
        scheme: getComputedStyle(document.documentElement).colorScheme,
        left: box.left - sheet.left, right: sheet.right - box.right, top: box.top - sheet.top, bottom: sheet.bottom - box.bottom,
        width: box.width, sheetWidth: sheet.width,
      };
    });
    check('printed, the handout is white around the screens',
      look.body === 'rgb(255, 255, 255)' && look.scheme === 'light', JSON.stringify(look));
    check('printed, each screen is centred and fills most of the width',
      Math.abs(look.left - look.right) <= 2 && look.top > 0 && look.bottom > 0 && look.width > 0.8 * look.sheetWidth,
      JSON.stringify(look));
    await page.close();
  }

  {
    const { page, errors } = await open('handout.html');
    check('handout.html loads without errors', errors.length === 0, errors.join('; '));
    const sections = await page.$$eval('section.page', (s) => s.length);
    check('handout.html holds every stop', sections === stops.length, `${sections} of ${stops.length}`);
    const pdf = Buffer.from(await page.pdf({ printBackground: true, preferCSSPageSize: true }));
    const printed = (pdf.toString('latin1').match(/\/Type\s*\/Page(?![a-zA-Z])/g) || []).length;
    check('the handout prints one screen to a page', printed === stops.length, `${printed} pages for ${stops.length} screens`);
    await page.close();
  }

  {
    const { page, errors } = await open('02-general.html');
    check('02-general.html loads without errors', errors.length === 0, errors.join('; '));
    await page.setViewport({ width: 1000, height: 700, deviceScaleFactor: 1 });
    // The middle of a cell, rows and columns counted from 1.
    const at = await page.evaluate(() => {
      const screen = document.querySelector('.screen');
      const rows = screen.querySelectorAll('.r');
      const box = screen.getBoundingClientRect();
      const cell = (row, col) => {
        const r = rows[row - 1].getBoundingClientRect();
        return { x: box.left + ((col - 0.5) * box.width) / 80, y: r.top + r.height / 2 };
      };
      // Blanks inside the bar on General and inside the banner.
      return { rows: rows.length, bar: cell(3, 15), banner: cell(1, 70) };
    });
    check('the page shows 25 rows', at.rows === 25, `${at.rows}`);
    const shot = await page.screenshot({ encoding: 'base64' });
    const [bar, banner] = await page.evaluate(async (b64, points) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      return points.map((p) => Array.from(g.getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data.slice(0, 3)));
    }, shot, [at.bar, at.banner]);
    const near = (rgb, want) => rgb.every((v, i) => Math.abs(v - want[i]) <= 3);
    check('the screenshot shows the bar in red on General', near(bar, [0xaa, 0, 0]), `rgb(${bar})`);
    check('the screenshot shows the banner in blue', near(banner, [0, 0, 0xaa]), `rgb(${banner})`);

    // F1 of the key hint blinks, and stands still in its visible phase for reduced motion.
    const blink = () => page.$$eval('.k', (ks) => ks.map((k) => ({ text: k.textContent, anim: getComputedStyle(k).animationName, color: getComputedStyle(k).color })));
    const moving = await blink();
    check('F1 blinks on the General page', moving.some((k) => k.text.includes('F1') && k.anim === 'blink'), JSON.stringify(moving));
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    const still = await blink();
    check('nothing blinks for reduced motion, and F1 stays visible',
      still.length > 0 && still.every((k) => k.anim === 'none') && still.some((k) => k.text.includes('F1') && k.color === 'rgb(255, 255, 255)'),
      JSON.stringify(still));
    await page.close();
  }

  const troubled = [];
  for (const file of stops) {
    const { page, errors } = await open(file);
    if (errors.length) troubled.push(`${file}: ${errors.join('; ')}`);
    await page.close();
  }
  check(`all ${stops.length} stops' pages load without errors`, stops.length > 0 && troubled.length === 0, troubled.join(' | '));
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
