#include "host/gtk/native_window.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/gtk/local_scheme.hpp"
#include "host/gtk/x11_util.hpp"
#include "support/saturate.hpp"

namespace mivra::host::gtk {
namespace {

// A move that the window manager never confirms (it may have placed the window elsewhere)
// stops counting after this long.
constexpr auto kMoveConfirmWindow = std::chrono::seconds(1);

int to_pixels(double logical) { return support::saturating_round<int>(logical); }

// X11 carries a window's position as 16-bit physical pixels, and GDK multiplies by the scale
// in int: a coordinate from a page is held inside both, at whichever end it went past.
int to_coordinate(double logical, int scale) {
  return support::saturating_round<int>(logical, std::numeric_limits<std::int16_t>::min() / scale,
                                        std::numeric_limits<std::int16_t>::max() / scale);
}

// A window larger than the screen shows nothing more, but its web view still paints every
// pixel of it (gigabytes at the 16-bit limit of X11): a side ends at the screen's.
int to_side(double logical, int screen_side) {
  return support::saturating_round<int>(logical, 1, std::max(1, screen_side));
}

GdkPixbuf* pixbuf_of(const assets::DefaultWindowIcon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

void make_background_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: transparent; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void apply_size_limits(GtkWindow* window, const config::WindowDefinition& def) {
  GdkGeometry hints{};
  int mask = 0;
  if (def.min_width || def.min_height) {
    hints.min_width = to_pixels(def.min_width.value_or(0));
    hints.min_height = to_pixels(def.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (def.max_width || def.max_height) {
    hints.max_width = to_pixels(def.max_width.value_or(G_MAXSHORT));
    hints.max_height = to_pixels(def.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void configure_web_view(WebKitWebView* view, const config::WindowDefinition& def) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (def.user_agent) webkit_settings_set_user_agent(settings, def.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, !def.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, def.devtools.value_or(false));
  if (def.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (def.background_color) {
    const auto& c = *def.background_color;
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
}

}  // namespace

std::expected<std::unique_ptr<NativeWindow>, std::string> NativeWindow::create(
    const config::WindowDefinition& def, WindowParts parts) {
  std::unique_ptr<NativeWindow> self(new NativeWindow);
  self->label_ = def.label;
  self->observer_ = parts.observer;
  self->start_url_ = parts.start_url;
  self->offers_own_retry_ = std::move(parts.offers_own_retry);
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return std::unexpected("the window `" + def.label + "` could not be created");
  self->window_ = widget;
  GtkWindow* window = GTK_WINDOW(widget);

  gtk_window_set_title(window, def.title.c_str());
  gtk_window_set_default_size(window, to_pixels(def.width), to_pixels(def.height));
  apply_size_limits(window, def);
  gtk_window_set_resizable(window, def.resizable);
  gtk_window_set_deletable(window, def.closable);
  gtk_window_set_decorated(window, def.decorations);
  gtk_window_set_keep_above(window, def.always_on_top);
  gtk_window_set_keep_below(window, def.always_on_bottom && !def.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, def.skip_taskbar);
  gtk_window_set_accept_focus(window, def.focusable);
  gtk_window_set_focus_on_map(window, def.focus && def.focusable);
  if (def.visible_on_all_workspaces) gtk_window_stick(window);
  if (def.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  else if (def.x || def.y)
    gtk_window_move(window, to_pixels(def.x.value_or(0)), to_pixels(def.y.value_or(0)));
  if (def.transparent) make_background_transparent(widget);
  if (parts.icon) {
    if (GdkPixbuf* icon = pixbuf_of(*parts.icon)) {
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
    }
  }
  self->dark_frame_ = def.theme == config::Theme::Dark;
  self->shadow_ = def.shadow;
  self->always_on_top_ = def.always_on_top;

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context,
                                             "user-content-manager", parts.content, nullptr));
  g_object_unref(parts.content);
  configure_web_view(self->view_, def);
  // The notice, if ever needed, is laid over the web view here.
  GtkWidget* layers = gtk_overlay_new();
  self->layers_ = GTK_OVERLAY(layers);
  gtk_container_add(GTK_CONTAINER(layers), GTK_WIDGET(self->view_));
  gtk_container_add(GTK_CONTAINER(window), layers);
  gtk_widget_show(GTK_WIDGET(self->view_));
  gtk_widget_show(layers);
  self->connect_signals();

  if (def.maximized) gtk_window_maximize(window);
  if (def.fullscreen) gtk_window_fullscreen(window);
  if (def.visible)
    gtk_widget_show(widget);
  else
    gtk_widget_realize(widget);
  webkit_web_view_load_uri(self->view_, self->start_url_.c_str());
  return self;
}

NativeWindow::~NativeWindow() {
  if (window_ && !destroyed_) {
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

void NativeWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  // GTK writes the application-wide theme variant when a window is mapped or its style
  // changes; a window's own preference is written after it.
  g_signal_connect_after(window_, "style-updated", G_CALLBACK(on_style_updated), this);
  g_signal_connect_after(window_, "map", G_CALLBACK(on_style_updated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

std::optional<Notice::Shown> NativeWindow::notice() const {
  return notice_ ? notice_->shown() : std::nullopt;
}

void NativeWindow::show_notice(NoticeContent content) {
  // Made the first time it is needed: most runs never need one.
  if (!notice_) notice_ = std::make_unique<Notice>(layers_);
  notice_->show(std::move(content));
}

void NativeWindow::load(const std::string& address) {
  webkit_web_view_load_uri(view_, address.c_str());
}

void NativeWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* address = webkit_web_view_get_uri(view);
  self->shown_address_ = address ? address : "";
  if (self->notice_) self->notice_->hide();
  self->observer_->documents_gone(self->label_);
}

gboolean NativeWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* address,
                                      GError* error, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  // Whatever happens, the engine's own error page never shows: it would be a document of the
  // address that failed, with that address's rights, and it would replace a page that still
  // lives. The page that asked stays on screen, as a browser tab keeps it until the new one
  // arrives.
  bool nothing_failed =
      // Stopped (by the page, or by a newer navigation), or taken over by a download.
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  // A start page shows its own retry card then.
  bool own_retry = self->offers_own_retry_ && self->offers_own_retry_(self->shown_address_);
  if (!nothing_failed && !own_retry) self->show_load_failure(address ? address : "", error);
  return TRUE;
}

void NativeWindow::show_load_failure(const std::string& address, const GError* error) {
  NoticeContent content;
  content.title = "Page inaccessible";
  content.detail = "Impossible d'afficher " + shown_text(address) + "\n" +
                   shown_text(error && error->message ? error->message : "");
  // Taking the notice away gives back the page beneath, unless that page is one of the
  // program's own, which only sends the window on (the overlay's would stand empty).
  content.closable = !shown_address_.empty() && !shown_address_.starts_with(kLocalOrigin);
  // Only an address that a page could have asked for itself is tried again: a click on the
  // program's own button must not open what the engine refused to a page (a local file).
  if (address.starts_with("http://") || address.starts_with("https://")) {
    content.action = "Réessayer";
    content.on_action = [this, address] { load(address); };
  }
  show_notice(std::move(content));
}

void NativeWindow::on_web_process_terminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Its documents ended with it: what they registered or made is let go of.
  self->observer_->documents_gone(self->label_);
  auto now = std::chrono::steady_clock::now();
  auto& recent = self->replacements_;
  while (!recent.empty() && now - recent.front() >= kReplacementSpan) recent.pop_front();
  if (recent.size() >= static_cast<std::size_t>(kReplacementsPerSpan)) {
    self->show_process_ended(reason);
    return;
  }
  recent.push_back(now);
  // A new web process takes the page that was on screen, or the start page if none was yet.
  self->load(self->shown_address_.empty() ? self->start_url_ : self->shown_address_);
}

void NativeWindow::show_process_ended(WebKitWebProcessTerminationReason reason) {
  std::string address = shown_address_.empty() ? start_url_ : shown_address_;
  std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "Le processus qui affichait la page a dépassé sa limite de mémoire."
                        : "Le processus qui affichait la page s'est arrêté.";
  show_notice({
      .title = "La page s'est arrêtée",
      .detail = why + " Elle a déjà été rechargée " + std::to_string(kReplacementsPerSpan) +
                " fois en une minute et ne l'est plus d'elle-même.\n" + shown_text(address),
      .action = "Recharger",
      .on_action = [this, address] { load(address); },
  });
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  return self->observer_->close_requested(self->label_) ? TRUE : FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  std::string label = self->label_;
  WindowObserver* observer = self->observer_;
  observer->destroyed(label);  // may delete self
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (self->pending_move_) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(self->window_), &frame);
    bool arrived = frame.x == self->pending_move_->x && frame.y == self->pending_move_->y;
    if (arrived ||
        std::chrono::steady_clock::now() - self->pending_move_->asked > kMoveConfirmWindow)
      self->pending_move_.reset();
  }
  self->observer_->window_event(self->label_, WindowEvent::Moved);
  self->observer_->window_event(self->label_, WindowEvent::Resized);
  return FALSE;
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->observer_->window_event(self->label_, WindowEvent::Focused);
  return FALSE;
}

gboolean NativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->observer_->window_event(self->label_, WindowEvent::Unfocused);
  return FALSE;
}

void NativeWindow::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(self->window_);
  if (self->dark_frame_) x11_set_theme_variant(gdk_window, "dark");
  if (!self->shadow_) x11_set_no_shadow(gdk_window);
  self->apply_click_through();
}

void NativeWindow::on_style_updated(GtkWidget*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (self->dark_frame_) x11_set_theme_variant(gtk_widget_get_window(self->window_), "dark");
}

gboolean NativeWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    self->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

void NativeWindow::apply_click_through() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return;  // applied when the window is realized
  if (click_through_) {
    // An empty input shape: every pointer event goes to what lies beneath.
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

int NativeWindow::scale() const { return gtk_widget_get_scale_factor(window_); }

PhysicalPosition NativeWindow::outer_position() const {
  int x = 0, y = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (pending_move_) {
    x = pending_move_->x;
    y = pending_move_->y;
  } else if (gdk_window && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  int factor = scale();
  return {x * factor, y * factor};
}

WindowSnapshot NativeWindow::snapshot() const {
  WindowSnapshot snap;
  int factor = scale();
  auto physical = [factor](int v) { return static_cast<std::uint32_t>(std::max(0, v * factor)); };
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  snap.inner_size = {physical(width), physical(height)};
  snap.outer_size = snap.inner_size;
  snap.outer_position = outer_position();
  snap.inner_position = snap.outer_position;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    snap.outer_size = {physical(frame.width), physical(frame.height)};
    // The frame's borders stay as they are while a move is on its way.
    snap.inner_position = {snap.outer_position.x + (x - frame.x) * factor,
                           snap.outer_position.y + (y - frame.y) * factor};
  }
  snap.scale_factor = factor;
  snap.visible = gtk_widget_get_visible(window_);
  snap.focused = gtk_window_is_active(GTK_WINDOW(window_));
  GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  snap.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  snap.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  snap.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  snap.always_on_top = always_on_top_;
  return snap;
}

WindowOpResult NativeWindow::op(const WindowOp& op) {
  if (destroyed_) return std::unexpected(PlatformError{PlatformError::NoAnswer, {}});
  GtkWindow* window = GTK_WINDOW(window_);
  switch (op.kind) {
    case WindowOp::Show:
      gtk_widget_show(window_);
      break;
    case WindowOp::Hide:
      gtk_widget_hide(window_);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowOp::Focus:
      // Presenting would also show a hidden window; focus alone never does.
      if (gtk_widget_get_visible(window_))
        gtk_window_present_with_time(window, x11_server_time(gtk_widget_get_window(window_)));
      break;
    case WindowOp::SetAlwaysOnTop:
      always_on_top_ = op.flag;
      gtk_window_set_keep_above(window, op.flag);
      break;
    case WindowOp::SetLogicalSize: {
      GdkWindow* screen = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
      gtk_window_resize(window, to_side(op.x, gdk_window_get_width(screen)),
                        to_side(op.y, gdk_window_get_height(screen)));
      break;
    }
    case WindowOp::SetLogicalPosition: {
      int x = to_coordinate(op.x, scale()), y = to_coordinate(op.y, scale());
      gtk_window_move(window, x, y);
      pending_move_ = PendingMove{x, y, std::chrono::steady_clock::now()};
      break;
    }
    case WindowOp::GetOuterPosition:
      return outer_position();
    case WindowOp::GetScaleFactor:
      return static_cast<double>(scale());
    case WindowOp::IsVisible:
      return static_cast<bool>(gtk_widget_get_visible(window_));
    case WindowOp::SetClickThrough:
      click_through_ = op.flag;
      apply_click_through();
      break;
    case WindowOp::BeginDrag: {
      // A window that is not on screen has nothing to follow the pointer with.
      if (!gtk_widget_get_visible(window_)) break;
      Press press;
      if (last_press_) {
        press = *last_press_;
      } else {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        int x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        press = Press{1, static_cast<double>(x), static_cast<double>(y), GDK_CURRENT_TIME};
      }
      pending_move_.reset();
      gtk_window_begin_move_drag(window, static_cast<int>(press.button),
                                 static_cast<int>(press.x_root), static_cast<int>(press.y_root),
                                 press.time);
      break;
    }
    case WindowOp::GetNativeHandle: {
      gtk_widget_realize(window_);
      auto id = x11_window_id(gtk_widget_get_window(window_));
      if (id == 0)
        return std::unexpected(PlatformError{PlatformError::Os, "the window has no X11 handle"});
      return NativeHandle{NativeHandleKind::X11, id};
    }
    case WindowOp::SetMaximized:
      if (op.flag)
        gtk_window_maximize(window);
      else
        gtk_window_unmaximize(window);
      break;
    case WindowOp::Minimize:
      gtk_window_iconify(window);
      break;
  }
  return WindowValue{};
}

}  // namespace mivra::host::gtk
