#include "shell/handlers.hpp"

namespace mivra::shell {

std::expected<void, std::string> setup_app(const host::ApplicationHandle&) { return {}; }

}  // namespace mivra::shell
