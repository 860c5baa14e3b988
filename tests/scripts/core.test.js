'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { makePage, HostRefusal, settle, documentScripts } = require('./page');

const facilityMembers = ['globalShortcut', 'log', 'opener', 'process', 'updater'];

test('the core builds the namespace; each facility script adds a fixed, hidden member', () => {
  const page = makePage();
  const ns = page.ns();
  for (const part of ['core', 'event', 'dpi', 'image', 'menu', 'tray', 'window', 'webview', 'app', 'path', 'testing'])
    assert.ok(ns[part], part);
  for (const member of facilityMembers) {
    const d = Object.getOwnPropertyDescriptor(ns, member);
    assert.ok(d && d.value, member);
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [false, false, false], member);
    assert.throws(() => {
      ns[member] = {};
    }, TypeError);
    assert.throws(() => {
      delete ns[member];
    }, TypeError);
    assert.ok(!Object.keys(ns).includes(member));
  }
});

test('the members past the core and events are made when first read and then stay as they are', () => {
  const parts = ['core', 'event', 'dpi', 'image', 'menu', 'tray', 'window', 'webview', 'app', 'path', 'testing'];
  const page = makePage();
  const ns = page.ns();
  assert.deepStrictEqual(Object.keys(ns), parts);
  const win = ns.window;
  assert.strictEqual(ns.window, win);
  assert.strictEqual(typeof win.getCurrentWindow, 'function');
  assert.ok(new ns.webview.WebviewWindow('x') instanceof win.Window, 'the parts made together share their classes');
  const d = Object.getOwnPropertyDescriptor(ns, 'window');
  assert.deepStrictEqual([d.value, d.writable, d.enumerable, d.configurable], [win, true, true, true]);
  assert.deepStrictEqual(Object.keys(ns), parts);
  // A member can be replaced before it was ever read, and reads back as given.
  const other = makePage().ns();
  other.menu = 'replaced';
  assert.strictEqual(other.menu, 'replaced');
  // A namespace that the page froze before reading still gives its members.
  const frozen = makePage().ns();
  Object.freeze(frozen);
  assert.strictEqual(typeof frozen.path.join, 'function');
  assert.strictEqual(frozen.path, frozen.path);
});

test('a facility script in a document without the namespace changes nothing', () => {
  const page = makePage({ scripts: ['bridge'] });
  const before = Object.getOwnPropertyNames(page.window).sort();
  for (const name of documentScripts.slice(2)) page.run(name);
  assert.deepStrictEqual(Object.getOwnPropertyNames(page.window).sort(), before);
  assert.strictEqual(page.calls.length, 0);
});

test('the facility scripts install on a bare namespace and read the core only when called', async () => {
  const page = makePage({ scripts: ['bridge'] });
  page.window.__MIVRA__ = {};
  for (const name of documentScripts.slice(2)) page.run(name);
  const ns = page.ns();
  for (const member of facilityMembers) assert.ok(Object.getOwnPropertyDescriptor(ns, member), member);
  // A core that arrives afterwards is the one that the members call through.
  const host = makePage({
    answer: (cmd) => (cmd === 'plugin:updater|check' ? { rid: 4, currentVersion: '1.0.0', version: '1.1.0' } : null)
  });
  ns.core = host.ns().core;
  const update = await ns.updater.check();
  assert.ok(update instanceof ns.core.Resource);
  assert.ok(update instanceof ns.updater.Update);
  assert.deepStrictEqual([update.version, update.rid], ['1.1.0', 4]);
  await update.downloadAndInstall();
  await ns.process.exit(2);
  assert.deepStrictEqual(host.keys(), ['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|exit']);
  assert.strictEqual(page.calls.length, 0);
});

test('the core replaces an earlier value under the namespace name', () => {
  const page = makePage({ scripts: ['bridge'] });
  page.window.__MIVRA__ = 'earlier';
  page.run('core');
  assert.strictEqual(typeof page.ns().core.invoke, 'function');
});

test('invoke sends an empty object without arguments and hands back the reply or the error text', async () => {
  const page = makePage({
    answer: (cmd) => (cmd === 'is_valorant_running' ? new HostRefusal('Command is_valorant_running not allowed by ACL') : 'ok')
  });
  const { invoke } = page.ns().core;
  assert.strictEqual(await invoke('toggle_overlay'), 'ok');
  await invoke('set_overlay_size', { width: 400, height: 300 });
  await assert.rejects(invoke('is_valorant_running'), (e) => e === 'Command is_valorant_running not allowed by ACL');
  assert.deepStrictEqual(
    page.calls.map((c) => [c.cmd, c.payload]),
    [
      ['toggle_overlay', {}],
      ['set_overlay_size', { width: 400, height: 300 }],
      ['is_valorant_running', {}]
    ]
  );
});

