#include "in_place_helpers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "config/context.hpp"
#include "host/headless/headless_backend.hpp"
#include "support/process.hpp"

namespace mivra::update::in_place_test {
namespace {

// The stand-in itself. It reads the script the way PowerShell would, so a wrongly quoted
// value sends the file somewhere else and the tests see it.
constexpr std::string_view kFakePowershell = R"py(#!/usr/bin/env python3
import os, sys, time, shutil, urllib.parse

QUOTES = "'\u2018\u2019\u201a\u201b"

def quoted(script, marker, start=0):
    # The single-quoted string that opens with the last character of marker.
    i = script.index(marker, start) + len(marker)
    out = []
    while i < len(script):
        c = script[i]
        if c in QUOTES:
            if i + 1 < len(script) and script[i + 1] in QUOTES:
                out.append(script[i + 1])
                i += 2
                continue
            return ''.join(out), i + 1
        out.append(c)
        i += 1
    sys.exit(70)

def record(kind):
    folder = os.environ['MIVRA_FAKE_PS_RECORD']
    name = os.path.join(folder, '%s-%d-%d' % (kind, time.time_ns(), os.getpid()))
    with open(name + '.tmp', 'wb') as f:
        f.write(b'\0'.join(os.fsencode(a) for a in sys.argv[1:]))
    os.rename(name + '.tmp', name + '.args')

def url_parses(url):
    try:
        parts = urllib.parse.urlsplit(url)
        parts.port
        return parts.scheme in ('http', 'https') and bool(parts.hostname)
    except ValueError:
        return False

script = sys.argv[-1]
if '$wc.DownloadFile(' not in script:
    record('install')
    sys.exit(0)

record('download')
hold = os.environ.get('MIVRA_FAKE_PS_HOLD')
if hold:
    for _ in range(1200):
        if os.path.exists(hold):
            break
        time.sleep(0.05)
url, end = quoted(script, "$wc.DownloadFile('")
target, _ = quoted(script, ", '", end - 1)
fixture = os.environ.get('MIVRA_FAKE_PS_FIXTURE')
if fixture and os.path.exists(fixture) and url_parses(url):
    shutil.copyfile(fixture, target)
if os.environ.get('MIVRA_FAKE_PS_VANISH'):
    os.remove(sys.argv[0])
tested, _ = quoted(script, "(Test-Path '")
measured, _ = quoted(script, "(Get-Item '")
sys.exit(0 if os.path.exists(tested) and os.path.getsize(measured) > 1000 else 1)
)py";

// Starts with one part, so n separators give n + 1 parts and empty arguments survive: a, NUL, NUL,
// b gives "a", "" and "b". Empty input gives one empty string.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts(1);
  for (char c : bytes) {
    if (c == '\0')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Length of the single-quote character at s[i], or 0.
std::size_t single_quote_at(std::string_view s, std::size_t i) {
  if (s[i] == '\'') return 1;
  // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8. PowerShell takes these curly quotes for
  // single quotes too. The caller must pass an i inside s.
  if (i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80') {
    auto third = static_cast<unsigned char>(s[i + 2]);
    if (third >= 0x98 && third <= 0x9B) return 3;
  }
  return 0;
}

// A failed ASSERT returns from this function only, so the caller goes on with its next command.
// Constructors cannot use ASSERT themselves, which is why the check sits here.
void run_ok(std::string_view program, const std::vector<std::string>& args) {
  auto r = support::run_and_capture(program, args);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->exit_code, 0) << program << ": " << r->err;
}

}  // namespace

// The old value is stored before setenv, which may invalidate the pointer from getenv.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

