// Links go to the system's default handler for their scheme, through GIO and without a shell.
// The test's own XDG folders (set by ctest) name a handler that writes down what it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/gtk/gtk_backend.hpp"

namespace mivra::host::gtk {
namespace {

namespace fs = std::filesystem;

std::string read_when_written(const fs::path& file) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(file) && fs::file_size(file) > 0) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST(OpenUrl, TheSchemesDefaultHandlerGetsTheAddressAsItIs) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(data_home && config_home) << "run through ctest, which sets the XDG folders";
  fs::path out = fs::path(data_home) / "opened.txt";
  fs::create_directories(fs::path(data_home) / "applications");
  fs::create_directories(config_home);
  fs::remove(out);
  // ("%%" is a literal "%" in an Exec line.)
  std::ofstream(fs::path(data_home) / "applications" / "mivra-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\n"
      << "Exec=/bin/sh -c 'printf %%s \"$1\" > " << out.string() << "' sh %u\n"
      << "MimeType=x-scheme-handler/https;\n";
  std::ofstream(fs::path(config_home) / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=mivra-test-browser.desktop\n";

  ASSERT_TRUE(open_display());
  auto backend = make_backend();
  // Characters that a shell would act on reach the handler untouched.
  const std::string url = "https://example.test/a;b?q=$(echo%20x)&r=`id`";
  auto opened = backend->open_url(url);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(read_when_written(out), url);
}

TEST(OpenUrl, ASchemeWithoutAHandlerIsAnError) {
  ASSERT_TRUE(open_display());
  auto backend = make_backend();
  auto opened = backend->open_url("mivra-no-such-scheme://nothing");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace mivra::host::gtk
