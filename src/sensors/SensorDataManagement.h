#pragma once
// The measurement store of a sensor session: one ring of 2048 values per
// channel (every sample, no averages) and the newest value of each channel.
// Every sample set becomes one line for the log files; the session's range
// supervision sees the newest values first.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/App_DataManagement.h"
#include "data/DataSinks.h"
#include "settings/LogOptions.h"

namespace orb {

// The range supervision: returns the warning text of these newest values
// (empty: none) and whether it also goes into the log files.
using TOnSensorValues = std::function<std::string(std::span<const double> values, bool& logIt)>;

class TORB_SensorDM final : public TDataManagement {
 public:
  static constexpr int kLogColumnWidth = 26;
  // Significant digits of a logged value; beyond them the exponent form.
  static constexpr int kLogPrecision = 5;

  // `sampler` and `options` may be null (no log lines; "." as separator).
  TORB_SensorDM(int aLogID, int aSessId, bool aSessIsCopy, IDataSampler* sampler,
                const TLogOptionsSnapshot* options);

  void SetOnValues(TOnSensorValues handler) { FOnValues = std::move(handler); }

  // Report thread. Empty `values`: only the header is taken.
  void AddValues(std::span<const double> values, uint16_t header);
  // `count` values of `channel` (1..24) from ring position `start` on; a
  // ring that ends before repeats its newest value. Empty for a channel
  // outside 1..24 or a count below 1.
  std::vector<double> GetValues(int channel, int start, int count) const;
  // The newest value of every channel.
  std::array<double, kMaxDataChannels> GetTextValues() const;

  void AdvanceX(THorizontalScale scale) override;
  void Reset() override;

 private:
  IDataSampler* FSampler;
  const TLogOptionsSnapshot* FOptions;
  TOnSensorValues FOnValues;
  std::vector<std::array<double, kRingSize>> FValues;  // guarded by the store lock
  std::array<double, kMaxDataChannels> FTextValues{};
  std::string FLine;  // the log line, reused
};

}  // namespace orb
