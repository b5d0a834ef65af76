/*
 * Supervises up to 24 channel frequencies across successive reports and produces warning and
 * all-clear texts. Each channel and the common reference keep counters of consecutive bad and good
 * reports, and a last-alarm time on the steady clock. CheckFrequencies updates these counters and
 * appends channel numbers to the caller's texts. ReadSettings and CopyTo replace the definitions
 * and restart all counters, while SaveSettings writes each channel as one "nominal, margin, alarm,
 * reference alarm" string.
 */
#include "notify/ClockAlarmDefs.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"

namespace orb {

namespace {

// Converts IdleTime minutes into the milliseconds of the steady clock.
constexpr int64_t kMsPerMinute = 60'000;
constexpr std::string_view kPartSeparator = ", ";

// Appends `first` + k for the first channel of a text, else ", " + k.
void AppendChannel(std::string& text, std::string_view first, int channel) {
  // Twelve characters hold any int, sign included.
  char digits[12];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), channel).ptr;
  // For example, channels 3 and then 7 give "Frequency warning on channel 3, 7".
  text += text.empty() ? first : kPartSeparator;
  text.append(digits, end);
}

void AppendReference(std::string& text, std::string_view words) {
  if (!text.empty()) text += " -> ";
  text += words;
}

// Channel 0 adds no number: "Alarm_Repeat". Channel 3 gives Prefix + "Alarm_Def3".
std::string Key(std::string_view Prefix, std::string_view Name, int channel = 0) {
  std::string key(Prefix);
  key += Name;
  if (channel > 0) key += std::to_string(channel);
  return key;
}

// Only "true" in any letter case counts; "1" or "yes" are false.
bool TextIsTrue(std::string_view text) {
  return text.size() == 4 && (text[0] == 'T' || text[0] == 't') && (text[1] == 'R' || text[1] == 'r') &&
         (text[2] == 'U' || text[2] == 'u') && (text[3] == 'E' || text[3] == 'e');
}

// "nominal, margin, alarm, reference alarm"; false when it is not that.
bool ParseDefinition(std::string_view text, const NumberFormat& format, TClockAlarmItem& item) {
  // Splits on exactly ", "; for example, "10000000, 0.001, True, False" gives four parts. Parts
  // after the fourth are ignored.
  std::vector<std::string> parts;
  while (true) {
    const size_t end = text.find(kPartSeparator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + kPartSeparator.size());
  }
  if (parts.size() < 4) return false;
  // Both '.' and ',' in the two numbers become the format's decimal separator. A comma used as the
  // decimal separator does not split the parts, because the part separator needs a following
  // space.
  for (size_t i = 0; i < 2; ++i) {
    for (char& c : parts[i]) {
      if (c == '.' || c == ',') c = format.DecimalSeparator;
    }
  }
  double frequence = 0;
  double epsilon = 0;
  // The item is changed only after both numbers parse, so a failed parse leaves it as it was.
  if (!TryTextToFloat(parts[0], frequence, format) || !TryTextToFloat(parts[1], epsilon, format)) return false;
  item.Frequence = frequence;
  item.Epsilon = epsilon;
  item.Alarm = TextIsTrue(parts[2]);
  item.RefAlarm = TextIsTrue(parts[3]);
  return true;
}

}  // namespace

void TClockAlarmItem::ResetState() {
  FreqBadCount = 0;
  FreqGoodCount = 0;
  LastAlarmMs.reset();
  IsBad = false;
  IsGood = true;
}

// Channel numbers are fixed here; CopyTo and ReadSettings do not change them.
TClockAlarmDefs::TClockAlarmDefs(const IClock& clock) : FClock(clock) {
  for (int k = 1; k <= kChannels; ++k) FDefinitions[static_cast<size_t>(k - 1)].Channel = k;
}

TClockAlarmItem* TClockAlarmDefs::GetDefinition(int Channel) {
  return Channel >= 1 && Channel <= kChannels ? &FDefinitions[static_cast<size_t>(Channel - 1)] : nullptr;
}

const TClockAlarmItem* TClockAlarmDefs::GetDefinition(int Channel) const {
  return Channel >= 1 && Channel <= kChannels ? &FDefinitions[static_cast<size_t>(Channel - 1)] : nullptr;
}

// A channel never alarmed is always over its idle time. For example, an idle time of 5 needs
// 300000 ms, and an idle time of 0 is always over.
bool TClockAlarmDefs::IdleTimeOver(const std::optional<int64_t>& lastAlarmMs, int64_t nowMs) const {
  return !lastAlarmMs || nowMs - *lastAlarmMs >= FIdleTime * kMsPerMinute;
}