// A bridge stand-in that records what the core does with callbacks.
function recordingBridge(page) {
  const log = [];
  const callbacks = new Map();
  let next = 1;
  page.window.__MIVRA_BRIDGE__ = {
    registerCallback: (fn) => {
      callbacks.set(next, fn);
      return next++;
    },
    unregisterCallback: (id) => {
      log.push('unregister ' + id);
      callbacks.delete(id);
    },
    invoke: async () => null
  };
  return { log, fire: (id, payload) => callbacks.get(id)(payload), has: (id) => callbacks.has(id) };
}

test('a channel hands messages on in index order and lets go of its callback after the end mark', () => {
  const page = makePage({ scripts: ['core'] });
  const bridge = recordingBridge(page);
  const channel = new (page.ns().core.Channel)((m) => bridge.log.push('message ' + m));
  bridge.fire(channel.id, { index: 2, end: true });
  bridge.fire(channel.id, { index: 1, message: 1 });
  assert.deepStrictEqual(bridge.log, []);
  bridge.fire(channel.id, { index: 0, message: 0 });
  assert.deepStrictEqual(bridge.log, ['message 0', 'message 1', 'unregister ' + channel.id]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify({ c: channel })), { c: { __channel__: channel.id } });
});

test('a channel without an end mark keeps waiting for the missing message', () => {
  const page = makePage({ scripts: ['core'] });
  const bridge = recordingBridge(page);
  const seen = [];
  const channel = new (page.ns().core.Channel)((m) => seen.push(m));
  bridge.fire(channel.id, { index: 0, message: 'a' });
  bridge.fire(channel.id, { index: 2, message: 'c' });
  assert.deepStrictEqual(seen, ['a']);
  assert.ok(bridge.has(channel.id));
});

test('a facility listener retries once under "registerListener", then gives up', async () => {
  for (const failures of [0, 1, 2]) {
    let left = failures;
    const page = makePage({
      answer: (cmd) => (cmd.includes('egister') && left-- > 0 ? new HostRefusal('no ' + cmd) : null)
    });
    const done = page.ns().core.addPluginListener('app', 'back-button', () => {});
    if (failures === 2) await assert.rejects(done, (e) => e === 'no plugin:app|registerListener');
    else {
      const listener = await done;
      await listener.unregister();
    }
    const expected = ['plugin:app|register_listener', 'plugin:app|registerListener'].slice(0, failures === 0 ? 1 : 2);
    if (failures < 2) expected.push('plugin:app|remove_listener');
    assert.deepStrictEqual(page.keys(), expected, `${failures} failures`);
    assert.deepStrictEqual(page.calls[0].payload.event, 'back-button');
    if (failures > 0) assert.deepStrictEqual(page.calls[1].payload, page.calls[0].payload);
  }
});

test('events: listen registers a handler the host calls; unlisten drops it', async () => {
  const page = makePage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 9 : null) });
  const { event } = page.ns();
  const seen = [];
  const unlisten = await event.listen('score', (e) => seen.push(e.payload), { target: 'overlay' });
  const listen = page.calls[0];
  assert.deepStrictEqual(listen.payload.target, { kind: 'AnyLabel', label: 'overlay' });
  page.deliver(listen.payload.handler, { event: 'score', id: 9, payload: 3 });
  await unlisten();
  page.deliver(listen.payload.handler, { event: 'score', id: 9, payload: 4 });
  await event.emit('score', 5);
  await event.emitTo({ kind: 'Window', label: 'main' }, 'score', 6);
  assert.deepStrictEqual(seen, [3]);
  assert.deepStrictEqual(
    page.calls.map((c) => [c.cmd, c.payload]).slice(1),
    [
      ['plugin:event|unlisten', { event: 'score', eventId: 9 }],
      ['plugin:event|emit', { event: 'score', payload: 5 }],
      ['plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, event: 'score', payload: 6 }]
    ]
  );
});

