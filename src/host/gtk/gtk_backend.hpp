#pragma once
// The desktop backend: GTK 3 windows holding WebKitGTK web views, on X11.
#include <memory>

#include "host/backend.hpp"

namespace mivra::host::gtk {

// Opens the X11 display for GTK on the calling thread, which must be the one that will run
// the loop. False where there is no display (the caller then takes another backend).
bool open_display();

// A backend for a display that open_display() opened.
std::unique_ptr<Backend> make_backend();

// The program's backend: opens the display and makes the backend. Where no display can be
// opened, the backend that it gives fails the application's build with the reason, so the
// start fails as any start whose host cannot be built.
std::unique_ptr<Backend> make_desktop_backend();

}  // namespace mivra::host::gtk
