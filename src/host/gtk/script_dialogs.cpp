#include "host/gtk/script_dialogs.hpp"

#include <gtk/gtk.h>

#include <cstring>

#include "support/utf8.hpp"

namespace mivra::host::gtk {
namespace {

// A dialog taller than this scrolls its message rather than growing off the screen.
constexpr int kMessageMaxHeight = 400;

// One script dialog on screen, from the moment it is shown until it is answered and its
// window is gone.
struct Shown {
  WebKitScriptDialog* script = nullptr;  // a reference of our own until it is answered
  WebKitWebView* view = nullptr;
  GtkWidget* dialog = nullptr;
  GtkWidget* entry = nullptr;  // a prompt's text
};

// Gives the page its answer once: OK (or "leave" for the before-unload question) with
// `accepted`, cancelled otherwise (false, or null for a prompt).
void answer(Shown* shown, bool accepted) {
  if (!shown->script) return;
  switch (webkit_script_dialog_get_dialog_type(shown->script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(shown->script, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted)
        webkit_script_dialog_prompt_set_text(shown->script,
                                             gtk_entry_get_text(GTK_ENTRY(shown->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(shown->script);
  webkit_script_dialog_unref(shown->script);
  shown->script = nullptr;
  g_signal_handlers_disconnect_by_data(shown->view, shown);
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  answer(static_cast<Shown*>(data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the dialog goes with its window: the page is answered as cancelled.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  answer(shown, false);
  delete shown;
}

void on_view_gone(GtkWidget*, gpointer data) {
  gtk_widget_destroy(static_cast<Shown*>(data)->dialog);
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  gtk_widget_destroy(static_cast<Shown*>(data)->dialog);
}

// The view's own window, in a window group of its own, so that the dialog's modal grab holds
// that window alone and the program's other windows (the overlay) go on taking input.
GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top)) return nullptr;
  GtkWindow* window = GTK_WINDOW(top);
  if (!gtk_window_has_group(window)) {
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window);
    g_object_unref(group);
  }
  return window;
}

GtkWidget* message_label(const char* message) {
  GtkWidget* label = gtk_label_new(shortened_dialog_text(message).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  // So that a person can copy it, as from any message box.
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), kMessageMaxHeight);
  gtk_container_add(GTK_CONTAINER(scroll), label);
  return scroll;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(script);
  GtkWindow* parent = window_of(view);
  // The engine's own title for its dialogs: the page's address.
  std::string title = "JavaScript - " + shortened_dialog_text(webkit_web_view_get_uri(view));
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title.c_str(), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      nullptr);
  if (parent) gtk_window_group_add_window(gtk_window_get_group(parent), GTK_WINDOW(dialog));
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  auto* shown = new Shown{webkit_script_dialog_ref(script), view, dialog, nullptr};
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 12);
  gtk_box_pack_start(GTK_BOX(content), message_label(webkit_script_dialog_get_message(script)),
                     TRUE, TRUE, 0);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    shown->entry = gtk_entry_new();
    gtk_entry_set_text(
        GTK_ENTRY(shown->entry),
        shortened_dialog_text(webkit_script_dialog_prompt_get_default_text(script)).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), shown->entry, FALSE, FALSE, 0);
  }

  GtkWidget* accept = nullptr;
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      accept = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
      accept = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Stay on Page", GTK_RESPONSE_CANCEL);
      accept = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Leave Page", GTK_RESPONSE_OK);
      break;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(content);
  // Focus on the answer (or the prompt's text), not on the message: a focused message would be
  // selected whole.
  gtk_widget_grab_focus(shown->entry ? shown->entry : accept);

  g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), shown);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_gone), shown);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), shown);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

}  // namespace

std::string shortened_dialog_text(const char* text) {
  if (!text) return {};
  // No character takes more than four bytes: these hold the kept ones and tell whether any
  // character follows them.
  std::string_view head(text, strnlen(text, kDialogTextLimit * 4 + 1));
  std::u32string chars = support::decode_utf8_lossy(head);
  const bool cut = chars.size() > kDialogTextLimit;
  if (cut) chars.resize(kDialogTextLimit);
  std::string out;
  out.reserve(chars.size() + 3);
  char bytes[6];
  for (char32_t c : chars) out.append(bytes, g_unichar_to_utf8(static_cast<gunichar>(c), bytes));
  if (cut) out += "…";
  return out;
}

void show_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace mivra::host::gtk
