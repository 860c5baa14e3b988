#include "assets/assets_helpers.hpp"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mivra::host::assets::testing {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> built_page(std::string_view name) {
  return read_file(std::string(MIVRA_BINARY_DIR) + "/generated/pages/" + std::string(name));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

TestTable& TestTable::add(std::string_view key, std::string_view content) {
  return add_raw(key, brotli_compress(content));
}

TestTable& TestTable::add_raw(std::string_view key, std::vector<std::uint8_t> stored) {
  keys_.emplace_back(key);
  streams_.push_back(std::move(stored));
  table_.entries.push_back({keys_.back(), streams_.back()});
  return *this;
}

}  // namespace mivra::host::assets::testing
