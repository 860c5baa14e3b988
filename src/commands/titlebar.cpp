#include "commands/titlebar.hpp"

namespace mivra::commands {

void set_titlebar_color(const host::Window&, std::uint8_t, std::uint8_t, std::uint8_t) {}

}  // namespace mivra::commands
