/*
 * Times three number-text conversions: appending a double as text, parsing one fixed string into a
 * double, and writing a 24-value fixed-width column. Each benchmark takes the allocation count
 * before its loop and reports the allocations made during it.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/NumberFormat.h"
#include "support/AllocationCounter.h"

namespace {

void BM_FloatToText(benchmark::State& state) {
  std::string out;
  // The reservation is made before the allocation count starts, so the string's own buffer is not
  // counted against the formatter.
  out.reserve(64);
  double value = 1234.56789012345;
  const uint64_t start = orb::bench::AllocationCount();
  for (auto _ : state) {
    out.clear();
    orb::AppendFloatText(out, value);
    benchmark::DoNotOptimize(out.data());
    // Stepping the value makes each iteration format a different number.
    value += 0.001;
  }
  orb::bench::ReportAllocations(state, start);
}
BENCHMARK(BM_FloatToText);

void BM_TextToFloat(benchmark::State& state) {
  double value = 0;
  const uint64_t start = orb::bench::AllocationCount();
  for (auto _ : state) {
    orb::TryTextToFloat("12345,678901234", value, orb::NumberFormat{',', '.'});
    benchmark::DoNotOptimize(value);
  }
  orb::bench::ReportAllocations(state, start);
}
BENCHMARK(BM_TextToFloat);

// A log line's frequency column: 24 frequencies near 10 MHz with 11
// decimals in 22 characters each.
void BM_FrequencyColumn(benchmark::State& state) {
  std::vector<double> frequencies(24);
  for (size_t k = 0; k < frequencies.size(); ++k) {
    // Each channel gets a different value: k = 0 gives 10,000,000.0000001 and k = 23 gives
    // 10,000,000.2839507147.
    frequencies[k] = 10e6 + static_cast<double>(k) * 0.0123456789 + 1e-7;
  }
  std::string out;
  out.reserve(1024);
  const orb::NumberFormat format{'.', ','};
  const uint64_t start = orb::bench::AllocationCount();
  for (auto _ : state) {
    out.clear();
    for (double& frequency : frequencies) {
      // Eight integer digits, a separator and 11 decimals take 20 of the 22 characters.
      orb::AppendFloatFixedWidth(out, frequency, 22, 11, format);
      // The small step changes the seventh decimal on each pass, so the column text differs
      // between iterations.
      frequency += 1.0000001e-7;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Each iteration counts as 24 items, one per formatted value.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frequencies.size()));
  orb::bench::ReportAllocations(state, start);
}
BENCHMARK(BM_FrequencyColumn);

}  // namespace
