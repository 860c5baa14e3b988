// The page end of the bridge between a document and the host. Runs first in every document,
// right after the backend's transport script, which leaves in window.__MIVRA_TRANSPORT__:
//   send(text) -> Promise<text>   carries one call to the host and resolves to its reply
//   windowLabel, webviewLabel     the labels of the window and web view that hold the page
// A call travels as the JSON text {"cmd", "payload", "options"}; the reply is the JSON text
// {"ok": true, "value": ...} or {"ok": false, "error": ...}. The host reaches the page by
// calling receive(text) with {"callback": id, "payload": ...}. Both ways carry data only.
(function() {
'use strict';
if (Object.prototype.hasOwnProperty.call(window, '__MIVRA_BRIDGE__')) return;

var given = window.__MIVRA_TRANSPORT__ || {};
try {
  delete window.__MIVRA_TRANSPORT__;
} catch (e) {
  // a transport that cannot be removed stays; the bridge keeps its own reference
}
var send = typeof given.send === 'function' ? given.send : null;
var metadata = Object.freeze({
  currentWindow: Object.freeze({label: String(given.windowLabel || '')}),
  currentWebview: Object.freeze({
    windowLabel: String(given.windowLabel || ''),
    label: String(given.webviewLabel || given.windowLabel || '')
  })
});

var callbacks = new Map();
var listeners = new Map();

function freshId() {
  var word = new Uint32Array(1);
  do {
    crypto.getRandomValues(word);
  } while (word[0] === 0 || callbacks.has(word[0]));
  return word[0];
}

function registerCallback(fn, once) {
  var id = freshId();
  callbacks.set(id, function(payload) {
    if (once) callbacks.delete(id);
    return fn && fn(payload);
  });
  return id;
}

function unregisterCallback(id) {
  callbacks.delete(id);
}

function invoke(cmd, payload, options) {
  var message = {
    cmd: String(cmd),
    payload: payload === undefined || payload === null ? {} : payload,
    options: options || {}
  };
  if (!send) return Promise.reject('the host transport is missing');
  var sent;
  try {
    sent = Promise.resolve(send(JSON.stringify(message)));
  } catch (error) {
    // a payload that cannot be written (a cycle, say) rejects like any failed call
    return Promise.reject(error);
  }
  return sent.then(function(reply) {
    var answer = typeof reply === 'string' ? JSON.parse(reply) : reply;
    if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
    throw answer ? answer.error : 'no answer';
  });
}

// Called by the host. An id that is not (or no longer) registered is ignored: the document
// that registered it may be gone.
function receive(text) {
  var message = typeof text === 'string' ? JSON.parse(text) : text;
  var fn = message && callbacks.get(message.callback);
  if (fn) fn(message.payload);
}

function registerListener(event, eventId, handlerId) {
  if (!listeners.has(event)) listeners.set(event, new Map());
  listeners.get(event).set(eventId, handlerId);
}

function unregisterListener(event, eventId) {
  var byId = listeners.get(event);
  if (!byId) return;
  var handlerId = byId.get(eventId);
  if (handlerId !== undefined) unregisterCallback(handlerId);
  byId.delete(eventId);
  if (byId.size === 0) listeners.delete(event);
}

Object.defineProperty(window, '__MIVRA_BRIDGE__', {
  value: Object.freeze({
    invoke: invoke,
    receive: receive,
    registerCallback: registerCallback,
    unregisterCallback: unregisterCallback,
    registerListener: registerListener,
    unregisterListener: unregisterListener,
    metadata: metadata
  }),
  writable: false,
  enumerable: false,
  configurable: false
});
})();
