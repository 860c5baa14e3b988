/*
 * Answers page commands about paths: where the standard folders are, and how to join, normalize
 * and take apart path texts. Folder lookups read variables through an injected environment
 * function and fall back to fixed names under the home directory. The text commands work on the
 * spelling of a path without asking whether it exists, and most pass it through one shared normal
 * form, so that trailing separators and dots do not change their answers.
 */
#include "host/facilities/path/path.hpp"

#include <vector>

namespace mivra::host::facilities {
namespace fs = std::filesystem;
namespace {

// The program's own folder (where its resources sit beside it).
std::optional<fs::path> executable_folder() {
  std::error_code ec;
  // The link names the running executable, so the result does not depend on the working directory
  // or on how the program was started. With the error code a failed read gives nullopt instead of
  // an exception.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::expected<std::vector<std::string>, std::string> paths_arg(const CommandCall& call) {
  const auto& args = args_of(call);
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array())
    return std::unexpected(invalid_argument("paths", "a list of paths"));
  // One element that is not a string refuses the whole list. An empty list is accepted: "resolve"
  // then gives the current directory and "join" gives ".".
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return std::unexpected(invalid_argument("paths", "a list of paths"));
    out.push_back(p.get<std::string>());
  }
  return out;
}

// A normal form without a trailing separator, "." for nothing.
std::string normal(const fs::path& p) {
  // The standard normal form keeps a final separator, as in "a/b/.." giving "a/", which the loop
  // cuts to "a". The length test there leaves the root "/" whole.
  auto n = p.lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

}  // namespace

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy. A variable set to nothing counts as unset below, so that callers use their fallback.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
}