test('an own "__proto__" member travels to the host and to listeners like any other, and sets no prototype', async () => {
  const page = makePage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 9 : null) });
  const { core, event, testing } = page.ns();
  const text = '{"__proto__":{"polluted":true},"list":[{"__proto__":[1]}],"a":1}';
  const seen = [];
  await event.listen('score', (e) => seen.push(e.payload));
  await event.emit('score', JSON.parse(text));
  await event.emitTo('main', 'score', JSON.parse(text));
  await core.invoke('custom', JSON.parse(text));
  // Options that a facility copies into its arguments keep it as well.
  await page.ns().updater.check(JSON.parse('{"__proto__":{"timeout":1},"timeout":2}'));
  const sent = page.calls.slice(1, 4).map((c) => JSON.stringify(c.cmd === 'custom' ? c.payload : c.payload.payload));
  assert.deepStrictEqual(sent, [text, text, text]);
  assert.strictEqual(JSON.stringify(page.calls[4].payload), '{"__proto__":{"timeout":1},"timeout":2}');
  page.deliver(page.calls[0].payload.handler, { event: 'score', id: 9, payload: JSON.parse(text) });
  assert.strictEqual(JSON.stringify(seen[0]), text);
  // What the page's own mock transport is handed: the member is its own, the object an
  // ordinary one of the page.
  let handed;
  testing.mockIPC((cmd, payload) => {
    handed = payload;
  });
  await core.invoke('custom', JSON.parse(text));
  const objectPrototype = vm.runInContext('Object.prototype', page.window);
  assert.strictEqual(Object.getPrototypeOf(handed), objectPrototype);
  assert.ok(Object.prototype.hasOwnProperty.call(handed, '__proto__'));
  assert.strictEqual(JSON.stringify(handed), text);
  assert.strictEqual(vm.runInContext('({}).polluted', page.window), undefined);
  assert.strictEqual(handed.polluted, undefined);
});

test('a close-request handler that does not prevent the close is followed by destroy', async () => {
  for (const prevent of [false, true]) {
    const page = makePage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 1 : null) });
    const win = page.ns().window.getCurrentWindow();
    await win.onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    const handler = page.calls[0].payload.handler;
    assert.deepStrictEqual(page.calls[0].payload.target, { kind: 'Window', label: 'main' });
    page.deliver(handler, { event: 'mivra://close-requested', id: 1, payload: null });
    await settle();
    const destroys = page.calls.filter((c) => c.cmd === 'plugin:window|destroy');
    assert.strictEqual(destroys.length, prevent ? 0 : 1);
    if (!prevent) assert.deepStrictEqual(destroys[0].payload, { label: 'main' });
  }
});

// Calls every function of an object or prototype with harmless arguments.
async function callAll(target, names, self) {
  for (const name of names) {
    try {
      await target[name].call(self, 1, 2, 3);
    } catch (e) {
      // only the keys matter here
    }
  }
}

const methodsOf = (proto) =>
  Object.getOwnPropertyNames(proto).filter(
    (n) => n !== 'constructor' && typeof Object.getOwnPropertyDescriptor(proto, n).value === 'function'
  );

const windowKeys = [
  'activity_name', 'available_monitors', 'center', 'close', 'current_monitor', 'cursor_position', 'destroy',
  'get_all_windows', 'hide', 'inner_position', 'inner_size', 'is_always_on_top', 'is_closable', 'is_decorated',
  'is_enabled', 'is_focused', 'is_fullscreen', 'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized',
  'is_resizable', 'is_visible', 'maximize', 'minimize', 'monitor_from_point', 'outer_position', 'outer_size',
  'primary_monitor', 'request_user_attention', 'scale_factor', 'scene_identifier', 'set_always_on_bottom',
  'set_always_on_top', 'set_background_color', 'set_badge_count', 'set_badge_label', 'set_closable',
  'set_content_protected', 'set_cursor_grab', 'set_cursor_icon', 'set_cursor_position', 'set_cursor_visible',
  'set_decorations', 'set_effects', 'set_enabled', 'set_focus', 'set_focusable', 'set_fullscreen', 'set_icon',
  'set_ignore_cursor_events', 'set_max_size', 'set_maximizable', 'set_min_size', 'set_minimizable',
  'set_overlay_icon', 'set_position', 'set_progress_bar', 'set_resizable', 'set_shadow', 'set_simple_fullscreen',
  'set_size', 'set_size_constraints', 'set_skip_taskbar', 'set_theme', 'set_title', 'set_title_bar_style',
  'set_visible_on_all_workspaces', 'show', 'start_dragging', 'start_resize_dragging', 'theme', 'title',
  'toggle_maximize', 'unmaximize', 'unminimize', 'create'
];

