// The host's page-side interface: builds window.__MIVRA__, through which page code calls
// commands, listens to and emits events, and reaches windows, web views, menus, tray icons,
// images and paths. Every outward action is a command call through the page bridge, which is
// looked up only when a function runs, never while this script installs.
(function () {
  'use strict';

  var mocks = { ipc: null, windows: null, convertFileSrc: null };

  function bridge() {
    return window.__MIVRA_BRIDGE__;
  }

  // ---- core -------------------------------------------------------------------------------

  function invoke(cmd, args, options) {
    var payload;
    try {
      payload = args === undefined || args === null ? {} : toWire(args);
    } catch (error) {
      // arguments that cannot travel (a cycle, say) reject like any failed call
      return Promise.reject(error);
    }
    if (mocks.ipc) {
      var ipc = mocks.ipc;
      return Promise.resolve().then(function () {
        return ipc(cmd, payload, options);
      });
    }
    var b = bridge();
    if (!b) return Promise.reject('the page bridge is missing');
    return b.invoke(cmd, payload, options);
  }

  // Values that travel to the host as something else (channels, resources) say so by toJSON;
  // byte arrays travel as plain number arrays.
  function toWire(value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    if (Array.isArray(value)) return value.map(toWire);
    if (value && typeof value === 'object') {
      if (typeof value.toJSON === 'function') return value.toJSON();
      var out = {};
      Object.keys(value).forEach(function (k) {
        // Defined, not assigned: assigning an own "__proto__" member (JSON.parse makes them)
        // would set the copy's prototype instead, and the member would be lost on the way.
        if (value[k] === undefined) return;
        Object.defineProperty(out, k, {
          value: toWire(value[k]),
          writable: true,
          enumerable: true,
          configurable: true
        });
      });
      return out;
    }
    return value;
  }

  function transformCallback(callback, once) {
    return bridge().registerCallback(callback, !!once);
  }

  // Messages from the host arrive with an index and may overtake one another; the channel
  // hands them on in index order and lets go of its callback after the end mark.
  class Channel {
    #handler;
    #next = 0;
    #pending = new Map();
    #end = null;
    #closed = false;

    constructor(onmessage) {
      this.#handler = typeof onmessage === 'function' ? onmessage : function () {};
      this.id = transformCallback((raw) => this.#receive(raw), false);
    }

    #receive(raw) {
      if (this.#closed || !raw || typeof raw.index !== 'number') return;
      if (raw.end === true) this.#end = raw.index;
      else if (raw.index >= this.#next) this.#pending.set(raw.index, raw.message);
      while (this.#pending.has(this.#next)) {
        var message = this.#pending.get(this.#next);
        this.#pending.delete(this.#next);
        this.#next += 1;
        this.#handler(message);
      }
      if (this.#end !== null && this.#next >= this.#end) {
        this.#closed = true;
        bridge().unregisterCallback(this.id);
      }
    }

    set onmessage(handler) {
      this.#handler = handler;
    }
    get onmessage() {
      return this.#handler;
    }
    toJSON() {
      return { __channel__: this.id };
    }
  }

  // A handle on something the host keeps for this page (an image, an update, ...).
  class Resource {
    #rid;
    constructor(rid) {
      this.#rid = rid;
    }
    get rid() {
      return this.#rid;
    }
    async close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }
    async unregister() {
      return invoke('plugin:' + this.plugin + '|remove_listener', {
        event: this.event,
        channelId: this.channelId
      });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    var handler = new Channel(callback);
    var args = { event: event, handler: handler };
    try {
      await invoke('plugin:' + plugin + '|register_listener', args);
    } catch (firstError) {
      await invoke('plugin:' + plugin + '|registerListener', args);
    }
    return new PluginListener(plugin, event, handler.id);
  }

  async function checkPermissions(plugin) {
    return invoke('plugin:' + plugin + '|check_permissions');
  }

  async function requestPermissions(plugin) {
    return invoke('plugin:' + plugin + '|request_permissions');
  }

  function convertFileSrc(filePath, protocol) {
    var scheme = protocol || 'asset';
    var path = encodeURIComponent(filePath);
    if (mocks.convertFileSrc === 'windows') return 'http://' + scheme + '.localhost/' + path;
    return scheme + '://localhost/' + path;
  }

  function isHost() {
    return !!window.__MIVRA_BRIDGE__;
  }

  function currentLabels() {
    if (mocks.windows) return { window: mocks.windows.current, webview: mocks.windows.current };
    var meta = bridge().metadata;
    return { window: meta.currentWindow.label, webview: meta.currentWebview.label };
  }

  // ---- events -----------------------------------------------------------------------------

  var EventName = Object.freeze({
    WINDOW_RESIZED: 'mivra://resize',
    WINDOW_MOVED: 'mivra://move',
    WINDOW_CLOSE_REQUESTED: 'mivra://close-requested',
    WINDOW_DESTROYED: 'mivra://destroyed',
    WINDOW_FOCUS: 'mivra://focus',
    WINDOW_BLUR: 'mivra://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'mivra://scale-change',
    WINDOW_THEME_CHANGED: 'mivra://theme-changed',
    WINDOW_CREATED: 'mivra://window-created',
    WEBVIEW_CREATED: 'mivra://webview-created',
    APP_SUSPENDED: 'mivra://suspended',
    APP_RESUMED: 'mivra://resumed',
    DRAG_ENTER: 'mivra://drag-enter',
    DRAG_OVER: 'mivra://drag-over',
    DRAG_DROP: 'mivra://drag-drop',
    DRAG_LEAVE: 'mivra://drag-leave'
  });

  function eventTarget(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  }

  async function unlisten(event, eventId) {
    bridge().unregisterListener(event, eventId);
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  async function listen(event, handler, options) {
    var handlerId = transformCallback(handler, false);
    var eventId;
    try {
      eventId = await invoke('plugin:event|listen', {
        event: event,
        target: eventTarget(options && options.target),
        handler: handlerId
      });
    } catch (error) {
      bridge().unregisterCallback(handlerId);
      throw error;
    }
    bridge().registerListener(event, eventId, handlerId);
    return function () {
      return unlisten(event, eventId);
    };
  }

  async function once(event, handler, options) {
    return listen(
      event,
      function (e) {
        void unlisten(event, e.id);
        handler(e);
      },
      options
    );
  }

  async function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload });
  }

  async function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: eventTarget(target),
      event: event,
      payload: payload
    });
  }

  // ---- the rest, made on first use ------------------------------------------------------
  // Few pages use more than the core and events; the other namespaces are made when a page
  // first reads one of them, all at once, and are then plain members like the first two.

  var others = null;

  function makeOthers() {
    // ---- sizes and positions ----------------------------------------------------------------

    class LogicalSize {
      constructor(width, height) {
        if (typeof width === 'object') {
          height = width.height;
          width = width.width;
        }
        this.type = 'Logical';
        this.width = width;
        this.height = height;
      }
      toLogical() {
        return this;
      }
      toPhysical(scaleFactor) {
        return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
      }
      toJSON() {
        return { width: this.width, height: this.height };
      }
    }

    class PhysicalSize {
      constructor(width, height) {
        if (typeof width === 'object') {
          height = width.height;
          width = width.width;
        }
        this.type = 'Physical';
        this.width = width;
        this.height = height;
      }
      toLogical(scaleFactor) {
        return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
      }
      toPhysical() {
        return this;
      }
      toJSON() {
        return { width: this.width, height: this.height };
      }
    }

    class Size {
      constructor(size) {
        this.size = size;
      }
      toLogical(scaleFactor) {
        return this.size.toLogical(scaleFactor);
      }
      toPhysical(scaleFactor) {
        return this.size.toPhysical(scaleFactor);
      }
      toJSON() {
        var out = {};
        out[this.size.type] = { width: this.size.width, height: this.size.height };
        return out;
      }
    }

    class LogicalPosition {
      constructor(x, y) {
        if (typeof x === 'object') {
          y = x.y;
          x = x.x;
        }
        this.type = 'Logical';
        this.x = x;
        this.y = y;
      }
      toLogical() {
        return this;
      }
      toPhysical(scaleFactor) {
        return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
      }
      toJSON() {
        return { x: this.x, y: this.y };
      }
    }

    class PhysicalPosition {
      constructor(x, y) {
        if (typeof x === 'object') {
          y = x.y;
          x = x.x;
        }
        this.type = 'Physical';
        this.x = x;
        this.y = y;
      }
      toLogical(scaleFactor) {
        return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
      }
      toPhysical() {
        return this;
      }
      toJSON() {
        return { x: this.x, y: this.y };
      }
    }

    class Position {
      constructor(position) {
        this.position = position;
      }
      toLogical(scaleFactor) {
        return this.position.toLogical(scaleFactor);
      }
      toPhysical(scaleFactor) {
        return this.position.toPhysical(scaleFactor);
      }
      toJSON() {
        var out = {};
        out[this.position.type] = { x: this.position.x, y: this.position.y };
        return out;
      }
    }

    function wrapSize(size) {
      return size instanceof Size ? size : new Size(size);
    }

    function wrapPosition(position) {
      return position instanceof Position ? position : new Position(position);
    }

    // ---- images -----------------------------------------------------------------------------

    class Image extends Resource {
      static async new(rgba, width, height) {
        var rid = await invoke('plugin:image|new', { rgba: rgba, width: width, height: height });
        return new Image(rid);
      }
      static async fromBytes(bytes) {
        return new Image(await invoke('plugin:image|from_bytes', { bytes: bytes }));
      }
      static async fromPath(path) {
        return new Image(await invoke('plugin:image|from_path', { path: path }));
      }
      async rgba() {
        return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
      }
      async size() {
        return invoke('plugin:image|size', { rid: this.rid });
      }
    }

    // An image argument: a path, bytes, or an image the host already holds.
    function imageArg(image) {
      if (image === undefined || image === null) return null;
      if (image instanceof Image) return image.rid;
      return image;
    }

    // ---- menus ------------------------------------------------------------------------------

    function menuCall(cmd, args) {
      return invoke('plugin:menu|' + cmd, args);
    }

    function itemRef(item) {
      return item && typeof item === 'object' && 'rid' in item ? [item.rid, item.kind] : item;
    }

    async function newMenuItem(kind, options) {
      var handler = new Channel();
      var opts = { ...options };
      if (typeof opts.action === 'function') {
        var action = opts.action;
        handler.onmessage = function (id) {
          action(id);
        };
      }
      delete opts.action;
      if (opts.items) opts.items = opts.items.map(itemRef);
      if ('icon' in opts) opts.icon = imageArg(opts.icon);
      return menuCall('new', { kind: kind, options: opts, handler: handler });
    }

    class MenuItemBase extends Resource {
      #id;
      #kind;
      constructor(rid, id, kind) {
        super(rid);
        this.#id = id;
        this.#kind = kind;
      }
      get id() {
        return this.#id;
      }
      get kind() {
        return this.#kind;
      }
      async text() {
        return menuCall('text', { rid: this.rid, kind: this.kind });
      }
      async setText(text) {
        return menuCall('set_text', { rid: this.rid, kind: this.kind, text: text });
      }
    }

    class MenuItem extends MenuItemBase {
      static async new(options) {
        var ids = await newMenuItem('MenuItem', options);
        return new MenuItem(ids[0], ids[1], 'MenuItem');
      }
      async isEnabled() {
        return menuCall('is_enabled', { rid: this.rid, kind: this.kind });
      }
      async setEnabled(enabled) {
        return menuCall('set_enabled', { rid: this.rid, kind: this.kind, enabled: enabled });
      }
      async setAccelerator(accelerator) {
        return menuCall('set_accelerator', {
          rid: this.rid,
          kind: this.kind,
          accelerator: accelerator
        });
      }
    }

    class CheckMenuItem extends MenuItem {
      static async new(options) {
        var ids = await newMenuItem('Check', options);
        return new CheckMenuItem(ids[0], ids[1], 'Check');
      }
      async isChecked() {
        return menuCall('is_checked', { rid: this.rid });
      }
      async setChecked(checked) {
        return menuCall('set_checked', { rid: this.rid, checked: checked });
      }
    }

    class IconMenuItem extends MenuItem {
      static async new(options) {
        var ids = await newMenuItem('Icon', options);
        return new IconMenuItem(ids[0], ids[1], 'Icon');
      }
      async setIcon(icon) {
        return menuCall('set_icon', { rid: this.rid, kind: this.kind, icon: imageArg(icon) });
      }
    }

    class PredefinedMenuItem extends MenuItemBase {
      static async new(options) {
        var ids = await newMenuItem('Predefined', options);
        return new PredefinedMenuItem(ids[0], ids[1], 'Predefined');
      }
    }

    var itemClasses = {
      MenuItem: MenuItem,
      Check: CheckMenuItem,
      Icon: IconMenuItem,
      Predefined: PredefinedMenuItem
    };

    function itemFromHost(entry) {
      var rid = entry[0];
      var id = entry[1];
      var kind = entry[2];
      if (kind === 'Submenu') return new Submenu(rid, id, kind);
      if (kind === 'Menu') return new Menu(rid, id, kind);
      var Cls = itemClasses[kind] || MenuItem;
      return new Cls(rid, id, kind);
    }

    class MenuBase extends MenuItemBase {
      async append(items) {
        var list = Array.isArray(items) ? items : [items];
        return menuCall('append', { rid: this.rid, kind: this.kind, items: list.map(itemRef) });
      }
      async prepend(items) {
        var list = Array.isArray(items) ? items : [items];
        return menuCall('prepend', { rid: this.rid, kind: this.kind, items: list.map(itemRef) });
      }
      async insert(items, position) {
        var list = Array.isArray(items) ? items : [items];
        return menuCall('insert', {
          rid: this.rid,
          kind: this.kind,
          items: list.map(itemRef),
          position: position
        });
      }
      async remove(item) {
        return menuCall('remove', { rid: this.rid, kind: this.kind, item: itemRef(item) });
      }
      async removeAt(position) {
        var entry = await menuCall('remove_at', {
          rid: this.rid,
          kind: this.kind,
          position: position
        });
        return entry ? itemFromHost(entry) : null;
      }
      async items() {
        var entries = await menuCall('items', { rid: this.rid, kind: this.kind });
        return entries.map(itemFromHost);
      }
      async get(id) {
        var entry = await menuCall('get', { rid: this.rid, kind: this.kind, id: id });
        return entry ? itemFromHost(entry) : null;
      }
      async popup(at, window) {
        var label = window ? window.label : null;
        return menuCall('popup', {
          rid: this.rid,
          kind: this.kind,
          window: label,
          at: at ? wrapPosition(at) : null
        });
      }
      async setAsWindowMenu(window) {
        return menuCall('set_as_window_menu', {
          rid: this.rid,
          kind: this.kind,
          window: window ? window.label : null
        });
      }
    }

    class Menu extends MenuBase {
      static async new(options) {
        var ids = await newMenuItem('Menu', options);
        return new Menu(ids[0], ids[1], 'Menu');
      }
      static async default() {
        var ids = await menuCall('create_default');
        return new Menu(ids[0], ids[1], 'Menu');
      }
      async setAsAppMenu() {
        return menuCall('set_as_app_menu', { rid: this.rid });
      }
    }

    class Submenu extends MenuBase {
      static async new(options) {
        var ids = await newMenuItem('Submenu', options);
        return new Submenu(ids[0], ids[1], 'Submenu');
      }
      async isEnabled() {
        return menuCall('is_enabled', { rid: this.rid, kind: this.kind });
      }
      async setEnabled(enabled) {
        return menuCall('set_enabled', { rid: this.rid, kind: this.kind, enabled: enabled });
      }
      async setIcon(icon) {
        return menuCall('set_icon', { rid: this.rid, kind: this.kind, icon: imageArg(icon) });
      }
      async setAsWindowsMenuForNSApp() {
        return menuCall('set_as_windows_menu_for_nsapp', { rid: this.rid });
      }
      async setAsHelpMenuForNSApp() {
        return menuCall('set_as_help_menu_for_nsapp', { rid: this.rid });
      }
    }

    // ---- tray icons -------------------------------------------------------------------------

    function trayCall(cmd, args) {
      return invoke('plugin:tray|' + cmd, args);
    }

    class TrayIcon extends Resource {
      #id;
      constructor(rid, id) {
        super(rid);
        this.#id = id;
      }
      get id() {
        return this.#id;
      }
      static async getById(id) {
        var rid = await trayCall('get_by_id', { id: id });
        return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
      }
      static async removeById(id) {
        return trayCall('remove_by_id', { id: id });
      }
      static async new(options) {
        var opts = { ...options };
        var handler = new Channel();
        if (typeof opts.action === 'function') handler.onmessage = opts.action;
        delete opts.action;
        if (opts.menu) opts.menu = itemRef(opts.menu);
        if ('icon' in opts) opts.icon = imageArg(opts.icon);
        var ids = await trayCall('new', { options: opts, handler: handler });
        return new TrayIcon(ids[0], ids[1]);
      }
      async setIcon(icon) {
        return trayCall('set_icon', { rid: this.rid, icon: imageArg(icon) });
      }
      async setIconWithAsTemplate(icon, asTemplate) {
        return trayCall('set_icon_with_as_template', {
          rid: this.rid,
          icon: imageArg(icon),
          asTemplate: asTemplate
        });
      }
      async setMenu(menu) {
        return trayCall('set_menu', { rid: this.rid, menu: menu ? itemRef(menu) : null });
      }
      async setTooltip(tooltip) {
        return trayCall('set_tooltip', { rid: this.rid, tooltip: tooltip });
      }
      async setTitle(title) {
        return trayCall('set_title', { rid: this.rid, title: title });
      }
      async setVisible(visible) {
        return trayCall('set_visible', { rid: this.rid, visible: visible });
      }
      async setTempDirPath(path) {
        return trayCall('set_temp_dir_path', { rid: this.rid, path: path });
      }
      async setIconAsTemplate(asTemplate) {
        return trayCall('set_icon_as_template', { rid: this.rid, asTemplate: asTemplate });
      }
      async setShowMenuOnLeftClick(onLeft) {
        return trayCall('set_show_menu_on_left_click', { rid: this.rid, onLeft: onLeft });
      }
    }

    // ---- windows ----------------------------------------------------------------------------

    function windowCall(cmd, args) {
      return invoke('plugin:window|' + cmd, args);
    }

    class CloseRequestedEvent {
      #prevented = false;
      constructor(event) {
        this.event = event.event;
        this.id = event.id;
      }
      preventDefault() {
        this.#prevented = true;
      }
      isPreventDefault() {
        return this.#prevented;
      }
    }

    function dragDropEvents(listenOn, handler) {
      var kinds = [
        [EventName.DRAG_ENTER, 'enter'],
        [EventName.DRAG_OVER, 'over'],
        [EventName.DRAG_DROP, 'drop'],
        [EventName.DRAG_LEAVE, 'leave']
      ];
      return Promise.all(
        kinds.map(function (k) {
          return listenOn(k[0], function (e) {
            var payload = { type: k[1], ...e.payload };
            if (payload.position) payload.position = new PhysicalPosition(payload.position);
            handler({ ...e, payload: payload });
          });
        })
      ).then(function (unlistens) {
        return function () {
          unlistens.forEach(function (u) {
            u();
          });
        };
      });
    }

    class Window {
      constructor(label, options) {
        this.label = label;
        var opts = options || {};
        if (!opts.skip) {
          var self = this;
          var sent = { ...opts, label: label };
          windowCall('create', { options: toWire(sent) }).then(
            function () {
              return self.emit('mivra://created');
            },
            function (error) {
              return self.emit('mivra://error', error);
            }
          );
        }
      }
      static async getByLabel(label) {
        var all = await getAllWindows();
        return all.find((w) => w.label === label) || null;
      }
      static getCurrent() {
        return getCurrentWindow();
      }
      static async getAll() {
        return getAllWindows();
      }
      static async getFocusedWindow() {
        var all = await getAllWindows();
        for (var w of all) if (await w.isFocused()) return w;
        return null;
      }

      async listen(event, handler) {
        return listen(event, handler, { target: { kind: 'Window', label: this.label } });
      }
      async once(event, handler) {
        return once(event, handler, { target: { kind: 'Window', label: this.label } });
      }
      async emit(event, payload) {
        return emit(event, payload);
      }
      async emitTo(target, event, payload) {
        return emitTo(target, event, payload);
      }

      async onResized(handler) {
        return this.listen(EventName.WINDOW_RESIZED, function (e) {
          e.payload = new PhysicalSize(e.payload);
          handler(e);
        });
      }
      async onMoved(handler) {
        return this.listen(EventName.WINDOW_MOVED, function (e) {
          e.payload = new PhysicalPosition(e.payload);
          handler(e);
        });
      }
      // Unless the handler prevents it, the window is destroyed after the handler ran.
      async onCloseRequested(handler) {
        var self = this;
        return this.listen(EventName.WINDOW_CLOSE_REQUESTED, async function (event) {
          var evt = new CloseRequestedEvent(event);
          await handler(evt);
          if (!evt.isPreventDefault()) await self.destroy();
        });
      }
      async onFocusChanged(handler) {
        var focus = await this.listen(EventName.WINDOW_FOCUS, function (e) {
          handler({ ...e, payload: true });
        });
        var blur = await this.listen(EventName.WINDOW_BLUR, function (e) {
          handler({ ...e, payload: false });
        });
        return function () {
          focus();
          blur();
        };
      }
      async onScaleChanged(handler) {
        return this.listen(EventName.WINDOW_SCALE_FACTOR_CHANGED, handler);
      }
      async onThemeChanged(handler) {
        return this.listen(EventName.WINDOW_THEME_CHANGED, handler);
      }
      async onDragDropEvent(handler) {
        return dragDropEvents(this.listen.bind(this), handler);
      }
    }

    // Queries of one window: [method, command, how the answer is read].
    var asPhysicalPosition = (v) => new PhysicalPosition(v);
    var asPhysicalSize = (v) => new PhysicalSize(v);
    [
      ['scaleFactor', 'scale_factor'],
      ['innerPosition', 'inner_position', asPhysicalPosition],
      ['outerPosition', 'outer_position', asPhysicalPosition],
      ['innerSize', 'inner_size', asPhysicalSize],
      ['outerSize', 'outer_size', asPhysicalSize],
      ['isFullscreen', 'is_fullscreen'],
      ['isMinimized', 'is_minimized'],
      ['isMaximized', 'is_maximized'],
      ['isFocused', 'is_focused'],
      ['isDecorated', 'is_decorated'],
      ['isResizable', 'is_resizable'],
      ['isMaximizable', 'is_maximizable'],
      ['isMinimizable', 'is_minimizable'],
      ['isClosable', 'is_closable'],
      ['isVisible', 'is_visible'],
      ['isEnabled', 'is_enabled'],
      ['isAlwaysOnTop', 'is_always_on_top'],
      ['title', 'title'],
      ['theme', 'theme'],
      ['activityName', 'activity_name'],
      ['sceneIdentifier', 'scene_identifier']
    ].forEach(function (q) {
      Window.prototype[q[0]] = async function () {
        var value = await windowCall(q[1], { label: this.label });
        return q[2] ? q[2](value) : value;
      };
    });

    // Changes to one window: [method, command, how the argument is sent]. Sizes and positions
    // travel tagged with their kind.
    [
      ['center', 'center'],
      ['requestUserAttention', 'request_user_attention'],
      ['setResizable', 'set_resizable'],
      ['setEnabled', 'set_enabled'],
      ['setMaximizable', 'set_maximizable'],
      ['setMinimizable', 'set_minimizable'],
      ['setClosable', 'set_closable'],
      ['setTitle', 'set_title'],
      ['maximize', 'maximize'],
      ['unmaximize', 'unmaximize'],
      ['toggleMaximize', 'toggle_maximize'],
      ['minimize', 'minimize'],
      ['unminimize', 'unminimize'],
      ['show', 'show'],
      ['hide', 'hide'],
      ['close', 'close'],
      ['destroy', 'destroy'],
      ['setDecorations', 'set_decorations'],
      ['setShadow', 'set_shadow'],
      ['setEffects', 'set_effects'],
      ['setAlwaysOnTop', 'set_always_on_top'],
      ['setAlwaysOnBottom', 'set_always_on_bottom'],
      ['setContentProtected', 'set_content_protected'],
      ['setSize', 'set_size', wrapSize],
      ['setMinSize', 'set_min_size', (s) => (s ? wrapSize(s) : null)],
      ['setMaxSize', 'set_max_size', (s) => (s ? wrapSize(s) : null)],
      ['setSizeConstraints', 'set_size_constraints'],
      ['setPosition', 'set_position', wrapPosition],
      ['setFullscreen', 'set_fullscreen'],
      ['setSimpleFullscreen', 'set_simple_fullscreen'],
      ['setFocus', 'set_focus'],
      ['setFocusable', 'set_focusable'],
      ['setIcon', 'set_icon', imageArg],
      ['setSkipTaskbar', 'set_skip_taskbar'],
      ['setCursorGrab', 'set_cursor_grab'],
      ['setCursorVisible', 'set_cursor_visible'],
      ['setCursorIcon', 'set_cursor_icon'],
      ['setBackgroundColor', 'set_background_color'],
      ['setCursorPosition', 'set_cursor_position', wrapPosition],
      ['setIgnoreCursorEvents', 'set_ignore_cursor_events'],
      ['startDragging', 'start_dragging'],
      ['startResizeDragging', 'start_resize_dragging'],
      ['setBadgeCount', 'set_badge_count'],
      ['setBadgeLabel', 'set_badge_label'],
      ['setOverlayIcon', 'set_overlay_icon', imageArg],
      ['setProgressBar', 'set_progress_bar'],
      ['setVisibleOnAllWorkspaces', 'set_visible_on_all_workspaces'],
      ['setTitleBarStyle', 'set_title_bar_style'],
      ['setTheme', 'set_theme']
    ].forEach(function (c) {
      Window.prototype[c[0]] = async function (value) {
        var args = { label: this.label };
        if (arguments.length > 0) args.value = c[2] ? c[2](value) : value;
        return windowCall(c[1], args);
      };
    });
    Window.prototype.clearEffects = async function () {
      return windowCall('set_effects', { label: this.label, value: null });
    };

    function getCurrentWindow() {
      return new Window(currentLabels().window, { skip: true });
    }

    async function getAllWindows() {
      if (mocks.windows) return mocks.windows.all.map((l) => new Window(l, { skip: true }));
      var labels = await windowCall('get_all_windows');
      return labels.map((l) => new Window(l, { skip: true }));
    }

    function monitorFromHost(m) {
      if (!m) return null;
      return {
        name: m.name,
        scaleFactor: m.scaleFactor,
        position: new PhysicalPosition(m.position),
        size: new PhysicalSize(m.size),
        workArea: {
          position: new PhysicalPosition(m.workArea.position),
          size: new PhysicalSize(m.workArea.size)
        }
      };
    }

    async function currentMonitor() {
      return monitorFromHost(await windowCall('current_monitor', { label: currentLabels().window }));
    }
    async function primaryMonitor() {
      return monitorFromHost(await windowCall('primary_monitor'));
    }
    async function monitorFromPoint(x, y) {
      return monitorFromHost(await windowCall('monitor_from_point', { x: x, y: y }));
    }
    async function availableMonitors() {
      return (await windowCall('available_monitors')).map(monitorFromHost);
    }
    async function cursorPosition() {
      return new PhysicalPosition(await windowCall('cursor_position'));
    }

    // ---- web views --------------------------------------------------------------------------

    function webviewCall(cmd, args) {
      return invoke('plugin:webview|' + cmd, args);
    }

    class Webview {
      constructor(window, label, options) {
        this.window = window;
        this.label = label;
        var opts = options || {};
        if (!opts.skip) {
          var self = this;
          webviewCall('create_webview', {
            windowLabel: window.label,
            options: toWire({ ...opts, label: label })
          }).then(
            function () {
              return self.emit('mivra://created');
            },
            function (error) {
              return self.emit('mivra://error', error);
            }
          );
        }
      }
      static async getByLabel(label) {
        var all = await getAllWebviews();
        return all.find((w) => w.label === label) || null;
      }
      static getCurrent() {
        return getCurrentWebview();
      }
      static async getAll() {
        return getAllWebviews();
      }
      async listen(event, handler) {
        return listen(event, handler, { target: { kind: 'Webview', label: this.label } });
      }
      async once(event, handler) {
        return once(event, handler, { target: { kind: 'Webview', label: this.label } });
      }
      async emit(event, payload) {
        return emit(event, payload);
      }
      async emitTo(target, event, payload) {
        return emitTo(target, event, payload);
      }
      async position() {
        return new PhysicalPosition(await webviewCall('webview_position', { label: this.label }));
      }
      async size() {
        return new PhysicalSize(await webviewCall('webview_size', { label: this.label }));
      }
      async close() {
        return webviewCall('webview_close', { label: this.label });
      }
      async show() {
        return webviewCall('webview_show', { label: this.label });
      }
      async hide() {
        return webviewCall('webview_hide', { label: this.label });
      }
      async setSize(size) {
        return webviewCall('set_webview_size', { label: this.label, value: wrapSize(size) });
      }
      async setPosition(position) {
        return webviewCall('set_webview_position', {
          label: this.label,
          value: wrapPosition(position)
        });
      }
      async setAutoResize(autoResize) {
        return webviewCall('set_webview_auto_resize', { label: this.label, value: autoResize });
      }
      async setFocus() {
        return webviewCall('set_webview_focus', { label: this.label });
      }
      async setZoom(scaleFactor) {
        return webviewCall('set_webview_zoom', { label: this.label, value: scaleFactor });
      }
      async setBackgroundColor(color) {
        return webviewCall('set_webview_background_color', { label: this.label, color: color });
      }
      async reparent(window) {
        var label = typeof window === 'string' ? window : window.label;
        return webviewCall('reparent', { label: this.label, window: label });
      }
      async clearAllBrowsingData() {
        return webviewCall('clear_all_browsing_data');
      }
      async onDragDropEvent(handler) {
        return dragDropEvents(this.listen.bind(this), handler);
      }
    }

    // A window that holds one web view of the same label.
    class WebviewWindow extends Window {
      constructor(label, options) {
        var opts = options || {};
        super(label, { skip: true });
        this.window = this;
        if (!opts.skip) {
          var self = this;
          webviewCall('create_webview_window', {
            options: toWire({ ...opts, label: label })
          }).then(
            function () {
              return self.emit('mivra://created');
            },
            function (error) {
              return self.emit('mivra://error', error);
            }
          );
        }
      }
      static async getByLabel(label) {
        var all = await getAllWebviews();
        var found = all.find((w) => w.label === label);
        return found ? new WebviewWindow(found.label, { skip: true }) : null;
      }
      static getCurrent() {
        return getCurrentWebviewWindow();
      }
    }
    ['position', 'size', 'setZoom', 'setBackgroundColor', 'clearAllBrowsingData', 'reparent'].forEach(
      function (name) {
        WebviewWindow.prototype[name] = Webview.prototype[name];
      }
    );

    function getCurrentWebview() {
      var labels = currentLabels();
      return new Webview(new Window(labels.window, { skip: true }), labels.webview, { skip: true });
    }

    function getCurrentWebviewWindow() {
      return new WebviewWindow(currentLabels().webview, { skip: true });
    }

    async function getAllWebviews() {
      var list = mocks.windows
        ? mocks.windows.all.map((l) => ({ windowLabel: l, label: l }))
        : await webviewCall('get_all_webviews');
      return list.map(
        (w) => new Webview(new Window(w.windowLabel, { skip: true }), w.label, { skip: true })
      );
    }

    // ---- application ------------------------------------------------------------------------

    function appCall(cmd, args) {
      return invoke('plugin:app|' + cmd, args);
    }

    var app = {
      getName: () => appCall('name'),
      getVersion: () => appCall('version'),
      getIdentifier: () => appCall('identifier'),
      getBundleType: () => appCall('bundle_type'),
      getToolkitVersion: () => appCall('toolkit_version'),
      supportsMultipleWindows: () => appCall('supports_multiple_windows'),
      show: () => appCall('app_show'),
      hide: () => appCall('app_hide'),
      defaultWindowIcon: async () => {
        var rid = await appCall('default_window_icon');
        return rid === null || rid === undefined ? null : new Image(rid);
      },
      fetchDataStoreIdentifiers: () => appCall('fetch_data_store_identifiers'),
      removeDataStore: (uuid) => appCall('remove_data_store', { uuid: uuid }),
      setTheme: (theme) => appCall('set_app_theme', { theme: theme }),
      setDockVisibility: (visible) => appCall('set_dock_visibility', { visible: visible }),
      onBackButtonPress: (handler) => addPluginListener('app', 'back-button', handler)
    };

    // ---- paths ------------------------------------------------------------------------------

    var BaseDirectory = Object.freeze({
      Audio: 1,
      Cache: 2,
      Config: 3,
      Data: 4,
      LocalData: 5,
      Document: 6,
      Download: 7,
      Picture: 8,
      Public: 9,
      Video: 10,
      Resource: 11,
      Temp: 12,
      AppConfig: 13,
      AppData: 14,
      AppLocalData: 15,
      AppCache: 16,
      AppLog: 17,
      Desktop: 18,
      Executable: 19,
      Font: 20,
      Home: 21,
      Runtime: 22,
      Template: 23
    });

    function pathCall(cmd, args) {
      return invoke('plugin:path|' + cmd, args);
    }

    function directory(dir) {
      return function () {
        return pathCall('resolve_directory', { directory: dir });
      };
    }

    var path = {
      BaseDirectory: BaseDirectory,
      sep: () => '/',
      delimiter: () => ':',
      resolveResource: (p) =>
        pathCall('resolve_directory', { directory: BaseDirectory.Resource, path: p }),
      resolve: (...paths) => pathCall('resolve', { paths: paths }),
      normalize: (p) => pathCall('normalize', { path: p }),
      join: (...paths) => pathCall('join', { paths: paths }),
      dirname: (p) => pathCall('dirname', { path: p }),
      extname: (p) => pathCall('extname', { path: p }),
      basename: (p, ext) => pathCall('basename', { path: p, ext: ext }),
      isAbsolute: (p) => pathCall('is_absolute', { path: p })
    };
    Object.keys(BaseDirectory).forEach(function (name) {
      path[name.charAt(0).toLowerCase() + name.slice(1) + 'Dir'] = directory(BaseDirectory[name]);
    });

    // ---- test aids --------------------------------------------------------------------------
    // They change what this document sees only: its command transport, its labels, its paths.

    var testing = {
      mockIPC: (handler) => {
        mocks.ipc = handler;
      },
      mockWindows: (current, ...additional) => {
        mocks.windows = { current: current, all: [current].concat(additional) };
      },
      mockConvertFileSrc: (osName) => {
        mocks.convertFileSrc = osName;
      },
      clearMocks: () => {
        mocks.ipc = null;
        mocks.windows = null;
        mocks.convertFileSrc = null;
      }
    };

    return {
      dpi: {
        LogicalSize: LogicalSize,
        PhysicalSize: PhysicalSize,
        Size: Size,
        LogicalPosition: LogicalPosition,
        PhysicalPosition: PhysicalPosition,
        Position: Position
      },
      image: { Image: Image },
      menu: {
        Menu: Menu,
        Submenu: Submenu,
        MenuItem: MenuItem,
        CheckMenuItem: CheckMenuItem,
        IconMenuItem: IconMenuItem,
        PredefinedMenuItem: PredefinedMenuItem
      },
      tray: { TrayIcon: TrayIcon },
      window: {
        Window: Window,
        CloseRequestedEvent: CloseRequestedEvent,
        getCurrentWindow: getCurrentWindow,
        getAllWindows: getAllWindows,
        currentMonitor: currentMonitor,
        primaryMonitor: primaryMonitor,
        monitorFromPoint: monitorFromPoint,
        availableMonitors: availableMonitors,
        cursorPosition: cursorPosition
      },
      webview: {
        Webview: Webview,
        WebviewWindow: WebviewWindow,
        getCurrentWebview: getCurrentWebview,
        getCurrentWebviewWindow: getCurrentWebviewWindow,
        getAllWebviews: getAllWebviews
      },
      app: app,
      path: path,
      testing: testing
    };
  }

  var ns = {
    core: {
      invoke: invoke,
      transformCallback: transformCallback,
      Channel: Channel,
      Resource: Resource,
      PluginListener: PluginListener,
      addPluginListener: addPluginListener,
      checkPermissions: checkPermissions,
      requestPermissions: requestPermissions,
      convertFileSrc: convertFileSrc,
      isHost: isHost
    },
    event: {
      EventName: EventName,
      listen: listen,
      once: once,
      emit: emit,
      emitTo: emitTo
    }
  };
  ['dpi', 'image', 'menu', 'tray', 'window', 'webview', 'app', 'path', 'testing'].forEach(function (name) {
    function settle(value) {
      try {
        Object.defineProperty(ns, name, { value: value, writable: true, enumerable: true, configurable: true });
      } catch (error) {
        // a page that froze the namespace keeps it as it froze it; the member still reads
      }
      return value;
    }
    Object.defineProperty(ns, name, {
      get: function () {
        others = others || makeOthers();
        return settle(others[name]);
      },
      set: settle,
      enumerable: true,
      configurable: true
    });
  });
  window.__MIVRA__ = ns;
})();
