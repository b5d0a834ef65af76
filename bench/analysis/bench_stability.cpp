// Every frequency-stability statistic with its confidence intervals on
// 500,000 phases (white FM with a little random-walk FM), decade taus up to
// each statistic's largest: time per statistic on one core.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/StabilityAnalysis.h"

namespace {

using namespace orb::analysis;

// Half a million phase points, matching the figure in the header comment.
constexpr size_t kPhases = 500000;

// Built once on the first call as a function-local static, so every benchmark and every run use
// the same data and its generation is never timed.
const TPhaseData& Phases() {
  static const TPhaseData data = [] {
    // A fixed seed gives the same noise sequence on every run, which keeps the timings comparable.
    std::mt19937_64 random(26);
    std::normal_distribution<double> noise;
    std::vector<double> x;
    x.reserve(kPhases);
    double phase = 0, walk = 0;
    for (size_t i = 0; i < kPhases; ++i) {
      // walk is a random walk added to each white-noise draw before the scaled sum into phase,
      // giving the mix of white and random-walk FM.
      walk += 1e-3 * noise(random);
      x.push_back(phase += 1e-12 * (noise(random) + walk));
    }
    return TPhaseData::FromPhases(x, 1.0);
  }();
  return data;
}

void BM_Statistic(benchmark::State& state) {
  const auto kind = static_cast<TDeviationKind>(state.range(0));
  const TPhaseData& data = Phases();
  // The tau list is built outside the timed loop, so only AnalyzeStability is measured here;
  // BM_AllStatistics rebuilds it on each pass.
  const std::vector<int64_t> factors =
      AveragingFactors(tsDecade, MaxAveragingFactor(kind, data.Size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(AnalyzeStability(kind, data, factors, true));
  }
  state.SetLabel(std::string(DeviationName(kind)) + ", " + std::to_string(factors.size()) +
                 " taus");
}
// DenseRange registers one instance per statistic, with range(0) running over every kind index.
BENCHMARK(BM_Statistic)->DenseRange(0, kDeviationKindCount - 1)->Unit(benchmark::kMillisecond);

void BM_AllStatistics(benchmark::State& state) {
  const TPhaseData& data = Phases();
  for (auto _ : state) {
    for (int k = 0; k < kDeviationKindCount; ++k) {
      const auto kind = static_cast<TDeviationKind>(k);
      benchmark::DoNotOptimize(AnalyzeStability(
          kind, data, AveragingFactors(tsDecade, MaxAveragingFactor(kind, data.Size())), true));
    }
  }
}
BENCHMARK(BM_AllStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
