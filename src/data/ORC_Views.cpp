// Virtual channels and the series and latest values the graphic view reads
// from the counter store, by ring position.

#include <cmath>
#include <limits>

#include "data/ORC_DataManagement.h"
#include "platform/NumberFormat.h"

namespace orb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A trim ramp spans 256 ring steps, each adding 1/256 period; plot positions are reduced modulo
// this count.
constexpr int kTrimSteps = 256;

bool ValidChannel(int k) { return k >= 1 && k <= kMaxDataChannels; }

// Sum of factor * value over the used factors; the first NaN input ends it.
template <typename Value>
double FactorSum(const TChannelFactors& factors, Value value) {
  double sum = 0;
  for (size_t i = 0; i < factors.size(); ++i) {
    // A zero factor skips the channel without reading it, so a NaN in an unused channel never
    // reaches the sum.
    if (factors[i] == 0) continue;
    const double v = value(i);
    if (std::isnan(v)) return kNaN;
    sum += factors[i] * v;
  }
  return sum;
}

}  // namespace

// Virtual channel k (1-based) is the factor-weighted sum of the physical channels: phases in Phase
// arithmetic, residual and frequencies as doubles through FactorSum. Only the residual in ps and
// the frequency enter the rings, at the write position FWriteX; the other results hold just the
// latest value.
void TORC_DataManagement::CalculateVirtualChannel(int k) {
  const TChannelFactors factors = VirtualFactors(k);
  const size_t v = static_cast<size_t>(k - 1);
  Phase phase, diff, preDiff;
  for (size_t i = 0; i < factors.size(); ++i) {
    if (factors[i] == 0) continue;
    phase = Phase::Add(phase, Phase::MulBy(PPhase[i], factors[i]));
    diff = Phase::Add(diff, Phase::MulBy(PPhaseDiff[i], factors[i]));
    preDiff = Phase::Add(preDiff, Phase::MulBy(PPhasePreDiff[i], factors[i]));
  }
  PVirtPhase[v] = phase;
  PVirtPhaseDiff[v] = diff;
  PVirtPhasePreDiff[v] = preDiff;
  const size_t x = static_cast<size_t>(FWriteX);
  // Computed first because the ring entry below derives from it: 0.25 ns is stored as 250 ps.
  FVirtPhaseRes_ns[v] = FactorSum(factors, [&](size_t i) { return FPhaseRes_ns[i]; });
  FVirtPhaseRes_ps[v][x] = FVirtPhaseRes_ns[v] * 1000;
  FVirtFrequency[v] = FactorSum(factors, [&](size_t i) { return FFrequency[i]; });
  FVirtFrequencies[v][x] = FVirtFrequency[v];
  FVirtFrequencyRelative[v] = FactorSum(factors, [&](size_t i) { return FFrequencyRelative[i]; });
}

void TORC_DataManagement::ResetViews() {
  FODICount = 0;
  FTimeIndex = -1;
  FTimeCount = 0;
}

// Frequency differences are available except in difference mode. Phase differences need a
// non-frequency mode and a nominal, which is read for the channel number whether physical or
// virtual. The ideal-phase residual needs phase or raw mode, and averages are always available.
bool TORC_DataManagement::SeriesCondition(TSeriesKind kind, int channel) const {
  const int mode = Mode();
  switch (kind) {
    case TSeriesKind::FrequDiff:
    case TSeriesKind::FrequDiffRelative:
      return !IsDifferenceMode(mode);
    case TSeriesKind::PhaDiffPs:
    case TSeriesKind::PhaPredecessorPs:
      return !IsFrequencyMode(mode) && FNom_Frequ[static_cast<size_t>(channel - 1)] != 0;
    case TSeriesKind::TheoPhaseDiffPs:
      return IsPhaseMode(mode) || mode == kRawMode;
    case TSeriesKind::AvgShort:
    case TSeriesKind::AvgLong:
      return true;
  }
  return false;
}