// A variable that did not exist before is removed, not left behind as an empty string.
ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// Collects the values of the single-quoted strings in order, with doubled quotes undone:
// 'l''atelier' gives l'atelier. A string that is still open at the end of the script is returned
// as far as it goes.
std::vector<std::string> read_single_quoted(std::string_view script) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < script.size();) {
    // Skips double-quoted text as a whole, so an apostrophe inside it does not open a string.
    // Without a closing double quote the scan ends.
    if (script[i] == '"') {
      i = script.find('"', i + 1);
      if (i == std::string_view::npos) break;
      ++i;
      continue;
    }
    std::size_t open = single_quote_at(script, i);
    if (open == 0) {
      ++i;
      continue;
    }
    std::string value;
    i += open;
    while (i < script.size()) {
      std::size_t q = single_quote_at(script, i);
      if (q == 0) {
        value += script[i++];
        continue;
      }
      // The bounds test comes first because single_quote_at reads the byte at its index unchecked.
      std::size_t next = i + q < script.size() ? single_quote_at(script, i + q) : 0;
      if (next == 0) {
        i += q;
        break;
      }
      // Of a doubled pair the second quote is kept, with its own length of 1 or 3 bytes; the two
      // need not be the same character. The Python reader does likewise.
      value.append(script.substr(i + q, next));
      i += q + next;
    }
    strings.push_back(std::move(value));
  }
  return strings;
}

// Builds a minimal 64-bit PE file with one code section; its numbers are stored little-endian and
// whatever is not set stays zero.
std::string make_pe(std::size_t size) {
  if (size < 1024) size = 1024;
  std::string pe(size, '\0');
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    pe[at] = static_cast<char>(v & 0xFF);
    pe[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) pe[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  pe[0] = 'M', pe[1] = 'Z';
  // The section header starts at 64 + 24 + 240 = 328 and takes 40 bytes, which ends below 0x200.
  const std::size_t nt = 0x40, optional = nt + 24, section = optional + 240;
  put32(0x3C, nt);
  // The length is given because the literal contains NULs, at which a plain C string would end.
  pe.replace(nt, 4, std::string("PE\0\0", 4));
  put16(nt + 4, 0x8664);  // x86-64
  put16(nt + 6, 1);       // one section
  put16(nt + 20, 240);    // optional header size
  put16(nt + 22, 0x22);   // executable, large-address aware
  put16(optional, 0x20B);
  put32(optional + 16, 0x1000);  // entry point
  put32(optional + 24, 0);
  put32(optional + 28, 0x1);  // image base 0x100000000
  put32(optional + 32, 0x1000);
  put32(optional + 36, 0x200);
  put16(optional + 48, 6);
  put32(optional + 56, 0x2000);
  put32(optional + 60, 0x200);
  put16(optional + 68, 2);
  // 112 fixed bytes plus 16 directories of 8 bytes make the 240 declared above. The directories
  // are empty, so the file counts as unsigned until a signer fills one in.
  put32(optional + 108, 16);  // data directories
  pe.replace(section, 5, ".text");
  put32(section + 8, 0x1000);
  put32(section + 12, 0x1000);
  // The section's data runs from 0x200 to the end of the file: 7680 bytes for a size of 8192.
  put32(section + 16, static_cast<std::uint32_t>(size - 0x200));
  put32(section + 20, 0x200);
  put32(section + 36, 0x60000020);
  // File offset 0x200 is loaded at 0x1000, the entry point, so the program would return at once.
  pe[0x200] = '\xC3';  // ret
  return pe;
}

FakePowershell::FakePowershell() : dir_("mivra-i9-ps") {
  bin_ = dir_.path() / "bin";
  records_ = dir_.path() / "records";
  fs::create_directories(bin_);
  fs::create_directories(records_);
  write_file(bin_ / "powershell", kFakePowershell);
  fs::permissions(bin_ / "powershell", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The fake comes first in the search, but the rest of PATH stays because its first line looks up
  // python3 there.
  env_.push_back(std::make_unique<ScopedEnv>(
      "PATH", bin_.string() + ":" + (path ? path : "/usr/local/bin:/usr/bin:/bin")));
  env_.push_back(std::make_unique<ScopedEnv>("MIVRA_FAKE_PS_RECORD", records_.string()));
}

void FakePowershell::set_fixture(const fs::path& file) {
  env_.push_back(std::make_unique<ScopedEnv>("MIVRA_FAKE_PS_FIXTURE", file.string()));
}

// Downloads wait until this file exists, for at most 1200 * 0.05 s = 60 s. The run is recorded
// before the wait, so wait_for_runs can tell that a download is being held.
void FakePowershell::hold_downloads_until(const fs::path& file) {
  env_.push_back(std::make_unique<ScopedEnv>("MIVRA_FAKE_PS_HOLD", file.string()));
}

void FakePowershell::vanish_after_download() {
  env_.push_back(std::make_unique<ScopedEnv>("MIVRA_FAKE_PS_VANISH", "1"));
}

std::vector<std::vector<std::string>> FakePowershell::runs(std::string_view kind) const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(records_)) {
    const auto name = entry.path().filename().string();
    // Records are written as .tmp and then renamed, so a name ending in .args is a complete one.
    if (name.starts_with(std::string(kind) + "-") && name.ends_with(".args"))
      files.push_back(entry.path());
  }
  // Names carry the start time in nanoseconds after the kind, so sorting them by name puts the
  // runs in order of time.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> out;
  for (const auto& f : files) out.push_back(split_nul(read_file(f)));
  return out;
}

