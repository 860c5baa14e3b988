#pragma once
// Writing a command's result as the JSON text that the page receives, and answering the call.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "commands/overlay_window.hpp"
#include "host/ipc.hpp"

namespace mivra::shell {

// The JSON text of a result, or the error text to answer instead: "JSON error: {}" when the
// writer fails (text that is not UTF-8).
using Written = std::expected<std::string, std::string>;
Written write_answer();  // no value: null
Written write_answer(bool value);
Written write_answer(const std::string& text);
// [x,y], each in the shortest form that reads back to it; a non-finite one as null.
Written write_answer(const commands::OverlayPosition& position);
// The update-check record, compact, in its member order. A writer failure is answered with
// the writer's own message.
Written write_answer(const nlohmann::ordered_json& record);

// Answers the call once: the result's JSON, or its error text.
template <class T>
void answer_command(const host::ReplyChannel& reply, const std::expected<T, std::string>& result) {
  if (!result) {
    reply.answer(host::CommandReply::error(result.error()));
    return;
  }
  Written text;
  if constexpr (std::is_void_v<T>)
    text = write_answer();
  else
    text = write_answer(*result);
  reply.answer(text ? host::CommandReply::success(std::move(*text))
                    : host::CommandReply::error(text.error()));
}

}  // namespace mivra::shell
