/*
 * Checks the Allan-deviation store against reference data sets and hand-computed values. Each test
 * feeds samples through AddData, one array element per channel, then reads estimates back. GetAdev
 * takes a 0-based channel and a tau index and returns 0 until an estimate exists, so the tests
 * treat 0 as "nothing yet". GetADEVCounts gives the difference counts per tau, and the graphic and
 * text getters, which take a 1-based channel, give log-scaled values, persisted bands and scales.
 * The frequency mode and the two phase modes share the same tau grid, gap handling and decay
 * weighting.
 */
#include "data/App_VirtAllanData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "NbsReference.h"
#include "debuglog/LogUnit.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// NaN serves twice here: as a gap in the input, and as the "no value yet" mark of the running
// minima and maxima further down.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::kNbs9;
using test::Nbs1000;

// Feeds one single-channel sample per value.
void Feed(TVirtAllanData& store, const std::vector<double>& values) {
  // A span of length one makes a one-channel sample, and the store takes its channel count from
  // the span length.
  for (const double value : values) store.AddData(std::span(&value, 1));
}

// Linear search of the tau grid for an averaging factor; returns -1 if the factor is not on the
// grid.
int TauIndex(const TVirtAllanData& store, int64_t factor) {
  const auto taus = store.Taus();
  for (size_t j = 0; j < taus.size(); ++j) {
    if (taus[j] == factor) return static_cast<int>(j);
  }
  return -1;
}

TEST(VirtAllanData, TauGridIsOneTwoFive) {
  TVirtAllanData store(-1, 19, amFreq);
  // A 1-2-5 grid per decade; the constructor's second argument is the last tau index, so 19 gives
  // 20 factors up to 2,000,000.
  const std::vector<int64_t> expected = {1,     2,      5,      10,     20,      50,     100,
                                         200,   500,    1000,   2000,   5000,    10000,  20000,
                                         50000, 100000, 200000, 500000, 1000000, 2000000};
  EXPECT_EQ(std::vector<int64_t>(store.Taus().begin(), store.Taus().end()), expected);
  // Last index 0 leaves only the factor 1.
  EXPECT_EQ(TVirtAllanData(-1, 0, amFreq).Taus().size(), 1u);
}

TEST(VirtAllanData, FrequencyModeMatchesNbsNinePointSet) {
  TVirtAllanData store(-1, 19, amFreq);
  Feed(store, kNbs9);
  EXPECT_NEAR(store.GetAdev(0, 0), 91.22945, 91.22945 * 1e-6);
  EXPECT_NEAR(store.GetAdev(0, 1), 115.8082, 115.8082 * 1e-6);
  // Nine values give 8 differences at m = 1, and 4 blocks of 2, hence 3 differences, at m = 2; m =
  // 5 has a single block and so no entry.
  EXPECT_EQ(store.GetADEVCounts(), (TInt64Array{8, 3}));
}

TEST(VirtAllanData, FrequencyModeMatchesNbsThousandPointSet) {
  TVirtAllanData store(-1, 19, amFreq);
  Feed(store, Nbs1000());
  for (const auto& c : test::kNbs1000Adev) {
    // The relative tolerance of 1e-6 matches the precision of the published values.
    EXPECT_NEAR(store.GetAdev(0, TauIndex(store, c.factor)), c.adev, c.adev * 1e-6)
        << "m=" << c.factor;
  }
}

// Non-overlapping ADEV of phases in seconds with the store's alignment: the
// phase is taken at samples m, 2m, ... (index m - 1, 2m - 1, ...).
double BatchPhaseAdev(const std::vector<double>& x, size_t m, double tau0) {
  double sum = 0;
  size_t count = 0;
  // Starting at m - 1 takes the phase at the end of each block. For example, m = 2 and 7 phases
  // give i = 1 only, using x[1], x[3] and x[5]; i = 3 would need x[7].
  for (size_t i = m - 1; i + 2 * m < x.size(); i += m) {
    const double d = x[i + 2 * m] - 2 * x[i + m] + x[i];
    sum += d * d;
    ++count;
  }
  // Mean square of the second differences halved, square-rooted, then divided by tau = m * tau0.
  // Zero differences would divide by zero, which the chosen m values avoid.
  return std::sqrt(sum / static_cast<double>(count) / 2) / (static_cast<double>(m) * tau0);
}

