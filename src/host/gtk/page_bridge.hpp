#pragma once
// The page bridge of one web view, on the web engine's side: the scripts that every document
// gets at its start, and the handler through which pages call the host.
//
// Page code cannot be trusted to say where it comes from, and WebKitGTK's script messages do
// not say which frame sent them. So the message handler lives in an isolated script world
// that page code cannot reach or alter; a small script in that world, present in every frame,
// takes the page's call from its own frame, adds the frame's address as that world sees it,
// and posts it. A cross-origin iframe therefore calls with its own origin, never with that of
// the page around it.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.hpp"

namespace mivra::host::gtk {

struct BridgeHooks {
  // Takes one call text from a document of this web view, with that frame's origin, and
  // gives the reply text to `reply` exactly once (now or later, from any thread).
  std::function<void(PageOrigin origin, std::string text, std::function<void(std::string)> reply)>
      deliver;
  // Runs work on the loop's thread; false when the loop no longer takes work.
  std::function<bool(std::function<void()>)> post;
  std::function<bool()> on_loop_thread;
};

// The page's send function (text -> Promise of the reply text), as a script expression for
// the bridge's transport. It hands the call to the isolated world of its own frame.
std::string_view send_function();

// A content manager that runs `scripts`, in order, at the start of every document in every
// frame, and hands the calls of its pages to the hooks.
WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts,
                                               BridgeHooks hooks);

}  // namespace mivra::host::gtk
