#pragma once
// Title-bar colours of a window (applied only where the native window supports them).
#include <cstdint>

#include "host/app.hpp"

namespace mivra::commands {

// The command: colours the calling window's title bar; always answers null.
void set_titlebar_color(const host::Window& window, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b);

}  // namespace mivra::commands
