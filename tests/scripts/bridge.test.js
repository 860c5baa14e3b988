'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makePage, HostRefusal, settle } = require('./page');

test('the bridge takes the transport away from the page and keeps the labels', () => {
  const page = makePage({ scripts: ['bridge'], labels: ['overlay', 'overlay'] });
  assert.strictEqual(page.window.__MIVRA_TRANSPORT__, undefined);
  const meta = page.window.__MIVRA_BRIDGE__.metadata;
  assert.strictEqual(meta.currentWindow.label, 'overlay');
  assert.strictEqual(meta.currentWebview.label, 'overlay');
  assert.throws(() => {
    'use strict';
    page.window.__MIVRA_BRIDGE__ = {};
  });
});

test('a call travels as cmd, payload and options, and its reply settles the promise', async () => {
  const page = makePage({
    scripts: ['bridge'],
    answer: (cmd) => (cmd === 'fails' ? new HostRefusal('Command fails not allowed by ACL') : 42)
  });
  const bridge = page.window.__MIVRA_BRIDGE__;
  assert.strictEqual(await bridge.invoke('get_app_version'), 42);
  await assert.rejects(bridge.invoke('fails', { a: 1 }), (e) => e === 'Command fails not allowed by ACL');
  assert.deepStrictEqual(page.calls, [
    { cmd: 'get_app_version', payload: {}, options: {} },
    { cmd: 'fails', payload: { a: 1 }, options: {} }
  ]);
});

test('a bridge without a transport rejects instead of leaving the call open', async () => {
  const page = makePage({ scripts: [] });
  delete page.window.__MIVRA_TRANSPORT__;
  page.run('bridge');
  await assert.rejects(page.window.__MIVRA_BRIDGE__.invoke('x'));
});

test('callbacks run by id; once-callbacks and unknown ids do not run again', () => {
  const page = makePage({ scripts: ['bridge'] });
  const bridge = page.window.__MIVRA_BRIDGE__;
  const seen = [];
  const many = bridge.registerCallback((p) => seen.push(['many', p]), false);
  const one = bridge.registerCallback((p) => seen.push(['one', p]), true);
  assert.notStrictEqual(many, one);
  page.deliver(many, 1);
  page.deliver(one, 2);
  page.deliver(one, 3);
  page.deliver(12345, 4);
  bridge.unregisterCallback(many);
  page.deliver(many, 5);
  assert.deepStrictEqual(seen, [['many', 1], ['one', 2]]);
});

test('unregistering a listener drops its handler callback', async () => {
  const page = makePage({ scripts: ['bridge'] });
  const bridge = page.window.__MIVRA_BRIDGE__;
  let count = 0;
  const handler = bridge.registerCallback(() => count++, false);
  bridge.registerListener('ev', 7, handler);
  page.deliver(handler, {});
  bridge.unregisterListener('ev', 7);
  page.deliver(handler, {});
  assert.strictEqual(count, 1);
  await settle();
});