TEST(VirtAllanData, PhaseModeMatchesBatchComputationWithSameAlignment) {
  // Two channels so that a mix-up of rows shows: channel 1 integrates the
  // 1000-point set, channel 2 the same set with every second value negated.
  const std::vector<double> y = Nbs1000();
  // 0.5 s per sample, the same interval that SetIntervalMs(500) gives the store below.
  const double tau0 = 0.5;
  std::vector<double> x1(y.size()), x2(y.size());
  double sum1 = 100, sum2 = 200;  // an offset keeps exact zeros out
  for (size_t i = 0; i < y.size(); ++i) {
    sum1 += y[i] * tau0;
    sum2 += (i % 2 ? -y[i] : y[i]) * tau0;
    x1[i] = sum1;
    x2[i] = sum2;
  }
  TVirtAllanData store(-1, 19, amPhaseRes);
  store.SetIntervalMs(500);
  for (size_t i = 0; i < y.size(); ++i) {
    // The store takes phases scaled by 1e12 against the ADEV's time unit, as the unscaled expected
    // values show.
    const double sample[] = {x1[i] * 1e12, x2[i] * 1e12};
    store.AddData(sample);
  }
  // Even m = 100 leaves 8 differences from 1000 samples under this alignment (i = 99 to 799).
  for (const size_t m : {1, 2, 5, 10, 20, 50, 100}) {
    const int j = TauIndex(store, static_cast<int64_t>(m));
    const double expected1 = BatchPhaseAdev(x1, m, tau0);
    const double expected2 = BatchPhaseAdev(x2, m, tau0);
    // Channel 0 must follow x1 and channel 1 must follow x2; a swapped row would miss by far more
    // than 1e-9 relative.
    EXPECT_NEAR(store.GetAdev(0, j), expected1, expected1 * 1e-9) << "m=" << m;
    EXPECT_NEAR(store.GetAdev(1, j), expected2, expected2 * 1e-9) << "m=" << m;
  }
}

TEST(VirtAllanData, PhaseModeOfIntegratedNbsSetMatchesPublishedValueAtTauOne) {
  std::vector<double> phasePs;
  // The frequency values are summed into n + 1 phases, so each second difference of phase is a
  // first difference of frequency and the tau-1 result equals the frequency set's.
  double x = 1;
  phasePs.push_back(x * 1e12);
  for (const double y : kNbs9) {
    x += y;
    phasePs.push_back(x * 1e12);
  }
  TVirtAllanData store(-1, 19, amPhaseDiff);
  Feed(store, phasePs);
  EXPECT_NEAR(store.GetAdev(0, 0), 91.22945, 91.22945 * 1e-6);
}

