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
//
// The way back works the same way round. The engine lets the host run script only in a web
// view's top frame, so each frame's document instead keeps one message of that world waiting
// on the host, under a name of its own that only that world knows; the host answers it with
// what has come for that document, and the world hands it to the page's bridge and waits
// again. A document therefore hears only what it registered itself, whatever frame it sits in
// and whatever the frames around it do.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.hpp"

namespace mivra::host::gtk {

struct BridgeHooks {
  // Takes one call text from a document of this web view, with that frame's origin and the
  // document's name, and gives the reply text to `reply` exactly once (now or later, from any
  // thread).
  std::function<void(PageOrigin origin, std::string frame, std::string text,
                     std::function<void(std::string)> reply)>
      deliver;
  // The document of that name is going away (its frame navigates or is removed).
  std::function<void(std::string frame)> frame_ended;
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

// Hands one message text to the document of that name in this web view (to its bridge's
// receive function, as data). False when no such document waits for messages. Loop thread.
bool deliver_to_frame(WebKitWebView* view, const std::string& frame, const std::string& text);

// The web view's top document was replaced, and every frame's document with it. Loop thread.
void forget_frames(WebKitWebView* view);

}  // namespace mivra::host::gtk
