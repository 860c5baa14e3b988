#pragma once
// What the Windows tests share: the stand-in program beside the test program and what it wrote
// back, scratch folders whose names hold blanks and letters beyond ASCII, and environment
// variables set for a scope.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mivra::windows_test {

namespace fs = std::filesystem;

// The folder of the test program, where the build puts the stand-in too.
fs::path here();
fs::path stand_in();
// Copies the stand-in to `to`, making its folders.
void copy_stand_in(const fs::path& to);

// Texts that command lines and scripts get wrong: blanks, double quotes, backslashes before a
// quote and at the end, apostrophes and PowerShell's typographic quotes, letters beyond ASCII
// (a surrogate pair among them), shell characters, and the empty text.
const std::vector<std::string>& awkward_texts();

// A path's UTF-8 text with ASCII letters in lower case, for comparing Windows paths. (A
// std::string made into a path is read in the system's code page, not as UTF-8, so texts have
// their own overload.)
std::string folded(std::string text);
std::string folded(const fs::path& path);

// A fresh folder in the temporary folder, with a blank, an apostrophe and letters beyond ASCII
// in its name; removed with all it holds at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or, with nothing, removes) an environment variable for the scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, std::optional<std::wstring> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// What one run of the stand-in wrote back.
struct Record {
  std::string program;            // its own path, as the process reports it
  std::string command_line;       // the raw command line
  std::vector<std::string> args;  // as CommandLineToArgvW splits it, the program first
};

// While it lives, a started stand-in writes its record for this object and exits with `code`.
class StandInRun {
 public:
  explicit StandInRun(std::uint32_t code = 0);
  // The record, waiting a bounded while for a program that runs on its own.
  std::optional<Record> record() const;
  // Whether a stand-in has written its record yet; does not wait.
  bool ran() const { return fs::exists(file_); }

 private:
  Scratch folder_;
  fs::path file_;
  ScopedVariable record_, exit_;
};

}  // namespace mivra::windows_test