TEST(VirtAllanData, SmallCasesIncludingGapsAndZeroSentinel) {
  // Worked cases. Pair: one difference 2e-9, giving sqrt(4e-18 / 2). Triple: 40 - 2*20 + 10 = 10,
  // squared 100, and divided by 1e12 for the phase scale. A leading 0 is not taken as a sample, so
  // the count stays 1. NaN or infinity ends the chain: {1, 2} and {4, 5} each give one difference
  // of 1, so the mean is 1 and the ADEV sqrt(0.5) from 2 differences. The phase gap splits {10,
  // 20, 40} (second difference 10) from {80, 160, 320} (second difference 80).
  const struct {
    const char* name;
    TAllanMode mode;
    std::vector<double> inputs;
    double adev;
    int64_t count;
  } cases[] = {
      {"frequency pair", amFreq, {1e-9, 3e-9}, std::sqrt(2e-9 * 2e-9 / 2), 1},
      {"phase triple", amPhaseRes, {10, 20, 40}, std::sqrt(100.0 / 2) / 1e12, 1},
      {"leading zero block mean", amFreq, {0, 1e-9, 3e-9}, std::sqrt(2e-9 * 2e-9 / 2), 1},
      {"NaN frequency is a gap", amFreq, {1, 2, kNaN, 4, 5}, std::sqrt(0.5), 2},
      {"infinity is a gap",
       amFreq,
       {1, 2, std::numeric_limits<double>::infinity(), 4, 5},
       std::sqrt(0.5),
       2},
      {"NaN phase is a gap",
       amPhaseRes,
       {10, 20, 40, kNaN, 80, 160, 320},
       std::sqrt((100.0 + 6400.0) / 2 / 2) / 1e12,
       2},
  };
  for (const auto& c : cases) {
    TVirtAllanData store(-1, 19, c.mode);
    Feed(store, c.inputs);
    EXPECT_NEAR(store.GetAdev(0, 0), c.adev, c.adev * 1e-12) << c.name;
    // Every case is too short for m = 2, so only the tau-1 count exists.
    ASSERT_EQ(store.GetADEVCounts().size(), 1u) << c.name;
    EXPECT_EQ(store.GetADEVCounts()[0], c.count) << c.name;
  }
}

// Frequency needs two full blocks of m samples (2, 4, 10, 20 for m = 1, 2, 5, 10), and phase needs
// three phase points spaced by m (3, 6, 15, 30). A leading zero phase is skipped, which moves the
// m = 1 estimate to the fourth sample.
TEST(VirtAllanData, FirstEstimateComesAtTwoBlocksForFrequencyAndThreeForPhase) {
  const struct {
    TAllanMode mode;
    bool zeroFirst;
    int j;
    int64_t firstSample;
  } cases[] = {
      {amFreq, false, 0, 2},      {amFreq, false, 1, 4},      {amFreq, false, 2, 10},
      {amFreq, false, 3, 20},     {amPhaseRes, false, 0, 3},  {amPhaseRes, false, 1, 6},
      {amPhaseRes, false, 2, 15}, {amPhaseRes, false, 3, 30}, {amPhaseRes, true, 0, 4},
  };
  for (const auto& c : cases) {
    TVirtAllanData store(-1, 19, c.mode);
    int64_t first = 0;
    for (int64_t k = 1; k <= 40 && first == 0; ++k) {
      // Block means and second differences of these never vanish.
      const double value = c.zeroFirst && k == 1 ? 0.0 : 1000.0 + static_cast<double>(k * k);
      store.AddData(std::span(&value, 1));
      // The loop stops at the first sample that makes the estimate at tau index j nonzero.
      if (store.GetAdev(0, c.j) != 0) first = k;
    }
    EXPECT_EQ(first, c.firstSample) << AllanModeName(c.mode) << " j=" << c.j;
  }
}

// Frequency inputs whose successive squared differences are 1, 4, 9, ...
std::vector<double> StepsOfGrowingSize(int differences) {
  // Each step grows by one, so the differences are 1, 2, 3, ... and their squares 1, 4, 9, ... For
  // example, 3 differences give {100, 101, 103, 106}.
  std::vector<double> y = {100};
  for (int k = 1; k <= differences; ++k) y.push_back(y.back() + k);
  return y;
}

