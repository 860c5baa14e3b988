/*
 * Reaches through a GDK window to its X11 window; a null or non-X11 window gives zero or is left
 * alone.
 */
#include "host/gtk/x11_util.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace mivra::host::gtk {

std::uintptr_t x11_window_id(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(window));
}

guint32 x11_server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  // GDK waits here for a property event on the window, which needs GDK_PROPERTY_CHANGE_MASK in its
  // event mask, or the call hangs.
  return gdk_x11_get_server_time(window);
}

void x11_set_theme_variant(GdkWindow* window, const char* variant) {
  if (window && GDK_IS_X11_WINDOW(window))
    gdk_x11_window_set_theme_variant(window, const_cast<char*>(variant));
}

void x11_set_no_shadow(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  Atom shadow = XInternAtom(display, "_COMPTON_SHADOW", False);
  // Xlib takes format 32 items as longs, even where a long has 64 bits.
  unsigned long none = 0;
  XChangeProperty(display, GDK_WINDOW_XID(window), shadow, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&none), 1);
}

}  // namespace mivra::host::gtk
