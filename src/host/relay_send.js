// The send function of the relay transport: the document's host offers the page
// window.__MIVRA_IPC__(key, args), which resolves to the command's value or rejects with the
// host's error text; this turns it into the bridge's text-in, text-out form.
(function (text) {
  var message = JSON.parse(text);
  return window.__MIVRA_IPC__(message.cmd, message.payload).then(
    function (value) {
      return JSON.stringify({ ok: true, value: value === undefined ? null : value });
    },
    function (error) {
      return JSON.stringify({ ok: false, error: error });
    }
  );
})
