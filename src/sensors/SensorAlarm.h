#pragma once
// The range supervision of a sensor session. Every channel with its check
// switched on counts its own sample sets in a row outside Min..Max; a
// channel whose count reaches RepeatCount gives a warning, at most one per
// IdleTime minutes for that channel. A channel back in range starts its
// count again. Counting per channel keeps one channel's good values from
// hiding another channel's fault.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/NumberFormat.h"
#include "sensors/SensorDevice.h"

namespace orb {

struct TSensorAlarm {
  int RepeatCount = 3;  // violations in a row before a warning
  int IdleTime = 10;    // minutes between two warnings of a channel
  bool LogAlarm = false;
  bool operator==(const TSensorAlarm&) const = default;
};

// "RepeatCount, IdleTime, True" and back; false for a text without three
// parts or with a bad number.
std::string SensorAlarmToText(const TSensorAlarm& alarm);
bool SensorAlarmFromText(std::string_view text, TSensorAlarm& alarm);

class TSensorAlarmCheck {
 public:
  // Starts every count again.
  void SetAlarm(const TSensorAlarm& alarm);
  const TSensorAlarm& Alarm() const { return FAlarm; }

  // `values[k - 1]` is channel k, `ranges[k - 1]` its range. Returns the
  // warning text, empty when none is due. `nowMs` is a monotonic time.
  std::string Check(std::span<const double> values,
                    std::span<const TSensorRangeInfo> ranges, int64_t nowMs,
                    const NumberFormat& format);

 private:
  TSensorAlarm FAlarm;
  std::array<int, TORB_BaseSensorDevice::kMaxChannels> FViolations{};
  std::array<std::optional<int64_t>, TORB_BaseSensorDevice::kMaxChannels> FLastWarning{};
};

// Two decimals with thousands separators: "1,234.50".
std::string GroupedFixed2(double value, const NumberFormat& format);

}  // namespace orb