void TClockAlarmDefs::CheckFrequencies(std::span<const double> Frequencies, std::string& AlarmText,
                                       std::string& EndedText) {
  const int64_t nowMs = FClock.MonotonicMs();
  // Reports beyond 24 channels are ignored, and channels without a report keep their counters.
  const size_t count = std::min<size_t>(Frequencies.size(), kChannels);
  bool anyLow = false;
  bool anyHigh = false;
  // Only reference channels among the reported ones count: one beyond them
  // would otherwise keep the reference warning away for good.
  int refChannels = 0;
  int refBad = 0;
  for (size_t i = 0; i < count; ++i) {
    TClockAlarmItem& item = FDefinitions[i];
    if (!item.Enabled()) continue;
    const double f = Frequencies[i];
    // For example, with nominal 10000000 and margin 0.001, 9999999.998 is low and 10000000.0015 is
    // high.
    const bool low = f < item.Frequence - item.Epsilon;
    const bool outOfRange = low || !(f <= item.Frequence + item.Epsilon);  // NaN is out, above
    if (item.RefAlarm) ++refChannels;
    if (outOfRange) {
      ++item.FreqBadCount;
      item.IsGood = false;
      item.FreqGoodCount = 0;
      if (item.RefAlarm) ++refBad;
      (low ? anyLow : anyHigh) = true;
    } else {
      // Good reports are counted only while a warning stands, so the all-clear can only follow a
      // warning.
      item.FreqBadCount = 0;
      if (item.IsBad) ++item.FreqGoodCount;
    }
    // Only channels with Alarm set raise a warning; RefAlarm-only channels count bad reports for
    // the reference check only. With RepeatCount 5 the fifth consecutive bad report warns. Inside
    // the idle time the bad count keeps rising, so the first bad report after the idle time warns
    // at once.
    if (outOfRange && item.Alarm && !item.IsBad && item.FreqBadCount >= FRepeatCount &&
        IdleTimeOver(item.LastAlarmMs, nowMs)) {
      AppendChannel(AlarmText, "Frequency warning on channel ", item.Channel);
      item.IsBad = true;
      item.LastAlarmMs = nowMs;
      item.FreqGoodCount = 0;
    } else if (item.FreqGoodCount >= FRepeatCount) {
      AppendChannel(EndedText, "Frequency ok on channel ", item.Channel);
      item.IsGood = true;
      item.IsBad = false;
      item.FreqGoodCount = 0;
    }
  }
  // The reference check needs at least two enabled reference channels among the reported ones.
  if (refChannels < 2) return;

  // anyLow and anyHigh include every enabled out-of-range channel, reference or not. For example,
  // both references low while another alarm channel is high does not count against the reference.
  if (refBad == refChannels && anyLow != anyHigh) {
    ++FRefBadCount;
    FRefIsGood = false;
    FRefGoodCount = 0;
  } else {
    FRefBadCount = 0;
    if (FRefIsBad) ++FRefGoodCount;
  }
  // Same raise and end rules as for one channel, with the reference's own counters and idle time.
  if (FRefBadCount >= FRepeatCount && !FRefIsBad && IdleTimeOver(FRefLastAlarmMs, nowMs)) {
    AppendReference(AlarmText, "Reference clock warning");
    FRefIsBad = true;
    FRefLastAlarmMs = nowMs;
    FRefGoodCount = 0;
  } else if (FRefGoodCount >= FRepeatCount) {
    AppendReference(EndedText, "Reference clock ok");
    FRefIsGood = true;
    FRefIsBad = false;
    FRefGoodCount = 0;
  }
}

// Stateless check: a missing channel, a disabled one, NaN and 0 all count as no deviation.
bool TClockAlarmDefs::CheckFrequency(int Channel, double Frequency) const {
  const TClockAlarmItem* item = GetDefinition(Channel);
  if (item == nullptr || !item->Enabled() || std::isnan(Frequency) || Frequency == 0) return false;
  return Frequency < item->Frequence - item->Epsilon || Frequency > item->Frequence + item->Epsilon;
}

