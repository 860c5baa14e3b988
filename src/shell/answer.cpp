/*
 * Turns a command's result into JSON text through overloads chosen by its type. Strings and
 * records go through the JSON library, whose exceptions dump_strict turns into error values; null,
 * booleans and positions are put together by hand and cannot fail that way.
 */
#include "shell/answer.hpp"

#include <cmath>

#include "shell/arguments.hpp"

namespace mivra::shell {
namespace {

// The writer refuses text that is not UTF-8 instead of passing it on altered.
template <class Json>
std::expected<std::string, std::string> dump_strict(const Json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The check comes first because shortest_decimal would give NaN or inf here, and neither is valid
// JSON.
std::string number(double value) { return std::isfinite(value) ? shortest_decimal(value) : "null"; }

}  // namespace

Written write_answer() { return "null"; }

Written write_answer(bool value) { return value ? "true" : "false"; }

Written write_answer(const std::string& text) {
  auto written = dump_strict(nlohmann::json(text));
  if (!written) return std::unexpected("JSON error: " + written.error());
  return written;
}

Written write_answer(const commands::OverlayPosition& position) {
  return "[" + number(position.x) + "," + number(position.y) + "]";
}

Written write_answer(const nlohmann::ordered_json& record) { return dump_strict(record); }

}  // namespace mivra::shell
