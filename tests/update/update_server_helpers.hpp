#pragma once
// Real peers for the update tests: a test certificate authority made with openssl, a local
// HTTPS server on loopback (Python's http.server) that plays scripted answers and records
// what it was asked, and a minisign key pair that signs packages with the minisign tool.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_files.hpp"

namespace mivra::testing {

// Runs a program and fails the test (by throwing) when it does not exit with 0.
std::string run_tool(const std::string& program, const std::vector<std::string>& args);

// A certificate authority and one server certificate that it issued for "localhost".
struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert, server_key;
  std::filesystem::path self_signed_cert, self_signed_key;  // also "localhost", trusted by no one
};
TestCertificates make_test_certificates(const std::filesystem::path& dir);

struct RecordedRequest {
  std::string path;  // with the query
  std::string accept;
  std::string user_agent;
};

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& dir, const std::filesystem::path& cert,
              const std::filesystem::path& key);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://localhost:PORT" + path
  std::string url(std::string_view path) const;
  // Answers GET `path` (query ignored) with this status, body and headers until changed.
  void route(const std::string& path, int status, std::string_view body = {},
             const std::map<std::string, std::string>& headers = {});
  void clear();
  std::vector<RecordedRequest> requests() const;

 private:
  void save_routes() const;
  std::filesystem::path dir_;
  nlohmann::json routes_ = nlohmann::json::object();
  int body_count_ = 0;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& dir);
  // The base64 of the public-key file, as the updater settings hold it.
  const std::string& pubkey_base64() const { return pubkey_base64_; }
  // The base64 of the signature file for `data`; the trusted comment when given, the tool's
  // own otherwise; the legacy algorithm when asked.
  std::string sign(std::string_view data, std::optional<std::string> trusted_comment = {},
                   bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::string pubkey_base64_;
};

// A ZIP archive in memory: entries in order; a name ending in "/" is a folder.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace mivra::testing