TEST(VirtAllanData, DecayForgetsOldDifferencesExponentially) {
  // Last tau index 0, so only m = 1 is estimated.
  TVirtAllanData store(-1, 0, amFreq);
  // With decay constant 2, the first 3 differences form a plain mean. After that each new squared
  // difference gets weight 1/3 and the old value 2/3: the fourth row is 2/3 * (d1 + d2 + d3) / 3 +
  // d4 / 3.
  store.SetDecayConst(2);
  const std::vector<double> y = StepsOfGrowingSize(5);
  const double d1 = 1, d2 = 4, d3 = 9, d4 = 16, d5 = 25;
  // Weights 1, 1/2, 1/3, then every new difference enters with 1/3.
  const double expected[] = {
      d1,
      (d1 + d2) / 2,
      (d1 + d2 + d3) / 3,
      2.0 / 9 * (d1 + d2 + d3) + d4 / 3,
      4.0 / 27 * (d1 + d2 + d3) + 2.0 / 9 * d4 + d5 / 3,
  };
  // A first sample alone gives no difference, so the checks start with the second one.
  store.AddData(std::span(&y[0], 1));
  for (size_t k = 1; k < y.size(); ++k) {
    store.AddData(std::span(&y[k], 1));
    const double q = expected[k - 1];
    EXPECT_NEAR(store.GetAdev(0, 0), std::sqrt(q / 2), std::sqrt(q / 2) * 1e-12) << k;
  }
}

// Without SetDecayConst the estimate is a plain mean of all squared differences.
TEST(VirtAllanData, LoweringTheDecayTakesEffectAtTheNextEstimate) {
  TVirtAllanData store(-1, 0, amFreq);
  const std::vector<double> y = StepsOfGrowingSize(12);
  for (size_t k = 0; k <= 10; ++k) store.AddData(std::span(&y[k], 1));
  double q = (1 + 4 + 9 + 16 + 25 + 36 + 49 + 64 + 81 + 100) / 10.0;  // plain mean
  EXPECT_NEAR(store.GetAdev(0, 0), std::sqrt(q / 2), 1e-12);

  store.SetDecayConst(2);
  // 385 / 10 = 38.5, and the first weighted step gives (2 * 38.5 + 121) / 3 = 66.
  q = (2 * q + 121) / 3;
  store.AddData(std::span(&y[11], 1));
  EXPECT_NEAR(store.GetAdev(0, 0), std::sqrt(q / 2), 1e-12);
  q = (2 * q + 144) / 3;
  store.AddData(std::span(&y[12], 1));
  EXPECT_NEAR(store.GetAdev(0, 0), std::sqrt(q / 2), 1e-12);
}

TEST(VirtAllanData, TauCaptions) {
  TVirtAllanData store(-1, 19, amFreq);
  // No estimate yet, so there are no captions at all.
  EXPECT_EQ(store.GetTauCaption(8, 100), "");
  // Twenty samples make two blocks of 10, so LastTau is index 3, m = 10.
  Feed(store, StepsOfGrowingSize(19));  // 20 samples: an estimate up to m = 10
  ASSERT_EQ(store.LastTau(), 3);
  // Each caption is right-aligned to the given width and tau is m times the interval in ms: 100 ms
  // times 1, 2, 5, 10.
  EXPECT_EQ(store.GetTauCaption(8, 100), "  100 ms  200 ms  500 ms     1 s");
  // At 1500 ms, taus of 1500 and 7500 ms are shown as 1 s and 7 s.
  EXPECT_EQ(store.GetTauCaption(5, 1500), "  1 s  3 s  7 s 15 s");
  // Captions longer than the width are written whole, with no padding.
  EXPECT_EQ(store.GetTauCaption(2, 1), "1 ms2 ms5 ms10 ms");
}

TEST(VirtAllanData, TauCaptionOfTwentySecondsTimesTwoMillionNeedsSixtyFourBits) {
  TVirtAllanData store(-1, 19, amFreq);
  // 4,000,000 samples fill two blocks of 2,000,000, reaching the last index 19; values 1 to 7 keep
  // every input nonzero.
  for (int64_t k = 1; k <= 4000000; ++k) {
    const double value = static_cast<double>(k % 7 + 1);
    store.AddData(std::span(&value, 1));
  }
  ASSERT_EQ(store.LastTau(), 19);
  // 20000 ms times 2,000,000 is 4e10 ms, beyond the range of 32-bit integers.
  const std::string captions = store.GetTauCaption(12, 20000);
  EXPECT_EQ(captions.substr(captions.size() - 24), "  20000000 s  40000000 s");
}

