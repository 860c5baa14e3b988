// The updater for pages: window.__MIVRA__.updater. check() resolves to null when there is no
// update, otherwise to an Update that downloads, installs and closes.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;
  var core = ns.core;

  function progressChannel(onEvent) {
    var channel = new core.Channel();
    if (typeof onEvent === 'function') channel.onmessage = onEvent;
    return channel;
  }

  class Update extends core.Resource {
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
      var args = Object.assign({}, options || {}, {
        onEvent: progressChannel(onEvent),
        rid: this.rid
      });
      var bytesRid = await core.invoke('plugin:updater|download', args);
      this.downloadedBytes = new core.Resource(bytesRid);
    }

    async install() {
      if (!this.downloadedBytes) throw new Error('Update.install called before Update.download');
      await core.invoke('plugin:updater|install', {
        updateRid: this.rid,
        bytesRid: this.downloadedBytes.rid
      });
      this.downloadedBytes = undefined;
    }

    async downloadAndInstall(onEvent, options) {
      var args = Object.assign({}, options || {}, {
        onEvent: progressChannel(onEvent),
        rid: this.rid
      });
      return core.invoke('plugin:updater|download_and_install', args);
    }

    async close() {
      if (this.downloadedBytes) await this.downloadedBytes.close();
      this.downloadedBytes = undefined;
      await super.close();
    }
  }

  async function check(options) {
    var metadata = await core.invoke('plugin:updater|check', Object.assign({}, options || {}));
    return metadata ? new Update(metadata) : null;
  }

  Object.defineProperty(ns, 'updater', {
    value: Object.freeze({ check: check, Update: Update }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
