#pragma once
// Reading a command's arguments: the host-filled `app` and `window`, and the page's own values
// by key. A failed reading gives the error text that the page receives, and the command does
// not run.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/app.hpp"

namespace mivra::shell {

// One reading per kind. The key names the page's member; `app` and `window` ignore it.
// Kinds: host::ApplicationHandle, host::Window, std::string (text), double (number),
// std::uint8_t (byte), bool.
template <class T>
std::expected<T, std::string> read_command_argument(const host::CommandCall& call,
                                                    std::string_view command, std::string_view key);

template <>
std::expected<host::ApplicationHandle, std::string> read_command_argument(
    const host::CommandCall& call, std::string_view command, std::string_view key);
template <>
std::expected<host::Window, std::string> read_command_argument(const host::CommandCall& call,
                                                               std::string_view command,
                                                               std::string_view key);
template <>
std::expected<std::string, std::string> read_command_argument(const host::CommandCall& call,
                                                              std::string_view command,
                                                              std::string_view key);
template <>
std::expected<double, std::string> read_command_argument(const host::CommandCall& call,
                                                         std::string_view command,
                                                         std::string_view key);
template <>
std::expected<std::uint8_t, std::string> read_command_argument(const host::CommandCall& call,
                                                               std::string_view command,
                                                               std::string_view key);
template <>
std::expected<bool, std::string> read_command_argument(const host::CommandCall& call,
                                                       std::string_view command,
                                                       std::string_view key);

// How an argument error names what the page sent: "unit value", "integer `300`",
// "floating point `12.5`", "string \"a\"", "sequence", ...
std::string found_phrase(const nlohmann::json& value);

// A double in the shortest decimal form that reads back to it, never with an exponent, a
// whole value keeping one decimal ("200.0", "80.8", "-0.5"). Meant for finite values.
std::string shortest_decimal(double value);

}  // namespace mivra::shell
