// The two start pages in a real browser engine.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LOCAL_URL, OFFICIAL_URL, OWN_ORIGIN, cardState, launch, load, openPage, ownPages, screenshot,
  startPageLeftNoHistory,
} from './browser_helpers.mjs';

const EMERALD = 'rgb(16, 185, 129)';
const RED = 'rgb(255, 70, 85)';
const OFFLINE_AFTER_MS = 3500;
const RETRY_AFTER_MS = 3500;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

describe('online start page', () => {
  test('replaces its location with the online service', async () => {
    const tracker = { body: '<!DOCTYPE html><title>tracker</title>' };
    const { page, requests, close } = await openPage(browser, {
      serve: ownPages({ [`${OFFICIAL_URL}/`]: tracker }),
    });
    await page.goto(`${OWN_ORIGIN}/index.html`);
    await page.waitForURL(`${OFFICIAL_URL}/`);
    assert.equal(await page.title(), 'tracker');
    assert.ok(requests.includes(`${OFFICIAL_URL}/`));
    assert.ok(await startPageLeftNoHistory(page));
    await close();
  });

  test('shows its connecting card while the service does not answer', async () => {
    const { page, close } = await openPage(browser, { serve: ownPages() });
    await load(page, `${OWN_ORIGIN}/index.html`);
    assert.equal(await page.title(), 'Mivra-Tracker — Bureau Officiel');
    const state = await cardState(page);
    assert.deepEqual(
      { ...state, badgeColor: undefined },
      {
        offline: false, badgeColor: undefined, spinner: true, status: 'Connexion en cours...',
        sub: 'Lancement des services en ligne...', retry: false, hint: undefined,
      });
    assert.equal(state.badgeColor, RED);
    assert.equal(await page.locator('h1').innerText(), 'MIVRA-TRACKER');
    assert.equal(await page.locator('img.logo').evaluate((img) => img.naturalWidth), 128);
    await screenshot(page, 'start-page-online.png');
    await close();
  });

  test('shows its retry button 3,500 ms after each attempt, its texts unchanged', async () => {
    const { page, requests, close } = await openPage(browser, { serve: ownPages(), clock: true });
    const attempts = () => requests.filter((url) => url === `${OFFICIAL_URL}/`).length;
    await load(page, `${OWN_ORIGIN}/index.html`);
    const connecting = {
      offline: false, badgeColor: RED, spinner: true, status: 'Connexion en cours...',
      sub: 'Lancement des services en ligne...', retry: false, hint: undefined,
    };
    for (const attempt of [1, 2]) {
      assert.equal(attempts(), attempt);
      assert.deepEqual(await cardState(page), connecting, `attempt ${attempt} connecting`);
      await page.clock.runFor(RETRY_AFTER_MS - 1);
      assert.deepEqual(await cardState(page), connecting, `attempt ${attempt} just before`);
      await page.clock.runFor(1);
      assert.deepEqual(await cardState(page), { ...connecting, retry: true },
                       `attempt ${attempt} with the button`);
      if (attempt === 1) await screenshot(page, 'start-page-online-retry.png');
      assert.equal(await page.locator('#btnRetry').innerText(), '🔄 RÉESSAYER');
      await page.locator('#btnRetry').click();
    }
    await close();
  });
});

describe('local start page', () => {
  test('asks for the local server and turns offline 3,500 ms after each attempt', async () => {
    const { page, requests, close } = await openPage(browser, { serve: ownPages(), clock: true });
    const attempts = () => requests.filter((url) => url === `${LOCAL_URL}/`).length;
    await load(page, `${OWN_ORIGIN}/index-local.html`);
    assert.equal(await page.title(), 'Mivra-Tracker — Bureau Local (Dev)');

    const connecting = {
      offline: false, badgeColor: EMERALD, spinner: true, status: 'Connexion au serveur local...',
      sub: 'Lancement de http://localhost:3000...', retry: false, hint: false,
    };
    const offline = {
      offline: true, badgeColor: RED, spinner: false, status: 'Serveur local éteint (Port 3000)',
      sub: "Impossible de joindre http://localhost:3000. Lancez le tracker local via Quillon ou 'npm run dev' pour continuer.",
      retry: true, hint: true,
    };
    await screenshot(page, 'start-page-local.png');

    for (const attempt of [1, 2]) {
      assert.equal(attempts(), attempt);
      assert.deepEqual(await cardState(page), connecting, `attempt ${attempt} connecting`);
      await page.clock.runFor(OFFLINE_AFTER_MS - 1);
      assert.deepEqual(await cardState(page), connecting, `attempt ${attempt} just before`);
      await page.clock.runFor(1);
      assert.deepEqual(await cardState(page), offline, `attempt ${attempt} offline`);
      if (attempt === 1) await screenshot(page, 'start-page-local-offline.png');
      await page.locator('#btnRetry').click();
    }
    assert.equal(
      await page.locator('#hintText').textContent(),
      '💡 Astuce : Démarrez le tracker via Quillon ("⚡ Démarrer Tracker") ou avec la commande "npm run dev", puis cliquez sur Réessayer.');
    await close();
  });

  test('goes to the local server when it answers', async () => {
    const tracker = { body: '<!DOCTYPE html><title>local tracker</title>' };
    const { page, close } = await openPage(browser, {
      serve: ownPages({ [`${LOCAL_URL}/`]: tracker }),
    });
    await page.goto(`${OWN_ORIGIN}/index-local.html`);
    await page.waitForURL(`${LOCAL_URL}/`);
    assert.equal(await page.title(), 'local tracker');
    assert.ok(await startPageLeftNoHistory(page));
    await close();
  });
});

describe('logo that fails to load', () => {
  for (const file of ['index-online.html', 'index-local.html']) {
    test(`hides itself on ${file} and keeps its 72px slot`, async () => {
      const layout = async (serve) => {
        const { page, close } = await openPage(browser, { serve });
        await load(page, `${OWN_ORIGIN}/${file}`);
        const result = await page.evaluate(() => {
          const box = (selector) => {
            const r = document.querySelector(selector).getBoundingClientRect();
            return { x: r.x, y: r.y, width: r.width, height: r.height };
          };
          return {
            logoShown: getComputedStyle(document.querySelector('img.logo')).display !== 'none',
            slot: box('.logo-container'),
            heading: box('h1'),
            card: box('.card'),
          };
        });
        await close();
        return result;
      };
      const withLogo = await layout(ownPages());
      const without = await layout(ownPages({ [`${OWN_ORIGIN}/icon.png`]: { status: 404 } }));
      assert.equal(withLogo.logoShown, true);
      assert.equal(without.logoShown, false);
      assert.equal(without.slot.width, 72);
      assert.equal(without.slot.height, 72);
      assert.deepEqual(without, { ...withLogo, logoShown: false });
    });
  }
});
