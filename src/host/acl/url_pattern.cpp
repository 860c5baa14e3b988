/*
 * Turns the text of a URL pattern into one matcher per URL component and tests parsed URLs against
 * them. UrlPatternCompiler::compile tokenizes the text leniently, lets ConstructorParser cut it
 * into raw component strings and fills in defaults. compile_component then tokenizes each string
 * again in strict mode, splits it into parts and canonicalises the fixed ones. find_plain_origin
 * has to run after that, since it reads the finished components to record a short form of simple
 * patterns. matches_components asks the component patterns until one refuses. Compile errors
 * travel back as text in std::expected.
 */
#include "host/acl/url_pattern.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <set>

namespace mivra::host::acl {
namespace {

using Fail = std::unexpected<std::string>;

// These tests know ASCII only and take unsigned char, so a byte of a multi-byte character, 0x80 or
// above, never counts as part of a group name.
bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool name_start(unsigned char c) { return ascii_alpha(c) || c == '_' || c == '$'; }
bool name_part(unsigned char c) { return name_start(c) || ascii_digit(c); }

// Changes only the bytes A to Z, whatever the locale, so multi-byte characters stay as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// ---- Tokens of a pattern text -------------------------------------------------------------

enum class Tok { Char, EscapedChar, Name, Asterisk, OtherModifier, InvalidChar, End };

// The value of a Name leaves out the colon and that of an EscapedChar the backslash, but index
// still points at that leading byte. Components are cut from the text by these offsets, so the cut
// keeps the written form.
struct Token {
  Tok type;
  std::size_t index;  // byte offset in the text
  std::string value;
};

// Splits a pattern text into tokens. Lenient mode (used to find the components of the whole
// text) keeps a stray ":" or a final "\" as an ordinary character; strict mode (used on one
// component) refuses them.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view in, bool strict) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '*') {
      out.push_back({Tok::Asterisk, i++, "*"});
    } else if (c == '+' || c == '?') {
      out.push_back({Tok::OtherModifier, i++, std::string(1, c)});
    } else if (c == '(') {
      return Fail("regular-expression groups are not supported");
    } else if (c == '{' || c == '}') {
      return Fail("groups in braces are not supported");
    } else if (c == '\\') {
      if (i + 1 == in.size()) {
        if (strict) return Fail("a pattern cannot end with \"\\\"");
        out.push_back({Tok::InvalidChar, i++, "\\"});
        continue;
      }
      // The escaped byte; a multi-byte character continues as ordinary characters.
      out.push_back({Tok::EscapedChar, i, std::string(1, in[i + 1])});
      i += 2;
    } else if (c == ':') {
      std::size_t j = i + 1;
      if (j < in.size() && name_start(static_cast<unsigned char>(in[j]))) {
        while (j < in.size() && name_part(static_cast<unsigned char>(in[j]))) ++j;
      }
      if (j == i + 1) {
        if (strict) return Fail("missing group name after \":\"");
        out.push_back({Tok::InvalidChar, i++, ":"});
        continue;
      }
      out.push_back({Tok::Name, i, std::string(in.substr(i + 1, j - i - 1))});
      i = j;
    } else {
      out.push_back({Tok::Char, i++, std::string(1, c)});
    }
  }
  // Later code relies on this token: parse_parts loops until it and looks one token ahead, and
  // ConstructorParser clamps its lookahead to it. Its offset is the text's length, so a component
  // that runs to the end is cut in full.
  out.push_back({Tok::End, in.size(), {}});
  return out;
}

// ---- Splitting the whole text into components ---------------------------------------------

using C = UrlPattern::Component;

// The states that read a component come first, in the order of the components.
enum class State {
  Protocol,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Init,
  Authority,
  Done
};

// component_of casts a state's number straight to a component, so the two enums have to keep the
// same order. This check ties their last shared entry together.
static_assert(static_cast<int>(State::Hash) == C::Hash);

std::optional<C> component_of(State s) {
  // Init, Authority and Done read no component, so change_state stores nothing when it leaves
  // them.
  if (s > State::Hash) return std::nullopt;
  return static_cast<C>(s);
}

using RawComponents = std::array<std::optional<std::string>, UrlPattern::kComponents>;

