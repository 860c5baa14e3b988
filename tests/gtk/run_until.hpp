#pragma once
// Runs the GTK loop of a backend test until a condition holds.
#include <glib.h>

#include <chrono>
#include <functional>

namespace mivra::host::gtk::test_loop {

// Runs the loop until `done` holds; false when it does not within `limit`. A tick wakes the
// loop every 20 ms, so that a condition that no event of the loop changes is seen as well.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

}  // namespace mivra::host::gtk::test_loop
