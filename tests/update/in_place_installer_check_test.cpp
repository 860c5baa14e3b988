/*
 * Checks verify_installer_signature on small PE images signed by throwaway authorities, of which
 * one is in the trust bundle and the other is not. The images are built and signed first, and the
 * check then runs on the finished files. The last test swaps PATH for an empty folder only after
 * signing, because signing depends on osslsigncode too.
 */
#include <gtest/gtest.h>

#include "in_place_helpers.hpp"
#include "update/installer_check.hpp"

namespace mivra::update {
namespace {

using namespace in_place_test;

TEST(InstallerCheck, AcceptsOnlyAnIntactSignatureFromATrustedAuthority) {
  TempDir dir;
  TestSigner trusted;
  TestSigner stranger(/*trusted=*/false);
  const fs::path plain = dir.path() / "plain.exe", signed_ok = dir.path() / "signed.exe",
                 foreign = dir.path() / "foreign.exe", tampered = dir.path() / "tampered.exe";
  write_file(plain, make_pe(4096));
  trusted.sign(plain, signed_ok);
  stranger.sign(plain, foreign);
  std::string bytes = read_file(signed_ok);
  // The XOR with a non-zero value is sure to change the byte at offset 522 of the copy, while
  // signed.exe itself stays intact for the positive check.
  bytes[0x200 + 10] ^= 0x55;  // inside the signed code
  write_file(tampered, bytes);

  EXPECT_TRUE(verify_installer_signature(signed_ok));
  struct Case {
    const char* what;
    fs::path file;
  };
  for (const auto& c :
       {Case{"unsigned", plain}, Case{"untrusted authority", foreign},
        Case{"changed after signing", tampered}, Case{"missing file", dir.path() / "none.exe"}})
    EXPECT_FALSE(verify_installer_signature(c.file)) << c.what;
}

TEST(InstallerCheck, RefusesWhenTheVerifierIsMissing) {
  TempDir dir;
  TestSigner trusted;
  write_file(dir.path() / "plain.exe", make_pe(4096));
  trusted.sign(dir.path() / "plain.exe", dir.path() / "signed.exe");
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  auto r = verify_installer_signature(dir.path() / "signed.exe");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace mivra::update
