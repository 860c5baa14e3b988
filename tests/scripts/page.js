// A page for the page-side scripts to run in: a fresh script context whose global object is
// its window, and a transport that records every call and answers from a test's table.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.join(__dirname, '..', '..');
const sources = {
  bridge: 'src/host/bridge.js',
  core: 'src/config/scripts/core.js',
  globalShortcut: 'src/config/scripts/global_shortcut.js',
  log: 'src/config/scripts/log.js',
  opener: 'src/config/scripts/opener.js',
  process: 'src/config/scripts/process.js',
  updater: 'src/config/scripts/updater.js',
  linkClick: 'src/host/facilities/opener/link_click.js'
};
const text = (name) => fs.readFileSync(path.join(root, sources[name]), 'utf8');
const documentScripts = ['bridge', 'core', 'globalShortcut', 'log', 'opener', 'process', 'updater'];

class HostRefusal {
  constructor(text) {
    this.text = text;
  }
}

// answer(cmd, payload) gives the value of a call, a HostRefusal for an error reply, or a
// promise of either. Unanswered keys resolve to null. A page given `send` hands its message
// texts to it instead and takes the reply texts it resolves to, as a backend's transport does.
function makePage({ scripts = documentScripts, answer = () => null, labels = ['main', 'main'], send } = {}) {
  const calls = [];
  const listeners = [];
  const sandbox = {
    console,
    crypto: globalThis.crypto,
    URL,
    addEventListener: (type, fn) => listeners.push({ type, fn })
  };
  sandbox.window = sandbox;
  vm.createContext(sandbox);
  sandbox.__MIVRA_TRANSPORT__ = {
    windowLabel: labels[0],
    webviewLabel: labels[1],
    send: async (message) => {
      const call = JSON.parse(message);
      calls.push(call);
      if (send) return send(message);
      try {
        const value = await answer(call.cmd, call.payload);
        if (value instanceof HostRefusal) return JSON.stringify({ ok: false, error: value.text });
        return JSON.stringify({ ok: true, value: value === undefined ? null : value });
      } catch (e) {
        return JSON.stringify({ ok: false, error: String(e) });
      }
    }
  };
  const page = {
    window: sandbox,
    calls,
    keys: () => calls.map((c) => c.cmd),
    run: (name) => vm.runInContext(text(name), sandbox, { filename: sources[name] }),
    // The host calls a page callback.
    deliver: (callback, payload) =>
      sandbox.__MIVRA_BRIDGE__.receive(JSON.stringify({ callback, payload })),
    dispatch: (type, event) => listeners.filter((l) => l.type === type).forEach((l) => l.fn(event)),
    ns: () => sandbox.__MIVRA__
  };
  scripts.forEach(page.run);
  return page;
}

// Lets every pending promise job run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

module.exports = { makePage, HostRefusal, settle, documentScripts };
