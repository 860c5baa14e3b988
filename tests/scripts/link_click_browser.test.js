'use strict';
// The link script in a real browser page (headless Chromium): real links, real click events.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const read = (p) => fs.readFileSync(path.join(root, p), 'utf8');

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name]).toString().trim();
    } catch (e) {
      // try the next name
    }
  }
  return null;
}
const chromium = findChromium();

// Each case: the link's attributes, the click's keys and button, whether the page itself
// cancels the click first, and whether the script should hand the address on.
const cases = [
  { name: 'target _blank', attrs: 'href="https://tracker.mivra.example/a" target="_blank"', handed: 'https://tracker.mivra.example/a' },
  { name: 'click on a child of the link', attrs: 'href="https://tracker.mivra.example/b" target="_blank"', child: true, handed: 'https://tracker.mivra.example/b' },
  { name: 'ctrl-click', attrs: 'href="https://tracker.mivra.example/c"', init: { ctrlKey: true }, handed: 'https://tracker.mivra.example/c' },
  { name: 'shift-click', attrs: 'href="http://localhost:3000/d"', init: { shiftKey: true }, handed: 'http://localhost:3000/d' },
  { name: 'mail link', attrs: 'href="mailto:team@mivra.example" target="_blank"', handed: 'mailto:team@mivra.example' },
  { name: 'telephone link', attrs: 'href="tel:+33123" target="_blank"', handed: 'tel:+33123' },
  { name: 'plain click', attrs: 'href="https://tracker.mivra.example/e"', handed: null },
  { name: 'middle button', attrs: 'href="https://tracker.mivra.example/f" target="_blank"', init: { button: 1 }, handed: null },
  { name: 'alt held', attrs: 'href="https://tracker.mivra.example/g" target="_blank"', init: { altKey: true }, handed: null },
  { name: 'meta held', attrs: 'href="https://tracker.mivra.example/h" target="_blank"', init: { metaKey: true }, handed: null },
  { name: 'cancelled by the page', attrs: 'href="https://tracker.mivra.example/i" target="_blank"', pageCancels: true, handed: null },
  { name: 'file link', attrs: 'href="file:///etc/passwd" target="_blank"', handed: null },
  { name: 'javascript link', attrs: 'href="javascript:void(0)" target="_blank"', handed: null },
  { name: 'anchor without address', attrs: 'target="_blank"', handed: null },
  { name: 'relative link', attrs: 'href="/j" target="_blank"', handed: 'https://page.example/j' },
  { name: 'image-map area', kind: 'area', attrs: 'href="https://tracker.mivra.example/k" target="_blank"', handed: 'https://tracker.mivra.example/k' },
  { name: 'area ctrl-click', kind: 'area', attrs: 'href="/l"', init: { ctrlKey: true }, handed: 'https://page.example/l' },
  { name: 'area without address', kind: 'area', attrs: 'target="_blank"', handed: null },
  { name: 'svg link', kind: 'svg', attrs: 'href="https://tracker.mivra.example/m" target="_blank"', handed: 'https://tracker.mivra.example/m' },
  { name: 'svg xlink link', kind: 'svg', attrs: 'xlink:href="https://tracker.mivra.example/n" target="_blank"', handed: 'https://tracker.mivra.example/n' },
  { name: 'click on a shape in an svg link', kind: 'svg', child: true, attrs: 'href="/o" target="_blank"', handed: 'https://page.example/o' },
  { name: 'svg link plain click', kind: 'svg', attrs: 'href="https://tracker.mivra.example/p"', handed: null },
  { name: 'svg javascript link', kind: 'svg', attrs: 'href="javascript:void(0)" target="_blank"', handed: null },
  { name: 'svg anchor without address', kind: 'svg', attrs: 'target="_blank"', handed: null },
  { name: 'anchor without address inside a link', kind: 'nested', attrs: 'href="https://tracker.mivra.example/q" target="_blank"', handed: 'https://tracker.mivra.example/q' }
];

// The markup of case i: the element that the click starts on has id c<i> (a child) or l<i>.
function markup(c, i) {
  switch (c.kind) {
    case 'area':
      return `<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" usemap="#m${i}" width="10" height="10">` +
        `<map name="m${i}"><area id="l${i}" shape="rect" coords="0,0,10,10" ${c.attrs}></map>`;
    case 'svg':
      return `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">` +
        `<a id="l${i}" ${c.attrs}>${c.child ? `<rect id="c${i}" width="10" height="10"/>` : '<text>x</text>'}</a></svg>`;
    case 'nested':
      // Built by the parser as siblings, so nested here by hand below.
      return `<a id="l${i}" ${c.attrs}></a>`;
    default:
      return `<a id="l${i}" ${c.attrs}>${c.child ? `<span id="c${i}">in</span>` : 'x'}</a>`;
  }
}

function pageHtml() {
  const links = cases.map(markup).join('\n');
  const script = (text) => '<script>' + text.replace(/<\/script/g, '<\\/script') + '</script>';
  return `<!doctype html><html><head><base href="https://page.example/"></head><body>
${links}
<script>
var sent = [];
window.__MIVRA_TRANSPORT__ = { windowLabel: 'main', webviewLabel: 'main',
  send: function (t) { sent.push(JSON.parse(t)); return Promise.resolve('{"ok":true,"value":null}'); } };
</script>
${script(read('src/host/bridge.js'))}
${script(read('src/host/facilities/opener/link_click.js'))}
<script>
var cases = ${JSON.stringify(cases)};
var results = [];
// Runs after the link script: records what it did, then keeps the page where it is.
var byScript = false;
window.addEventListener('click', function (e) { byScript = e.defaultPrevented; e.preventDefault(); });
cases.forEach(function (c, i) {
  var link = document.getElementById('l' + i);
  if (c.kind === 'nested') {
    var inner = document.createElement('a');
    inner.id = 'c' + i;
    inner.target = '_blank';
    link.appendChild(inner);
    c.child = true;
  }
  var pageCancels = function (e) { e.preventDefault(); };
  if (c.pageCancels) link.addEventListener('click', pageCancels);
  var before = sent.length;
  byScript = false;
  var init = Object.assign({ bubbles: true, cancelable: true, composed: true, button: 0 }, c.init || {});
  (c.child ? document.getElementById('c' + i) : link).dispatchEvent(new MouseEvent('click', init));
  var call = sent.length > before ? sent[sent.length - 1] : null;
  results.push({ cancelled: byScript && !c.pageCancels, call: call });
});
document.body.setAttribute('data-results', JSON.stringify(results));
</script></body></html>`;
}

test('the link script hands on exactly the outward clicks in a real page', { skip: !chromium && 'no Chromium' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mivra-links-'));
  const file = path.join(dir, 'links.html');
  fs.writeFileSync(file, pageHtml());
  const dom = execFileSync(
    chromium,
    ['--headless', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + path.join(dir, 'profile'), '--dump-dom', 'file://' + file],
    { timeout: 60000, stdio: ['ignore', 'pipe', 'ignore'] }
  ).toString();
  const match = dom.match(/data-results="([^"]*)"/);
  assert.ok(match, 'the page wrote its results');
  const results = JSON.parse(match[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  cases.forEach((c, i) => {
    const r = results[i];
    if (c.handed) {
      assert.deepStrictEqual(r.call, { cmd: 'plugin:opener|open_url', payload: { url: c.handed }, options: {} }, c.name);
      assert.strictEqual(r.cancelled, true, c.name);
    } else {
      assert.strictEqual(r.call, null, c.name);
      assert.strictEqual(r.cancelled, false, c.name);
    }
  });
  fs.rmSync(dir, { recursive: true, force: true });
});
