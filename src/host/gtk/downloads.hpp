#pragma once
// Downloads that pages start, in any window or frame: the program decides where each one is
// saved (never over a file that is already there) rather than leaving it to the web engine.
#include <webkit2/webkit2.h>

namespace mivra::host::gtk {

// Decides the destination of every download of the context's web views, and removes what a
// download that fails or is cancelled leaves of its own file.
void decide_downloads(WebKitWebContext* context);

}  // namespace mivra::host::gtk
