#pragma once
// Ending and restarting the program at a page's request.
#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

class ProcessFacility : public TableFacility {
 public:
  ProcessFacility();
};

}  // namespace mivra::host::facilities