TEST(VirtAllanData, SampleWithMoreChannelsGrowsTheStore) {
  TVirtAllanData store(-1, 19, amFreq);
  Feed(store, {1, 2, 3});
  ASSERT_EQ(store.RealCount(), 1);

  const double two[] = {5, 50};
  const double three[] = {7, 80};
  // A wider sample grows the store to two channels and restarts the estimates.
  store.AddData(two);
  EXPECT_EQ(store.RealCount(), 2);
  // One difference per channel: 7 - 5 = 2 gives 4, and 80 - 50 = 30 gives 900.
  store.AddData(three);
  // Started afresh with the wider sample: one difference per channel.
  EXPECT_NEAR(store.GetAdev(0, 0), std::sqrt(4.0 / 2), 1e-12);
  EXPECT_NEAR(store.GetAdev(1, 0), std::sqrt(900.0 / 2), 1e-12);
  EXPECT_EQ(store.GetADEVCounts(), TInt64Array{1});

  // A narrower sample keeps the other channel's last input.
  const double one[] = {8};
  store.AddData(one);
  EXPECT_EQ(store.RealCount(), 2);
  // Channel 2 repeats 80, so its new difference is 0 and the mean becomes (900 + 0) / 2, hence
  // sqrt(900 / 4).
  EXPECT_NEAR(store.GetAdev(1, 0), std::sqrt(900.0 / 4), 1e-12);
}

TEST(VirtAllanData, ResetKeepsTheChannelCount) {
  TVirtAllanData store(-1, 19, amFreq);
  store.SetVirtualFactors(2);
  const double a[] = {1, 2};
  const double b[] = {3, 5};
  store.AddData(a);
  store.AddData(b);
  // Two samples give one difference at m = 1.
  ASSERT_EQ(store.LastTau(), 0);

  store.Reset();
  EXPECT_EQ(store.LastTau(), -1);
  EXPECT_TRUE(store.GetADEVCounts().empty());
  // One zero per tau of the 20-entry grid; the graphic getters take the channel 1-based, so 2 is
  // the second channel.
  EXPECT_EQ(store.GetGraphicValues(2), TDoubleArray(20, 0.0));
  EXPECT_TRUE(store.GetGraphicPersistValues(2).empty());
  EXPECT_EQ(store.GetGraphicScaleMinMax(2).yMin, TAllanMinMax{}.yMin);
  EXPECT_EQ(store.RealCount(), 2);
  // Bands and persisted ranges hold only what came after the reset.
  const double c[] = {2, 3};
  store.AddData(a);
  store.AddData(c);
  // Second channel: 3 - 2 = 1, so sqrt(1 / 2).
  const double adev = std::sqrt(1.0 / 2);
  EXPECT_NEAR(store.GetAdev(1, 0), adev, 1e-12);
  // Graphic values are log10 of the ADEV that GetAdev gives for the same channel, read 0-based
  // there.
  EXPECT_NEAR(store.GetGraphicValues(2)[0], std::log10(adev), 1e-12);
  const TPersistArray ranges = store.GetGraphicPersistValues(2);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NEAR(ranges[0].Min(), std::log10(adev), 1e-12);
  EXPECT_NEAR(ranges[0].Max(), std::log10(adev), 1e-12);
  const TAllanMinMax scale = store.GetGraphicScaleMinMax(2);
  EXPECT_EQ(scale.yMin, store.GetGraphicActualScaleMinMax(2).yMin);
  EXPECT_EQ(scale.yMax, store.GetGraphicActualScaleMinMax(2).yMax);
}