// A value of physical channel i + 1 at ring position x; NaN where it needs a
// nominal frequency the channel lacks.
double TORC_DataManagement::PhysicalValue(TSeriesKind kind, size_t i, size_t x) const {
  const double nominal = FNom_Frequ[i];
  switch (kind) {
    case TSeriesKind::FrequDiff:
      return nominal != 0 ? FFrequencies[i][x] - nominal : kNaN;
    case TSeriesKind::FrequDiffRelative:
      // 10000001 Hz against a 10 MHz nominal gives 1e-7.
      return nominal != 0 ? (FFrequencies[i][x] - nominal) / nominal : kNaN;
    case TSeriesKind::PhaDiffPs:
      // Periods over the nominal in Hz give seconds, times 1e12 picoseconds: 0.001 period at 10
      // MHz is 100 ps.
      return nominal != 0 ? FPhaDiff[i][x] / nominal * 1e12 : kNaN;
    case TSeriesKind::PhaPredecessorPs:
      return nominal != 0 ? FPhaPredecessor[i][x] / nominal * 1e12 : kNaN;
    case TSeriesKind::TheoPhaseDiffPs:
      return FPhaseRes_ps[i][x];
    case TSeriesKind::AvgShort:
      return FAvgShort[i][x];
    case TSeriesKind::AvgLong:
      return FAvgLong[i][x];
  }
  return kNaN;
}

// A virtual channel sums the factor-weighted physical values at the same ring position, except the
// residual, which CalculateVirtualChannel already stored.
double TORC_DataManagement::SeriesValue(TSeriesKind kind, bool virtualChannel, int channel,
                                        size_t x) const {
  const size_t k = static_cast<size_t>(channel - 1);
  if (!virtualChannel) {
    switch (kind) {
      case TSeriesKind::FrequDiff:
        // Unlike PhysicalValue, a missing nominal gives no NaN here: the result is the measured
        // frequency itself.
        return FFrequencies[k][x] - FNom_Frequ[k];
      case TSeriesKind::FrequDiffRelative:
        return FNom_Frequ[k] != 0 ? PhysicalValue(kind, k, x) : 0;
      default:
        return PhysicalValue(kind, k, x);
    }
  }
  if (kind == TSeriesKind::TheoPhaseDiffPs) return FVirtPhaseRes_ps[k][x];
  // Tests the nominal under the virtual channel's own number; otherwise any used physical channel
  // without a nominal makes the sum NaN.
  if (kind == TSeriesKind::FrequDiffRelative && FNom_Frequ[k] == 0) return 0;
  return FactorSum(VirtualFactors(channel), [&](size_t i) { return PhysicalValue(kind, i, x); });
}

// Reads count values at GetNextX(startX, n). An invalid channel, a count of zero or less, or a
// kind ruled out by SeriesCondition leaves result empty; counts above kRingSize are cut to it.
void TORC_DataManagement::ReadSeries(TSeriesKind kind, bool virtualChannel, int channel, int count,
                                     int startX, TDoubleArray& result) const {
  result.clear();
  if (!ValidChannel(channel) || count <= 0) return;
  count = std::min(count, kRingSize);
  // The checks above read no shared data; the rings are read under FLockObj from here on.
  TLock lock(FLockObj);
  if (!SeriesCondition(kind, channel)) return;
  result.resize(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    const double value =
        SeriesValue(kind, virtualChannel, channel, static_cast<size_t>(GetNextX(startX, n)));
    // For the residual one NaN discards the whole series; other kinds keep NaN entries in place.
    if (kind == TSeriesKind::TheoPhaseDiffPs && std::isnan(value)) {
      LogLazy([&] { return ".GetTheoPhaseDiffPs[" + IntToText(channel) + "]: NaN"; });
      result.clear();
      return;
    }
    result[static_cast<size_t>(n)] = value;
  }
}

