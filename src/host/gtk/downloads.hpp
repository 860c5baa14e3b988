#pragma once
// Downloads that pages start, in any window or frame: the program decides whether each one is
// taken and where it is saved (never over a file that is already there), rather than leaving
// it to the web engine.
#include <webkit2/webkit2.h>

#include <memory>

namespace mivra::host::gtk {

class Downloads {
 public:
  // Decides every download of the context's web views from now on. First removes what
  // downloads cut short by an earlier run of the program left in the download folder.
  explicit Downloads(WebKitWebContext* context);
  // Ends every download under way (as end_all does) and lets go of the context.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Follows the navigations of a web view of the context, by which its downloads are told
  // apart: those of its top document or after the user's click are taken, those that another
  // frame starts on its own are refused.
  void watch(WebKitWebView* view);

  // Cancels every download under way and removes what each wrote: for the program's end and
  // a restart, after which nothing would finish them.
  void end_all();

  struct State;

 private:
  WebKitWebContext* context_;
  std::shared_ptr<State> state_;
};

}  // namespace mivra::host::gtk
