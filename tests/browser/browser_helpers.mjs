// Shared set-up of the page tests: Debian's Chromium driven by playwright-core, the built pages
// served from a stand-in for the program's local origin, every other address answered by the
// test itself. No request leaves the machine.
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests are started by ctest)`);
  return value;
};

const { chromium } = createRequire(path.join(env('MIVRA_BROWSER_DEPS'), 'package.json'))(
  'playwright-core');

export const PAGES_DIR = env('MIVRA_PAGES_DIR');
export const OUTPUT_DIR = env('MIVRA_TEST_OUTPUT');
export const OFFICIAL_URL = `https://${env('MIVRA_ONLINE_HOST')}`;
export const HOSTING_DOMAIN = env('MIVRA_HOSTING_DOMAIN');
export const LOCAL_URL = 'http://localhost:3000';
// Where the tests serve the built pages: an address with neither the hosting domain nor
// "online" in it, like the program's own local origin.
export const OWN_ORIGIN = 'http://mivra.localhost';

const TYPES = { '.html': 'text/html', '.png': 'image/png' };

export async function launch() {
  return chromium.launch({
    executablePath: process.env.MIVRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Belt and braces: should a request ever get past the routes, it resolves nowhere.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND'],
  });
}

// Opens a page in the main window's size. `serve(url)` decides about every request: a file
// name to serve from the built pages, {status}, {body} (HTML), or 'stay' for a navigation that
// must leave the current page on screen, as when a server gives nothing that replaces it
// (answered with 204 No Content, which a browser does not navigate to). Every request is
// recorded.
export async function openPage(browser, { serve, clock = false }) {
  const context = await browser.newContext({ viewport: { width: 1380, height: 880 } });
  const page = await context.newPage();
  const requests = [];
  if (clock) {
    // Page time stands still unless the test moves it.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.route('**/*', async (route) => {
    const url = route.request().url();
    requests.push(url);
    try {
      const answer = serve(new URL(url));
      if (answer === 'stay') return await route.fulfill({ status: 204 });
      if (typeof answer === 'string') {
        return await route.fulfill({
          status: 200,
          contentType: TYPES[path.extname(answer)],
          body: readFileSync(path.join(PAGES_DIR, answer)),
        });
      }
      if (answer?.body !== undefined) {
        return await route.fulfill({ status: 200, contentType: 'text/html', body: answer.body });
      }
      return await route.fulfill({ status: answer?.status ?? 404, body: '' });
    } catch (error) {
      console.error(`serving ${url}: ${error.message}`);
      return route.fulfill({ status: 500, body: '' }).catch(() => {});
    }
  });
  return { page, requests, close: () => context.close() };
}

// Loads a start page that stays on screen. Its script starts a navigation while the page is
// still loading, which the driver's own load tracking takes for the page's; so wait for the
// document itself instead.
export async function load(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => document.readyState === 'complete');
}

// The built pages under OWN_ORIGIN by file name ("/index.html" is the online page, as in the
// program's table); every other address leaves the page on screen unless overridden.
export function ownPages(overrides = {}) {
  return (url) => {
    if (url.href in overrides) return overrides[url.href];
    if (url.origin !== OWN_ORIGIN) return 'stay';
    const file = url.pathname.slice(1);
    return file === 'index.html' ? 'index-online.html' : file;
  };
}

// True when the page before `page`'s current one in the history is the blank page it started
// on, i.e. the start page replaced itself rather than adding an entry.
export async function startPageLeftNoHistory(page) {
  await page.goBack({ waitUntil: 'commit' });
  return page.url() === 'about:blank';
}

export async function screenshot(page, name) {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  const file = path.join(OUTPUT_DIR, name);
  await page.screenshot({ path: file });
  return file;
}

// Display, text and colour of the start page's parts, read in one go.
export async function cardState(page) {
  return page.evaluate(() => {
    const shown = (id) => {
      const el = document.getElementById(id);
      return el ? getComputedStyle(el).display !== 'none' : undefined;
    };
    const badge = document.getElementById('statusBadge');
    return {
      offline: badge.classList.contains('offline'),
      badgeColor: getComputedStyle(badge).color,
      spinner: shown('spinner'),
      status: document.getElementById('statusText').textContent,
      sub: document.getElementById('subText').textContent,
      retry: shown('btnRetry'),
      hint: shown('hintText'),
    };
  });
}
