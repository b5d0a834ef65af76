/*
 * Builds the text of a log file: the header block of each source, the two title lines, and the
 * columns each source adds to a data line. Titles and data come from the same helpers, TypeWidth,
 * TypeChannelCount and ForEachType, and walk sources, cards, types and enabled channels in the
 * same order, so every value falls under its title. A report string holds all channels of a type
 * side by side at the type's width, and a data column is cut from it by channel number. Without a
 * report each column becomes dashes of the same width.
 */
#include "logging/LogFileFormat.h"

#include "platform/NumberFormat.h"

namespace orb {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr int kLTVAverageWidth = 15;
// Each ODI card takes nine characters, both in the lower title line and in a data line.
constexpr int kODIColumn = 9;
// With its leading blank the sync time of a data line takes 13 characters, as does the title "
// Sync Time"; without it the blank and the flag take 2, as does " S".
constexpr int kSyncTimeWidth = 12;

bool IsVirtualType(int type) { return ((kLogTypesVirtual >> type) & 1) != 0; }
bool IsCounterSource(const TLogSourceInfo& info) { return !info.IsSensor && !info.IsLTV; }
// Types whose column block begins two blanks further right.
bool IsADEVType(int type) { return type == 7 || type == 13; }

int TypeWidth(int type, const TLogSourceInfo& info) {
  // The averaging types of an LTV source use the fixed LTV width instead of the type's own width.
  if (info.IsLTV && (type == kLogTypeAvgShort || type == kLogTypeAvgLong)) return kLTVAverageWidth;
  const TLogTypeInfo* typeInfo = LogTypeInfo(type);
  // An unknown type has width 0, and AppendLogSourceColumns then adds no columns for it.
  return typeInfo != nullptr ? typeInfo->Width : 0;
}

int TypeChannelCount(int type, const TLogSourceInfo& info) {
  // Type 14 is tested first, so it takes the LTV virtual channels even on an LTV source; any other
  // type of an LTV source takes the LTV channels.
  if (type == 14) return info.LTVVirtualChannelCount;
  if (info.IsLTV) return info.LTVChannelCount;
  if (IsVirtualType(type)) return info.VirtualChannelCount;
  return info.ChannelCount;
}

const std::array<std::string, kLogEnabledColumns>& TypeNames(int type, const TLogSourceInfo& info) {
  if (type == 14) return info.LTVVirtualNames;
  if (info.IsLTV) return info.LTVNames;
  if (IsVirtualType(type)) return info.VirtualNames;
  return info.ChannelNames;
}

void AppendRight(std::string& out, std::string_view text, int width) {
  // Right-aligned and cut to width: at width 5, "abc" becomes "  abc" and "abcdefg" becomes
  // "abcde".
  if (static_cast<int>(text.size()) < width) out.append(width - text.size(), ' ');
  out += text.substr(0, static_cast<size_t>(width));
}

void AppendLine(std::string& out, std::string_view text) {
  out += text;
  out += kEol;
}

// The types of a source in ascending bit order.
template <typename Each>
void ForEachType(const TSimpleLogDefinition& definition, Each each) {
  for (int type = 0; type < kLogTypeCount; ++type) {
    if (definition.GetHasLogType(type)) each(type);
  }
}

}  // namespace

std::string LogColumnName(int type, int channel, int width,
                          const std::array<std::string, kLogEnabledColumns>& names) {
  // Channel numbers start at 1 while names are indexed from 0, so channel must lie between 1 and
  // the size of names.
  const auto name = [&](int k) -> const std::string& { return names[static_cast<size_t>(k - 1)]; };
  const std::string number = IntToText(channel);
  // These types set a channel against channel 1 and shorten the text while it does not fit below
  // width: with names "Ch3" and "Ch1", width 10 keeps "Ch3 - Ch1" (9 characters) and width 9 gives
  // "Ch3 - 1".
  if (type == 2 || type == 5 || type == 16) {
    std::string text = name(channel) + " - " + name(1);
    if (static_cast<int>(text.size()) >= width) text = name(channel) + " - 1";
    if (static_cast<int>(text.size()) >= width) text = number + " - 1";
    return text;
  }
  if (type == 6 || type == 17) {
    // These set a channel against the one before it, and channel 1 against itself; only a text
    // longer than width is shortened, and it goes straight to numbers.
    const int previous = channel > 1 ? channel - 1 : 1;
    std::string text = name(channel) + " - " + name(previous);
    if (static_cast<int>(text.size()) > width) text = number + " - " + IntToText(previous);
    return text;
  }
  // A name with at least two characters to spare gets its number in front, as "3:Ch3"; a longer
  // name stays bare and AppendRight cuts it.
  if (static_cast<int>(name(channel).size()) < width - 2) return number + ":" + name(channel);
  return name(channel);
}

