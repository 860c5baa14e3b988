#include "shell/startup.hpp"
#ifdef MIVRA_HAVE_GTK
#include "host/gtk/gtk_backend.hpp"
#endif

int main() {
  mivra::shell::StartSeams seams;
#ifdef MIVRA_HAVE_GTK
  // Real windows on the display; where none can be opened, the start fails and says why.
  seams.make_backend = mivra::host::gtk::make_desktop_backend;
#endif
  mivra::shell::run(seams);
}
