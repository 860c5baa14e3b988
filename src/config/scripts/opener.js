// The link opener for pages: window.__MIVRA__.opener.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;
  var opener = Object.freeze({
    openUrl: (url, openWith) => ns.core.invoke('plugin:opener|open_url', { url: url, with: openWith }),
    openPath: (path, openWith) =>
      ns.core.invoke('plugin:opener|open_path', { path: path, with: openWith }),
    revealItemInDir: (paths) =>
      ns.core.invoke('plugin:opener|reveal_item_in_dir', {
        paths: Array.isArray(paths) ? paths : [paths]
      })
  });
  Object.defineProperty(ns, 'opener', { value: opener, writable: false, enumerable: false, configurable: false });
})();
