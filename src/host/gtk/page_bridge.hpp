#pragma once
// The page bridge of one web view: the scripts that every document gets at its start, and the
// handler through which pages call the host.
//
// Page code cannot be trusted to say where it comes from, and WebKitGTK's script messages do
// not say which frame sent them. So the message handler lives in an isolated script world
// that page code cannot reach or alter; a small script in that world, present in every frame,
// takes the page's request from its own frame, adds the frame's address as that world sees
// it, and posts it. A cross-origin iframe therefore calls with its own origin, never with
// that of the page around it.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.hpp"

namespace mivra::host::gtk {

struct BridgeHooks {
  // Takes a page's call (on the loop's thread).
  std::function<void(PageCall)> deliver;
  // Runs work on the loop's thread; false when the loop no longer takes work.
  std::function<bool(std::function<void()>)> post;
  std::function<bool()> on_loop_thread;
};

// The origin of the frame at this address, as the host judges it.
PageOrigin origin_of_frame(std::string_view href);

// A content manager that runs the transport and then `scripts`, in order, at the start of
// every document in every frame, and hands calls of window `label` to the hooks.
WebKitUserContentManager* make_content_manager(const std::vector<std::string_view>& scripts,
                                               std::string label, BridgeHooks hooks);

}  // namespace mivra::host::gtk