std::string BuildLogHeader(const TLogDefinition& definition,
                           std::span<const TLogFileSource> sources, std::string_view message,
                           const TLogTimeSettings& time) {
  std::string out;
  AppendLine(out, "#Filename:  " + definition.FileName());
  AppendLine(out, "#Message:   " + std::string(message));
  AppendLine(out, std::string("#Time:      ") + (time.SourceIsDevice ? "ORC time" : "PC time") +
                      (time.ZoneUTC ? ", time zone UTC" : ", time zone local"));
  AppendLine(out, "#");
  for (const TLogFileSource& source : sources) {
    const TLogSourceInfo& info = *source.Info;
    AppendLine(out, "#Source:    [" + info.Letter +
                        (info.FriendlyName.empty() ? "" : ": " + info.FriendlyName) + "]");
    AppendLine(out, "#Device:    " + info.ConnectionString);
    // Whatever the kind, three lines follow "#Device:", then two more and a closing "#", so every
    // source block has eight lines.
    if (info.IsLTV) {
      AppendLine(out, "#Mode:      LTV");
      AppendLine(out, "#");
      AppendLine(out, "#");
    } else if (info.IsSensor) {
      AppendLine(out, "#");
      AppendLine(out, "#Interval:  " + info.IntervalText);
      AppendLine(out, "#");
    } else {
      AppendLine(out, "#Mode:      " + info.ModeText);
      AppendLine(out, "#Interval:  " + info.IntervalText);
      AppendLine(out, "#Scrambler: " + info.ScramblerText);
    }
    if (info.IsLTV) {
      const TSimpleLogDefinition& part = *source.Definition;
      if (part.GetHasLogType(kLogTypeLTV) || part.GetHasLogType(kLogTypeLTVDiff)) {
        std::string line = "#LTV-Calib: ";
        // Each calibration value is formatted with the log's number settings and followed by two
        // blanks.
        for (const double value : info.LTVCalibration) {
          AppendFloatText(line, value, time.Numbers);
          line += "  ";
        }
        AppendLine(out, line);
      } else {
        AppendLine(out, "#");
      }
      AppendLine(out, "#");
    } else if (source.Definition->StringClass() == sscVirtual) {
      AppendLine(out, "#Virtual channels: " + IntToText(info.VirtualChannelCount));
      AppendLine(out, "#");
    } else {
      AppendLine(out, "#");
      AppendLine(out, "#");
    }
    AppendLine(out, "#");
  }
  // The header always ends with the same two title lines that BuildLogTitles returns on its own.
  out += BuildLogTitles(definition, sources, time);
  return out;
}

std::string BuildLogTitles(const TLogDefinition& definition,
                           std::span<const TLogFileSource> sources, const TLogTimeSettings& time) {
  // a is the upper title line and b the lower one; both start padded to the length of the time
  // format text, which stands above the time column of the data lines.
  std::string a = time.ZoneUTC ? "#zone UTC  " : "#zone local";
  std::string b = time.SourceIsDevice ? "#ORC time  " : "#PC time   ";
  const size_t timeWidth = time.TimeFormat.size();
  if (a.size() < timeWidth) a.append(timeWidth - a.size(), ' ');
  if (b.size() < timeWidth) b.append(timeWidth - b.size(), ' ');
  for (const TLogFileSource& source : sources) {
    const TLogSourceInfo& info = *source.Info;
    const TSimpleLogDefinition& part = *source.Definition;
    if (IsCounterSource(info)) {
      // Option() chooses the sync time column; GetSampleData passes the same flag to
      // AppendLogSourceColumns, so titles and data agree.
      if (definition.Option()) {
        b += "    Sync Time";
        a.append(13, ' ');
      } else {
        b += " S";
        a.append(2, ' ');
      }
      // Cards run by number up to ODICount and the column limit, skipping those not enabled in row
      // 3; each title is padded or cut to nine characters.
      for (int card = 1; card <= info.ODICount && card <= kLogEnabledColumns; ++card) {
        if (!part.IsEnabled(3, card)) continue;
        std::string title = "  ODI" + IntToText(card);
        title.resize(kODIColumn, ' ');
        b += title;
        a.append(kODIColumn, ' ');
      }
    }
    // The type's title goes into a at the type's width, above its first channel column; b takes
    // one column for each enabled channel, and a is then padded to b so the next type starts
    // level.
    ForEachType(part, [&](int type) {
      const TLogTypeInfo& typeInfo = *LogTypeInfo(type);
      const int width = TypeWidth(type, info);
      if (IsADEVType(type)) {
        b += "  ";
        a += "   ";
        a += typeInfo.Title;
      } else {
        // A sensor has one type of its own, which takes the first type's columns.
        AppendRight(a, info.IsSensor ? std::string_view("Sensor") : typeInfo.Title, width);
      }
      const auto& names = TypeNames(type, info);
      // Channels above kLogEnabledColumns are never titled or logged.
      const int channels = std::min(TypeChannelCount(type, info), kLogEnabledColumns);
      for (int channel = 1; channel <= channels; ++channel) {
        if (part.IsEnabled(1, channel)) {
          AppendRight(b, LogColumnName(type, channel, width, names), width);
        }
      }
      if (a.size() < b.size()) a.append(b.size() - a.size(), ' ');
    });
  }
  std::string out;
  AppendLine(out, a);
  AppendLine(out, b);
  return out;
}

