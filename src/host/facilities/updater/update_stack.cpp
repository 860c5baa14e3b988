/*
 * Forwards the update functions to a module that is opened at run time. Each public function calls
 * `through` with its slot of the UpdateStack table; `through` gets the table from update_stack(),
 * which opens the module on first use and keeps the outcome. The signatures match the module's own
 * functions, so callers need not know about the split, except that a module that fails to open is
 * reported as an error value or as an exception, depending on the return type.
 */
#include "host/facilities/updater/update_stack.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace mivra::host::facilities::updater {
namespace {

// Finds the module beside the running executable, opens it and asks its single entry function for
// the table. Each failure comes back as text, which update_stack() then keeps.
std::expected<const UpdateStack*, std::string> open_module() {
  // Next to the program itself, never through the library search path.
  std::error_code ec;
  // The link names the executable itself, so the result depends neither on the working directory
  // nor on how the program was started.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the update module cannot be found: " + ec.message());
  auto path = exe.parent_path() / kUpdateStackModule;
  // RTLD_NOW resolves the module's undefined functions here, so one that cannot be resolved fails
  // this call and not a later update step. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded afterwards.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    return std::unexpected("the update module could not be opened: " + std::string(::dlerror()));
  using Entry = const UpdateStack* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, kUpdateStackEntry));
  if (!entry)
    return std::unexpected("the update module could not be opened: " + path.string() + " has no " +
                           kUpdateStackEntry);
  // Kept open for the rest of the run: its functions may be running on any thread.
  return entry();
}

// Tells `through` at compile time whether a return type has room for an error text: true for
// std::expected<void, std::string>, false for std::string or std::optional.
template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

// Calls the module's function in `Slot`; without the module, a function that answers an
// error text answers why, and any other throws it (its callers answer the page with it).
template <auto Slot, class... Args>
auto through(Args&&... args) {
  using Result =
      std::invoke_result_t<std::remove_cvref_t<decltype(std::declval<const UpdateStack&>().*Slot)>,
                           Args...>;
  const auto& stack = update_stack();
  if (!stack) {
    // The choice must be made at compile time, because the std::unexpect construction would not
    // compile for a Result such as std::string.
    if constexpr (is_expected<Result>)
      return Result(std::unexpect, stack.error());
    else
      throw std::runtime_error(stack.error());
  }
  // `Slot` is a pointer to a data member, so `->*` reads the function pointer from the table
  // before the call.
  return ((*stack)->*Slot)(std::forward<Args>(args)...);
}

}  // namespace

const std::expected<const UpdateStack*, std::string>& update_stack() {
  // Initialisation of a local static runs once even when threads race for it. A failure is kept as
  // well: later calls get the same error without another attempt to open the module.
  static const std::expected<const UpdateStack*, std::string> opened = open_module();
  return opened;
}

std::expected<HttpStatus, std::string> http_get(const HttpRequest& request,
                                                const HttpHandlers& handlers) {
  return through<&UpdateStack::http_get>(request, handlers);
}

// Returns a plain string, so a module that cannot be opened makes this throw std::runtime_error;
// parse_content_length and package_kind do the same.
std::string status_text(long code) { return through<&UpdateStack::status_text>(code); }

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  return through<&UpdateStack::parse_content_length>(value);
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  return through<&UpdateStack::parse_minisign_public_key>(text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  return through<&UpdateStack::parse_minisign_signature>(text);
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  return through<&UpdateStack::verify_minisign>(key, signature, data);
}

std::expected<void, std::string> verify_update_signature(std::string_view pubkey_base64,
                                                         std::string_view signature_base64,
                                                         std::span<const std::uint8_t> data,
                                                         std::string_view announced_version) {
  return through<&UpdateStack::verify_update_signature>(pubkey_base64, signature_base64, data,
                                                        announced_version);
}

std::optional<PackageKind> package_kind(std::span<const std::uint8_t> package) {
  return through<&UpdateStack::package_kind>(package);
}

std::expected<std::filesystem::path, std::string> create_update_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version) {
  return through<&UpdateStack::create_update_folder>(temp_root, product, version);
}

std::expected<InstallerFile, std::string> put_installer_on_disk(
    std::span<const std::uint8_t> package, PackageKind kind, const std::filesystem::path& folder,
    std::string_view product, std::string_view version) {
  return through<&UpdateStack::put_installer_on_disk>(package, kind, folder, product, version);
}

}  // namespace mivra::host::facilities::updater
