/*
 * Runs a whole update in a child process, because a successful one ends the program. The test
 * starts its own executable again with a variable set; a global test environment sees that
 * variable, runs the application instead of the tests and prints its answer and running time. The
 * parent then reads both from the captured output. A second test covers how exceptions in blocking
 * work come back as error text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "in_place_helpers.hpp"
#include "support/process.hpp"
#include "update/update_commands.hpp"

namespace mivra::update {
namespace {

using namespace in_place_test;

constexpr const char* kChildVariable = "MIVRA_IN_PLACE_EXIT_CHILD";
constexpr std::string_view kSuccess =
    "Mise à jour interne appliquée avec succès ! Redémarrage en cours...";

// In the child process: the program's own shape, the event loop on the main thread and the
// update in a task; the process ends with the code that the loop returns.
class ExitChild : public ::testing::Environment {
 public:
  // Global environments are set up before the first test, so the child gets here before any test
  // body. In the parent the variable is unset and this does nothing.
  void SetUp() override {
    if (!std::getenv(kChildVariable)) return;
    host::Application application = make_app();
    const auto app = application.handle();
    const auto started = std::chrono::steady_clock::now();
    app.runtime().spawn([app] {
      auto answer = apply_in_place_update(app, "https://cdn.example/setup.exe");
      std::printf("answer:%s\n", answer ? answer->c_str() : ("error:" + answer.error()).c_str());
      std::fflush(stdout);
      // Only a failure asks for an exit here. After a success the loop has to be ended by the
      // update itself, which is what the test is about.
      if (!answer) app.exit_application(3);
    });
    const int code = application.run();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("elapsed-ms:%lld\n", static_cast<long long>(elapsed.count()));
    std::fflush(stdout);
    // Leaves before the tests start; the filter would otherwise select the parent's test again in
    // the child. _Exit does not flush stdio, hence the explicit flush above.
    std::_Exit(code);
  }
};
const auto* const kExitChild = ::testing::AddGlobalTestEnvironment(new ExitChild);

TEST(InPlaceExit, AnswersThenEndsTheProgramWithCodeZeroAfterTheDelay) {
  FakePowershell ps;
  TestSigner signer;
  TempDir temp, work;
  ScopedEnv tmpdir("TMPDIR", temp.path().string());
  write_file(work.path() / "plain.exe", make_pe(8192));
  signer.sign(work.path() / "plain.exe", work.path() / "signed.exe");
  ps.set_fixture(work.path() / "signed.exe");

  // Set only now, so the child inherits it together with PATH, TMPDIR and the certificate settings
  // made above.
  ScopedEnv child(kChildVariable, "1");
  const std::vector<std::string> args = {"--gtest_filter=InPlaceExit.*"};
  auto run = support::run_and_capture(own_executable().string(), args);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("answer:" + std::string(kSuccess) + "\n"), std::string::npos) << run->out;
  // Loosely: the loop ended no sooner than the exit thread's wait allows.
  const auto at = run->out.find("elapsed-ms:");
  ASSERT_NE(at, std::string::npos) << run->out;
  // 11 is the length of "elapsed-ms:"; stoll stops at the line end after the digits.
  EXPECT_GE(std::stoll(run->out.substr(at + 11)), 400);
  // The install script runs in a process of its own, so its record may appear after the child has
  // ended.
  EXPECT_TRUE(ps.wait_for_runs("install", 1));
}

TEST(InPlaceExit, BlockingWorkThatThrowsComesBackAsTheRuntimesText) {
  auto with_text =
      host::TaskRuntime::run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(with_text);
  EXPECT_TRUE(with_text.error().starts_with("task ")) << with_text.error();
  EXPECT_TRUE(with_text.error().ends_with(" panicked with message \"boom\"")) << with_text.error();
  // A thrown int carries no message, so the text ends right after "panicked".
  auto without = host::TaskRuntime::run_blocking([]() -> int { throw 7; });
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().ends_with(" panicked")) << without.error();
  EXPECT_EQ(host::TaskRuntime::run_blocking([] { return 5; }).value(), 5);
}

}  // namespace
}  // namespace mivra::update
