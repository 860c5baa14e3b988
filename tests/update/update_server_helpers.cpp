/*
 * Makes the update tests' peers out of real tools: openssl for certificates, a python3 child for
 * the HTTPS server, minisign for signatures and libzip for archives. The test and the server talk
 * through files in the server's folder: routes.json and the body files go in, the port and
 * requests.jsonl come out. The port and the routes are written under another name and then
 * renamed, so the reader never meets half a file. Failures of the tools are thrown as exceptions.
 */
#include "update/update_server_helpers.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/base64.hpp"
#include "support/process.hpp"

// Handed to the server process so that it starts with this process's environment.
extern char** environ;

namespace mivra::testing {
namespace {

// Serves scripted answers from routes.json and appends each request to requests.jsonl.
// It ends by itself when the test process that started it is gone.
constexpr std::string_view kServerScript = R"PY(
import http.server, json, os, ssl, sys, threading, time
root, cert, key, port_file = sys.argv[1:5]
parent = os.getppid()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(root, "requests.jsonl"), "a") as log:
            log.write(json.dumps({"path": self.path,
                                  "accept": self.headers.get("Accept", ""),
                                  "user_agent": self.headers.get("User-Agent", "")}) + "\n")
        with open(os.path.join(root, "routes.json")) as f:
            routes = json.load(f)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "headers": {}}
        body = b""
        if "body" in route:
            with open(os.path.join(root, route["body"]), "rb") as f:
                body = f.read()
        self.send_response(route["status"])
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route["status"] != 204 and "Content-Length" not in route.get("headers", {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route["status"] != 204:
            self.wfile.write(body)

    def log_message(self, *args):
        pass

def watch_parent():
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=watch_parent, daemon=True).start()
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)PY";

}  // namespace