test('each part of the core sends exactly its facility keys', async (t) => {
  const answer = (cmd) => {
    if (cmd.endsWith('|new')) return [1, 'id'];
    if (cmd === 'plugin:menu|create_default') return [1, 'id'];
    if (cmd.endsWith('|items') || cmd.endsWith('get_all_windows') || cmd.endsWith('get_all_webviews') || cmd.endsWith('available_monitors')) return [];
    if (cmd === 'plugin:event|listen') return 1;
    return null;
  };
  // The keys sent, less the events that creating a window or web view emits.
  const sent = async (fn) => {
    const page = makePage({ answer });
    await fn(page.ns(), page);
    await settle();
    return [...new Set(page.keys())].filter((k) => k !== 'plugin:event|emit').sort();
  };
  const facility = (prefix, names) => names.map((n) => prefix + n).sort();

  await t.test('window', async () => {
    const keys = await sent(async (ns) => {
      const w = ns.window.getCurrentWindow();
      await callAll(w, methodsOf(ns.window.Window.prototype).filter((n) => !n.startsWith('on') && !['listen', 'once', 'emit', 'emitTo'].includes(n)), w);
      new ns.window.Window('extra');
      for (const f of ['currentMonitor', 'primaryMonitor', 'monitorFromPoint', 'availableMonitors', 'cursorPosition', 'getAllWindows'])
        await ns.window[f](1, 2).catch(() => {});
    });
    assert.deepStrictEqual(keys, facility('plugin:window|', windowKeys));
    assert.ok(!keys.includes('plugin:window|internal_toggle_maximize'));
  });

  await t.test('web view', async () => {
    const keys = await sent(async (ns) => {
      const v = ns.webview.getCurrentWebview();
      await callAll(v, methodsOf(ns.webview.Webview.prototype).filter((n) => !['listen', 'once', 'emit', 'emitTo', 'onDragDropEvent'].includes(n)), v);
      new ns.webview.Webview(ns.window.getCurrentWindow(), 'extra');
      new ns.webview.WebviewWindow('extra2');
      await ns.webview.getAllWebviews();
    });
    assert.deepStrictEqual(keys, facility('plugin:webview|', [
      'clear_all_browsing_data', 'create_webview', 'create_webview_window', 'get_all_webviews', 'reparent',
      'set_webview_auto_resize', 'set_webview_background_color', 'set_webview_focus', 'set_webview_position',
      'set_webview_size', 'set_webview_zoom', 'webview_close', 'webview_hide', 'webview_position', 'webview_show',
      'webview_size'
    ]));
  });

  await t.test('menu', async () => {
    const keys = await sent(async (ns) => {
      const { menu } = ns;
      const m = await menu.Menu.new({ items: [] });
      await menu.Menu.default();
      const sub = await menu.Submenu.new({ text: 's' });
      const item = await menu.MenuItem.new({ text: 'i', action: () => {} });
      const check = await menu.CheckMenuItem.new({ text: 'c' });
      const icon = await menu.IconMenuItem.new({ text: 'c', icon: [1, 2] });
      await menu.PredefinedMenuItem.new({ item: 'Separator' });
      await callAll(m, methodsOf(Object.getPrototypeOf(Object.getPrototypeOf(m))), m);
      await callAll(m, methodsOf(Object.getPrototypeOf(m)), m);
      await callAll(sub, methodsOf(Object.getPrototypeOf(sub)), sub);
      await callAll(item, ['text', 'setText', 'isEnabled', 'setEnabled', 'setAccelerator'], item);
      await callAll(check, ['isChecked', 'setChecked'], check);
      await callAll(icon, ['setIcon'], icon);
    });
    assert.deepStrictEqual(keys, facility('plugin:menu|', [
      'append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new', 'popup', 'prepend',
      'remove', 'remove_at', 'set_accelerator', 'set_as_app_menu', 'set_as_help_menu_for_nsapp', 'set_as_window_menu',
      'set_as_windows_menu_for_nsapp', 'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text'
    ]));
  });

  await t.test('tray', async () => {
    const keys = await sent(async (ns) => {
      const { TrayIcon } = ns.tray;
      const icon = await TrayIcon.new({ tooltip: 't' });
      await TrayIcon.getById('x');
      await TrayIcon.removeById('x');
      await callAll(icon, methodsOf(TrayIcon.prototype), icon);
    });
    assert.deepStrictEqual(keys, facility('plugin:tray|', [
      'get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_icon_with_as_template', 'set_menu',
      'set_show_menu_on_left_click', 'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible'
    ]));
  });

  await t.test('application', async () => {
    const keys = await sent(async (ns) => {
      for (const f of Object.keys(ns.app)) await ns.app[f](() => {}).catch(() => {});
    });
    assert.deepStrictEqual(keys, facility('plugin:app|', [
      'app_hide', 'app_show', 'bundle_type', 'default_window_icon', 'fetch_data_store_identifiers', 'identifier',
      'name', 'register_listener', 'remove_data_store', 'set_app_theme', 'set_dock_visibility',
      'supports_multiple_windows', 'toolkit_version', 'version'
    ]));
  });

  await t.test('path', async () => {
    const keys = await sent(async (ns) => {
      for (const f of Object.keys(ns.path)) if (typeof ns.path[f] === 'function') await ns.path[f]('a', 'b');
    });
    assert.deepStrictEqual(keys, facility('plugin:path|', ['basename', 'dirname', 'extname', 'is_absolute', 'join', 'normalize', 'resolve', 'resolve_directory']));
  });

  await t.test('image and resources', async () => {
    const keys = await sent(async (ns) => {
      const { Image } = ns.image;
      const img = await Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1);
      await Image.fromBytes(new Uint8Array([137, 80]));
      await Image.fromPath('/tmp/x.png');
      await img.rgba().catch(() => {});
      await img.size();
      await img.close();
    });
    assert.deepStrictEqual(keys, ['plugin:image|from_bytes', 'plugin:image|from_path', 'plugin:image|new', 'plugin:image|rgba', 'plugin:image|size', 'plugin:resources|close']);
  });

  await t.test('permissions', async () => {
    const keys = await sent(async (ns) => {
      await ns.core.checkPermissions('opener');
      await ns.core.requestPermissions('opener');
    });
    assert.deepStrictEqual(keys, ['plugin:opener|check_permissions', 'plugin:opener|request_permissions']);
  });
});

