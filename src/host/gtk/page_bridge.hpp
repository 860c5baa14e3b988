#pragma once
// The page bridge of one web view, on the host's side: the scripts that every document gets at
// its start, and the messages through which pages call the host and hear from it.
//
// Page code cannot be trusted to say where it comes from, and the engine's script messages do
// not say which frame sent them. So the calls come through the page bridge module that the
// engine loads into each of its web processes (web_process/page_bridge_module.cpp): it gives
// every document a send function and posts each call with the address of the document's frame
// as the engine knows it, and with the document's name. A cross-origin iframe therefore calls
// with its own origin, never with that of the page around it.
//
// The way back goes by that name: the host sends a text to the document of that name, and the
// module hands it to that document's bridge. A document therefore hears only what it
// registered itself, whatever frame it sits in and whatever the frames around it do.
#include <webkit2/webkit2.h>

#include <expected>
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
  // Whether a page of that origin may make any call at all in this web view's window; asked
  // once for each address that pages call from. A page that may make none has its calls
  // answered in its own web process, and they never reach `deliver`. None: every call is
  // delivered.
  std::function<bool(const PageOrigin& origin)> may_call;
  // The document of that name is going away (its frame navigates or is removed).
  std::function<void(std::string frame)> frame_ended;
  // Runs work on the loop's thread; false when the loop no longer takes work.
  std::function<bool(std::function<void()>)> post;
  std::function<bool()> on_loop_thread;
};

// Has the context's web processes load the page bridge module, which lies next to the program;
// an error when it is not there. Before the context's first web view.
std::expected<void, std::string> use_page_bridge_module(WebKitWebContext* context);

// The page's send function (text -> Promise of the reply text), as a script expression for
// the bridge's transport: the one that the module left for the document.
std::string_view send_function();

// A content manager that runs `scripts`, in order, at the start of every document in every
// frame, and keeps the hooks for the web view that connect_bridge is given.
WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts,
                                               BridgeHooks hooks);

// Hands the calls of the web view's pages to the hooks of its content manager. Right after the
// web view is made, before the loop runs again.
void connect_bridge(WebKitWebView* view);

// Hands one message text to the document of that name in this web view (to its bridge's
// receive function, as data). False when no such document has called, or it has ended. Loop
// thread.
bool deliver_to_frame(WebKitWebView* view, const std::string& frame, const std::string& text);

// The web view's top document was replaced, and every frame's document with it. Loop thread.
void forget_frames(WebKitWebView* view);

}  // namespace mivra::host::gtk
