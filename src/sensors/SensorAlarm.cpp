/*
 * Converts alarm settings to and from text, formats values for warnings, and runs the per-channel
 * range check. SetAlarm stores the settings and clears both per-channel arrays. Check then updates
 * those arrays for each sample set and builds one warning text covering every channel that is due.
 */
#include "sensors/SensorAlarm.h"

#include <cmath>

#include "session/ORB_ChannelData.h"

namespace orb {

std::string SensorAlarmToText(const TSensorAlarm& alarm) {
  return IntToText(alarm.RepeatCount) + ", " + IntToText(alarm.IdleTime) + ", " +
         (alarm.LogAlarm ? "True" : "False");
}

// Parses into a local copy, so `alarm` changes only on success. "3, 10, True" gives RepeatCount 3,
// IdleTime 10 and LogAlarm true; any third part other than "True" gives false.
bool SensorAlarmFromText(std::string_view text, TSensorAlarm& alarm) {
  const auto parts = SplitItemList(text, ", ");
  if (parts.size() != 3) return false;
  TSensorAlarm read;
  int32_t repeat = 0;
  int32_t idle = 0;
  if (!TryTextToInt32(parts[0], repeat) || !TryTextToInt32(parts[1], idle)) return false;
  // Negative counts and negative minutes are refused.
  if (repeat < 0 || idle < 0) return false;
  read.RepeatCount = repeat;
  read.IdleTime = idle;
  read.LogAlarm = parts[2] == "True";
  alarm = read;
  return true;
}

std::string GroupedFixed2(double value, const NumberFormat& format) {
  if (!std::isfinite(value)) return FloatToText(value, format);
  const std::string fixed = FloatToFixed(std::fabs(value), 2, format);
  const size_t point = fixed.find(format.DecimalSeparator);
  const std::string whole = fixed.substr(0, point);
  // -0.0 gets no sign.
  std::string out = std::signbit(value) && value != 0 ? "-" : "";
  // A separator goes before each digit whose distance from the end is a multiple of 3, so
  // 1234567.891 becomes "1,234,567.89".
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += format.ThousandSeparator;
    out += whole[i];
  }
  if (point != std::string::npos) out += fixed.substr(point);
  return out;
}

void TSensorAlarmCheck::SetAlarm(const TSensorAlarm& alarm) {
  FAlarm = alarm;
  FViolations.fill(0);
  FLastWarning.fill(std::nullopt);
}

std::string TSensorAlarmCheck::Check(std::span<const double> values,
                                     std::span<const TSensorRangeInfo> ranges, int64_t nowMs,
                                     const NumberFormat& format) {
  std::string text;
  // Computed in 64 bits so that large minute counts do not overflow; 10 minutes is 600000 ms.
  const int64_t idleMs = int64_t{FAlarm.IdleTime} * 60'000;
  // Channels beyond the shortest of the inputs are not checked.
  const size_t count = std::min({values.size(), ranges.size(), FViolations.size()});
  for (size_t i = 0; i < count; ++i) {
    const TSensorRangeInfo& range = ranges[i];
    // A channel whose check is off keeps its count unchanged.
    if (!range.Warn) continue;
    const double value = values[i];
    // NaN counts as out of range: a sensor that cannot be read is a fault.
    const bool inside = value >= range.Min && value <= range.Max;
    if (inside) {
      FViolations[i] = 0;
      continue;
    }
    ++FViolations[i];
    // With RepeatCount 3, the third set in a row outside the range warns; a RepeatCount of 0 or 1
    // warns on the first.
    if (FViolations[i] < FAlarm.RepeatCount) continue;
    // During IdleTime the count keeps rising, so the first set outside the range after the pause
    // warns at once.
    if (FLastWarning[i] && nowMs - *FLastWarning[i] < idleMs) continue;
    // Gives, for example, "Sensor warning on channel 2: 31.20, 5: -1.00".
    text += text.empty() ? "Sensor warning on channel " : ", ";
    text += IntToText(static_cast<int64_t>(i + 1)) + ": " + GroupedFixed2(value, format);
    FViolations[i] = 0;
    FLastWarning[i] = nowMs;
  }
  return text;
}

}  // namespace orb
