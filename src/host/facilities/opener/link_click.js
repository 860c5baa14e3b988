// Hands outward links to the system's browser: a main-button click, without Alt or Meta, on a
// link that opens a new window (target "_blank", or Ctrl or Shift held) and whose scheme is a
// web, mail or telephone one. Every other click is left to the page.
(function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  var SVG = 'http://www.w3.org/2000/svg';
  var XLINK = 'http://www.w3.org/1999/xlink';

  // SVG links reflect their attributes as animated strings; HTML links as plain ones.
  function text(value) {
    if (typeof value === 'string') return value;
    return value && typeof value.animVal === 'string' ? value.animVal : '';
  }

  // The address of a link element as written, or '' for anything else: HTML <a> and <area>
  // with an href, and SVG <a> with an href or xlink:href. Elements without one are no link,
  // as for the browser itself.
  function address(node) {
    if (!node || typeof node.nodeName !== 'string') return '';
    var name = node.nodeName.toLowerCase();
    if (node.namespaceURI === SVG) {
      if (name !== 'a') return '';
      var href = text(node.href);
      if (!href && typeof node.getAttributeNS === 'function')
        href = node.getAttributeNS(XLINK, 'href') || '';
      return href;
    }
    return name === 'a' || name === 'area' ? text(node.href) : '';
  }

  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var link = path.find(function (node) {
      return address(node) !== '';
    });
    if (!link) return;
    if (!(text(link.target) === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(address(link), link.baseURI);
    } catch (err) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var bridge = window.__MIVRA_BRIDGE__;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
