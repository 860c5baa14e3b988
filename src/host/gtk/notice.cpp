#include "host/gtk/notice.hpp"

#include <utility>

namespace mivra::host::gtk {
namespace {

// The start pages' colours: their surface, text, muted text and accent.
constexpr const char* kStyle = R"CSS(
.mivra-notice { background-color: #121820; }
.mivra-notice label { color: #f0f2f5; }
.mivra-notice .mivra-notice-title { font-size: 18px; font-weight: 800; }
.mivra-notice .mivra-notice-detail { color: #8b97a8; }
.mivra-notice button { background-image: none; box-shadow: none; text-shadow: none;
                       border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 10px;
                       background-color: #1c2430; padding: 8px 18px; }
.mivra-notice button.mivra-notice-action { background-color: #ff4655; border-color: #ff4655; }
.mivra-notice button label { color: #ffffff; font-weight: 800; }
)CSS";

// Both buttons have one width, so that they sit side by side in a known place.
constexpr int kButtonWidth = 240;

void style_screen_once(GtkWidget* widget) {
  static bool styled = false;
  if (styled) return;
  styled = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GtkWidget* label(const char* style_class) {
  GtkWidget* widget = gtk_label_new(nullptr);
  GtkLabel* text = GTK_LABEL(widget);
  gtk_label_set_line_wrap(text, TRUE);
  gtk_label_set_line_wrap_mode(text, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(text, 60);
  gtk_label_set_justify(text, GTK_JUSTIFY_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), style_class);
  return widget;
}

GtkWidget* button(const char* text, const char* style_class) {
  GtkWidget* widget = gtk_button_new_with_label(text);
  gtk_widget_set_size_request(widget, kButtonWidth, -1);
  gtk_widget_set_can_focus(widget, TRUE);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(widget), style_class);
  return widget;
}

}  // namespace

Notice::Notice(GtkOverlay* overlay) {
  style_screen_once(GTK_WIDGET(overlay));
  // An event box paints its background and keeps the clicks in its area from the page.
  root_ = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(root_), "mivra-notice");
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  g_object_set(column, "margin", 24, nullptr);
  title_ = label("mivra-notice-title");
  detail_ = label("mivra-notice-detail");
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  action_ = button("", "mivra-notice-action");
  close_ = button("Fermer", nullptr);
  g_signal_connect(action_, "clicked", G_CALLBACK(on_action), this);
  g_signal_connect(close_, "clicked", G_CALLBACK(on_close), this);
  gtk_box_pack_start(GTK_BOX(buttons), action_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), close_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), title_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), detail_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 8);
  gtk_container_add(GTK_CONTAINER(root_), column);
  gtk_widget_show_all(column);
  gtk_overlay_add_overlay(overlay, root_);
}

void Notice::show(NoticeContent content) {
  gtk_label_set_text(GTK_LABEL(title_), content.title.c_str());
  gtk_label_set_text(GTK_LABEL(detail_), content.detail.c_str());
  gtk_button_set_label(GTK_BUTTON(action_), content.action.c_str());
  gtk_widget_set_visible(action_, !content.action.empty());
  gtk_widget_set_visible(close_, content.closable);
  on_action_ = std::move(content.on_action);
  gtk_widget_show(root_);
}

void Notice::hide() {
  gtk_widget_hide(root_);
  on_action_ = nullptr;
}

std::optional<Notice::Shown> Notice::shown() const {
  if (!gtk_widget_get_visible(root_)) return std::nullopt;
  return Shown{std::string(gtk_label_get_text(GTK_LABEL(title_))) + "\n" +
                   gtk_label_get_text(GTK_LABEL(detail_)),
               gtk_widget_get_visible(action_) ? gtk_button_get_label(GTK_BUTTON(action_)) : "",
               static_cast<bool>(gtk_widget_get_visible(close_))};
}

void Notice::on_action(GtkButton*, gpointer data) {
  auto* self = static_cast<Notice*>(data);
  // What it does may show another notice, which replaces the action.
  if (auto action = self->on_action_) action();
}

void Notice::on_close(GtkButton*, gpointer data) { static_cast<Notice*>(data)->hide(); }

std::string shown_text(std::string_view text, std::size_t limit) {
  // What is shown comes from the first limit bytes, which three more bytes decide: the rest of a
  // long text (an address of megabytes) is never looked at.
  text = text.substr(0, limit + 4);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  if (out.size() <= limit) return out;
  const char* cut = g_utf8_find_prev_char(out.c_str(), out.c_str() + limit + 1);
  out.resize(cut ? static_cast<std::size_t>(cut - out.c_str()) : 0);
  return out + "…";
}

}  // namespace mivra::host::gtk