test('image bytes travel as plain numbers', async () => {
  const page = makePage({ answer: () => 5 });
  await page.ns().image.Image.new(new Uint8Array([0, 255, 7, 9]), 1, 1);
  assert.deepStrictEqual(page.calls[0].payload, { rgba: [0, 255, 7, 9], width: 1, height: 1 });
});

test('sizes and positions convert by the scale factor', () => {
  const { dpi } = makePage().ns();
  const physical = new dpi.LogicalSize(400, 300).toPhysical(1.5);
  assert.deepStrictEqual([physical.type, physical.width, physical.height], ['Physical', 600, 450]);
  const logical = new dpi.PhysicalPosition(300, 150).toLogical(2);
  assert.deepStrictEqual([logical.type, logical.x, logical.y], ['Logical', 150, 75]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(new dpi.Size(new dpi.LogicalSize(1, 2)))), { Logical: { width: 1, height: 2 } });
});

test('the test aids replace transport, labels and path conversion of this page only', async () => {
  const page = makePage();
  const ns = page.ns();
  const seen = [];
  ns.testing.mockIPC((cmd, payload) => {
    seen.push([cmd, JSON.stringify(payload)]);
    return 'mocked';
  });
  ns.testing.mockWindows('overlay', 'main');
  ns.testing.mockConvertFileSrc('windows');
  assert.strictEqual(await ns.core.invoke('toggle_overlay'), 'mocked');
  assert.strictEqual(ns.window.getCurrentWindow().label, 'overlay');
  assert.deepStrictEqual(Array.from(await ns.window.getAllWindows(), (w) => w.label), ['overlay', 'main']);
  assert.strictEqual(ns.core.convertFileSrc('/a b'), 'http://asset.localhost/%2Fa%20b');
  ns.testing.clearMocks();
  assert.strictEqual(ns.core.convertFileSrc('/a b'), 'asset://localhost/%2Fa%20b');
  assert.strictEqual(ns.window.getCurrentWindow().label, 'main');
  await ns.core.invoke('toggle_overlay');
  assert.deepStrictEqual(seen, [['toggle_overlay', '{}']]);
  assert.deepStrictEqual(page.keys(), ['toggle_overlay']);
  assert.ok(ns.core.isHost());
});

test('arguments that cannot travel reject the call without sending it', async () => {
  const page = makePage();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(page.ns().core.invoke('toggle_overlay', cyclic));
  assert.strictEqual(page.calls.length, 0);
});
