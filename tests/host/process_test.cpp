/*
 * Checks the exit command for codes it takes and codes it refuses. An accepted code is answered at
 * once and later becomes the return value of the event loop, while a refused one gives an error
 * reply. The process facility is registered through the builder handed to each page host.
 */
#include "host/facilities/process/process.hpp"

#include <gtest/gtest.h>

#include "page_host.hpp"

namespace mivra::test {
namespace {

host::AppBuilder with_process() {
  host::AppBuilder b;
  b.register_facility(std::make_unique<host::facilities::ProcessFacility>());
  return b;
}

TEST(ProcessFacility, ExitAnswersThenEndsTheLoopWithThePagesCode) {
  struct Case {
    nlohmann::json args;
    // A missing code and a null one both mean 0.
    int code;
  } cases[] = {{nlohmann::json::object(), 0}, {{{"code", 3}}, 3}, {{{"code", nullptr}}, 0}};
  for (const auto& c : cases) {
    // Each case ends its loop, so each gets a new host.
    PageHost host(with_process());
    std::optional<std::string> reply;
    host.backend().page_message(
        "overlay", host::PageOrigin::local(),
        nlohmann::json{{"cmd", "plugin:process|exit"}, {"payload", c.args}}.dump(),
        [&](std::string r) { reply = r; });
    ASSERT_TRUE(reply) << "answered before the loop ends";
    EXPECT_EQ(*reply, R"({"ok":true,"value":null})");
    EXPECT_EQ(host.backend().run_loop(), c.code) << c.args;
  }
}

TEST(ProcessFacility, RefusesACodeThatIsNoExitCode) {
  PageHost host(with_process());
  // The last value is a whole number, but 2^40 does not fit a 32-bit exit code.
  for (auto code : {nlohmann::json("1"), nlohmann::json(1.5), nlohmann::json(1LL << 40)}) {
    auto reply = host.call_local("main", "plugin:process|exit", {{"code", code}});
    EXPECT_FALSE(reply.ok) << code;
    EXPECT_EQ(reply.value, "invalid argument `code`: expected an integer in range");
  }
}

}  // namespace
}  // namespace mivra::test
