#include "host/gtk/downloads.hpp"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/download_place.hpp"

namespace mivra::host::gtk {

struct Downloads::State {
  DownloadOwner self = this_process();
  // Each holds a reference until it finishes, fails or is ended.
  std::set<WebKitDownload*> under_way;
};

namespace {

constexpr const char* kDownloadKey = "mivra-download";
constexpr const char* kStepsKey = "mivra-download-steps";
// Enough for every navigation between a decision and the download that follows it; an older
// step is let go of, and a download that finds none counts as started without a click.
constexpr std::size_t kKeptSteps = 64;
// A refused address is shown up to this many bytes (a data address can hold a whole file).
constexpr std::size_t kShownAddressBytes = 200;

struct Download {
  std::weak_ptr<Downloads::State> state;
  std::optional<StagedDownload> staged;  // once its place is decided
  bool refused = false;
  bool ended = false;  // failed, cancelled or ended by the program: never placed
};

Download* download_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

// What the engine told of a web view's recent navigations: for each navigation, whether the
// user's gesture (a click, a key) started it; for each answer that a navigation received,
// whether it was for the top document of the view. The engine tells which frame a download
// comes from in no other way.
struct Step {
  enum Kind { Navigation, Answer } kind;
  std::string address;
  bool yes;  // a navigation: by the user's gesture; an answer: for the top document
};

struct Steps {
  std::deque<Step> kept;

  void add(Step step) {
    kept.push_back(std::move(step));
    if (kept.size() > kKeptSteps) kept.pop_front();
  }

  // Takes the newest step of `kind` for `address` that comes after position `after`; its
  // answer, or nothing. A step serves one download only: a click is not used twice.
  std::optional<bool> take(Step::Kind kind, std::string_view address, std::size_t after,
                           std::size_t* at = nullptr) {
    for (std::size_t i = kept.size(); i-- > after;) {
      if (kept[i].kind != kind || kept[i].address != address) continue;
      bool yes = kept[i].yes;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      if (at) *at = i;
      return yes;
    }
    return std::nullopt;
  }
};

Steps* steps_of(WebKitWebView* view) {
  return static_cast<Steps*>(g_object_get_data(G_OBJECT(view), kStepsKey));
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  Steps* steps = steps_of(view);
  if (!steps) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(answer);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr)
      steps->add({Step::Answer, uri,
                  webkit_response_policy_decision_is_main_frame_main_resource(answer) != FALSE});
  } else {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr)
      steps->add(
          {Step::Navigation, uri, webkit_navigation_action_is_user_gesture(action) != FALSE});
  }
  return FALSE;  // decided as the engine would: only watched here
}

// The user opened the view's context menu on a link, an image or a medium: downloading it is
// one of the menu's choices, which the engine starts without a navigation of the page.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  Steps* steps = steps_of(view);
  if (!steps || !hit) return FALSE;
  for (const char* uri :
       {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit),
        webkit_hit_test_result_get_media_uri(hit)})
    if (uri) steps->add({Step::Navigation, uri, true});
  return FALSE;  // the menu shows as the engine makes it
}

// The origin of an address as the engine reads it, or nothing for one without (data, opaque).
std::optional<std::string> origin_of(const char* uri) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return std::nullopt;
  std::optional<std::string> text;
  if (gchar* shown = webkit_security_origin_to_string(origin)) {
    text = shown;
    g_free(shown);
  }
  webkit_security_origin_unref(origin);
  return text;
}

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// For a download that no answer led to (a link with a download name, whose address the engine
// fetches at once): whether the view's top document made it. The engine says only who asked
// for the address: a blob address carries the origin of the document that made it, and a
// request the address of the document that sent it. A download that says neither (a data
// address, or a page that sends no referrer) is not taken for the top document's.
bool asked_by_top_document(WebKitWebView* view, WebKitURIRequest* request) {
  const char* top = webkit_web_view_get_uri(view);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!top || !uri) return false;
  constexpr std::string_view blob = "blob:";
  if (std::string_view(uri).starts_with(blob)) {
    auto made_by = origin_of(uri + blob.size());
    return made_by && made_by == origin_of(top);
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer && without_fragment(referrer) == without_fragment(top);
}

