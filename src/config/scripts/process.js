// Ending or restarting the program from a page: window.__MIVRA__.process.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;
  var proc = Object.freeze({
    exit: (code) => ns.core.invoke('plugin:process|exit', { code: code === undefined ? 0 : code }),
    relaunch: () => ns.core.invoke('plugin:process|restart')
  });
  Object.defineProperty(ns, 'process', { value: proc, writable: false, enumerable: false, configurable: false });
})();
