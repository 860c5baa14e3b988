// The yardstick for the program's own cost: a bare GTK 3 + WebKitGTK 4.1 program doing the
// same job with nothing else. Two windows with web views on one web context: "main" shown
// and loading the page, "overlay" hidden, transparent and always on top, loading the overlay
// page. Pages call it through a script-message handler with reply: a JSON text
// {"cmd": ..., "args": {...}} in, a JSON text out. It knows two commands, the version and
// the overlay toggle, as the pages of the benchmark use them.
//
//   bare-webview [MAIN_URL [OVERLAY_URL]]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// Injected into each frame before the page's own scripts run, so invoke is there from the start.
// Omitted args are sent as {}, and throwing inside the then callback turns an ok:false reply into
// a rejected promise carrying the error text.
constexpr const char* kPageInterface = R"JS(
window.__BARE__ = {
  invoke(cmd, args) {
    return window.webkit.messageHandlers.bare
        .postMessage(JSON.stringify({cmd, args: args || {}}))
        .then((reply) => {
          const answer = JSON.parse(reply);
          if (!answer.ok) throw answer.error;
          return answer.value;
        });
  },
};
)JS";

// Handed by address to the message handlers, so it must live as long as messages can arrive; main
// keeps it on its stack until the loop ends.
struct Bare {
  GtkWidget* overlay = nullptr;
};

// Parsing runs with exceptions off: malformed or empty text yields a discarded value, which is no
// object and so gets the invalid message reply.
std::string answer(Bare& bare, const std::string& text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  // On a mutable object, operator[] adds a null for a missing cmd instead of failing, so the
  // string test covers both a missing and a wrongly typed command.
  if (!message.is_object() || !message["cmd"].is_string())
    return R"({"ok":false,"error":"invalid message"})";
  const auto& cmd = message["cmd"].get_ref<const std::string&>();
  if (cmd == "get_app_version") return R"({"ok":true,"value":"1.0.0"})";
  if (cmd == "toggle_overlay") {
    bool shown = gtk_widget_get_visible(bare.overlay);
    if (shown) {
      gtk_widget_hide(bare.overlay);
    } else {
      gtk_widget_show(bare.overlay);
      gtk_window_deiconify(GTK_WINDOW(bare.overlay));
      gtk_window_set_keep_above(GTK_WINDOW(bare.overlay), TRUE);
      gtk_window_present(GTK_WINDOW(bare.overlay));
    }
    // The flag was read before the change, so its negation is the new state: a hidden overlay
    // gives shown = false and the reply carries true.
    return !shown ? R"({"ok":true,"value":true})" : R"({"ok":true,"value":false})";
  }
  // Built through the JSON library because the command name comes from the page and may hold
  // quotes that need escaping.
  return nlohmann::json{{"ok", false}, {"error", "Command " + cmd + " not found"}}.dump();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  std::string out = answer(*static_cast<Bare*>(data), text);
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), out.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

GtkWidget* make_window(WebKitWebContext* context, Bare& bare, const char* title, const char* url,
                       bool overlay) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageInterface, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  // The name bare has to agree in three places: the registration above, the signal detail here and
  // messageHandlers.bare in the injected script.
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   &bare);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  if (overlay) {
    gtk_window_set_default_size(GTK_WINDOW(window), 780, 490);
    gtk_window_move(GTK_WINDOW(window), 30, 30);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    // The visual must be chosen before the window is realized below; on a screen without an RGBA
    // visual the default one stays.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    // Closing hides the window rather than destroying it, so the pointer kept in Bare stays valid
    // for the next toggle.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_widget_realize(window);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 1380, 880);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(window);
  }
  webkit_web_view_load_uri(view, url);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* main_url = argc > 1 ? argv[1] : "http://localhost:3000/";
  const char* overlay_url = argc > 2 ? argv[2] : "http://localhost:3000/overlay";
  WebKitWebContext* context = webkit_web_context_new();
  Bare bare;
  make_window(context, bare, "bare main", main_url, false);
  // Page messages are dispatched by the main loop, so this pointer is set before the first toggle
  // can arrive.
  bare.overlay = make_window(context, bare, "bare overlay", overlay_url, true);
  gtk_main();
  return 0;
}
