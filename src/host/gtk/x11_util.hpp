#pragma once
// The few X11 calls the backend makes, kept apart because Xlib's macros (None, Status, ...)
// clash with ordinary C++ names.
#include <gdk/gdk.h>

#include <cstdint>

namespace mivra::host::gtk {

// The X11 window id behind a realized GDK window; 0 when it is not an X11 window.
std::uintptr_t x11_window_id(GdkWindow* window);

// A fresh X server timestamp, so the window manager takes a focus request as recent.
guint32 x11_server_time(GdkWindow* window);

// Asks the window manager to draw this window's frame in the given variant ("dark").
void x11_set_theme_variant(GdkWindow* window, const char* variant);

// Asks the compositor to draw no shadow under this window (compositors that read
// _COMPTON_SHADOW honour it; others decide for themselves).
void x11_set_no_shadow(GdkWindow* window);

}  // namespace mivra::host::gtk
