#include "host/gtk/downloads.hpp"

#include <glib.h>

#include <optional>

#include "host/download_place.hpp"

namespace mivra::host::gtk {
namespace {

constexpr const char* kDownloadKey = "mivra-download";

struct Download {
  StagedDownload staged;
  bool failed = false;
};

Download* download_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::optional<std::filesystem::path> configured;
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) configured = folder;
  auto staged =
      stage_download(download_folder(configured, g_get_home_dir()), suggested ? suggested : "");
  if (!staged) {
    g_warning("download not saved: %s", staged.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(staged->file().c_str(), nullptr, nullptr);
  if (!uri) {
    discard_download(*staged);
    webkit_download_cancel(download);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, new Download{std::move(*staged)},
                         [](gpointer data) { delete static_cast<Download*>(data); });
  // The engine writes into the download's own folder, in which nothing else is.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (Download* own = download_of(download)) {
    own->failed = true;
    discard_download(own->staged);
  }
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
  if (!own || own->failed) return;
  if (cut_short(download)) {
    own->failed = true;
    discard_download(own->staged);
    return;
  }
  if (auto placed = place_download(own->staged); !placed)
    g_warning("download left in %s: %s", own->staged.staging.c_str(), placed.error().c_str());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void decide_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace mivra::host::gtk
