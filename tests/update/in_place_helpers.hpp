#pragma once
// What the in-place update tests share: a stand-in "powershell" first on PATH, PowerShell's
// reading of single-quoted strings, a small PE image, a test certificate authority that signs
// with osslsigncode, and a headless application.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_files.hpp"
#include "host/app.hpp"

namespace mivra::update::in_place_test {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets an environment variable for the scope and puts the old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Every single-quoted string of a script, in order, read back by PowerShell's rules: any of
// the five single-quote characters opens and closes a string, two in a row inside stand for
// the second one. Double-quoted strings are skipped.
std::vector<std::string> read_single_quoted(std::string_view script);

// A minimal valid PE32+ image of `size` bytes (at least 1024).
std::string make_pe(std::size_t size);

// A stand-in for "powershell", found first on PATH while it lives. It records its arguments
// (one file per run, in record_dir()); run with the download script it reads the URL and the
// target back from the script, copies the fixture (when set and the URL parses) to the target
// and exits as the script's final size test decides. Run with the install script it only
// records. Environment knobs: hold (the download waits until that file exists) and vanish
// (the stand-in removes itself after a download).
class FakePowershell {
 public:
  FakePowershell();
  const fs::path& record_dir() const { return records_; }
  void set_fixture(const fs::path& file);
  void hold_downloads_until(const fs::path& file);
  void vanish_after_download();
  // The argument lists of every recorded run of one kind ("download" or "install").
  std::vector<std::vector<std::string>> runs(std::string_view kind) const;
  // Waits (up to a generous bound) until `count` runs of that kind are recorded.
  bool wait_for_runs(std::string_view kind, std::size_t count) const;
  void clear_runs() const;

 private:
  TempDir dir_;
  fs::path bin_, records_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// An openssl test authority and a code-signing certificate issued by it. While it lives,
// SSL_CERT_FILE names a bundle that trusts only this authority.
class TestSigner {
 public:
  explicit TestSigner(bool trusted = true);
  // Writes an Authenticode-signed copy of `in` to `out`.
  void sign(const fs::path& in, const fs::path& out) const;

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> trust_;
};

// A built headless application (windows are created only when it runs).
host::Application make_app();

// The running test program, as the update reports its own path.
fs::path own_executable();

}  // namespace mivra::update::in_place_test
