/*
 * Keeps a sensor session's sample sets in one ring per channel, along with the newest value of
 * each channel, and turns each stored set into a line of fixed-width log columns. AddValues writes
 * a set at the current write position under the store lock and passes header and channel-count
 * changes to the sampler. It then calls AdvanceX, which formats the line, runs the range
 * supervision on the newest values, hands the line and any warning to the sampler, and lets the
 * base move the write position. GetValues and GetTextValues read under the same lock.
 */
#include "sensors/SensorDataManagement.h"

#include <algorithm>

#include "platform/NumberFormat.h"
#include "platform/NumberFormatPrecision.h"

namespace orb {

TORB_SensorDM::TORB_SensorDM(int aLogID, int aSessId, bool aSessIsCopy, IDataSampler* sampler,
                             const TLogOptionsSnapshot* options)
    : TDataManagement(aLogID, aSessId, aSessIsCopy, "TORB_SensorDM"),
      FSampler(sampler),
      FOptions(options),
      FValues(kMaxDataChannels) {
  SetSyncReset("0");
}

void TORB_SensorDM::AddValues(std::span<const double> values, uint16_t header) {
  // Values beyond the channel limit are dropped; an empty span gives 0, and then only the header
  // is handled.
  const size_t count = std::min<size_t>(values.size(), kMaxDataChannels);
  if (count > 0) {
    TLock lock = Lock();
    const int x = GetWriteX(hsNone);
    for (size_t i = 0; i < count; ++i) {
      FValues[i][static_cast<size_t>(x)] = values[i];
      FTextValues[i] = values[i];
    }
  }
  // The header is taken even for an empty set, so a command can change it between two samples.
  if (SetHeader(header) && FSampler != nullptr) {
    FSampler->UpdateSession(SessId(), SessIsCopy(), suSettingsChanged, "");
  }
  if (count == 0) return;
  // Read before SetChannelCount, so the first set, which raises the count from 0, reports no
  // header change.
  const bool hadChannels = ChannelCount() > 0;
  if (SetChannelCount(static_cast<int>(count)) && hadChannels && FSampler != nullptr) {
    FSampler->UpdateSession(SessId(), SessIsCopy(), suHeaderChanged, "");
  }
  AdvanceX(hsNone);
}

void TORB_SensorDM::AdvanceX(THorizontalScale scale) {
  if (scale == hsNone) {
    const NumberFormat format =
        FOptions != nullptr ? FOptions->Current()->FormatSettingsLog : NumberFormat{};
    TLock lock = Lock();
    const int x = GetWriteX(hsNone);
    const int channels = ChannelCount();
    FLine.clear();
    for (int k = 0; k < channels; ++k) {
      const size_t start = FLine.size();
      AppendFloatFixedPrecision(FLine, FValues[static_cast<size_t>(k)][static_cast<size_t>(x)], 2,
                                kLogPrecision, format);
      const size_t length = FLine.size() - start;
      const size_t width = static_cast<size_t>(kLogColumnWidth);
      // Right-aligns each value in its column: an 8-character number gets 18 spaces in front to
      // fill the 26 columns, and a longer text is kept whole.
      if (length < width) FLine.insert(start, width - length, ' ');
    }
    std::string warning;
    bool logIt = false;
    if (FOnValues) {
      warning = FOnValues(std::span<const double>(FTextValues.data(), static_cast<size_t>(channels)),
                          logIt);
    }
    if (FSampler != nullptr) {
      TReportStrings strings;
      strings[0] = FLine;
      FSampler->AddStrings(SessId(), SessIsCopy(), strings);
      if (!warning.empty() && logIt) FSampler->AddWarning(SessId(), SessIsCopy(), warning);
    }
  }
  TDataManagement::AdvanceX(scale);
}

void TORB_SensorDM::Reset() {
  {
    TLock lock = Lock();
    FTextValues.fill(0);
  }
  TDataManagement::Reset();
}

std::vector<double> TORB_SensorDM::GetValues(int channel, int start, int count) const {
  std::vector<double> out;
  if (channel < 1 || channel > kMaxDataChannels || count <= 0) return out;
  TLock lock = Lock();
  const int held = GetNewCount(-1, hsNone);
  if (held == 0) return out;
  const int writeX = GetWriteX(hsNone);
  // Only a full ring wraps from the newest value to the oldest; a partly filled one stops at the
  // newest.
  const bool full = held == kRingSize;
  // Masking brings any start, even a negative one, to a valid ring position.
  int x = start & kRingMask;
  out.reserve(static_cast<size_t>(count));
  const auto& ring = FValues[static_cast<size_t>(channel - 1)];
  for (int i = 0; i < count; ++i) {
    out.push_back(ring[static_cast<size_t>(x)]);
    const int next = GetNextX(x, 1);
    // The newest value repeats once the ring has nothing later.
    if (!(next == writeX && !full)) x = next;
  }
  return out;
}

std::array<double, kMaxDataChannels> TORB_SensorDM::GetTextValues() const {
  TLock lock = Lock();
  return FTextValues;
}

}  // namespace orb
