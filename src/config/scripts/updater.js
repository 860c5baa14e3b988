// The updater for pages: window.__MIVRA__.updater. check() resolves to null when there is no
// update, otherwise to an Update that downloads, installs and closes.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;

  // The core is read only when a function runs, never while this script installs: the
  // namespace need not hold it yet.
  function core() {
    return ns.core;
  }

  function progressChannel(onEvent) {
    var channel = new (core().Channel)();
    if (typeof onEvent === 'function') channel.onmessage = onEvent;
    return channel;
  }

  // An update is one of the core's resources, so its class is made on first use (and made
  // again only if the core offers another resource class).
  var made = { base: undefined, Update: undefined };
  function updateClass() {
    var Resource = core().Resource;
    if (made.base !== Resource) made = { base: Resource, Update: defineUpdate(Resource) };
    return made.Update;
  }

  function defineUpdate(Resource) {
    return class Update extends Resource {
      constructor(metadata) {
        super(metadata.rid);
        this.available = true;
        this.currentVersion = metadata.currentVersion;
        this.version = metadata.version;
        this.date = metadata.date;
        this.body = metadata.body;
        this.rawJson = metadata.rawJson;
        this.downloadedBytes = undefined;
      }

      // onEvent receives {event: "Started", data: {contentLength}}, then {event: "Progress",
      // data: {chunkLength}} per chunk, then {event: "Finished"}.
      async download(onEvent, options) {
        var args = { ...options, onEvent: progressChannel(onEvent), rid: this.rid };
        var bytesRid = await core().invoke('plugin:updater|download', args);
        this.downloadedBytes = new Resource(bytesRid);
      }

      async install() {
        if (!this.downloadedBytes) throw new Error('Update.install called before Update.download');
        await core().invoke('plugin:updater|install', {
          updateRid: this.rid,
          bytesRid: this.downloadedBytes.rid
        });
        this.downloadedBytes = undefined;
      }

      async downloadAndInstall(onEvent, options) {
        var args = { ...options, onEvent: progressChannel(onEvent), rid: this.rid };
        return core().invoke('plugin:updater|download_and_install', args);
      }

      async close() {
        if (this.downloadedBytes) await this.downloadedBytes.close();
        this.downloadedBytes = undefined;
        await super.close();
      }
    };
  }

  async function check(options) {
    var metadata = await core().invoke('plugin:updater|check', { ...options });
    return metadata ? new (updateClass())(metadata) : null;
  }

  Object.defineProperty(ns, 'updater', {
    value: Object.freeze({
      check: check,
      get Update() {
        return updateClass();
      }
    }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
