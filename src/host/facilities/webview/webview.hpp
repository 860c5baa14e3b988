#pragma once
// The pages' queries on web views. Each window of the program holds one web view, under the
// window's own label, filling the window.
#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

class WebviewFacility : public TableFacility {
 public:
  WebviewFacility();
};

}  // namespace mivra::host::facilities
