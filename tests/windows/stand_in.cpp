// Stands in for the programs that the Windows services start (PowerShell, an installer,
// msiexec). It writes back what it received, as Windows itself reads it, into the file named by
// MIVRA_STAND_IN_RECORD: its own path, the raw command line, then every argument as
// CommandLineToArgvW splits it, each followed by a NUL. It writes its arguments, one a line, on
// standard output and "stand-in" on standard error, and exits with the code in MIVRA_STAND_IN_EXIT
// (0 when unset).
#include <windows.h>

#include <cwchar>
#include <string>

#include "support/command_line.hpp"
#include "support/system_paths.hpp"
#include "support/system_text_windows.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

bool write_all(HANDLE h, const std::string& bytes) {
  DWORD written = 0;
  return h && h != INVALID_HANDLE_VALUE &&
         WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Written aside and then moved into place, so that a reader never sees half a record.
bool write_record(const std::wstring& file, const std::string& bytes) {
  const std::wstring part = file + L".part";
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_all(h, bytes);
  CloseHandle(h);
  return ok && MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  using namespace mivra::support;
  const auto args = own_command_line();
  std::string record;
  auto self = program_path();
  record += (self ? path_text(*self) : "?" + self.error()) + '\0';
  record += narrow(GetCommandLineW()) + '\0';
  for (const auto& a : args) record += a + '\0';

  std::string out;
  for (std::size_t i = 1; i < args.size(); ++i) out += args[i] + '\n';
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), out);
  write_all(GetStdHandle(STD_ERROR_HANDLE), "stand-in");

  if (const std::wstring file = variable(L"MIVRA_STAND_IN_RECORD"); !file.empty())
    if (!write_record(file, record)) return 70;
  const std::wstring code = variable(L"MIVRA_STAND_IN_EXIT");
  ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::wcstoul(code.c_str(), nullptr, 10)));
}