// A download is taken when it follows the user's gesture, or when the view's top document
// started it; one that another frame starts on its own is refused.
bool taken(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return true;  // none of the pages' own
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return false;
  Steps* steps = steps_of(view);
  if (!steps) return false;
  std::size_t at = 0;
  std::optional<bool> gesture = steps->take(Step::Navigation, uri, 0, &at);
  std::optional<bool> top = steps->take(Step::Answer, uri, gesture ? at : 0);
  if (gesture.value_or(false)) return true;
  if (top) return *top;
  return asked_by_top_document(view, request);
}

std::string shown_address(std::string_view uri) {
  if (uri.size() <= kShownAddressBytes) return std::string(uri);
  return std::string(uri.substr(0, kShownAddressBytes)) + "...";
}

void end_download(Download& own) {
  if (own.ended) return;
  own.ended = true;
  if (own.staged) discard_download(*own.staged);
}

void let_go(WebKitDownload* download) {
  Download* own = download_of(download);
  auto state = own ? own->state.lock() : nullptr;
  if (state && state->under_way.erase(download)) g_object_unref(download);
}

// The download folder that the desktop's settings name, if they name one.
std::optional<std::filesystem::path> configured_download_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return std::nullopt;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Download* own = download_of(download);
  auto state = own ? own->state.lock() : nullptr;
  if (!state || own->refused || own->ended) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto staged = stage_download(download_folder(configured_download_folder(), g_get_home_dir()),
                               suggested ? suggested : "", state->self);
  if (!staged) {
    g_warning("download not saved: %s", staged.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  own->staged = std::move(*staged);
  gchar* uri = g_filename_to_uri(own->staged->file().c_str(), nullptr, nullptr);
  if (!uri) {
    end_download(*own);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The engine writes into the download's own folder, in which nothing else is.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (Download* own = download_of(download)) end_download(*own);
}

// The engine reports a download that the server broke off in an orderly way as finished,
// with fewer bytes than the answer announced. Announced and received sizes compare only for
// an answer sent as it is (a compressed one announces its compressed size).
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return false;
  guint64 announced = webkit_uri_response_get_content_length(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (announced == 0 || (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)) return false;
  return webkit_download_get_received_data_length(download) < announced;
}

// Also emitted after a failure.
void on_finished(WebKitDownload* download, gpointer) {
  Download* own = download_of(download);
  if (own && !own->ended && own->staged) {
    if (cut_short(download)) {
      end_download(*own);
    } else {
      own->ended = true;
      if (auto placed = place_download(*own->staged); !placed)
        g_warning("download left in %s: %s", own->staged->staging.c_str(), placed.error().c_str());
    }
  }
  let_go(download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* state = static_cast<std::shared_ptr<Downloads::State>*>(data);
  auto* own = new Download{*state, std::nullopt, !taken(download), false};
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, own,
                         [](gpointer data) { delete static_cast<Download*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  if (own->refused) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::fprintf(stderr,
                 "download refused: a frame other than the page started it without a click of "
                 "the user's: %s\n",
                 shown_address(uri ? uri : "").c_str());
    webkit_download_cancel(download);
    return;
  }
  (*state)->under_way.insert(download);
  g_object_ref(download);
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context)
    : context_(context), state_(std::make_shared<State>()) {
  // Whatever an earlier run left is older than this start; only the leftovers of processes
  // that no longer run (or of this process's earlier image) go.
  const auto started = std::chrono::system_clock::now();
  const std::filesystem::path home = g_get_home_dir();
  std::set<std::filesystem::path> folders{download_folder(configured_download_folder(), home),
                                          download_folder(std::nullopt, home), home};
  for (const auto& folder : folders) sweep_download_leftovers(folder, state_->self, started);
  g_signal_connect_data(
      context_, "download-started", G_CALLBACK(on_download_started),
      new std::shared_ptr<State>(state_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); },
      GConnectFlags{});
}

Downloads::~Downloads() {
  end_all();
  g_signal_handlers_disconnect_matched(context_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_download_started), nullptr);
}

void Downloads::watch(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kStepsKey, new Steps,
                         [](gpointer data) { delete static_cast<Steps*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void Downloads::end_all() {
  std::set<WebKitDownload*> ending;
  ending.swap(state_->under_way);
  for (WebKitDownload* download : ending) {
    if (Download* own = download_of(download)) end_download(*own);
    webkit_download_cancel(download);
    g_object_unref(download);
  }
}

}  // namespace mivra::host::gtk
