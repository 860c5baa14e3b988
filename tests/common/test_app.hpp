#pragma once
// A host application on the headless backend, with both windows created, for tests.
#include <memory>

#include "host/app.hpp"
#include "host/headless/headless_backend.hpp"

namespace mivra::testing {

struct TestApp {
  std::shared_ptr<host::AppState> keep;
  host::headless::HeadlessBackend* backend = nullptr;
  host::ApplicationHandle app{nullptr};
};

// Builds the application from the real context; `create_windows` creates "main" and
// "overlay" from their definitions as the loop's start would.
TestApp make_test_app(host::AppBuilder builder = {}, bool create_windows = true);

}  // namespace mivra::testing
