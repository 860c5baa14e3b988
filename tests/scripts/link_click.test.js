'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makePage } = require('./page');

// A click on a link with the given attributes, as the page's window would see it.
function click(page, { href = 'https://tracker.mivra.example/a', target = '', button = 0, prevented = false, keys = {}, nested = true } = {}) {
  const link = { nodeName: 'A', href, target };
  const path = nested ? [{ nodeName: 'SPAN' }, link, { nodeName: 'BODY' }] : [{ nodeName: 'DIV' }];
  const event = {
    defaultPrevented: prevented,
    button,
    altKey: !!keys.alt,
    metaKey: !!keys.meta,
    ctrlKey: !!keys.ctrl,
    shiftKey: !!keys.shift,
    composedPath: () => path,
    preventDefault() {
      this.defaultPrevented = true;
      this.cancelledByScript = true;
    }
  };
  page.dispatch('click', event);
  return event;
}

const cases = [
  ['target _blank', { target: '_blank' }, true],
  ['ctrl on https', { keys: { ctrl: true } }, true],
  ['shift on https', { keys: { shift: true } }, true],
  ['mailto in new window', { href: 'mailto:a@b.example', target: '_blank' }, true],
  ['tel in new window', { href: 'tel:+331234', target: '_blank' }, true],
  ['http in new window', { href: 'http://localhost:3000/x', target: '_blank' }, true],
  ['plain click navigates in place', {}, false],
  ['already cancelled', { target: '_blank', prevented: true }, false],
  ['middle button', { target: '_blank', button: 1 }, false],
  ['alt held', { target: '_blank', keys: { alt: true } }, false],
  ['meta held', { target: '_blank', keys: { meta: true, ctrl: true } }, false],
  ['file scheme', { href: 'file:///etc/passwd', target: '_blank' }, false],
  ['javascript scheme', { href: 'javascript:alert(1)', target: '_blank' }, false],
  ['link without address', { href: '', target: '_blank' }, false],
  ['no link on the path', { target: '_blank', nested: false }, false]
];

test('the link script hands exactly the outward clicks to the opener', async () => {
  for (const [name, options, handed] of cases) {
    const page = makePage({ scripts: ['bridge', 'linkClick'] });
    const event = click(page, options);
    await new Promise((r) => setImmediate(r));
    assert.strictEqual(!!event.cancelledByScript, handed, name);
    if (handed) assert.deepStrictEqual(page.calls, [{ cmd: 'plugin:opener|open_url', payload: { url: options.href || 'https://tracker.mivra.example/a' }, options: {} }], name);
    else assert.deepStrictEqual(page.calls, [], name);
  }
});
