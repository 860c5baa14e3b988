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

// For builds of the program that mean nothing without a display (the desktop tests' and the
// benchmark's): opens it and makes the backend, or ends the process with code 2 and says why.
std::unique_ptr<Backend> make_backend_or_exit();

}  // namespace mivra::host::gtk