// Differences are noted before each channel is overwritten. Channel numbers are not copied, and
// the destination's counters restart.
bool TClockAlarmDefs::CopyTo(TClockAlarmDefs& Destination) const {
  bool changed = FRepeatCount != Destination.FRepeatCount || FIdleTime != Destination.FIdleTime ||
                 FLogAlarm != Destination.FLogAlarm;
  for (size_t i = 0; i < FDefinitions.size(); ++i) {
    const TClockAlarmItem& from = FDefinitions[i];
    TClockAlarmItem& to = Destination.FDefinitions[i];
    changed = changed || from.ChannelName != to.ChannelName || from.ChannelColor != to.ChannelColor ||
              from.Frequence != to.Frequence || from.Epsilon != to.Epsilon || from.Alarm != to.Alarm ||
              from.RefAlarm != to.RefAlarm;
    to.ChannelName = from.ChannelName;
    to.ChannelColor = from.ChannelColor;
    to.Frequence = from.Frequence;
    to.Epsilon = from.Epsilon;
    to.Alarm = from.Alarm;
    to.RefAlarm = from.RefAlarm;
  }
  Destination.FRepeatCount = FRepeatCount;
  Destination.FIdleTime = FIdleTime;
  Destination.FLogAlarm = FLogAlarm;
  Destination.ResetState();
  return changed;
}

// 0 and NaN are ignored, keeping the previous nominal.
void TClockAlarmDefs::SetNomFreq(int Channel, double Frequency) {
  TClockAlarmItem* item = GetDefinition(Channel);
  if (item != nullptr && Frequency != 0 && !std::isnan(Frequency)) item->Frequence = Frequency;
}

void TClockAlarmDefs::ResetState() {
  for (TClockAlarmItem& item : FDefinitions) item.ResetState();
  FRefBadCount = 0;
  FRefGoodCount = 0;
  FRefLastAlarmMs.reset();
  FRefIsBad = false;
  FRefIsGood = true;
}

void TClockAlarmDefs::ReadSettings(TAppSettings& Settings, std::string_view Prefix) {
  // Format version 1 or lower uses four keys per channel, and later versions use one combined
  // string. A combined string that fails to parse resets the channel to the defaults.
  const bool oldLayout = Settings.VersionFormat() <= 1;
  for (TClockAlarmItem& item : FDefinitions) {
    const std::string key = Key(Prefix, "Alarm_Def", item.Channel);
    if (oldLayout) {
      item.Frequence = Settings.GetValue(key + "_Freq", TClockAlarmItem::kDefaultFrequence);
      item.Epsilon = Settings.GetValue(key + "_Eps", TClockAlarmItem::kDefaultEpsilon);
      item.Alarm = Settings.GetValue(key + "_Alarm", false);
      item.RefAlarm = Settings.GetValue(key + "_RefAlarm", false);
    } else if (!ParseDefinition(Settings.GetValue(key, ""), Settings.FormatSettings(), item)) {
      item.Frequence = TClockAlarmItem::kDefaultFrequence;
      item.Epsilon = TClockAlarmItem::kDefaultEpsilon;
      item.Alarm = false;
      item.RefAlarm = false;
    }
  }
  // The setters clamp the values read: repeat count to at least 1, idle time to at least 0.
  SetRepeatCount(Settings.GetValue(Key(Prefix, "Alarm_Repeat"), int32_t{kDefaultRepeatCount}));
  SetIdleTime(Settings.GetValue(Key(Prefix, "Alarm_Idle"), int32_t{kDefaultIdleMinutes}));
  FLogAlarm = Settings.GetValue(Key(Prefix, "Alarm_LogAlarm"), false);
  // New settings restart the supervision of every channel and of the reference.
  ResetState();
}

// Always writes the combined layout and marks format version 2, so a later ReadSettings parses the
// strings.
void TClockAlarmDefs::SaveSettings(TAppSettings& Settings, std::string_view Prefix) const {
  const NumberFormat& format = Settings.FormatSettings();
  for (const TClockAlarmItem& item : FDefinitions) {
    std::string value = FloatToText(item.Frequence, format);
    value += kPartSeparator;
    value += FloatToText(item.Epsilon, format);
    value += kPartSeparator;
    value += item.Alarm ? "True" : "False";
    value += kPartSeparator;
    value += item.RefAlarm ? "True" : "False";
    Settings.SetValue(Key(Prefix, "Alarm_Def", item.Channel), value);
  }
  Settings.SetValue(Key(Prefix, "Alarm_Repeat"), static_cast<int32_t>(FRepeatCount));
  Settings.SetValue(Key(Prefix, "Alarm_Idle"), static_cast<int32_t>(FIdleTime));
  Settings.SetValue(Key(Prefix, "Alarm_LogAlarm"), FLogAlarm);
  Settings.SetVersionFormat(2);
}

}  // namespace orb