std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = support::run_and_capture(program, args);
  if (!r) throw std::runtime_error(program + ": " + r.error());
  // Tools differ in where they explain a failure, so the message carries both output streams.
  if (r->exit_code != 0) throw std::runtime_error(program + " failed: " + r->err + r->out);
  return r->out;
}

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
  // Filled by position in the order of the struct's members; all are paths, so a swapped pair
  // would still compile.
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key",
                     dir / "self-signed.pem", dir / "self-signed.key"};
  // Options for a new P-256 key. "-nodes" leaves it unencrypted, so openssl does not ask for a
  // passphrase.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto with = [&ec](std::vector<std::string> args) {
    // The key options go after the first argument, because openssl expects its subcommand ("req")
    // there.
    args.insert(args.begin() + 1, ec.begin(), ec.end());
    return args;
  };
  // Used only here, to sign the server certificate; it is not part of the result.
  const auto ca_key = dir / "ca.key";
  run_tool("openssl",
           with({"req", "-x509", "-keyout", ca_key, "-out", c.ca_cert, "-days", "2", "-subj",
                 "/CN=Mivra Update Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  const auto csr = dir / "server.csr";
  run_tool("openssl",
           with({"req", "-keyout", c.server_key, "-out", csr, "-subj", "/CN=localhost"}));
  const auto ext = dir / "server.ext";
  write_file(ext,
             "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  run_tool("openssl", {"x509", "-req", "-in", csr, "-CA", c.ca_cert, "-CAkey", ca_key,
                       "-CAcreateserial", "-out", c.server_cert, "-days", "2", "-extfile", ext});
  // Signed with its own key instead of the CA's, but for the same host name, so a client can
  // object only to its trust.
  run_tool("openssl",
           with({"req", "-x509", "-keyout", c.self_signed_key, "-out", c.self_signed_cert, "-days",
                 "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"}));
  return c;
}

HttpsServer::HttpsServer(const std::filesystem::path& dir, const std::filesystem::path& cert,
                         const std::filesystem::path& key)
    : dir_(dir) {
  std::filesystem::create_directories(dir_);
  // Before the process starts, because the script opens routes.json on each request.
  save_routes();
  const auto script = dir_ / "server.py";
  write_file(script, kServerScript);
  const auto port_file = dir_ / "port";
  // The first entry is the program name by convention; the script reads the four after its own
  // path as root, cert, key and port_file.
  std::vector<std::string> args = {"python3", script, dir_, cert, key, port_file};
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the process is
  // started. The list ends with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start python3");
  // Waits up to 600 times 50 ms, about 30 seconds. The script renames the finished file into
  // place, so once it exists it holds the whole port number.
  for (int i = 0; i < 600 && !std::filesystem::exists(port_file); ++i) {
    int status;
    // WNOHANG returns 0 while the child runs and its pid once it has ended, so a failed start is
    // noticed without waiting the full time.
    if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("the server ended");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  port_ = static_cast<std::uint16_t>(std::stoi(read_file(port_file)));
}

HttpsServer::~HttpsServer() {
  // A pid of -1 would make kill() signal every process it may reach.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Collects the ended child so that no zombie process is left.
    waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::route(const std::string& path, int status, std::string_view body,
                        const std::map<std::string, std::string>& headers) {
  nlohmann::json r = {{"status", status}, {"headers", headers}};
  if (!body.empty()) {
    // Each body gets a new file, written before the routes mention it, so an answer still under
    // way keeps reading the old one intact.
    std::string name = "body-" + std::to_string(++body_count_);
    write_file(dir_ / name, body);
    r["body"] = name;
  }
  routes_[path] = r;
  save_routes();
}

void HttpsServer::clear() {
  routes_ = nlohmann::json::object();
  save_routes();
  std::error_code ignored;
  // The log does not exist until the first request; with the error code a failure here does not
  // throw.
  std::filesystem::remove(dir_ / "requests.jsonl", ignored);
}

void HttpsServer::save_routes() const {
  write_file(dir_ / "routes.json.tmp", routes_.dump());
  // Renaming within a folder replaces the old file in one step, and the server reads the routes
  // anew for each request, so no restart is needed.
  std::filesystem::rename(dir_ / "routes.json.tmp", dir_ / "routes.json");
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::vector<RecordedRequest> out;
  // Without a log the stream fails to open and the list stays empty. The server logs a request
  // before answering it, so a client that has its answer finds its request here.
  std::ifstream in(dir_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    out.push_back({j["path"], j["accept"], j["user_agent"]});
  }
  return out;
}

MinisignKey::MinisignKey(const std::filesystem::path& dir) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  // "-W" makes a key without a password, so that signing later runs unattended; "-f" overwrites an
  // existing pair.
  run_tool("minisign", {"-G", "-f", "-W", "-p", dir_ / "key.pub", "-s", dir_ / "key.sec"});
  pubkey_base64_ = support::base64_encode(read_file(dir_ / "key.pub"));
}

std::string MinisignKey::sign(std::string_view data, std::optional<std::string> trusted_comment,
                              bool legacy) const {
  // The names are fixed, so each signature overwrites the last and calls on one key must not
  // overlap.
  const auto file = dir_ / "package";
  const auto sig = dir_ / "package.minisig";
  write_file(file, data);
  std::vector<std::string> args = {"-S", "-s", dir_ / "key.sec", "-m", file, "-x", sig};
  if (trusted_comment) args.insert(args.end(), {"-t", *trusted_comment});
  if (legacy) args.push_back("-l");
  run_tool("minisign", args);
  return support::base64_encode(read_file(sig));
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  const auto path = dir.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    zip_int64_t added;
    if (name.ends_with('/')) {
      added = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The 0 leaves the buffer with the caller: libzip reads it only in zip_close, so `entries`
      // must live until then.
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      added = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // A successful add takes over the source; after a failed one it still has to be freed here.
      if (added < 0) zip_source_free(source);
    }
    if (added < 0) throw std::runtime_error("zip add failed: " + name);
  }
  // The archive is written to disk only now, so it can be read only after this.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return read_file(path);
}

}  // namespace mivra::testing
