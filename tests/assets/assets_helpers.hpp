#pragma once
// Shared pieces of the asset tests: the built pages on disk and tables made from test data.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_table.hpp"

namespace mivra::host::assets::testing {

// The file as the build filled it in and stored it (build/generated/pages/<name>).
std::vector<std::uint8_t> built_page(std::string_view name);
std::vector<std::uint8_t> read_file(const std::string& path);

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::vector<std::uint8_t> brotli_compress(std::string_view text);

// An asset table over data that the test owns.
class TestTable {
 public:
  // Stores `content` Brotli-compressed under `key`.
  TestTable& add(std::string_view key, std::string_view content);
  // Stores `stored` as it is, compressed or not.
  TestTable& add_raw(std::string_view key, std::vector<std::uint8_t> stored);
  const AssetTable& table() const { return table_; }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> streams_;
  AssetTable table_;
};

}  // namespace mivra::host::assets::testing
