// Label globs, URL canonicalisation and URL patterns: the pieces the check matches with.
#include <gtest/gtest.h>

#include "host/acl/label_pattern.hpp"
#include "host/acl/url_pattern.hpp"
#include "support/url.hpp"

namespace mivra::host::acl {
namespace {

struct LabelCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(LabelPattern, MatchesLikeShellGlobs) {
  const LabelCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"overlay", "overlay", true},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main2", true},
      {"main*", "mai", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "é", true},
      {"?", "ab", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"[mo]*", "overlay", true},
      {"[mo]*", "zz", false},
      {"[!m]*", "main", false},
      {"[!m]*", "overlay", true},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "wina", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"*main", "\xff\xfemain", true},
      {"?main", "\xffmain", true},
  };
  for (const auto& c : cases) {
    auto pattern = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

TEST(LabelPattern, RefusesUnclosedAndReversedClasses) {
  for (const char* bad : {"[abc", "main[", "[!", "[z-a]"})
    EXPECT_FALSE(LabelPattern::compile(bad)) << bad;
}

struct CanonicalCase {
  const char* input;
  const char* href;
};

TEST(Url, CanonicalisesAsBrowsersDo) {
  const CanonicalCase cases[] = {
      {"HTTP://LocalHost:3000/", "http://localhost:3000/"},
      {"https://tracker.example:443", "https://tracker.example/"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1/a"},
      {"http://0x7f.0.0.1:3000/", "http://127.0.0.1:3000/"},
      {"http://2130706433:3000/", "http://127.0.0.1:3000/"},
      {"http://0177.1:3000/", "http://127.0.0.1:3000/"},
      {"http://local%68ost:3000/", "http://localhost:3000/"},
      {"http://[0:0::1]:3000/", "http://[::1]:3000/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a/..", "http://h/"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
      {"http://h/\xff", "http://h/%EF%BF%BD"},
      {"http://h/\xe2\x82x", "http://h/%EF%BF%BDx"},
      {"https://h/?'", "https://h/?%27"},
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
      {"http://evil.example@localhost:3000/", "http://evil.example@localhost:3000/"},
      {"  http://h/\t\n ", "http://h/"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"mivra://localhost/index.html", "mivra://localhost/index.html"},
  };
  for (const auto& c : cases) {
    auto url = support::parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, RefusesWhatIsNoURL) {
  for (const char* bad :
       {"", "no scheme", "/relative", "http://", "http://h:99999/", "http://h:12a/", "http://[::1/",
        "http://[1:2:3]/", "http://1.2.3.4.5/", "http://256.0.0.1/", "http://exa mple/",
        "http://ex%00ample/", "http://bücher.example/"})
    EXPECT_FALSE(support::parse_url(bad)) << bad;
}

struct ComponentCase {
  const char* text;
  const char* protocol;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

TEST(UrlPattern, FillsComponentsWithTheDefaults) {
  const ComponentCase cases[] = {
      {"http://localhost:3000/*", "http", "localhost", "3000", "/*", "*", "*"},
      {"https://tracker.example/*", "https", "tracker.example", "", "/*", "*", "*"},
      {"https://tracker.example", "https", "tracker.example", "", "*", "*", "*"},
      {"https://tracker.example/", "https", "tracker.example", "", "*", "*", "*"},
      {"https://tracker.example/?#", "https", "tracker.example", "", "*", "*", "*"},
      {"HTTPS://Tracker.Example:443/app?x=1#top", "https", "tracker.example", "", "/app", "x=1",
       "top"},
      {"https://*.example/:page", "https", "*.example", "", "/:page", "*", "*"},
      {"http://0x7f.0.0.1:3000/*", "http", "127.0.0.1", "3000", "/*", "*", "*"},
      {"mailto:*", "mailto", "", "", "*", "*", "*"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error();
    EXPECT_EQ(p->text(), c.text);
    EXPECT_EQ(p->component(UrlPattern::Protocol), c.protocol) << c.text;
    EXPECT_EQ(p->component(UrlPattern::Username), "*") << c.text;
    EXPECT_EQ(p->component(UrlPattern::Hostname), c.hostname) << c.text;
    EXPECT_EQ(p->component(UrlPattern::Port), c.port) << c.text;
    EXPECT_EQ(p->component(UrlPattern::Pathname), c.pathname) << c.text;
    EXPECT_EQ(p->component(UrlPattern::Search), c.search) << c.text;
    EXPECT_EQ(p->component(UrlPattern::Hash), c.hash) << c.text;
  }
}

TEST(UrlPattern, RefusesWhatItDoesNotSupport) {
  for (const char* bad : {"https://h/(\\d+)", "https://h/{a}?", "https://h/:id?", "https://h/:id+",
                          "https://h/:id*", "https://h/**", "https://h/*?", "/relative/*",
                          "https://h/:a/:a", "ht tp://h/", "https://h:99a/", "https://h:70000/",
                          "https://h/a\\", "https://bücher.example/*", "https://h/a:"})
    EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPattern, MatchesCanonicalUrlsComponentByComponent) {
  const MatchCase cases[] = {
      {"http://localhost:3000/*", "http://localhost:3000/", true},
      {"http://localhost:3000/*", "http://localhost:3000/overlay?x=1#y", true},
      {"http://localhost:3000/*", "HTTP://LOCALHOST:3000/overlay", true},
      {"http://localhost:3000/*", "http://user:pw@localhost:3000/", true},
      {"http://localhost:3000/*", "http://localhost:3001/", false},
      {"http://localhost:3000/*", "https://localhost:3000/", false},
      {"http://localhost:3000/*", "http://localhost/", false},
      {"http://localhost:3000/*", "http://localhost.:3000/", false},
      {"http://localhost:3000/*", "http://localhost:3000@evil.example/", false},
      {"http://localhost:3000/*", "http://evil.example/?http://localhost:3000/", false},
      {"http://127.0.0.1:3000/*", "http://127.0.0.1:3000/overlay", true},
      {"http://127.0.0.1:3000/*", "http://0x7f000001:3000/overlay", true},
      {"http://127.0.0.1:3000/*", "http://127.0.0.2:3000/", false},
      {"https://tracker.example/*", "https://tracker.example/", true},
      {"https://tracker.example/*", "https://tracker.example:443/a", true},
      {"https://tracker.example/*", "https://tracker.example:8443/a", false},
      {"https://tracker.example/*", "https://tracker.example.evil/", false},
      {"https://tracker.example/*", "https://sub.tracker.example/", false},
      {"https://tracker.example/*", "http://tracker.example/", false},
      {"https://*.example/*", "https://a.example/", true},
      {"https://*.example/*", "https://a.b.example/", true},
      {"https://:sub.example/*", "https://a.example/", true},
      {"https://:sub.example/*", "https://a.b.example/", false},
      {"https://h/books/:id", "https://h/books/12", true},
      {"https://h/books/:id", "https://h/books/12/x", false},
      {"https://h/books/:id", "https://h/books/", false},
      {"https://h/a/*/c", "https://h/a/b/x/c", true},
      {"https://h/a/*/c", "https://h/a/c", false},
      {"https://h/:a-:b", "https://h/x-y", true},
      {"https://h/app", "https://h/app/../app", true},
      {"https://h/app?x=1", "https://h/app?x=1", true},
      {"https://h/app?x=1", "https://h/app?x=2", false},
      {"https://h/app/*", "https://h/app/x?q#f", true},
      {"https://h/app/*", "https://h/apply", false},
      {"https://h:8443/app/*", "https://h:8443/app/", true},
      {"https://h:8443/app/*", "https://h/app/", false},
      {"mailto:*", "mailto:someone@example.com", true},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error();
    auto url = support::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(p->matches(*url), c.matches) << c.pattern << " vs " << c.url;
  }
  for (const char* pattern : {"*://*/*", "http://localhost:3000/*"})
    EXPECT_FALSE(UrlPattern::compile(pattern)->matches(support::Url{})) << pattern;
}

}  // namespace
}  // namespace mivra::host::acl
