#include <memory>

#include "host/headless/headless_backend.hpp"
#include "shell/startup.hpp"
#ifdef MIVRA_HAVE_GTK
#include "host/gtk/gtk_backend.hpp"
#endif

int main() {
  mivra::shell::StartSeams seams;
  // Real windows where there is a display; the headless backend everywhere else.
  seams.make_backend = []() -> std::unique_ptr<mivra::host::Backend> {
#ifdef MIVRA_HAVE_GTK
    if (mivra::host::gtk::open_display()) return mivra::host::gtk::make_backend();
#endif
    return std::make_unique<mivra::host::headless::HeadlessBackend>();
  };
  mivra::shell::run(seams);
}
