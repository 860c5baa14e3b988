/*
 * Forwards a colour as a four-byte value through whichever Api the caller supplies, dropping other
 * handles first.
 */
#include "host/dwm.hpp"

namespace mivra::host::dwm {

void set_color(Api& api, const NativeHandle& window, Attribute attribute, ColorRef color) {
  if (window.kind != NativeHandleKind::Win32) return;
  (void)api.set_window_attribute(window.value, attribute, &color, sizeof color);
}

}  // namespace mivra::host::dwm
