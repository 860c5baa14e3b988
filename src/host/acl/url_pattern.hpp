#pragma once
// URL patterns for the origins of remote pages, written as the URL Pattern standard's
// constructor strings ("https://tracker.example/*", "http://localhost:3000/*") and matched
// component by component against a canonical URL.
//
// Supported in every component: literal text (a "\" takes the next character literally), "*"
// for any run of characters, and named groups ":name" for a non-empty run without the
// component's separator ("." in the host, "/" in the path). Regular-expression groups,
// braces and the modifiers "?", "+" and "*" after a group are refused when compiling.
//
// Defaults: a component that the text leaves out matches anything, except the port, which
// must be the default one when the text names a host. A query or fragment that is omitted or
// empty, and a path that is omitted, empty or "/" alone, match anything too.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.hpp"

namespace mivra::host::acl {

class UrlPattern {
 public:
  enum Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
  static constexpr std::size_t kComponents = 8;

  static std::expected<UrlPattern, std::string> compile(std::string_view text);

  // A URL without a scheme (one that never parsed) matches nothing.
  bool matches(const support::Url& url) const {
    const PlainOrigin& plain = compiled_->plain;
    if (plain.on)
      return url.host == plain.host && url.port == plain.port && url.scheme == plain.scheme &&
             url.path.starts_with(plain.path_start);
    return compiled_->matches_components(url);
  }
  // The text the pattern was compiled from.
  const std::string& text() const { return compiled_->text; }
  // One component's pattern in canonical form ("*", "localhost", "/*", ":id.example").
  const std::string& component(Component c) const { return compiled_->components[c].source; }

 private:
  struct Part {
    enum Kind : std::uint8_t { Fixed, AnyRun, Segment } kind;
    std::string value;  // Fixed: the canonical text; Segment: the group's name
  };
  struct ComponentPattern {
    std::string source;
    std::vector<Part> parts;
    char separator = 0;  // what a named group cannot cross (0: nothing)
    bool any = false;    // "*" alone
    bool has_segments = false;
    bool matches(std::string_view value) const;
  };
  friend struct UrlPatternCompiler;
  // Most patterns name one origin and a start of the path, and leave the rest open
  // ("http://localhost:3000/*"); those are matched by comparing the scheme, host and port and
  // the path's start alone.
  struct PlainOrigin {
    bool on = false;
    std::string scheme, host;
    std::optional<std::uint16_t> port;  // none: the scheme's default
    std::string path_start;
  };
  // What compiling made. It never changes afterwards, so that copies of a pattern (the same
  // origin granted for many commands) share one.
  struct Compiled {
    std::string text;
    std::array<ComponentPattern, kComponents> components;
    PlainOrigin plain;
    void find_plain_origin();
    bool matches_components(const support::Url& url) const;
  };
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace mivra::host::acl
