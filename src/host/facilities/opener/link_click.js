// Hands outward links to the system's browser: a main-button click, without Alt or Meta, on a
// link that opens a new window (target "_blank", or Ctrl or Shift held) and whose scheme is a
// web, mail or telephone one. Every other click is left to the page.
(function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var link = path.find(function (el) {
      return el && typeof el.nodeName === 'string' && el.nodeName.toUpperCase() === 'A';
    });
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (err) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var bridge = window.__MIVRA_BRIDGE__;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: link.href }).catch(function () {});
  });
})();
