// The overlay window's start page in a real browser engine: where it sends the window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HOSTING_DOMAIN, LOCAL_URL, OFFICIAL_URL, OWN_ORIGIN, launch, load, openPage, ownPages,
  startPageLeftNoHistory,
} from './browser_helpers.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const overlayStub = { body: '<!DOCTYPE html><title>overlay route</title>' };

// Serves overlay.html at any address given, and a stub at both overlay routes.
const serve = (url) => {
  if (url.pathname.endsWith('overlay.html')) return 'overlay.html';
  if (url.href === `${LOCAL_URL}/overlay` || url.href === `${OFFICIAL_URL}/overlay`) {
    return overlayStub;
  }
  return ownPages()(url);
};

const cases = [
  { from: `${OWN_ORIGIN}/overlay.html`, to: `${LOCAL_URL}/overlay` },
  { from: 'http://127.0.0.1:8123/overlay.html', to: `${LOCAL_URL}/overlay` },
  { from: `${OWN_ORIGIN}/overlay.html?mode=online`, to: `${OFFICIAL_URL}/overlay` },
  { from: `${OWN_ORIGIN}/online/overlay.html`, to: `${OFFICIAL_URL}/overlay` },
  { from: `https://${HOSTING_DOMAIN}/overlay.html`, to: `${OFFICIAL_URL}/overlay` },
  { from: `https://cdn.${HOSTING_DOMAIN}/overlay.html`, to: `${OFFICIAL_URL}/overlay` },
];

for (const { from, to } of cases) {
  test(`from ${from} it goes to ${to}`, async () => {
    const { page, close } = await openPage(browser, { serve });
    await page.goto(from);
    await page.waitForURL(to);
    assert.equal(await page.title(), 'overlay route');
    assert.ok(await startPageLeftNoHistory(page));
    await close();
  });
}

test('is a transparent document with nothing to show', async () => {
  const { page, close } = await openPage(browser, {
    serve: (url) => (url.origin === OWN_ORIGIN ? 'overlay.html' : 'stay'),
  });
  await load(page, `${OWN_ORIGIN}/overlay.html`);
  assert.equal(await page.title(), 'Mivra-Tracker In-Game Overlay');
  const look = await page.evaluate(() => ({
    html: getComputedStyle(document.documentElement).backgroundColor,
    body: getComputedStyle(document.body).backgroundColor,
    text: document.body.innerText,
  }));
  assert.deepEqual(look, { html: 'rgba(0, 0, 0, 0)', body: 'rgba(0, 0, 0, 0)', text: '' });
  await close();
});
