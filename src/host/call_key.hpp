#pragma once
// What the host reads of a page call's text before its permission check: whether the text is a
// call at all, and its command key. Both the host and the page bridge module in each web
// process read it with this, so that a call that the module refuses on the host's behalf gets
// the very answer that the host would give.
#include <expected>
#include <string>
#include <string_view>

namespace mivra::host::bridge {

inline constexpr std::string_view kInvalidMessage = "invalid page message: ";
inline constexpr std::string_view kNotAnObject = "invalid page message: not a JSON object";
inline constexpr std::string_view kNoCommand = "invalid page message: no command";

// The call's command key, or the error text that the call is answered with when it is none.
// Reads the whole text as the host's reader does (the same parser, the same nesting limit, the
// last "cmd" member of several), but keeps nothing of the payload.
std::expected<std::string, std::string> call_key(std::string_view text);

}  // namespace mivra::host::bridge
