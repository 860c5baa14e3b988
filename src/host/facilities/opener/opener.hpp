#pragma once
// The link opener: opens addresses that its scope allows in the system's default handler, and
// shows files in the file manager. Adds the page script that hands outward link clicks to it.
#include <string_view>
#include <vector>

#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

// True when `text` matches `pattern`, in which a `*` stands for any run of characters.
bool star_match(std::string_view pattern, std::string_view text);

// A URL may be opened when some allowed scope value's "url" pattern matches it and no denied
// one does.
bool url_in_scope(std::string_view url, const CallScope& scope);

class OpenerFacility : public TableFacility {
 public:
  OpenerFacility();
  std::vector<std::string_view> page_scripts() const override;
};

}  // namespace mivra::host::facilities