// Polls for about 600 * 50 ms = 30 s. More runs than asked for also count as success, so a test
// for an exact number must check runs() as well.
bool FakePowershell::wait_for_runs(std::string_view kind, std::size_t count) const {
  for (int i = 0; i < 600; ++i) {
    if (runs(kind).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void FakePowershell::clear_runs() const {
  for (const auto& entry : fs::directory_iterator(records_)) fs::remove(entry.path());
}

// The steps depend on each other: curve parameters for both keys, then the authority, the signer's
// request and the certificate issued from it. With trusted set, SSL_CERT_FILE makes OpenSSL's
// default lookup accept the authority; otherwise signatures are made by an unknown one.
TestSigner::TestSigner(bool trusted) : dir_("mivra-i9-ca") {
  const auto d = [&](const char* name) { return (dir_.path() / name).string(); };
  const std::string curve = "ec:" + d("params.pem");
  run_ok("openssl", {"ecparam", "-name", "prime256v1", "-out", d("params.pem")});
  run_ok("openssl",
         {"req", "-x509", "-newkey", curve, "-nodes", "-keyout", d("ca.key"), "-out", d("ca.pem"),
          "-days", "2", "-subj", "/CN=Mivra Test CA", "-addext",
          "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_ok("openssl", {"req", "-newkey", curve, "-nodes", "-keyout", d("signer.key"), "-out",
                     d("signer.csr"), "-subj", "/CN=Mivra Test Signer"});
  write_file(dir_.path() / "signer.ext",
             "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=codeSigning\n");
  run_ok("openssl",
         {"x509", "-req", "-in", d("signer.csr"), "-CA", d("ca.pem"), "-CAkey", d("ca.key"),
          "-CAcreateserial", "-out", d("signer.pem"), "-days", "2", "-extfile", d("signer.ext")});
  if (trusted) trust_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", d("ca.pem"));
}

void TestSigner::sign(const fs::path& in, const fs::path& out) const {
  run_ok("osslsigncode",
         {"sign", "-certs", (dir_.path() / "signer.pem").string(), "-key",
          (dir_.path() / "signer.key").string(), "-in", in.string(), "-out", out.string()});
}

host::Application make_app() {
  auto built = host::AppBuilder{}.build(config::create_context(host::assets::static_asset_table()),
                                        std::make_unique<host::headless::HeadlessBackend>());
  // Throws because ASSERT cannot be used in a function that returns a value.
  if (!built) throw std::runtime_error(built.error());
  return std::move(*built);
}

// The link names the running test binary, whatever the working directory or argv[0].
fs::path own_executable() { return fs::read_symlink("/proc/self/exe"); }

}  // namespace mivra::update::in_place_test
