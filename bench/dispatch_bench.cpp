// How long the dispatcher takes to recognise a command name, hit or miss.
#include <benchmark/benchmark.h>

#include "shell/dispatch.hpp"

namespace {

using mivra::shell::Command;

// One iteration turns every value from 0 to kCommandCount - 1 into its name and back, so the time
// covers the whole set; the cast relies on the commands being numbered without gaps from 0.
void MatchEveryCommandName(benchmark::State& state) {
  for (auto _ : state)
    for (std::size_t i = 0; i < mivra::shell::kCommandCount; ++i)
      benchmark::DoNotOptimize(
          mivra::shell::match_command(mivra::shell::command_name(static_cast<Command>(i))));
}
BENCHMARK(MatchEveryCommandName);

void MatchNearMisses(benchmark::State& state) {
  // Built before the timed loop, so constructing the strings is not measured.
  const std::string names[] = {"set_overlay_sizE", "is_valorant_runninG", "toggle_overlay ",
                               "plugin:opener|open_url", ""};
  for (auto _ : state)
    for (const auto& name : names) benchmark::DoNotOptimize(mivra::shell::match_command(name));
}
BENCHMARK(MatchNearMisses);

}  // namespace

BENCHMARK_MAIN();
