#pragma once
// What the host's facilities share: a table from command name to body, and the reading of a
// call's named arguments. A body returns the JSON answer or the error text the page receives.
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/app.hpp"
#include "host/facility.hpp"

namespace mivra::host::facilities {

using Result = std::expected<nlohmann::json, std::string>;
using CommandBody = std::function<Result(const ApplicationHandle&, CommandCall&)>;

class TableFacility : public Facility {
 public:
  explicit TableFacility(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // Answers the call with the body's result; false for a name the table does not hold.
  bool handle_command(const ApplicationHandle& app, std::string_view command,
                      CommandCall& call) override;

 protected:
  void add(std::string command, CommandBody body) {
    table_.emplace(std::move(command), std::move(body));
  }

 private:
  std::string name_;
  std::map<std::string, CommandBody, std::less<>> table_;
};

// The call's argument object (an empty one when the page sent something else).
const nlohmann::json& args_of(const CommandCall& call);

std::string missing_argument(std::string_view key);
std::string invalid_argument(std::string_view key, std::string_view expected);

// Reads one argument as T; an absent (or null) argument is nothing.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const CommandCall& call,
                                                          std::string_view key) {
  const auto& args = args_of(call);
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  const nlohmann::json& v = *it;
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(invalid_argument(key, "a boolean"));
    return v.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    bool fits = v.is_number_integer();
    if (fits && v.is_number_unsigned())
      fits = v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    else if (fits)
      fits = v.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
             v.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
    if (!fits) return std::unexpected(invalid_argument(key, "an integer in range"));
    return v.get<T>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return std::unexpected(invalid_argument(key, "a number"));
    return v.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_argument(key, "a string"));
    return v.get<std::string>();
  } else {
    try {
      return v.get<T>();
    } catch (const nlohmann::json::exception&) {
      return std::unexpected(invalid_argument(key, "another form"));
    }
  }
}

template <class T>
std::expected<T, std::string> required_arg(const CommandCall& call, std::string_view key) {
  auto value = optional_arg<T>(call, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(missing_argument(key));
  return std::move(**value);
}

}  // namespace mivra::host::facilities