TEST(VirtAllanData, OutOfRangeReadsGiveNothing) {
  TVirtAllanData store(-1, 19, amFreq);
  Feed(store, {1, 2});
  // The store has one channel, so 0-based channel 1 is out of range; tau index 20 lies past the
  // grid and -1 below it.
  EXPECT_EQ(store.GetAdev(1, 0), 0);
  EXPECT_EQ(store.GetAdev(0, 20), 0);
  EXPECT_EQ(store.GetAdev(-1, 0), 0);
  // The text getter takes the channel 1-based, so 0 names no channel and yields one zero per tau.
  EXPECT_EQ(store.GetTextValues(0), TDoubleArray(20, 0.0));
  EXPECT_TRUE(store.GetGraphicPersistValues(2).empty());
  EXPECT_EQ(store.GetGraphicScaleMinMax(5).yMin, TAllanMinMax{}.yMin);
}

// Channel 1 of a phase-difference store is the difference of channel 1 to
// itself: always 0, never an estimate. Its bands and its range stay empty
// while channel 2's follow the real estimates.
TEST(VirtAllanData, MinimumMaximumAndPersistBandsTakeOnlyRealEstimates) {
  TVirtAllanData store(-1, 19, amPhaseDiff);
  const std::vector<double> y = Nbs1000();
  double smallest = kNaN, largest = kNaN;
  for (int k = 0; k < 200; ++k) {
    // White phase noise: the ADEV falls by almost two decades up to m = 50.
    const double sample[] = {0, 1000 + y[static_cast<size_t>(k)] * 1e3};
    store.AddData(sample);
    const double a = store.GetAdev(1, 0);
    // Samples without a tau-1 estimate are left out of the expected extremes.
    if (a == 0) continue;
    if (std::isnan(smallest) || a < smallest) smallest = a;
    if (std::isnan(largest) || a > largest) largest = a;
  }
  EXPECT_TRUE(store.GetGraphicPersistValues(1).empty());
  const TAllanMinMax empty = store.GetGraphicScaleMinMax(1);
  // An empty range still reports the store's LastTau.
  EXPECT_EQ(empty.xLastTau, store.LastTau());
  EXPECT_EQ(empty.yMin, TAllanMinMax{}.yMin);
  EXPECT_EQ(empty.yMax, TAllanMinMax{}.yMax);

  const TPersistArray bands = store.GetGraphicPersistValues(2);
  // One band per tau index from 0 to LastTau.
  ASSERT_EQ(static_cast<int>(bands.size()), store.LastTau() + 1);
  EXPECT_EQ(bands[0].Tau(), 0);
  // Bands hold log10 of the smallest and largest ADEV seen at that tau.
  EXPECT_DOUBLE_EQ(bands[0].Min(), std::log10(smallest));
  EXPECT_DOUBLE_EQ(bands[0].Max(), std::log10(largest));

  // Emptied bands and ranges start again with the next sample, also at the
  // taus that get no new estimate with it.
  store.ResetMinimumMaximum(1);
  EXPECT_EQ(store.GetGraphicScaleMinMax(2).yMin, TAllanMinMax{}.yMin);
  const double sample[] = {0, 1500};
  store.AddData(sample);
  const TAllanMinMax actual = store.GetGraphicActualScaleMinMax(2);
  const TAllanMinMax sinceReset = store.GetGraphicScaleMinMax(2);
  // After a single new sample the range since the reset already equals the current scale, so every
  // tau re-entered its current value.
  EXPECT_EQ(sinceReset.yMin, actual.yMin);
  EXPECT_EQ(sinceReset.yMax, actual.yMax);

  // ResetPersist(1) empties the bands that GetGraphicPersistValues(2) reports.
  store.ResetPersist(1);
  EXPECT_TRUE(store.GetGraphicPersistValues(2).empty());
  store.AddData(sample);
  const TPersistArray fresh = store.GetGraphicPersistValues(2);
  ASSERT_EQ(static_cast<int>(fresh.size()), store.LastTau() + 1);
  for (int j = 0; j <= store.LastTau(); ++j) {
    const TAllanPersistEntry& entry = fresh[static_cast<size_t>(j)];
    // After one sample each band has collapsed to the current estimate at its tau.
    EXPECT_DOUBLE_EQ(entry.Min(), std::log10(store.GetAdev(1, j))) << j;
    EXPECT_DOUBLE_EQ(entry.Max(), entry.Min()) << j;
  }
}

