'use strict';
// The real page scripts against the real host: every page message goes to the host's bridge
// (headless backend) and every reply and delivery comes back as the backend would carry it.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const { makePage, settle } = require('./page');

const pipePath = process.env.MIVRA_PAGE_PIPE;

function startHost() {
  const child = spawn(pipePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const pending = new Map();
  const pages = new Map();
  let next = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const out = JSON.parse(line);
    if (out.deliver !== undefined) pages.get(out.window).window.__MIVRA_BRIDGE__.receive(out.deliver);
    else pending.get(out.id)(out.reply);
  });
  return {
    page(window, origin = 'local') {
      const page = makePage({
        labels: [window, window],
        send: (text) =>
          new Promise((resolve) => {
            const id = next++;
            pending.set(id, resolve);
            child.stdin.write(JSON.stringify({ id, window, origin, text }) + '\n');
          })
      });
      pages.set(window, page);
      return page;
    },
    stop: () => child.stdin.end()
  };
}

test('page scripts and host agree on calls, replies, events, channels and resources', { skip: !pipePath && 'MIVRA_PAGE_PIPE is not set' }, async () => {
  const host = startHost();
  try {
    const main = host.page('main').ns();
    const overlay = host.page('overlay').ns();

    assert.strictEqual(await main.app.getName(), 'Mivra-Tracker');
    assert.strictEqual(await main.app.getVersion(), '1.0.0');
    const size = await overlay.window.getCurrentWindow().innerSize();
    assert.deepStrictEqual([size.type, size.width, size.height], ['Physical', 780, 490]);
    assert.strictEqual(await main.window.getCurrentWindow().isVisible(), true);

    const heard = [];
    await overlay.event.listen('score', (e) => heard.push(e.payload));
    await main.event.emit('score', { kills: 7 });
    await main.event.emitTo({ kind: 'Window', label: 'main' }, 'score', 'not for the overlay');
    await settle();
    assert.deepStrictEqual(JSON.parse(JSON.stringify(heard)), [{ kills: 7 }]);

    const image = await main.image.Image.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
    assert.deepStrictEqual(Array.from(await image.rgba()), [1, 2, 3, 4, 5, 6, 7, 8]);
    await image.close();
    await assert.rejects(image.size(), (e) => e === `resource id ${image.rid} is invalid`);

    const listener = await main.app.onBackButtonPress(() => {});
    await listener.unregister();

    assert.strictEqual(await main.path.join('/a', 'b', '../c'), '/a/c');
    await assert.rejects(main.menu.Menu.new(), (e) => e === 'Command plugin:menu|new not found');
  } finally {
    host.stop();
  }
});

test('a page on a foreign origin is refused with the host text', { skip: !pipePath && 'MIVRA_PAGE_PIPE is not set' }, async () => {
  const host = startHost();
  try {
    const page = host.page('main', 'https://elsewhere.example/').ns();
    await assert.rejects(page.core.invoke('toggle_overlay'), (e) => e === 'Command toggle_overlay not allowed by ACL');
    await assert.rejects(page.process.exit(), (e) => e === 'Command plugin:process|exit not allowed by ACL');
  } finally {
    host.stop();
  }
});
