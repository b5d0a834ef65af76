// The clock-alarm check of one 24-channel report, as the report thread runs
// it under the counter store's lock: all channels watched and quiet, and all
// channels alarming in turn (a warning and an all-clear text every ten
// reports). Allocations per report are counted; the quiet check must not
// allocate at all.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "notify/ClockAlarmDefs.h"
#include "support/AllocationCounter.h"

namespace {

using namespace orb;

constexpr double kNominal = 10'000'000.0;

void WatchAll(TClockAlarmDefs& defs) {
  for (int k = 1; k <= TClockAlarmDefs::kChannels; ++k) {
    defs.GetDefinition(k)->Alarm = true;
    defs.GetDefinition(k)->RefAlarm = k <= 3;
  }
  defs.SetIdleTime(0);
}

void BM_ClockAlarmsQuiet(benchmark::State& state) {
  TFakeClock clock;
  TClockAlarmDefs defs(clock);
  WatchAll(defs);
  std::array<double, 24> report;
  report.fill(kNominal);
  std::string alarm;
  std::string ended;
  const uint64_t start = bench::AllocationCount();
  for (auto _ : state) {
    alarm.clear();
    ended.clear();
    defs.CheckFrequencies(report, alarm, ended);
    benchmark::DoNotOptimize(alarm.data());
  }
  bench::ReportAllocations(state, start);
}
BENCHMARK(BM_ClockAlarmsQuiet);

void BM_ClockAlarmsAlarming(benchmark::State& state) {
  TFakeClock clock;
  TClockAlarmDefs defs(clock);
  WatchAll(defs);
  std::array<double, 24> off;
  off.fill(kNominal + 1);
  std::array<double, 24> good;
  good.fill(kNominal);
  std::string alarm;
  std::string ended;
  int n = 0;
  const uint64_t start = bench::AllocationCount();
  for (auto _ : state) {
    alarm.clear();
    ended.clear();
    defs.CheckFrequencies((n++ % 10) < 5 ? off : good, alarm, ended);
    benchmark::DoNotOptimize(alarm.data());
  }
  bench::ReportAllocations(state, start);
}
BENCHMARK(BM_ClockAlarmsAlarming);

}  // namespace
