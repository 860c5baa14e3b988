// The cost of one page-call check against a bare lookup of the same key in a sorted map of
// the same 115 keys, and of the question whether a page may make any call at all.
#include <benchmark/benchmark.h>

#include <map>

#include "config/permissions/authority.hpp"
#include "host/acl/check.hpp"

namespace {

using namespace mivra;

const config::PermissionAuthority& authority() {
  static const config::PermissionAuthority built = config::build_permission_authority();
  return built;
}

const std::map<std::string, int, std::less<>>& bare_map() {
  static const auto map = [] {
    std::map<std::string, int, std::less<>> m;
    for (const auto& [key, entries] : authority().grants().allowed)
      m.emplace(key, static_cast<int>(entries.size()));
    return m;
  }();
  return map;
}

struct Call {
  std::string_view key;
  host::CallingWebview webview;
  host::PageOrigin origin;
};

// Granted from the program's own page (first entry), granted from the last of the five
// entries, and refused because the key has no grant.
Call call(int which) {
  switch (which) {
    case 0:
      return {"plugin:window|scale_factor",
              {"main", "main"},
              host::PageOrigin::of_frame("mivra://localhost/index.html")};
    case 1:
      return {"plugin:window|scale_factor",
              {"overlay", "overlay"},
              host::PageOrigin::of_frame("http://127.0.0.1:3000/overlay")};
    default:
      return {"is_valorant_running",
              {"main", "main"},
              host::PageOrigin::of_frame("mivra://localhost/index.html")};
  }
}

void BM_Check(benchmark::State& state, int which) {
  const Call c = call(which);
  for (auto _ : state) {
    auto result = host::acl::check_page_call(authority(), c.key, c.webview, c.origin);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_Check, local_granted, 0);
BENCHMARK_CAPTURE(BM_Check, remote_granted_fifth_entry, 1);
BENCHMARK_CAPTURE(BM_Check, refused, 2);

// Whether a page may make any call at all, asked once for each address that calls: a page of
// an allowed origin, and one of a foreign origin, for which every grant is looked at.
void BM_MayCallAny(benchmark::State& state, const char* page) {
  const auto origin = host::PageOrigin::of_frame(page);
  const host::CallingWebview main{"main", "main"};
  for (auto _ : state) {
    bool any = host::acl::may_call_any(authority(), main, origin);
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK_CAPTURE(BM_MayCallAny, allowed_origin, "http://localhost:3000/");
BENCHMARK_CAPTURE(BM_MayCallAny, foreign_origin, "http://localhost:3001/frame");

void BM_MapLookup(benchmark::State& state, int which) {
  const Call c = call(which);
  const auto& map = bare_map();
  for (auto _ : state) {
    auto it = map.find(c.key);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK_CAPTURE(BM_MapLookup, granted_key, 0);
BENCHMARK_CAPTURE(BM_MapLookup, refused_key, 2);

}  // namespace

BENCHMARK_MAIN();
