#include "windows_helpers.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "support/system_paths.hpp"
#include "support/system_text_windows.hpp"

namespace mivra::windows_test {

fs::path here() { return support::program_path().value().parent_path(); }

fs::path stand_in() { return here() / "mivra_stand_in.exe"; }

void copy_stand_in(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(stand_in(), to, fs::copy_options::overwrite_existing);
}

// One static list, so callers may keep the reference and take begin and end from separate calls.
const std::vector<std::string>& awkward_texts() {
  static const std::vector<std::string> texts = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "\"",
      "C:\\My Files\\",
      "back\\\\\"q",
      "\\\\server\\share\\",
      "l'atelier",
      "\u2018\u2019\u201A\u201B",
      "\u00e9t\u00e9 \u6f22\u5b57 \U0001F600",
      "tab\there",
      "a/b",
      "%PATH% ^&|<> $env:TEMP `x",
  };
  return texts;
}

// Folds ASCII letters only. The bytes of other UTF-8 letters stay as they are, so paths that
// differ in the case of an accented letter remain different.
std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string folded(const fs::path& path) { return folded(support::path_text(path)); }

Scratch::Scratch() {
  std::random_device random;
  // The blank, the apostrophe and the letters beyond ASCII put every path below this folder
  // through quoting and conversion. The random number keeps runs apart.
  path_ = support::temp_folder().value() /
          support::widen("mivra l'essai \u00e9\u6f22 " + std::to_string(random()));
  fs::create_directories(path_);
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The overload with an error code is used because a destructor must not throw, for instance when
  // a child still holds a file open.
  fs::remove_all(path_, ignored);
}

namespace {

std::optional<std::wstring> read_variable(const std::wstring& name) {
  // Asked without a buffer, the system counts the closing NUL; the second call doesn't. "abc"
  // gives 4, then 3. An empty value gives 1, then 0, so it stays distinct from an unset one.
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name.c_str(), value.data(), n);
  value.resize(n);
  return value;
}

void write_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
  // A null value removes the variable, which is how an unset one is restored.
  SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

// Each NUL ends a field, so empty arguments survive: "a", NUL, NUL gives "a" and "". Bytes after
// the last NUL are dropped.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : bytes) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

}  // namespace

ScopedVariable::ScopedVariable(const wchar_t* name, std::optional<std::wstring> value)
    : name_(name), old_(read_variable(name)) {
  write_variable(name_, value);
}

ScopedVariable::~ScopedVariable() { write_variable(name_, old_); }

StandInRun::StandInRun(std::uint32_t code)
    : file_(folder_.path() / "record"),
      record_(L"MIVRA_STAND_IN_RECORD", file_.native()),
      exit_(L"MIVRA_STAND_IN_EXIT", std::to_wstring(code)) {}

std::optional<Record> StandInRun::record() const {
  using namespace std::chrono_literals;
  for (int i = 0; i < 600 && !fs::exists(file_); ++i) std::this_thread::sleep_for(50ms);
  std::ifstream in(file_, std::ios::binary);
  if (!in) return std::nullopt;
  auto parts = split_nul(std::string(std::istreambuf_iterator<char>(in), {}));
  // The first two fields are the program's path and the raw command line; the rest are its
  // arguments.
  if (parts.size() < 2) return std::nullopt;
  Record record{parts[0], parts[1], {}};
  record.args.assign(parts.begin() + 2, parts.end());
  return record;
}

}  // namespace mivra::windows_test
