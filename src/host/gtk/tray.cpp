/*
 * Puts icons into the notification area and turns what GTK reports about them into calls of the
 * hooks. add() checks the image, builds an Icon with its menu and connects the Icon's static
 * handlers, which get the Icon itself as their data. Mouse events become tray icon events; a
 * release may open the menu as well, and a chosen item is reported by its id. Changes of embedding
 * go to embedding_changed(), which reports only the step from shown to not shown. icon_event and
 * menu_event are called unchecked, so both have to be set; area_gone may be empty.
 */
#include "host/gtk/tray.hpp"

#include <gtk/gtk.h>

namespace mivra::host::gtk {

// GtkStatusIcon is deprecated in GTK 3 but is the one XEmbed tray icon that GTK offers.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct TrayIcons::Icon {
  TrayIcons* owner = nullptr;
  std::string id;
  bool menu_on_left_click = true;
  GtkStatusIcon* status = nullptr;
  GtkWidget* menu = nullptr;

  ~Icon() {
    if (status) {
      // The handlers go first: hiding the icon can change its embedded state, and on_embedded
      // would then read the owner's icons while they are being destroyed.
      g_signal_handlers_disconnect_by_data(status, this);
      gtk_status_icon_set_visible(status, FALSE);
      g_object_unref(status);
    }
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
  }

  TrayIconEvent event(TrayIconEvent::Kind kind, const GdkEventButton* button) const {
    TrayIconEvent e;
    e.kind = kind;
    e.id = id;
    int scale = 1;
    GdkScreen* screen = nullptr;
    GdkRectangle area{};
    // GTK counts in logical pixels, the event in device pixels: at scale 2 an area at x 940 is
    // reported at 1880. Without a geometry the scale stays 1 and rect keeps its default.
    if (gtk_status_icon_get_geometry(status, &screen, &area, nullptr)) {
      if (screen) scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
      e.rect = {{static_cast<double>(area.x * scale), static_cast<double>(area.y * scale)},
                static_cast<double>(area.width * scale),
                static_cast<double>(area.height * scale)};
    }
    if (button) {
      e.position = {button->x_root * scale, button->y_root * scale};
      e.button = button->button == 3   ? MouseButton::Right
                 : button->button == 2 ? MouseButton::Middle
                                       : MouseButton::Left;
      e.button_state =
          button->type == GDK_BUTTON_RELEASE ? MouseButtonState::Up : MouseButtonState::Down;
    }
    return e;
  }

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* button, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    if (button->button < 1 || button->button > 3) return FALSE;
    // GDK sends the second press of a double click as a plain press and then again as
    // GDK_2BUTTON_PRESS, so a DoubleClick comes after two Click downs. A triple press is taken
    // without an event.
    if (button->type == GDK_2BUTTON_PRESS)
      self->owner->hooks_.icon_event(self->event(TrayIconEvent::DoubleClick, button));
    else if (button->type == GDK_BUTTON_PRESS)
      self->owner->hooks_.icon_event(self->event(TrayIconEvent::Click, button));
    return TRUE;
  }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* button, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    if (button->button < 1 || button->button > 3) return FALSE;
    // The handler may end the program or build another icon: keep what the menu needs.
    GtkWidget* menu = self->menu;
    bool opens = menu && (button->button == 3 || (button->button == 1 && self->menu_on_left_click));
    if (menu) g_object_ref(menu);
    self->owner->hooks_.icon_event(self->event(TrayIconEvent::Click, button));
    if (opens) gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(button));
    if (menu) g_object_unref(menu);
    return TRUE;
  }

  static void on_embedded(GObject*, GParamSpec*, gpointer data) {
    static_cast<Icon*>(data)->owner->embedding_changed();
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "mivra-id"));
    if (item_id) self->owner->hooks_.menu_event(self->id, item_id);
  }
};

TrayIcons::TrayIcons(TrayHooks hooks) : hooks_(std::move(hooks)) {}
// Defaulted here because Icon is incomplete in the header. icons_ is declared after hooks_, so the
// icons go while the hooks still exist.
TrayIcons::~TrayIcons() = default;

std::expected<void, std::string> TrayIcons::add(const TrayIconDescription& description) {
  const TrayImage& image = description.image;
  // Four bytes a pixel without row padding: 16 by 16 needs exactly 1024. The pixbuf is told the
  // same layout, 64 bytes a row.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected(std::string("invalid tray icon image"));
  // g_bytes_new copies the pixels, so the description need not outlive the call.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  if (!pixbuf) return std::unexpected(std::string("the tray icon image could not be made"));

  auto icon = std::make_unique<Icon>();
  icon->owner = this;
  icon->id = description.id;
  icon->menu_on_left_click = description.menu_on_left_click;
  icon->status = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  if (!icon->status) return std::unexpected(std::string("the tray icon could not be made"));
  gtk_status_icon_set_title(icon->status, g_get_application_name());
  if (description.tooltip)
    gtk_status_icon_set_tooltip_text(icon->status, description.tooltip->c_str());
  if (description.menu) {
    icon->menu = gtk_menu_new();
    g_object_ref_sink(icon->menu);
    for (const MenuItem& entry : description.menu->items) {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data_full(G_OBJECT(item), "mivra-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(Icon::on_item), icon.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), item);
    }
    gtk_widget_show_all(icon->menu);
  }
  // The Icon lives behind a unique_ptr, so the address given to the handlers stays right when
  // icons_ grows.
  g_signal_connect(icon->status, "button-press-event", G_CALLBACK(Icon::on_press), icon.get());
  g_signal_connect(icon->status, "button-release-event", G_CALLBACK(Icon::on_release), icon.get());
  // GTK docks the icon again by itself when an area comes back; only its going is reported.
  g_signal_connect(icon->status, "notify::embedded", G_CALLBACK(Icon::on_embedded), icon.get());
  gtk_status_icon_set_visible(icon->status, TRUE);
  icons_.push_back(std::move(icon));
  return {};
}

bool TrayIcons::shown() const {
  for (const auto& icon : icons_)
    if (gtk_status_icon_is_embedded(icon->status)) return true;
  return false;
}

void TrayIcons::embedding_changed() {
  // With two icons embedded, losing one leaves `now` true and reports nothing; losing the second
  // makes it false, and area_gone is called once.
  bool now = shown();
  bool gone = was_shown_ && !now;
  was_shown_ = now;
  if (gone && hooks_.area_gone) hooks_.area_gone();
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace mivra::host::gtk
