#pragma once
// The update stack (HTTP over libcurl, minisign over libsodium, packages over libzip) lives in
// a module of its own next to the executable, opened when the first update work asks for one
// of its functions. Until then none of those libraries is loaded, so they cost the program's
// start nothing. The functions keep their names and headers (http.hpp, minisign.hpp,
// package.hpp); in the program each one hands its call to the module.
#include <expected>
#include <string>
#include <string_view>

#include "host/facilities/updater/http.hpp"
#include "host/facilities/updater/minisign.hpp"
#include "host/facilities/updater/package.hpp"

namespace mivra::host::facilities::updater {

// Every function of the module, by name.
#define MIVRA_UPDATE_STACK_FUNCTIONS(X) \
  X(http_get)                           \
  X(status_text)                        \
  X(parse_content_length)               \
  X(parse_minisign_public_key)          \
  X(parse_minisign_signature)           \
  X(verify_minisign)                    \
  X(verify_update_signature)            \
  X(package_kind)                       \
  X(create_update_folder)               \
  X(put_installer_on_disk)

// What the module hands the program: its functions.
struct UpdateStack {
#define MIVRA_UPDATE_STACK_SLOT(name) decltype(&updater::name) name;
  MIVRA_UPDATE_STACK_FUNCTIONS(MIVRA_UPDATE_STACK_SLOT)
#undef MIVRA_UPDATE_STACK_SLOT
};

// The module's file name, and the one symbol it exports: `const UpdateStack* (void)`.
inline constexpr std::string_view kUpdateStackModule = "mivra-update-stack.so";
inline constexpr const char* kUpdateStackEntry = "mivra_update_stack_v1";

// The module's functions, opened once (on the first call, from any thread), or why the
// module could not be opened.
const std::expected<const UpdateStack*, std::string>& update_stack();

}  // namespace mivra::host::facilities::updater
