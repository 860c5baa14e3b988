// Serving a built-in file decodes its Brotli stream on every request; this shows what that costs.
#include <benchmark/benchmark.h>

#include "host/assets/asset_table.hpp"
#include "host/assets/local_origin.hpp"

namespace {

using mivra::host::assets::static_asset_table;

void BM_LookupOnlinePage(benchmark::State& state) {
  auto table = static_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("/index.html"));
}
BENCHMARK(BM_LookupOnlinePage);

void BM_LookupLogo(benchmark::State& state) {
  auto table = static_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("/icon.png"));
}
BENCHMARK(BM_LookupLogo);

// A path that names nothing walks every fallback before the online page answers.
void BM_ResolveUnknownPath(benchmark::State& state) {
  auto table = static_asset_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mivra::host::assets::resolve_local_request(table, "/some/route/"));
  }
}
BENCHMARK(BM_ResolveUnknownPath);

}  // namespace

BENCHMARK_MAIN();
