'use strict';
// The real page scripts against the real host: every page message goes to the host's bridge
// (headless backend) and every reply and delivery comes back as the backend would carry it.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const vm = require('node:vm');
const { settle } = require('./page');

const pipePath = process.env.MIVRA_PAGE_PIPE;

// Waits for the host's deliveries, for ten seconds at most (a lost one fails the assertion after).
async function heardAtLeast(heard, count) {
  for (let i = 0; i < 1000 && heard.length < count; i++)
    await new Promise((resolve) => setTimeout(resolve, 10));
}

// A page on the relay transport: window.__MIVRA_IPC__ carries its calls to the host process;
// then the document runs exactly the scripts that the host lists for it.
function startHost() {
  const child = spawn(pipePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const pending = new Map();
  const pages = new Map();
  let next = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const out = JSON.parse(line);
    if (out.deliver !== undefined) pages.get(out.window).__MIVRA_BRIDGE__.receive(out.deliver);
    else if (out.scripts !== undefined) pending.get('scripts')(out.scripts);
    else pending.get(out.id)(out.reply);
  });
  const request = (key, line) =>
    new Promise((resolve) => {
      pending.set(key, resolve);
      child.stdin.write(JSON.stringify(line) + '\n');
    });
  return {
    async page(window, origin = 'local') {
      const sandbox = { console, crypto: globalThis.crypto, URL, addEventListener: () => {} };
      sandbox.window = sandbox;
      vm.createContext(sandbox);
      sandbox.__MIVRA_IPC__ = async (key, args) => {
        const id = next++;
        const text = JSON.stringify({ cmd: key, payload: args });
        const reply = JSON.parse(await request(id, { id, window, origin, text }));
        if (reply.ok) return reply.value;
        throw reply.error;
      };
      const scripts = await request('scripts', { scripts: window });
      scripts.forEach((text) => vm.runInContext(text, sandbox));
      pages.set(window, sandbox);
      return sandbox.__MIVRA__;
    },
    stop: () => child.stdin.end()
  };
}

test('page scripts and host agree on calls, replies, events, channels and resources', { skip: !pipePath && 'MIVRA_PAGE_PIPE is not set' }, async () => {
  const host = startHost();
  try {
    const main = await host.page('main');
    const overlay = await host.page('overlay');

    assert.strictEqual(await main.app.getName(), 'Mivra-Tracker');
    assert.strictEqual(await main.app.getVersion(), '1.0.0');
    const size = await overlay.window.getCurrentWindow().innerSize();
    assert.deepStrictEqual([size.type, size.width, size.height], ['Physical', 780, 490]);
    assert.strictEqual(await main.window.getCurrentWindow().isVisible(), true);

    const heard = [];
    await overlay.event.listen('score', (e) => heard.push(e.payload));
    await main.event.emit('score', { kills: 7 });
    await main.event.emitTo({ kind: 'Window', label: 'main' }, 'score', 'not for the overlay');
    // A delivery is a line of its own from the host, which may come after the emit's reply.
    await heardAtLeast(heard, 1);
    await settle();
    assert.deepStrictEqual(JSON.parse(JSON.stringify(heard)), [{ kills: 7 }]);
    // An own "__proto__" member (JSON.parse makes them) goes through like any other.
    const own = '{"__proto__":{"kills":8},"list":[{"__proto__":null}]}';
    await main.event.emit('score', JSON.parse(own));
    await heardAtLeast(heard, 2);
    assert.strictEqual(JSON.stringify(heard[1]), own);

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
    const page = await host.page('main', 'https://elsewhere.example/');
    await assert.rejects(page.core.invoke('toggle_overlay'), (e) => e === 'Command toggle_overlay not allowed by ACL');
    await assert.rejects(page.process.exit(), (e) => e === 'Command plugin:process|exit not allowed by ACL');
  } finally {
    host.stop();
  }
});