// The persisted ranges see every ADEV of every sample: also when the
// estimates wander up and down (decay), after a new interval (the ADEVs
// estimated before keep their scale) and after a range was emptied.
TEST(VirtAllanData, PersistedRangesHoldEveryAdevAcrossIntervalChangesAndResets) {
  for (const TAllanMode mode : {amFreq, amPhaseRes, amPhaseDiff}) {
    SCOPED_TRACE(AllanModeName(mode));
    TVirtAllanData store(-1, 19, mode);
    // Decay constant 3 lets the estimates rise and fall, so a minimum or maximum can lie well
    // before the last sample.
    store.SetDecayConst(3);
    constexpr int kChannels = 2;
    // Flat arrays of 20 taus per channel, indexed 20 * v + j.
    std::vector<double> lowest(20 * kChannels, kNaN), highest(20 * kChannels, kNaN);
    uint32_t noise = 12345;
    double walk[kChannels] = {1e6, 2e6};
    for (int sample = 0; sample < 3000; ++sample) {
      // Changing the interval must not rescale ADEVs that were estimated before it.
      if (sample == 1000) {
        const TDoubleArray before = store.GetTextValues(1);
        store.SetIntervalMs(100);
        EXPECT_EQ(store.GetTextValues(1), before);
      }
      if (sample == 2000) {
        store.ResetPersist(1);
        // Slots 20 to 39 are channel index 1, whose bands ResetPersist(1) clears.
        std::fill(lowest.begin() + 20, lowest.end(), kNaN);
        std::fill(highest.begin() + 20, highest.end(), kNaN);
      }
      double values[kChannels];
      for (int v = 0; v < kChannels; ++v) {
        // A linear congruential step; the top 24 bits divided by 2^24, minus 0.5, give a step in
        // [-0.5, 0.5) for each random walk.
        noise = noise * 1664525u + 1013904223u;
        walk[v] += static_cast<double>(noise >> 8) / (1 << 24) - 0.5;
        // Frequency inputs are scaled down to a fractional-frequency size; both phase modes take
        // the walk as it is.
        values[v] = mode == amFreq ? walk[v] * 1e-12 : walk[v];
      }
      store.AddData(values);
      for (int v = 0; v < kChannels; ++v) {
        for (int j = 0; j <= store.LastTau(); ++j) {
          const double a = store.GetAdev(v, j);
          if (a == 0) continue;
          double& low = lowest[static_cast<size_t>(20 * v + j)];
          double& high = highest[static_cast<size_t>(20 * v + j)];
          if (std::isnan(low) || a < low) low = a;
          if (std::isnan(high) || a > high) high = a;
        }
      }
    }
    for (int v = 0; v < kChannels; ++v) {
      const TPersistArray ranges = store.GetGraphicPersistValues(v + 1);
      ASSERT_EQ(static_cast<int>(ranges.size()), store.LastTau() + 1);
      for (const TAllanPersistEntry& range : ranges) {
        const size_t at = static_cast<size_t>(20 * v + range.Tau());
        // Exact equality holds because both sides are log10 of the same double.
        EXPECT_EQ(range.Min(), std::log10(lowest[at])) << v << " " << range.Tau();
        EXPECT_EQ(range.Max(), std::log10(highest[at])) << v << " " << range.Tau();
      }
    }
  }
}