TDoubleArray TORC_DataManagement::GetFrequDiff(bool virtualChannel, int channel, int count,
                                               int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::FrequDiff, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetFrequDiffRelative(bool virtualChannel, int channel, int count,
                                                       int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::FrequDiffRelative, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetPhaDiffPs(bool virtualChannel, int channel, int count,
                                               int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::PhaDiffPs, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetPhaPredecessorPs(bool virtualChannel, int channel, int count,
                                                      int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::PhaPredecessorPs, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetTheoPhaseDiffPs(bool virtualChannel, int channel, int count,
                                                     int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::TheoPhaseDiffPs, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetAvgShort(bool virtualChannel, int channel, int count,
                                              int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::AvgShort, virtualChannel, channel, count, startX, result);
  return result;
}

TDoubleArray TORC_DataManagement::GetAvgLong(bool virtualChannel, int channel, int count,
                                             int startX) const {
  TDoubleArray result;
  ReadSeries(TSeriesKind::AvgLong, virtualChannel, channel, count, startX, result);
  return result;
}

std::string TORC_DataManagement::GetFrequDiffNoData() const {
  if (IsDifferenceMode(Mode())) return "No frequency value in phase difference report mode";
  return {};
}

std::string TORC_DataManagement::GetPhaDiffPsNoData(int channel) const {
  if (IsFrequencyMode(Mode())) return "No phase difference value in frequency report mode";
  if (GetNomFreq(channel) == 0) return "Nominal frequency missing";
  return {};
}

std::string TORC_DataManagement::GetTheoPhaseDiffPsNoData(int channel) const {
  const int mode = Mode();
  if (IsFrequencyMode(mode)) return "No ideal phase value in frequency report mode";
  if (IsDifferenceMode(mode)) return "No ideal phase value in phase Difference report mode";
  if (GetNomFreq(channel) == 0) return "Nominal frequency missing";
  return {};
}

// One value per channel from the last written ring slot; averages use their own write positions
// via the horizontal scale, other kinds hsNone.
TDoubleArray TORC_DataManagement::Latest(TSeriesKind kind, bool virtualChannel) const {
  TLock lock(FLockObj);
  const THorizontalScale scale = kind == TSeriesKind::AvgShort  ? hsShort
                                 : kind == TSeriesKind::AvgLong ? hsLong
                                                                : hsNone;
  // The last written slot is one before the write position; a write position of 0 wraps to
  // kRingMask.
  const size_t x = static_cast<size_t>((GetWriteX(scale) - 1) & kRingMask);
  const int n = ChannelCount();
  TDoubleArray result;
  const bool phaseDifference =
      kind == TSeriesKind::PhaDiffPs || kind == TSeriesKind::PhaPredecessorPs;
  // The mode decides for all channels; a missing nominal only for its own.
  if (n == 0) return result;
  // Phase-difference kinds test only the mode, as SeriesCondition would also test channel 1's
  // nominal and empty every channel; the other kinds' conditions depend on the mode alone.
  if (phaseDifference ? IsFrequencyMode(Mode()) : !SeriesCondition(kind, 1)) return result;
  result.resize(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) {
    // Checks the nominal of channel number k, also for virtual channels.
    result[static_cast<size_t>(k - 1)] =
        phaseDifference && FNom_Frequ[k - 1] == 0 ? kNaN : SeriesValue(kind, virtualChannel, k, x);
  }
  return result;
}

TDoubleArray TORC_DataManagement::GetLastFrequDiff(bool virtualChannel) const {
  return Latest(TSeriesKind::FrequDiff, virtualChannel);
}

// Reads the latest relative frequency directly rather than from a ring, with no mode check;
// channels without a nominal keep their initial entries.
TDoubleArray TORC_DataManagement::GetLastFrequDiffRelative(bool virtualChannel) const {
  TLock lock(FLockObj);
  TDoubleArray result(static_cast<size_t>(ChannelCount()));
  for (size_t i = 0; i < result.size(); ++i) {
    if (FNom_Frequ[i] != 0)
      result[i] = virtualChannel ? FVirtFrequencyRelative[i] : FFrequencyRelative[i];
  }
  return result;
}

TDoubleArray TORC_DataManagement::GetLastPhaDiffPs(bool virtualChannel) const {
  return Latest(TSeriesKind::PhaDiffPs, virtualChannel);
}

TDoubleArray TORC_DataManagement::GetLastPhaPredecessorPs(bool virtualChannel) const {
  return Latest(TSeriesKind::PhaPredecessorPs, virtualChannel);
}

TDoubleArray TORC_DataManagement::GetLastTheoPhaseDiffPs(bool virtualChannel) const {
  return Latest(TSeriesKind::TheoPhaseDiffPs, virtualChannel);
}

TDoubleArray TORC_DataManagement::GetLastAvgShort(bool virtualChannel) const {
  return Latest(TSeriesKind::AvgShort, virtualChannel);
}

TDoubleArray TORC_DataManagement::GetLastAvgLong(bool virtualChannel) const {
  return Latest(TSeriesKind::AvgLong, virtualChannel);
}

// p steps of 1/256 period each on top of p intervals at 10 MHz.
Phase TORC_DataManagement::TrimRamp(int p) const {
  // With FIntervalMs 1 and p 3: 30000 whole periods plus 3/256 = 0.01171875 period.
  return Phase{FIntervalMs * p * 10000, static_cast<double>(p) / kTrimSteps};
}

// Each point is the ring phase minus the phase where its ramp began, minus TrimRamp(p); plotX
// gives the ramp step of the first point.
TDoubleArray TORC_DataManagement::GetPhaseTrim(int channel, int startX, int count, int plotX) const {
  if (!ValidChannel(channel) || count <= 0) return {};
  count = std::min(count, kRingSize);
  TDoubleArray result(static_cast<size_t>(count));
  TLock lock(FLockObj);
  const auto& ring = PPhaseDLL[static_cast<size_t>(channel - 1)];
  // Brings plotX into 0..255 also when negative: -1 becomes 255.
  int p = (plotX % kTrimSteps + kTrimSteps) % kTrimSteps;
  // The ring slot p steps before startX, where the first point's ramp began.
  int i0 = (startX - p) & kRingMask;
  Phase phase0 = ring[static_cast<size_t>(i0)];
  LogLazy([&] {
    return ".GetPhaseTrim: channel=" + IntToText(channel) + ", startX=" + IntToText(startX) +
           ", plotX=" + IntToText(p) + ", count=" + IntToText(count) +
           ", indexPhase0=" + IntToText(i0) + ", Phase0=" + PhaseToFixed(phase0, 11);
  });
  for (int n = 0; n < count; ++n) {
    const Phase at = ring[static_cast<size_t>(GetNextX(startX, n))];
    result[static_cast<size_t>(n)] = Phase::Sub(Phase::Sub(at, phase0), TrimRamp(p)).ToDouble();
    // After step 255 a new ramp starts: its base moves 256 slots on and p restarts at 0.
    if (p == kTrimSteps - 1) {
      LogLazy([&] {
        return ".GetPhaseTrim: alt Phase0[" + IntToText(i0) + "]=" + PhaseToFixed(phase0, 11);
      });
      i0 = (i0 + kTrimSteps) & kRingMask;
      phase0 = ring[static_cast<size_t>(i0)];
      LogLazy([&] {
        return ".GetPhaseTrim: neu Phase0[" + IntToText(i0) + "]=" + PhaseToFixed(phase0, 11);
      });
      p = 0;
    } else {
      ++p;
    }
  }
  return result;
}

// The last written slot of each channel against the slot p steps earlier, minus TrimRamp(p).
TDoubleArray TORC_DataManagement::GetLastPhaseTrim(int plotX) const {
  TLock lock(FLockObj);
  const int p = (plotX % kTrimSteps + kTrimSteps) % kTrimSteps;
  const size_t w = static_cast<size_t>((GetWriteX(hsNone) - 1) & kRingMask);
  const size_t w0 = (w - static_cast<size_t>(p)) & kRingMask;
  TDoubleArray result(static_cast<size_t>(ChannelCount()));
  for (size_t i = 0; i < result.size(); ++i) {
    result[i] = Phase::Sub(Phase::Sub(PPhaseDLL[i][w], PPhaseDLL[i][w0]), TrimRamp(p)).ToDouble();
  }
  return result;
}

}  // namespace orb