std::expected<fs::path, std::string> base_directory(BaseDirectory dir, std::string_view identifier,
                                                    const Environment& env) {
  auto home = env("HOME");
  auto under_home = [&](std::string_view var,
                        std::string_view fallback) -> std::expected<fs::path, std::string> {
    // A relative value is ignored: with HOME=/home/u and XDG_CACHE_HOME=tmp, the cache folder is
    // /home/u/.cache. An absolute value is used even when HOME is unknown.
    if (auto v = env(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
    if (!home) return std::unexpected("the home directory is unknown");
    return fs::path(*home) / fallback;
  };
  auto with_id = [&](std::expected<fs::path, std::string> base) {
    // Appends the application's identifier, or passes the error on unchanged, so that the App
    // cases can wrap under_home() directly.
    return base ? std::expected<fs::path, std::string>(*base / identifier) : base;
  };
  switch (dir) {
    case BaseDirectory::Audio:
      return under_home("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::Cache:
      return under_home("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
      return under_home("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return under_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Document:
      return under_home("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::Download:
      return under_home("XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::Picture:
      return under_home("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::Public:
      return under_home("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::Video:
      return under_home("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::Desktop:
      return under_home("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::Template:
      return under_home("XDG_TEMPLATES_DIR", "Templates");
    case BaseDirectory::Executable:
      return under_home("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: {
      auto data = under_home("XDG_DATA_HOME", ".local/share");
      return data ? std::expected<fs::path, std::string>(*data / "fonts") : data;
    }
    case BaseDirectory::Home:
      if (!home) return std::unexpected("the home directory is unknown");
      return fs::path(*home);
    case BaseDirectory::Runtime:
      // There is no fallback under the home directory here: without the variable the lookup fails.
      if (auto v = env("XDG_RUNTIME_DIR")) return fs::path(*v);
      return std::unexpected("the runtime directory is unknown");
    case BaseDirectory::Temp:
      return fs::path(env("TMPDIR").value_or("/tmp"));
    case BaseDirectory::Resource:
      if (auto folder = executable_folder()) return *folder;
      return std::unexpected("the program's folder is unknown");
    case BaseDirectory::AppConfig:
      return with_id(under_home("XDG_CONFIG_HOME", ".config"));
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return with_id(under_home("XDG_DATA_HOME", ".local/share"));
    case BaseDirectory::AppCache:
      return with_id(under_home("XDG_CACHE_HOME", ".cache"));
    case BaseDirectory::AppLog: {
      auto data = with_id(under_home("XDG_DATA_HOME", ".local/share"));
      // The logs sit inside the application's own data folder: with HOME=/home/u, no XDG_DATA_HOME
      // and the identifier "x.y", that is /home/u/.local/share/x.y/logs.
      return data ? std::expected<fs::path, std::string>(*data / "logs") : data;
    }
  }
  return std::unexpected("unknown base directory");
}

PathFacility::PathFacility(Environment env) : TableFacility("path"), env_(std::move(env)) {
  add("resolve_directory", [this](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto dir = required_arg<int>(call, "directory");
    if (!dir) return std::unexpected(dir.error());
    // The page sends a plain number, so its range is checked before the cast to the enum. A number
    // within the range that no case handles ends in the error after the switch.
    if (*dir < int(BaseDirectory::Audio) || *dir > int(BaseDirectory::Template))
      return std::unexpected(invalid_argument("directory", "a base directory"));
    auto sub = optional_arg<std::string>(call, "path");
    if (!sub) return std::unexpected(sub.error());
    auto base = base_directory(BaseDirectory(*dir), app.context().configuration.identifier, env_);
    if (!base) return std::unexpected(base.error());
    // Two layers: an error in the argument was returned above, and an absent one leaves an empty
    // optional, which gives the bare folder.
    return normal(*sub ? *base / **sub : *base);
  });
  add("resolve", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto paths = paths_arg(call);
    if (!paths) return std::unexpected(paths.error());
    std::error_code ec;
    fs::path out = fs::current_path(ec);
    // Appending an absolute part discards what came before: "a", "/b", "c" resolve to "/b/c",
    // whatever the current directory is.
    for (const auto& p : *paths) out /= p;
    return normal(out);
  });
  add("normalize", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    return normal(*path);
  });
  add("join", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto paths = paths_arg(call);
    if (!paths) return std::unexpected(paths.error());
    // Starts empty rather than at the current directory, so relative parts give a relative result:
    // "a", "../b" become "b".
    fs::path out;
    for (const auto& p : *paths) out /= p;
    return normal(out);
  });
  add("dirname", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    fs::path p = fs::path(normal(*path));
    // Both tests are needed: "/" counts as its own parent but has no relative part, while "a" has
    // a relative part but no parent. "/a" passes and gives "/".
    if (!p.has_relative_path() || !p.has_parent_path())
      return std::unexpected("the path has no parent: " + *path);
    return p.parent_path().string();
  });
  add("extname", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    auto ext = fs::path(normal(*path)).extension().string();
    // The extension includes its dot, so a size below 2 means none, or a bare dot as in "a.".
    // "a.tar.gz" gives "gz"; ".profile" has none, since a leading dot belongs to the name.
    if (ext.size() < 2) return std::unexpected("the path has no extension: " + *path);
    return ext.substr(1);
  });
  add("basename", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    auto ext = optional_arg<std::string>(call, "ext");
    if (!ext) return std::unexpected(ext.error());
    fs::path p = fs::path(normal(*path));
    auto name = p.filename().string();
    if (name.empty() || name == "." || name == "..")
      return std::unexpected("the path has no last component: " + *path);
    // The ending is cut as given, with no dot implied: "b.txt" less ".txt" is "b", less "txt" is
    // "b.". A name equal to the ending stays whole, so the result is never empty.
    if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
      name.resize(name.size() - (*ext)->size());
    return name;
  });
  add("is_absolute", [](const ApplicationHandle&, CommandCall& call) -> Result {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return std::unexpected(path.error());
    // Judged on the text as given, since normalizing would not change whether it starts at the
    // root.
    return fs::path(*path).is_absolute();
  });
}

}  // namespace mivra::host::facilities