TEST(VirtAllanData, ScaleIsOneDecadeBeyondTheEstimates) {
  TVirtAllanData store(-1, 19, amFreq);
  // log10(1.414e-9) is about -8.85; -9.85 rounds to -10 and -7.85 rounds to -8.
  Feed(store, {1e-9, 3e-9});  // ADEV 1.414e-9
  for (const TAllanMinMax& scale :
       {store.GetGraphicActualScaleMinMax(1), store.GetGraphicScaleMinMax(1)}) {
    EXPECT_EQ(scale.xLastTau, 0);
    EXPECT_EQ(scale.yMin, -10);
    EXPECT_EQ(scale.yMax, -8);
  }
}

TEST(VirtAllanData, WritesDebugLinesToAnAttachedLogger) {
  test::TTempFolder folder;
  const std::string path = (folder / "allan.log").string();
  const int id = CreateLogger();
  SetLogFile(id, path, false);
  ASSERT_TRUE(IsLogEnabled(id)) << GetLogErrorMsg(id);
  {
    // The store lives in an inner block, so all its lines are written before the file is closed.
    TVirtAllanData store(id, 1, amPhaseDiff);
    store.SetDecayConst(5);
    const double a[] = {10, 20.5};
    store.AddData(a);
  }
  // An empty name closes the file so that it can be read back whole.
  SetLogFile(id, "", false);
  using testing::HasSubstr;
  const std::string text = test::ReadFile(path);
  EXPECT_THAT(text, HasSubstr("TVirtAllanData-PhaseDiff.Create: TauMax=1"));
  EXPECT_THAT(text, HasSubstr("TVirtAllanData-PhaseDiff.SetDecayConst 5"));
  EXPECT_THAT(text, HasSubstr(".AddData sampleCount=1, Kanalanz=2, Data=10; 20.5; "));
  EXPECT_THAT(text, HasSubstr(".CalcADEVphase v=1 Input=20.5"));
  EXPECT_THAT(text, HasSubstr(".CalcADEVphase LastTau=-1"));
}

TEST(AllanMinMax, DecadesRoundHalfToEven) {
  TAllanMinMax scale;
  // yMin is log10(3e-11) - 1, about -11.52, rounded to -12; yMax is log10(2e-9) + 1, about -7.70,
  // rounded to -8.
  scale.SetDecades(3e-11, 2e-9);
  EXPECT_EQ(scale.yMin, -12);
  EXPECT_EQ(scale.yMax, -8);

  // A value whose logarithm is exactly -9.5: -10.5 and -8.5 round to even.
  double value = std::pow(10.0, -9.5);
  // pow may miss log10 = -9.5 exactly, so the value is stepped 100 ulps down and then up until
  // log10 returns exactly -9.5.
  for (int step = 0; step < 100; ++step) value = std::nextafter(value, 0.0);
  for (int step = 0; step < 200 && std::log10(value) != -9.5; ++step) {
    value = std::nextafter(value, 1.0);
  }
  ASSERT_EQ(std::log10(value), -9.5);
  scale.SetDecades(value, value);
  EXPECT_EQ(scale.yMin, -10);
  EXPECT_EQ(scale.yMax, -8);

  TAllanMinMax untouched;
  // A NaN minimum leaves both bounds at their defaults.
  untouched.SetDecades(kNaN, 0);
  EXPECT_EQ(untouched.yMin, TAllanMinMax{}.yMin);
  EXPECT_EQ(untouched.yMax, TAllanMinMax{}.yMax);
}

TEST(AllanPersistEntry, KeepsMinimumAndMaximum) {
  // An entry tied to tau index 4 starts without a value and then keeps the extremes of what it is
  // given.
  TAllanPersistEntry entry(4);
  EXPECT_FALSE(entry.HasValue());
  for (const double value : {5.0, 3.0, 7.0, 6.0}) entry.AddValue(value);
  EXPECT_EQ(entry.Min(), 3);
  EXPECT_EQ(entry.Max(), 7);
  EXPECT_EQ(entry.Tau(), 4);
}

}  // namespace
}  // namespace orb
