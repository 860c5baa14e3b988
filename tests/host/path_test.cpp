/*
 * Exercises the path commands by sending them as page calls, and the base-directory lookup both
 * directly and through a command. Text operations run from a table that pairs arguments with the
 * expected answer or a failure. The direct lookup takes its variables from a map, so the test can
 * remove one between two lookups. The last test combines both halves: a directory number picks the
 * base, and a path is appended and normalized.
 */
#include "host/facilities/path/path.hpp"

#include <gtest/gtest.h>

#include <map>

#include "page_host.hpp"

namespace mivra::test {
namespace {

using host::facilities::BaseDirectory;
using nlohmann::json;

TEST(PathFacility, OperatesOnPathTexts) {
  PageHost host;
  struct Case {
    const char* command;
    json args;
    json value;  // a string that starts with "!" is an expected failure
  } cases[] = {
      {"join", {{"paths", {"/a", "b", "../c"}}}, "/a/c"},
      {"join", {{"paths", {"a", "/abs", "x"}}}, "/abs/x"},
      {"normalize", {{"path", "/a/./b//c/../d/"}}, "/a/b/d"},
      {"normalize", {{"path", ""}}, "."},
      {"dirname", {{"path", "/a/b/c.png"}}, "/a/b"},
      {"dirname", {{"path", "/"}}, "!"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/b/c"}}, "!"},
      {"basename", {{"path", "/a/b/c.png"}}, "c.png"},
      {"basename", {{"path", "/a/b/c.png"}, {"ext", ".png"}}, "c"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "/"}}, "!"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"resolve", {{"paths", {"/x", "y", ".."}}}, "/x"},
      {"join", {{"paths", "a"}}, "!"},
      {"normalize", json::object(), "!"},
  };
  for (const auto& c : cases) {
    // Each row is a separate call with its own arguments, so the rows can stand in any order. A
    // later absolute path discards what came before it: "a", "/abs", "x" gives "/abs/x".
    auto reply = host.call_local("main", std::string("plugin:path|") + c.command, c.args);
    // The type is checked first because the expected value may be a boolean, on which
    // get<std::string>() would throw.
    bool fails = c.value.is_string() && c.value.get<std::string>().starts_with("!");
    EXPECT_EQ(reply.ok, !fails) << c.command << c.args << " " << reply.value;
    // A failing row checks only that the call failed; its error text is not compared.
    if (!fails) {
      EXPECT_EQ(reply.value, c.value) << c.command << c.args;
    }
  }
}

TEST(PathFacility, ResolvesBaseDirectoriesFromTheUsersEnvironment) {
  std::map<std::string, std::string, std::less<>> vars{{"HOME", "/home/p"},
                                                       {"XDG_CONFIG_HOME", "/cfg"}};
  // Holds the map by reference, so erasing a variable later changes what the next lookup sees.
  host::facilities::Environment env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  // Folds the error into the text behind a "!", so that paths and failures can be compared in the
  // same way.
  auto dir = [&](BaseDirectory d) {
    auto p = host::facilities::base_directory(d, "com.mivra.tracker", env);
    return p ? p->string() : "!" + p.error();
  };
  EXPECT_EQ(dir(BaseDirectory::Home), "/home/p");
  EXPECT_EQ(dir(BaseDirectory::AppConfig), "/cfg/com.mivra.tracker");
  EXPECT_EQ(dir(BaseDirectory::AppData), "/home/p/.local/share/com.mivra.tracker");
  EXPECT_EQ(dir(BaseDirectory::AppLog), "/home/p/.local/share/com.mivra.tracker/logs");
  EXPECT_EQ(dir(BaseDirectory::Download), "/home/p/Downloads");
  EXPECT_EQ(dir(BaseDirectory::Temp), "/tmp");
  EXPECT_EQ(dir(BaseDirectory::Runtime), "!the runtime directory is unknown");
  // Without HOME the cache directory cannot be found, while the configuration directory still
  // comes from XDG_CONFIG_HOME.
  vars.erase("HOME");
  EXPECT_EQ(dir(BaseDirectory::Cache), "!the home directory is unknown");
  EXPECT_EQ(dir(BaseDirectory::Config), "/cfg");
}

TEST(PathFacility, ResolveDirectoryTakesTheDirectoryNumberAndAPath) {
  PageHost host;
  auto temp = host.call_local("main", "plugin:path|resolve_directory",
                              {{"directory", int(BaseDirectory::AppConfig)}, {"path", "a/../b"}});
  ASSERT_TRUE(temp.ok) << temp.value;
  // Only the ending is compared, which leaves the configuration root open; "a/../b" has become
  // "b".
  EXPECT_TRUE(temp.value.get<std::string>().ends_with("/com.mivra.tracker/b")) << temp.value;
  // The directory must be a known number: 0 and 24 are refused, and so is a name given as text.
  for (json d : {json(0), json(24), json("Temp")})
    EXPECT_FALSE(host.call_local("main", "plugin:path|resolve_directory", {{"directory", d}}).ok)
        << d;
}

}  // namespace
}  // namespace mivra::test
