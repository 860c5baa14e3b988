#include "host/facilities/process/process.hpp"

namespace mivra::host::facilities {

ProcessFacility::ProcessFacility() : TableFacility("process") {
  // Posted, so that the page gets its answer before the program ends.
  add("exit", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto code = optional_arg<std::int32_t>(call, "code");
    if (!code) return std::unexpected(code.error());
    app.backend().post([app, c = code->value_or(0)] { app.exit_application(c); });
    return nullptr;
  });
  add("restart", [](const ApplicationHandle& app, CommandCall&) -> Result {
    app.backend().post([app] { app.restart(); });
    return nullptr;
  });
}

}  // namespace mivra::host::facilities
