// The archive store: items per second within a minute, the stall of the
// one item that closes an hour, and the longest pause of the report thread
// around an hour's end at 1 ms reports of 24 channels.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "logging/StoreData.h"
#include "support/AllocationCounter.h"

namespace orb {
namespace {

std::filesystem::path BenchRoot(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string("orb-bench-") + name + "-" + std::to_string(getpid()));
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A binary report of 24 channels as the data server archives it.
std::string Item() { return std::string(1, static_cast<char>(200)) + std::string(200, 'x'); }

void BM_ArchiveTakeData(benchmark::State& state) {
  const auto root = BenchRoot("archive-items");
  TFakeClock clock;
  {
    TStoreDataClass store(-1, root.string(), clock);
    store.SetStorageEnabled(true);
    const std::string item = Item();
    const uint64_t allocations = bench::AllocationCount();
    for (auto _ : state) store.TakeData(item);
    bench::ReportAllocations(state, allocations);
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ArchiveTakeData);

// An hour of minute files of `range(0)` items each; the measured call is the
// first item of the next hour.
void BM_ArchiveHourPack(benchmark::State& state) {
  const std::string item = Item();
  for (auto _ : state) {
    state.PauseTiming();
    const auto root = BenchRoot("archive-hour");
    TFakeClock clock;
    auto store = std::make_unique<TStoreDataClass>(-1, root.string(), clock);
    store->SetStorageEnabled(true);
    for (int minute = 0; minute < 60; ++minute) {
      for (int64_t i = 0; i < state.range(0); ++i) store->TakeData(item);
      clock.Advance(60'000);
      clock.SetUtc(DateTimeFromUnixMs(1'767'225'600'000 + (minute + 1) * 60'000));
    }
    state.ResumeTiming();
    store->TakeData(item);
    state.PauseTiming();
    store.reset();
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * 60 * state.range(0) *
                          static_cast<int64_t>(item.size()));
}
BENCHMARK(BM_ArchiveHourPack)->Arg(6'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// An hour of 1 ms reports of 24 channels (2-byte header and 24 value
// records of 7 bytes), then the longest single call of the report thread
// from the hour's last minute to the next hour's first minute, while the
// hour (about 600 MB) is packed beside it.
void BM_ArchiveHourBoundaryPause(benchmark::State& state) {
  const std::string item = std::string(1, static_cast<char>(170)) + std::string(170, 'x');
  constexpr int kPerMinute = 60'000;
  for (auto _ : state) {
    state.PauseTiming();
    const auto root = BenchRoot("archive-boundary");
    TFakeClock clock;
    clock.SetUtc(DateTimeFromUnixMs(1'767'225'600'000));
    double longestMs = 0;
    double longestCpuMs = 0;  // without the time the thread was not running
    {
      TStoreDataClass store(-1, root.string(), clock);
      store.SetStorageEnabled(true);
      for (int minute = 0; minute < 61; ++minute) {
        if (minute == 59) state.ResumeTiming();  // the measured time: the two minutes around the end
        for (int i = 0; i < kPerMinute; ++i) {
          clock.Advance(1);
          if (minute < 59) {
            store.TakeData(item);
            continue;
          }
          const auto begin = std::chrono::steady_clock::now();
          const double beginCpu = ThreadCpuMs();
          store.TakeData(item);
          const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
          longestMs = std::max(longestMs, took.count());
          longestCpuMs = std::max(longestCpuMs, ThreadCpuMs() - beginCpu);
        }
      }
      state.PauseTiming();
    }
    std::filesystem::remove_all(root);
    state.counters["longest_pause_ms"] = longestMs;
    state.counters["longest_pause_cpu_ms"] = longestCpuMs;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArchiveHourBoundaryPause)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orb
