#include "update/powershell.hpp"

namespace mivra::update {

std::expected<std::string, std::string> powershell_program() { return std::string(kPowershell); }

}  // namespace mivra::update
