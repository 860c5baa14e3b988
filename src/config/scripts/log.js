// Logging from a page: window.__MIVRA__.log. Installs only where the host namespace exists.
(function () {
  'use strict';
  if (!('__MIVRA__' in window)) return;
  var ns = window.__MIVRA__;

  var LogLevel = Object.freeze({ Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 });

  // The page location that called the logger: past this function, log() and the level's
  // own function, the fourth frame of the stack.
  function callerLocation() {
    var stack = new Error().stack;
    if (!stack) return undefined;
    var frames = stack.split('\n').map(function (l) {
      return l.trim();
    }).filter(function (l) {
      return l !== '' && l !== 'Error';
    });
    return frames.length > 3 ? frames[3].replace(/^at\s+/, '') : undefined;
  }

  async function log(level, message, options) {
    var opts = options || {};
    return ns.core.invoke('plugin:log|log', {
      level: level,
      message: message,
      location: callerLocation(),
      file: opts.file,
      line: opts.line,
      keyValues: opts.keyValues
    });
  }

  // Calls fn({level, message}) for every record that the host's log facility emits.
  async function attachLogger(fn) {
    return ns.event.listen('log://log', function (event) {
      var payload = event.payload || {};
      fn({ level: payload.level, message: payload.message });
    });
  }

  async function attachConsole() {
    return attachLogger(function (record) {
      switch (record.level) {
        case LogLevel.Trace:
          console.log(record.message);
          break;
        case LogLevel.Debug:
          console.debug(record.message);
          break;
        case LogLevel.Info:
          console.info(record.message);
          break;
        case LogLevel.Warn:
          console.warn(record.message);
          break;
        case LogLevel.Error:
          console.error(record.message);
          break;
        default:
          console.log(record.message);
      }
    });
  }

  var api = Object.freeze({
    LogLevel: LogLevel,
    trace: (message, options) => log(LogLevel.Trace, message, options),
    debug: (message, options) => log(LogLevel.Debug, message, options),
    info: (message, options) => log(LogLevel.Info, message, options),
    warn: (message, options) => log(LogLevel.Warn, message, options),
    error: (message, options) => log(LogLevel.Error, message, options),
    attachLogger: attachLogger,
    attachConsole: attachConsole
  });

  Object.defineProperty(ns, 'log', {
    value: api,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
