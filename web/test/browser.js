// Headless Chromium for the page's test and benchmark: the system's browser
// (puppeteer-core downloads none), a fresh profile each run, and the page
// opened from disk as a user opens it.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

let puppeteer = null;
try {
  puppeteer = require('puppeteer-core');
} catch (error) {
  puppeteer = null;
}

// The browser: --chromium, else $CHROMIUM, else chromium or chromium-browser
// on PATH; null when none is found.
function findChromium(given) {
  const candidates = [given, process.env.CHROMIUM].filter(Boolean);
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      candidates.push(execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim());
    } catch (error) {
      // not on PATH
    }
  }
  return candidates.find((file) => file && fs.existsSync(file)) || null;
}

async function launch(executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quelltor-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--window-size=1400,1000'];
  // Chromium's sandbox refuses to run as root, and only then is it left out.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath, headless: true, args, ignoreDefaultArgs: ['--headless=new', '--headless=old'],
    defaultViewport: { width: 1400, height: 1000 },
  });
  // The profile goes once the browser has ended (it writes to it until then).
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  return browser;
}

// A new tab on the page at `indexHtml`, ready for a file.
async function openPage(browser, indexHtml) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(`file://${path.resolve(indexHtml)}`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return { page, errors };
}

// Chooses `file` in the page's file input and waits until the page shows it;
// returns the page's timings for it.
async function chooseFile(page, file) {
  await page.evaluate(() => { document.body.dataset.state = 'reading'; });
  const input = await page.$('#file');
  await input.uploadFile(file);
  await page.waitForFunction(() => document.body.dataset.state === 'shown', { timeout: 120000 });
  return page.evaluate(() => window.quelltorPage.page.lastTimings);
}

module.exports = { puppeteer, findChromium, launch, openPage, chooseFile };
