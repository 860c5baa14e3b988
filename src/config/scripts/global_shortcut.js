// Global shortcuts as a page sees them: window.__MIVRA__.globalShortcut. Installs only where
// the host namespace exists.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;

  function call(cmd, args) {
    return ns.core.invoke('plugin:global-shortcut|' + cmd, args);
  }

  function list(shortcuts) {
    return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
  }

  var globalShortcut = Object.freeze({
    // The handler receives {shortcut, id, state} for each press and release.
    register: async function (shortcuts, handler) {
      var channel = new ns.core.Channel(handler);
      return call('register', { shortcuts: list(shortcuts), handler: channel });
    },
    unregister: async function (shortcuts) {
      return call('unregister', { shortcuts: list(shortcuts) });
    },
    unregisterAll: async function () {
      return call('unregister_all');
    },
    isRegistered: async function (shortcut) {
      return call('is_registered', { shortcut: shortcut });
    }
  });

  Object.defineProperty(ns, 'globalShortcut', {
    value: globalShortcut,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
