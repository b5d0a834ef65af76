#pragma once
// The clock supervision of one counter session: per channel a nominal
// frequency and a margin; a channel that stays outside them for RepeatCount
// reports raises "Frequency warning on channel k", and "Frequency ok on
// channel k" once it has been back for as many. Reference-clock channels are
// watched together: all of them off in the same direction blames the common
// reference. Warnings of a channel (and of the reference) are at least
// IdleTime minutes apart, timed by the steady clock.
//
// CheckFrequencies runs for every report on the report thread under the
// counter store's lock; it allocates nothing until a text is due. CopyTo
// and SetNomFreq on a live instance belong under that lock as well.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/DataSinks.h"
#include "platform/Clock.h"

namespace orb {

class TAppSettings;

struct TClockAlarmItem {
  static constexpr double kDefaultFrequence = 10'000'000.0;
  static constexpr double kDefaultEpsilon = 0.001;

  int Channel = 0;
  std::string ChannelName;
  int32_t ChannelColor = 0;
  double Frequence = kDefaultFrequence;  // nominal, Hz
  double Epsilon = kDefaultEpsilon;      // margin, Hz
  bool Alarm = false;
  bool RefAlarm = false;

  // Supervision state; reading settings and copying reset it.
  int FreqBadCount = 0;
  int FreqGoodCount = 0;
  std::optional<int64_t> LastAlarmMs;
  bool IsBad = false;
  bool IsGood = true;

  bool Enabled() const { return Alarm || RefAlarm; }
  void ResetState();
};

class TClockAlarmDefs final : public IClockAlarms {
 public:
  static constexpr int kChannels = 24;
  static constexpr int kDefaultRepeatCount = 5;
  static constexpr int kDefaultIdleMinutes = 5;

  explicit TClockAlarmDefs(const IClock& clock = SystemClock());

  // Channels 1..24; nullptr outside.
  TClockAlarmItem* GetDefinition(int Channel);
  const TClockAlarmItem* GetDefinition(int Channel) const;

  void CheckFrequencies(std::span<const double> Frequencies, std::string& AlarmText,
                        std::string& EndedText) override;
  bool LogAlarm() const override { return FLogAlarm; }
  bool CheckFrequency(int Channel, double Frequency) const override;

  // Copies the definitions and the common settings into `Destination`,
  // whose supervision starts afresh; true when a copied value differs.
  bool CopyTo(TClockAlarmDefs& Destination) const;
  void SetNomFreq(int Channel, double Frequency) override;

  void ReadSettings(TAppSettings& Settings, std::string_view Prefix) override;
  void SaveSettings(TAppSettings& Settings, std::string_view Prefix) const override;

  int RepeatCount() const { return FRepeatCount; }
  // At least 1: with 0 every good report would end a warning anew.
  void SetRepeatCount(int Value) { FRepeatCount = std::max(Value, 1); }
  int IdleTime() const { return FIdleTime; }
  void SetIdleTime(int Minutes) { FIdleTime = std::max(Minutes, 0); }
  void SetLogAlarm(bool Value) { FLogAlarm = Value; }

 private:
  void ResetState();
  bool IdleTimeOver(const std::optional<int64_t>& lastAlarmMs, int64_t nowMs) const;

  const IClock& FClock;
  std::array<TClockAlarmItem, kChannels> FDefinitions;
  int FRepeatCount = kDefaultRepeatCount;
  int FIdleTime = kDefaultIdleMinutes;  // minutes
  bool FLogAlarm = false;
  int FRefBadCount = 0;
  int FRefGoodCount = 0;
  std::optional<int64_t> FRefLastAlarmMs;
  bool FRefIsBad = false;
  bool FRefIsGood = true;
};

}  // namespace orb
