#pragma once
// JSON texts nested far deeper than any real message, built as text: a value that deep could
// not be written out by the JSON library itself.
#include <cstddef>
#include <string>

namespace mivra::testing {

enum class Nesting { Arrays, Objects };

// A JSON text of exactly `depth` nested arrays ([[...]]) or objects ({"a":{"a":...{}}}).
inline std::string nested_json(std::size_t depth, Nesting nesting = Nesting::Arrays) {
  if (depth == 0) return "0";
  if (nesting == Nesting::Arrays) return std::string(depth, '[') + std::string(depth, ']');
  std::string text;
  text.reserve(depth * 6);
  for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
  text += "{}";
  text.append(depth - 1, '}');
  return text;
}

}  // namespace mivra::testing
