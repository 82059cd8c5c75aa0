// The project's one browser harness, for the map and the report tests: Debian's
// Chromium, headless, driven through puppeteer-core (pinned in package.json), with
// a home of its own so that nothing is written into the user's, every request
// leaving the page counted and stopped, and every console error and policy
// violation kept for the test to judge.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIPPED = 77;

// Exits 77 (skipped) where the browser or the driver is missing, unless the run
// asks for them (scripts/test-all sets QEL_REQUIRE_BROWSER=1, so that a missing
// piece there fails instead).
function skip(why) {
  if (process.env.QEL_REQUIRE_BROWSER === '1') {
    console.log(`${why}: required here (QEL_REQUIRE_BROWSER=1); scripts/deps browser installs it`);
    process.exit(1);
  }
  console.log(`${why}: browser test skipped (scripts/deps browser installs it)`);
  process.exit(SKIPPED);
}

function requirePuppeteer() {
  try {
    return require('puppeteer-core');
  } catch (e) {
    skip('puppeteer-core is not installed in tests/browser/node_modules');
  }
  return null;
}

async function launch(chromium) {
  if (!fs.existsSync(chromium)) skip(`${chromium} is not installed`);
  const puppeteer = requirePuppeteer();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-browser-'));
  const home = path.join(work, 'home');
  fs.mkdirSync(home);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--font-render-hinting=none', '--hide-scrollbars'],
    env: {...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
          XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share')},
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(work, {recursive: true, force: true});
    },
  };
}

// Opens `file` in a new page of the given viewport; whatever the page asks for
// beyond itself is stopped and listed in `outside`, console errors and page errors
// in `errors`, and Content-Security-Policy violations in `violations`.
async function open(browser, file, viewport, {javaScript = true} = {}) {
  const page = await browser.newPage();
  const url = 'file://' + path.resolve(file);
  const seen = {outside: [], errors: [], violations: []};
  await page.setViewport(viewport);
  await page.setJavaScriptEnabled(javaScript);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === url) return request.continue();
    seen.outside.push(request.url());
    return request.abort();
  });
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  // Installed by the driver, not by the page, so the page's policy does not apply.
  await page.evaluateOnNewDocument(() => {
    window.__qelViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__qelViolations.push({directive: e.effectiveDirective, sample: e.sample,
                                   blocked: e.blockedURI});
    });
  });
  await page.goto(url, {waitUntil: 'load'});
  seen.violations = await page.evaluate(() => window.__qelViolations);
  return {page, seen};
}

module.exports = {SKIPPED, skip, launch, open};
