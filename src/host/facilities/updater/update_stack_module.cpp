// The update stack's module: http.cpp, minisign.cpp and package.cpp are built into it with
// the libraries they need, and this is what it hands the program.
#include "host/facilities/updater/update_stack.hpp"

extern "C" __attribute__((visibility("default")))
const mivra::host::facilities::updater::UpdateStack*
mivra_update_stack_v1() {
  namespace updater = mivra::host::facilities::updater;
  static const updater::UpdateStack stack{
#define MIVRA_UPDATE_STACK_ENTRY(name) &updater::name,
      MIVRA_UPDATE_STACK_FUNCTIONS(MIVRA_UPDATE_STACK_ENTRY)
#undef MIVRA_UPDATE_STACK_ENTRY
  };
  return &stack;
}