// The standard's constructor-string parser, less the brace groups that tokenize refuses.
class ConstructorParser {
 public:
  // Keeps only a view of the input, which therefore has to outlive the parser. The tokens must
  // come from the same text, as their offsets index into it.
  ConstructorParser(std::string_view input, std::vector<Token> tokens,
                    std::function<std::expected<bool, std::string>(std::string_view)> special)
      : input_(input), tokens_(std::move(tokens)), protocol_is_special_(std::move(special)) {}

  std::expected<RawComponents, std::string> run() {
    while (index_ < tokens_.size()) {
      // One pass handles one token. rewind and change_state place index_ themselves and set the
      // increment to 0, so that the token there is read afresh in the new state.
      increment_ = 1;
      if (tokens_[index_].type == Tok::End) {
        // No colon ended a protocol, so the text is read again from its start as a fragment, query
        // or path. compile refuses such a result later for want of a protocol.
        if (state_ == State::Init) {
          rewind();
          if (hash_prefix())
            change_state(State::Hash, 1);
          else if (search_prefix())
            change_state(State::Search, 1);
          else
            change_state(State::Pathname, 0);
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (auto r = step(); !r) return std::unexpected(r.error());
      index_ += increment_;
    }
    // A host without a port means an empty port, not any port: the empty string compiles to fixed
    // empty text, while an unset port would become "*" in compile.
    if (result_[C::Hostname] && !result_[C::Port]) result_[C::Port] = "";
    return result_;
  }

 private:
  std::expected<void, std::string> step() {
    switch (state_) {
      case State::Init:
        // Init only searches for a colon. Once there is one, the same text is read again as a
        // protocol.
        if (pattern_char(index_, ':')) rewind_and_set(State::Protocol);
        break;
      case State::Protocol:
        if (pattern_char(index_, ':')) {
          // The protocol may be a pattern itself, so this check compiles it and can fail. A
          // special scheme gets an authority even without "//", and special_ later picks the
          // default path in change_state.
          auto special = protocol_is_special_(component_text());
          if (!special) return std::unexpected(special.error());
          special_ = *special;
          State next = State::Pathname;
          std::size_t skip = 1;
          if (pattern_char(index_ + 1, '/') && pattern_char(index_ + 2, '/')) {
            next = State::Authority;
            skip = 3;
          } else if (special_) {
            next = State::Authority;
          }
          change_state(next, skip);
        }
        break;
      case State::Authority:
        if (pattern_char(index_, '@'))
          rewind_and_set(State::Username);
        else if (pattern_char(index_, '/') || search_prefix() || hash_prefix())
          rewind_and_set(State::Hostname);
        break;
      case State::Username:
        if (pattern_char(index_, ':'))
          change_state(State::Password, 1);
        else if (pattern_char(index_, '@'))
          change_state(State::Hostname, 1);
        break;
      case State::Password:
        if (pattern_char(index_, '@')) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        // Colons inside brackets belong to an IPv6 address. In "[\:\:1]:8080" the depth is 1 at
        // the first two, and only the colon after the "]" starts the port.
        if (pattern_char(index_, '['))
          ++ipv6_depth_;
        else if (pattern_char(index_, ']'))
          --ipv6_depth_;
        else if (pattern_char(index_, ':') && ipv6_depth_ == 0)
          change_state(State::Port, 1);
        else
          move_on_from(state_);
        break;
      case State::Port:
      case State::Pathname:
      case State::Search:
        move_on_from(state_);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    return {};
  }

  // Moves on to the path, query or fragment that the current token starts, when it comes
  // after the component being read.
  void move_on_from(State from) {
    // The "/" is part of the path, so nothing is skipped, while "?" and "#" are delimiters and
    // stay out of the component. The comparisons keep the order of components, so a "/" inside a
    // query is plain text.
    if (from < State::Pathname && pattern_char(index_, '/'))
      change_state(State::Pathname, 0);
    else if (from < State::Search && search_prefix())
      change_state(State::Search, 1);
    else if (from < State::Hash && hash_prefix())
      change_state(State::Hash, 1);
  }

  const Token& token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  bool pattern_char(std::size_t i, char value) const {
    const Token& t = token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    // Wildcards and modifiers do not count, but escaped characters do. After a star, "\?"
    // therefore starts a query where a bare "?" would be taken as the star's modifier.
    return t.type == Tok::Char || t.type == Tok::EscapedChar || t.type == Tok::InvalidChar;
  }
  bool hash_prefix() const { return pattern_char(index_, '#'); }
  bool search_prefix() const {
    if (pattern_char(index_, '?')) return true;
    if (token(index_).value != "?") return false;
    if (index_ == 0) return true;
    // A "?" right after a group or a wildcard is that group's modifier, not a query.
    Tok previous = token(index_ - 1).type;
    return previous != Tok::Name && previous != Tok::Asterisk;
  }

  // Cuts from the input instead of joining token values, because the values have lost their
  // backslashes and the strict pass over the component still needs them.
  std::string component_text() const {
    std::size_t start = token(component_start_).index;
    return std::string(input_.substr(start, token(index_).index - start));
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(State s) {
    rewind();
    state_ = s;
  }

  static bool among(State s, std::initializer_list<State> set) {
    return std::ranges::find(set, s) != set.end();
  }

  void change_state(State next, std::size_t skip) {
    // The text has to be stored before index_ and component_start_ move, since component_text
    // reads both.
    if (auto c = component_of(state_)) result_[*c] = component_text();
    if (state_ != State::Init && next != State::Done) {
      using enum State;
      if (among(state_, {Protocol, Authority, Username, Password}) &&
          among(next, {Port, Pathname, Search, Hash}) && !result_[C::Hostname])
        result_[C::Hostname] = "";
      if (among(state_, {Protocol, Authority, Username, Password, Hostname, Port}) &&
          among(next, {Search, Hash}) && !result_[C::Pathname])
        result_[C::Pathname] = special_ ? "/" : "";
      if (among(state_, {Protocol, Authority, Username, Password, Hostname, Port, Pathname}) &&
          next == Hash && !result_[C::Search])
        result_[C::Search] = "";
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  std::function<std::expected<bool, std::string>(std::string_view)> protocol_is_special_;
  RawComponents result_;
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int ipv6_depth_ = 0;
  bool special_ = false;
  State state_ = State::Init;
};

// Indexed by component number for error messages, so the names have to follow the order of
// UrlPattern::Component.
constexpr std::string_view kComponentNames[] = {"protocol", "username", "password", "hostname",
                                                "port",     "pathname", "search",   "hash"};

// Writes fixed text back in pattern syntax, escaping what the syntax would read otherwise.
std::string escape_fixed(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '?' ||
        c == '+' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

struct UrlPatternCompiler {
  using Parts = std::vector<UrlPattern::Part>;

  // One component's text into parts: fixed runs, "*" and ":name".
  static std::expected<Parts, std::string> parse_parts(std::string_view text) {
    auto tokens = tokenize(text, true);
    if (!tokens) return std::unexpected(tokens.error());
    Parts parts;
    std::set<std::string> names;
    // Joins neighbouring characters into one run, so that encode sees a host or port in one piece.
    // The reference it returns is good only until the next part is pushed.
    auto fixed = [&]() -> std::string& {
      if (parts.empty() || parts.back().kind != UrlPattern::Part::Fixed)
        parts.push_back({UrlPattern::Part::Fixed, {}});
      return parts.back().value;
    };
    const auto& t = *tokens;
    for (std::size_t i = 0; t[i].type != Tok::End; ++i) {
      switch (t[i].type) {
        case Tok::Char:
        case Tok::EscapedChar:
        case Tok::InvalidChar:
          fixed() += t[i].value;
          break;
        case Tok::Name:
        case Tok::Asterisk: {
          // One token ahead is in range, as the loop stops before End. Refusing a star after a
          // star also means that two AnyRun parts never stand side by side.
          Tok next = t[i + 1].type;
          if (next == Tok::Asterisk || next == Tok::OtherModifier)
            return std::unexpected("modifiers (\"?\", \"+\", \"*\") are not supported");
          if (t[i].type == Tok::Asterisk) {
            parts.push_back({UrlPattern::Part::AnyRun, {}});
          } else {
            if (!names.insert(t[i].value).second)
              return std::unexpected("duplicate group name \"" + t[i].value + "\"");
            parts.push_back({UrlPattern::Part::Segment, t[i].value});
          }
          break;
        }
        case Tok::OtherModifier:
          // Reached when no star or group comes before the modifier. As plain text it needs a
          // backslash, as in "a\+b".
          return std::unexpected("unexpected \"" + t[i].value + "\"");
        case Tok::End:
          break;
      }
    }
    return parts;
  }

  static bool all_fixed(const Parts& parts) {
    return std::ranges::all_of(parts, [](auto& p) { return p.kind == UrlPattern::Part::Fixed; });
  }

  // Canonicalises one fixed run of a component as the URL parser would write it.
  static std::expected<std::string, std::string> encode(C component, std::string_view text,
                                                        bool whole, bool special,
                                                        std::string_view protocol) {
    switch (component) {
      case C::Protocol: {
        for (unsigned char c : text)
          if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected("invalid protocol \"" + std::string(text) + "\"");
        return ascii_lower(text);
      }
      case C::Username:
      case C::Password:
        return support::percent_encode(text, support::EncodeSet::Userinfo);
      case C::Hostname: {
        if (!special) return support::canonical_host(text, false);
        // Only a host without wildcards goes to canonical_host. In "*.Example.com" the fixed run
        // is ".Example.com", which is no host by itself; it takes the path below and becomes
        // ".example.com". An empty host also goes there and stays empty.
        if (whole && !text.empty()) return support::canonical_host(text, true);
        // Part of a host beside a wildcard: lower-cased and checked, but never read as an
        // IP address on its own.
        std::string host = ascii_lower(support::percent_decode(text));
        // The check runs on the decoded text, so "%2F" is refused just as "/" is.
        for (unsigned char c : host) {
          if (c >= 0x80) return std::unexpected("unsupported non-ASCII host");
          if (c <= 0x20 || c == 0x7f ||
              std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) !=
                  std::string_view::npos)
            return std::unexpected("invalid host character in \"" + std::string(text) + "\"");
        }
        return host;
      }
      case C::Port: {
        if (!std::ranges::all_of(text, [](unsigned char c) { return ascii_digit(c); }))
          return std::unexpected("invalid port \"" + std::string(text) + "\"");
        // Beside a wildcard the digits are only part of a number, so they stay as written.
        if (!whole || text.empty()) return std::string(text);
        unsigned long value = 0;
        for (char c : text) {
          value = value * 10 + static_cast<unsigned long>(c - '0');
          // Tested after each digit, so the value never exceeds 655359 and cannot overflow,
          // however long the text is.
          if (value > 65535) return std::unexpected("invalid port \"" + std::string(text) + "\"");
        }
        // The scheme's default port becomes empty, the same as a port left out. Other ports lose
        // leading zeros, so "08080" becomes "8080".
        if (support::default_port(protocol) == value) return std::string();
        return std::to_string(value);
      }
      case C::Pathname: {
        if (!special) return support::percent_encode(text, support::EncodeSet::C0Control);
        std::string path(text);
        std::ranges::replace(path, '\\', '/');
        if (whole && path.starts_with('/')) return support::canonical_path(path, true);
        return support::percent_encode(path, support::EncodeSet::Path);
      }
      case C::Search:
        return support::percent_encode(
            text, special ? support::EncodeSet::SpecialQuery : support::EncodeSet::Query);
      case C::Hash:
        return support::percent_encode(text, support::EncodeSet::Fragment);
    }
    return std::string(text);
  }

  static std::expected<UrlPattern::ComponentPattern, std::string> compile_component(
      C component, std::string_view text, bool special, std::string_view protocol) {
    auto parts = parse_parts(text);
    if (!parts) return std::unexpected(parts.error());
    bool whole = all_fixed(*parts);
    UrlPattern::ComponentPattern out;
    // The separator is the character that a named group cannot cross: a dot in hosts and a slash
    // in paths of special schemes. With 0 a group may span anything.
    out.separator = component == C::Hostname                ? '.'
                    : (component == C::Pathname && special) ? '/'
                                                            : 0;
    for (auto& part : *parts) {
      if (part.kind == UrlPattern::Part::Fixed) {
        auto encoded = encode(component, part.value, whole, special, protocol);
        if (!encoded) return std::unexpected(encoded.error());
        part.value = std::move(*encoded);
        // source is rebuilt from the canonical text, so it can differ from what was written:
        // "HTTPS" is recorded as "https".
        out.source += escape_fixed(part.value);
      } else if (part.kind == UrlPattern::Part::AnyRun) {
        out.source += '*';
      } else {
        out.source += ':' + part.value;
        out.has_segments = true;
      }
    }
    // Empty text yields no parts. One empty fixed part makes the component match the empty value
    // alone, and lets matches() read parts[0] without a check.
    if (whole && parts->empty()) parts->push_back({UrlPattern::Part::Fixed, {}});
    out.parts = std::move(*parts);
    out.any = out.parts.size() == 1 && out.parts[0].kind == UrlPattern::Part::AnyRun;
    return out;
  }

  // True when the protocol pattern matches one of the schemes with authorities.
  static std::expected<bool, std::string> protocol_is_special(std::string_view text) {
    auto pattern = compile_component(C::Protocol, text, false, {});
    if (!pattern) return std::unexpected(pattern.error());
    // A protocol pattern counts as special if it matches even one of these, so "http*" and "*" do
    // too.
    for (std::string_view scheme : {"http", "https", "ws", "wss", "ftp", "file"})
      if (pattern->matches(scheme)) return true;
    return false;
  }

  static std::expected<UrlPattern, std::string> compile(std::string_view text) {
    auto tokens = tokenize(text, false);
    if (!tokens) return std::unexpected(tokens.error());
    ConstructorParser parser(text, std::move(*tokens), protocol_is_special);
    auto raw = parser.run();
    if (!raw) return std::unexpected(raw.error());
    if (!(*raw)[C::Protocol]) return std::unexpected("a URL pattern needs a protocol");

    // Unnamed components match anything; an empty or omitted query and fragment, and an
    // empty, omitted or "/" path, do too.
    auto& r = *raw;
    for (auto& component : r)
      if (!component) component = "*";
    if (r[C::Search]->empty()) r[C::Search] = "*";
    if (r[C::Hash]->empty()) r[C::Hash] = "*";
    if (r[C::Pathname]->empty() || *r[C::Pathname] == "/") r[C::Pathname] = "*";

    // Worked out again because the parser does not hand out its own result. It steers how host,
    // path and query are canonicalised below.
    auto special = protocol_is_special(*r[C::Protocol]);
    if (!special) return std::unexpected(special.error());
    auto pattern = std::make_shared<UrlPattern::Compiled>();
    pattern->text = std::string(text);
    std::string protocol = ascii_lower(*r[C::Protocol]);
    for (std::size_t c = 0; c < UrlPattern::kComponents; ++c) {
      auto compiled = compile_component(static_cast<C>(c), *r[c], *special, protocol);
      if (!compiled)
        return std::unexpected("invalid " + std::string(kComponentNames[c]) + " in \"" +
                               std::string(text) + "\": " + compiled.error());
      pattern->components[c] = std::move(*compiled);
    }
    pattern->find_plain_origin();
    return UrlPattern(std::move(pattern));
  }
};

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
  return UrlPatternCompiler::compile(text);
}

// The value has to match from its first byte to its last. Single parts are settled at once,
// patterns with stars by a search for their fixed runs, and only named groups need the table of
// positions further down.
bool UrlPattern::ComponentPattern::matches(std::string_view value) const {
  if (any) return true;
  const std::size_t n = parts.size();
  if (n == 1 && parts[0].kind == Part::Fixed) return value == parts[0].value;
  if (!has_segments) {
    // Fixed runs between stars: the first must start the value, the last must end it, and
    // the ones between are found leftmost, in order.
    std::size_t begin = 0, end = value.size();
    std::size_t first = 0, last = n;
    if (parts[0].kind == Part::Fixed) {
      if (!value.starts_with(parts[0].value)) return false;
      begin = parts[0].value.size();
      first = 1;
    }
    if (parts[n - 1].kind == Part::Fixed) {
      const std::string& tail = parts[n - 1].value;
      // The size test keeps head and tail from sharing bytes: "a*a" must not match "a", where
      // begin is already 1 and no byte is left for the tail.
      if (tail.size() > end - begin || !value.ends_with(tail)) return false;
      end -= tail.size();
      last = n - 1;
    }
    for (std::size_t i = first; i < last; ++i) {
      if (parts[i].kind != Part::Fixed) continue;
      // The leftmost hit leaves the most room for the runs that follow, so no other position has
      // to be tried. The search stops at end, short of the bytes that the tail has taken.
      auto at = value.substr(0, end).find(parts[i].value, begin);
      if (at == std::string_view::npos) return false;
      begin = at + parts[i].value.size();
    }
    return true;
  }
  // With named groups: which positions of the value can each part end at.
  std::vector<char> reach(value.size() + 1, 0), next(value.size() + 1, 0);
  // reach[k] says that the parts so far can match exactly the first k bytes; before the first part
  // that holds for 0 only. For ":sub.example.com" on "a.example.com", the group reaches 1 and the
  // fixed run then reaches 13, the full length, so the value matches.
  reach[0] = 1;
  for (const Part& part : parts) {
    std::ranges::fill(next, 0);
    if (part.kind == Part::Fixed) {
      for (std::size_t k = 0; k + part.value.size() <= value.size(); ++k)
        if (reach[k] && value.compare(k, part.value.size(), part.value) == 0)
          next[k + part.value.size()] = 1;
    } else if (part.kind == Part::AnyRun) {
      char seen = 0;
      // A star may take nothing, so each position from the earliest reached one onwards is
      // reached.
      for (std::size_t k = 0; k <= value.size(); ++k) next[k] = seen = seen | reach[k];
    } else {
      char open = 0;  // a group that started earlier is still running
      for (std::size_t k = 1; k <= value.size(); ++k) {
        bool at_separator = separator != 0 && value[k - 1] == separator;
        // A group takes at least one byte, as k starts at 1, and it ends at a separator. After
        // one, it can open again only where the parts before it could end.
        open = !at_separator && (reach[k - 1] || open);
        next[k] = open;
      }
    }
    std::swap(reach, next);
  }
  return reach[value.size()] != 0;
}

void UrlPattern::Compiled::find_plain_origin() {
  auto fixed = [this](Component c) {
    const auto& parts = components[c].parts;
    return parts.size() == 1 && parts[0].kind == Part::Fixed;
  };
  if (!fixed(Protocol) || !fixed(Hostname) || !fixed(Port)) return;
  for (Component c : {Username, Password, Search, Hash})
    if (!components[c].any) return;
  const auto& path = components[Pathname];
  if (!path.any) {
    if (path.parts.size() != 2 || path.parts[0].kind != Part::Fixed ||
        path.parts[1].kind != Part::AnyRun)
      return;
    plain.path_start = path.parts[0].value;
  }
  const std::string& port = components[Port].parts[0].value;
  unsigned value = 0;
  // The compiler writes a named port as its number and the default port as nothing.
  if (!port.empty()) {
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value > 65535) return;
    plain.port = static_cast<std::uint16_t>(value);
  }
  plain.scheme = components[Protocol].parts[0].value;
  plain.host = components[Hostname].parts[0].value;
  plain.on = true;
}

bool UrlPattern::Compiled::matches_components(const support::Url& url) const {
  // Without this, a pattern of wildcards alone would match a URL that has no scheme.
  if (url.scheme.empty()) return false;
  // The host tells most patterns apart, so it goes first; the port's text is written only
  // for a pattern that names one.
  if (!components[Hostname].matches(url.host) || !components[Protocol].matches(url.scheme))
    return false;
  if (!components[Port].any) {
    // Eight bytes hold any 16-bit port, which has five digits at most. A URL without a port leaves
    // the view empty, which is what a pattern with an empty port expects.
    char port_text[8];
    std::string_view port;
    if (url.port) {
      auto end = std::to_chars(port_text, port_text + sizeof port_text, *url.port).ptr;
      port = std::string_view(port_text, static_cast<std::size_t>(end - port_text));
    }
    if (!components[Port].matches(port)) return false;
  }
  // A missing query or fragment is compared as empty text. The static string gives both branches
  // an object to refer to, so no copy is made.
  static const std::string kEmpty;
  return components[Pathname].matches(url.path) &&
         components[Username].matches(url.username) &&
         components[Password].matches(url.password) &&
         components[Search].matches(url.query ? *url.query : kEmpty) &&
         components[Hash].matches(url.fragment ? *url.fragment : kEmpty);
}

}  // namespace mivra::host::acl
