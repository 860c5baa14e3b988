/*
 * Looks a command up by name, runs its body and turns the outcome into the page's reply.
 */
#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

bool TableFacility::handle_command(const ApplicationHandle& app, std::string_view command,
                                   CommandCall& call) {
  auto it = table_.find(command);
  // Returns with the reply still unanswered.
  if (it == table_.end()) return false;
  Result result = it->second(app, call);
  // The replace handler substitutes U+FFFD for invalid UTF-8, on which dump would otherwise throw.
  if (result)
    call.reply.answer(CommandReply::success(
        result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  else
    call.reply.answer(CommandReply::error(result.error()));
  return true;
}

const nlohmann::json& args_of(const CommandCall& call) {
  // Static, because the function returns a reference that must outlive the call.
  static const nlohmann::json empty = nlohmann::json::object();
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  return json && json->is_object() ? *json : empty;
}

std::string missing_argument(std::string_view key) {
  return "missing argument `" + std::string(key) + "`";
}

std::string invalid_argument(std::string_view key, std::string_view expected) {
  return "invalid argument `" + std::string(key) + "`: expected " + std::string(expected);
}

}  // namespace mivra::host::facilities