void AppendLogSourceColumns(std::string& line, bool withSyncTime, const TLogFileSource& source,
                            const TReportViews* report, std::string_view syncTime) {
  const TLogSourceInfo& info = *source.Info;
  const TSimpleLogDefinition& part = *source.Definition;
  const bool counter = IsCounterSource(info);
  if (counter) {
    // Every counter block begins with a blank, then either the 12-character sync time or the first
    // character of report string 0, the sync flag, which becomes "-" when it is missing.
    line += ' ';
    if (withSyncTime) {
      if (report != nullptr) {
        AppendRight(line, syncTime, kSyncTimeWidth);
      } else {
        line.append(kSyncTimeWidth, '-');
      }
    } else {
      const std::string_view first = report != nullptr ? (*report)[0] : std::string_view();
      line += first.empty() ? '-' : first[0];
    }
    // ODI values come from report string 5, nine characters per card at (card - 1) * 9, placed by
    // card number, so skipping a disabled card does not shift the others.
    const std::string_view odi = report != nullptr ? (*report)[5] : std::string_view();
    for (int card = 1; card <= info.ODICount && card <= kLogEnabledColumns; ++card) {
      if (!part.IsEnabled(3, card)) continue;
      const size_t at = static_cast<size_t>(card - 1) * kODIColumn;
      if (report != nullptr && at + kODIColumn <= odi.size()) {
        line += odi.substr(at, kODIColumn);
      } else {
        line += ' ';
        line.append(kODIColumn - 1, '-');
      }
    }
  }
  ForEachType(part, [&](int type) {
    const TLogTypeInfo& typeInfo = *LogTypeInfo(type);
    const int width = TypeWidth(type, info);
    if (IsADEVType(type)) line += "  ";
    if (width <= 0) return;
    std::string_view columns;
    // A type's values sit in report string Slot - 1; a slot outside 1 to kReportStringSlots leaves
    // the type with fillers.
    if (report != nullptr && typeInfo.Slot >= 1 && typeInfo.Slot <= kReportStringSlots) {
      columns = (*report)[static_cast<size_t>(typeInfo.Slot - 1)];
      // Slot 1 of a counter begins with the sync flag.
      if (counter && typeInfo.Slot == 1 && !columns.empty()) columns.remove_prefix(1);
    }
    const int channels = std::min(TypeChannelCount(type, info), kLogEnabledColumns);
    for (int channel = 1; channel <= channels; ++channel) {
      if (!part.IsEnabled(1, channel)) continue;
      // Offsets go by channel number, not by enabled position: at width 10, channel 3 takes
      // characters 20 to 29 and needs a string of at least 30.
      const size_t at = static_cast<size_t>(channel - 1) * static_cast<size_t>(width);
      // An empty string gives a blank and width - 1 dashes; a string too short for the channel
      // gives width dashes.
      if (columns.empty()) {
        line += ' ';  // the filler block of a missing report
        line.append(static_cast<size_t>(width - 1), '-');
      } else if (at + static_cast<size_t>(width) <= columns.size()) {
        line += columns.substr(at, static_cast<size_t>(width));
      } else {
        line.append(static_cast<size_t>(width), '-');
      }
    }
  });
}

}  // namespace orb
