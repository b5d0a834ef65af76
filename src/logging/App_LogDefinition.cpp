/*
 * Implements log definitions. A TSimpleLogDefinition holds one source: its session index and copy
 * flag, a bit set of log types, a buffer class and a 4×24 grid of enabled flags. A TLogDefinition
 * owns an ordered list of these sources together with the file options. Both read and write
 * themselves through TAppSettings under a prefix the caller gives; a file nests each source under
 * "Simple" + n + "_", and the free functions store the whole list under "Log_" + n + "_". Reading
 * bounds the counts and falls back to defaults for missing keys. ActualLogFileName turns a
 * configured name and a date into the first unused numbered path.
 */
#include "logging/App_LogDefinition.h"

#include <algorithm>

#include "platform/DateTimeFormat.h"
#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// Version formats up to 3 kept a single type under "LogType".
constexpr int32_t kSingleTypeFormat = 3;
// SaveLogDefinitions writes this format. Any format above kSingleTypeFormat makes ReadSetting read
// the "LogTypes" bit set.
constexpr int32_t kLogVersionFormat = 4;
// More sources or definitions than any configuration can have mark damaged
// settings.
constexpr int32_t kMaxSourcesPerFile = 128;
constexpr int32_t kMaxDefinitions = 256;

// Indexed by log type, so entry n describes bit n of a source's type set. The fields follow
// TLogTypeInfo: caption, file token, title, width, slot. The entries with an empty title have
// width 0.
constexpr std::array<TLogTypeInfo, kLogTypeCount> kLogTypes = {{
    {"Phase", "Phase", "Phase [Pd]", 26, 1},
    {"Frequency", "Freq", "Frequency [Hz]", 22, 2},
    {"Phase Difference ( \xCE\x94 Chan. 1)", "PhaseDiff", "Phase Difference", 26, 3},
    {"Raw Data 1ms", "Raw1ms", "RawData 1ms", 16, 4},
    {"Time Interval", "LTV", "LTV", 15, 1},
    {"Interval Difference", "LTVdiff", "LTVDiff", 15, 2},
    {"Phase Difference ( \xCE\x94 Chan. n-1)", "PhaseDiff", "Phase Difference", 26, 7},
    {"ADEV", "ADEV", "", 0, 8},
    {"Short average", "AvgShort", "Short avg", 26, 1},
    {"Long average", "AvgLong", "Long avg", 26, 1},
    {"Phase Residual", "PhaseResV", "V Phase Residual [ns]", 26, 1},
    {"Frequency", "FreqAbsV", "V FreqAbs", 22, 2},
    {"Relative Frequency", "FreqRelV", "V FreqRel", 22, 3},
    {"ADEV", "ADEVV", "", 0, 4},
    {"Time Interval", "LTVV", "V LTV", 15, 1},
    {"Phase Residual", "PhaseRes", "Phase Residual [ns]", 26, 9},
    {"Phase Difference ( \xCE\x94 Chan. 1)", "PhaseDiffV", "V Phase Difference", 26, 5},
    {"Phase Difference ( \xCE\x94 Chan. n-1)", "PhaseDiffV", "V Phase Difference", 26, 6},
}};

// Rows of the enabled grid are 1-based. Every method that takes a row checks it here first, so row
// 0 or 5 is ignored instead of indexing outside FEnabled.
bool ValidRow(int row) { return row >= 1 && row <= kLogEnabledRows; }

}  // namespace

std::string_view SamplerStringClassName(TSamplerStringClass value) {
  static constexpr std::string_view kNames[] = {"Standard", "AvgShort", "AvgLong", "Virtual",
                                                "Special"};
  // The names follow the enum values 0..4. Any other value of the int-backed enum gives an empty
  // view, which ToString prints as nothing.
  const int index = static_cast<int>(value);
  return index >= 0 && index < 5 ? kNames[index] : std::string_view();
}

// Returns a pointer into the constexpr table, so a caller may keep it for the life of the program.
const TLogTypeInfo* LogTypeInfo(int type) {
  if (type < 0 || type >= kLogTypeCount) return nullptr;
  return &kLogTypes[static_cast<size_t>(type)];
}

// ---- One source -----------------------------------------------------------------------------

TSimpleLogDefinition::TSimpleLogDefinition(int aSource, const TLogEnabledArray& aEnabled,
                                           TSamplerStringClass aStringClass, bool aSourceCopy,
                                           uint32_t aTypes)
    : FSource(aSource),
      FSourceCopy(aSourceCopy),
      FTypes(aTypes),
      FStringClass(aStringClass),
      FEnabled(aEnabled) {}

bool TSimpleLogDefinition::GetHasLogType(int aType) const {
  // Type n is bit n of FTypes. The 0..31 check keeps the shift inside the 32-bit value. Example:
  // type 4 (kLogTypeLTV) tests 0x10.
  return aType >= 0 && aType < 32 && (FTypes & (1u << aType)) != 0;
}

void TSimpleLogDefinition::SetHasLogType(int aType) {
  // Only sets a bit; clearing goes through SetLogTypes. A type outside 0..31 is dropped without
  // notice.
  if (aType >= 0 && aType < 32) FTypes |= 1u << aType;
}

// Row and column are 1-based and converted to 0-based indices into FEnabled.
bool TSimpleLogDefinition::IsEnabled(int row, int column) const {
  if (!ValidRow(row) || column < 1 || column > kLogEnabledColumns) return false;
  return FEnabled[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
}

void TSimpleLogDefinition::SetEnabled(int row, int column, bool value) {
  if (!ValidRow(row) || column < 1 || column > kLogEnabledColumns) return;
  FEnabled[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = value;
}

bool TSimpleLogDefinition::AnyEnabled(int row) const {
  if (!ValidRow(row)) return false;
  for (const bool flag : FEnabled[static_cast<size_t>(row - 1)]) {
    if (flag) return true;
  }
  return false;
}

std::string TSimpleLogDefinition::GetLogEnabledString(int row) const {
  if (!ValidRow(row)) return {};
  std::string text;
  for (const bool flag : FEnabled[static_cast<size_t>(row - 1)]) text += flag ? '1' : '0';
  return text;
}

void TSimpleLogDefinition::SetLogEnabledString(int row, std::string_view text) {
  if (!ValidRow(row)) return;
  auto& flags = FEnabled[static_cast<size_t>(row - 1)];
  // A flag is set only by a '1' at its position. Any other character, or a position past the end
  // of the text, clears it, and characters past 24 are ignored. Example: "101" sets columns 1 and
  // 3 and clears 2 and 4..24.
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = i < text.size() && text[i] == '1';
}

void TSimpleLogDefinition::UpdateSessionIndex(int oldIndex, int newIndex) {
  // Moves only a source of the old session; the copy flag is not compared.
  if (FSource == oldIndex) FSource = newIndex;
}

void TSimpleLogDefinition::ReadSetting(TAppSettings& Settings, const std::string& Prefix) {
  // A missing key gives session 0, no copy, the standard class, no types, and all flags off,
  // because "" clears each row.
  FSource = Settings.GetValue(Prefix + "SessionIndex", int32_t{0});
  FSourceCopy = Settings.GetValue(Prefix + "SourceCopy", false);
  const int32_t stringClass = Settings.GetValue(Prefix + "StringClass", int32_t{0});
  // A stored class outside sscStandard..sscSpecial becomes sscStandard, never an unnamed enum
  // value.
  FStringClass = stringClass >= sscStandard && stringClass <= sscSpecial
                     ? static_cast<TSamplerStringClass>(stringClass)
                     : sscStandard;
  // Format 3 and older hold a single type number; it becomes a one-bit set. Example: LogType 9
  // gives 0x200.
  if (Settings.VersionFormat() <= kSingleTypeFormat) {
    FTypes = 0;
    SetHasLogType(Settings.GetValue(Prefix + "LogType", int32_t{0}));
  } else {
    FTypes = Settings.GetUValue(Prefix + "LogTypes", 0);
  }
  for (int row = 1; row <= kLogEnabledRows; ++row) {
    // The keys are Prefix + "Enabled1" .. "Enabled4".
    SetLogEnabledString(row, Settings.GetValue(Prefix + "Enabled" + IntToText(row), ""));
  }
}

void TSimpleLogDefinition::SaveSettings(TAppSettings& Settings, const std::string& Prefix) const {
  // Always writes the "LogTypes" set, never the single "LogType". The report factor is not written
  // to the settings.
  Settings.SetValue(Prefix + "SessionIndex", int32_t{FSource});
  Settings.SetValue(Prefix + "SourceCopy", FSourceCopy);
  Settings.SetValue(Prefix + "StringClass", int32_t{FStringClass});
  Settings.SetUValue(Prefix + "LogTypes", FTypes);
  for (int row = 1; row <= kLogEnabledRows; ++row) {
    Settings.SetValue(Prefix + "Enabled" + IntToText(row), GetLogEnabledString(row));
  }
}

std::string TSimpleLogDefinition::ToString() const {
  // One line with every field, the report factor included, and the four flag rows as strings of 0
  // and 1.
  std::string text = "Session=" + IntToText(FSource) + "/" + (FSourceCopy ? "True" : "False") +
                     " StringClass=" + std::string(SamplerStringClassName(FStringClass)) +
                     " Types=" + IntToHex(FTypes, 8) +
                     " ReportFactor=" + FloatToShortestText(FReportFactor);
  for (int row = 1; row <= kLogEnabledRows; ++row) {
    text += " Enabled[" + IntToText(row) + "]=" + GetLogEnabledString(row);
  }
  return text;
}

// ---- One file -------------------------------------------------------------------------------

TLogDefinition::TLogDefinition(std::unique_ptr<TSimpleLogDefinition> MainDefinition) {
  // A null main definition is dropped by AddDefinition, which leaves the list empty.
  AddDefinition(std::move(MainDefinition));
}

std::unique_ptr<TLogDefinition> TLogDefinition::Clone() const {
  auto copy = std::make_unique<TLogDefinition>();
  // Each source is copy-constructed into a new object, so the clone shares no TSimpleLogDefinition
  // with this definition.
  for (const auto& source : FDefinitionList) copy->AddDefinition(std::make_unique<TSimpleLogDefinition>(*source));
  copy->FFileName = FFileName;
  copy->FPrependDate = FPrependDate;
  copy->FAddHeader = FAddHeader;
  copy->FEnabled = FEnabled;
  copy->FFileSize = FFileSize;
  copy->FDifferentDevices = FDifferentDevices;
  copy->FOption = FOption;
  copy->FKept = FKept;
  return copy;
}

void TLogDefinition::AddDefinition(std::unique_ptr<TSimpleLogDefinition> Definition) {
  // Ignoring nullptr keeps every list entry non-null. The lookups below dereference entries
  // without checking.
  if (Definition) FDefinitionList.push_back(std::move(Definition));
}

std::unique_ptr<TSimpleLogDefinition> TLogDefinition::RemoveDefinition(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  // Ownership moves out before the erase, so the returned source survives it. Later indices shift
  // down by one, and removing index 0 makes the next source the main one.
  auto taken = std::move(FDefinitionList[static_cast<size_t>(index)]);
  FDefinitionList.erase(FDefinitionList.begin() + index);
  return taken;
}

// The pointer stays owned by the list. It remains valid until the source is removed or ReadSetting
// clears the list.
TSimpleLogDefinition* TLogDefinition::GetDefinition(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FDefinitionList[static_cast<size_t>(index)].get();
}

void TLogDefinition::UpdateSessionIndex(int oldIndex, int newIndex) {
  for (const auto& definition : FDefinitionList) definition->UpdateSessionIndex(oldIndex, newIndex);
}

// aTypes is one type number, not a mask, and -1 skips the type test. A row outside 1..4 accepts
// the first source whose session matches, without looking at its flags. Example: row 3 with aTypes
// 4 needs a source with bit 4 and at least one digital-input card flag.
bool TLogDefinition::HasDefinition(int sIndex, bool sCopy, int row, int aTypes) const {
  for (const auto& definition : FDefinitionList) {
    if (definition->Source() != sIndex || definition->SourceCopy() != sCopy) continue;
    if (aTypes != -1 && !definition->GetHasLogType(aTypes)) continue;
    if (!ValidRow(row)) return true;
    if (definition->AnyEnabled(row)) return true;
  }
  return false;
}

// mask is a bit set and any shared bit matches. Example: kLogTypesLTV (0x30) matches a source that
// has type 4 or type 5.
bool TLogDefinition::HasDefinitionMask(int sIndex, bool sCopy, uint32_t mask) const {
  for (const auto& definition : FDefinitionList) {
    if (definition->Source() == sIndex && definition->SourceCopy() == sCopy &&
        (definition->LogTypes() & mask) != 0) {
      return true;
    }
  }
  return false;
}

bool TLogDefinition::HasStringClass(int sIndex, bool sCopy, TSamplerStringClass aClass) const {
  for (const auto& definition : FDefinitionList) {
    if (definition->Source() == sIndex && definition->SourceCopy() == sCopy &&
        definition->StringClass() == aClass) {
      return true;
    }
  }
  return false;
}

void TLogDefinition::ReadSetting(TAppSettings& Settings, const std::string& Prefix) {
  // Clearing first makes a read replace the list instead of appending to it. A count of 0 leaves
  // the file with no main source.
  FDefinitionList.clear();
  const int32_t count = Settings.GetBoundedValue(Prefix + "Count", 0, 0, kMaxSourcesPerFile);
  for (int32_t n = 1; n <= count; ++n) {
    auto definition = std::make_unique<TSimpleLogDefinition>();
    // Example prefix: "Log_2_Simple1_" for the first source of the second file.
    definition->ReadSetting(Settings, Prefix + "Simple" + IntToText(n) + "_");
    FDefinitionList.push_back(std::move(definition));
  }
  FFileName = Settings.GetValue(Prefix + "FileName", "");
  FPrependDate = Settings.GetValue(Prefix + "PrependDate", false);
  // AddHeader and Enabled default to true when the key is missing, matching the member defaults.
  FAddHeader = Settings.GetValue(Prefix + "AddHeader", true);
  FEnabled = Settings.GetValue(Prefix + "Enabled", true);
  int64_t size = 0;
  // The size is stored as text. Text that does not parse gives 0, and SetFileSize turns a negative
  // value into 0.
  SetFileSize(TryTextToInt64(Settings.GetValue(Prefix + "FileSize", "0"), size) ? size : 0);
  FDifferentDevices = Settings.GetValue(Prefix + "DifferentDevices", false);
  FOption = Settings.GetValue(Prefix + "Option", false);
}

void TLogDefinition::SaveSettings(TAppSettings& Settings, const std::string& Prefix) const {
  // Count lets ReadSetting read back exactly these sources. Kept is neither written nor read here.
  Settings.SetValue(Prefix + "Count", int32_t{GetCount()});
  for (int n = 1; n <= GetCount(); ++n) {
    FDefinitionList[static_cast<size_t>(n - 1)]->SaveSettings(
        Settings, Prefix + "Simple" + IntToText(n) + "_");
  }
  Settings.SetValue(Prefix + "FileName", FFileName);
  Settings.SetValue(Prefix + "PrependDate", FPrependDate);
  Settings.SetValue(Prefix + "AddHeader", FAddHeader);
  Settings.SetValue(Prefix + "Enabled", FEnabled);
  Settings.SetValue(Prefix + "FileSize", IntToText(FFileSize));
  Settings.SetValue(Prefix + "DifferentDevices", FDifferentDevices);
  Settings.SetValue(Prefix + "Option", FOption);
}

// ---- The list and the file names -------------------------------------------------------------

TLogDefinitions ReadLogDefinitions(TAppSettings& Settings) {
  TLogDefinitions definitions;
  // Each file read here keeps the member default Kept = true.
  const int32_t count = Settings.GetBoundedValue("Log_DefsCount", 0, 0, kMaxDefinitions);
  for (int32_t n = 1; n <= count; ++n) {
    auto definition = std::make_unique<TLogDefinition>();
    definition->ReadSetting(Settings, "Log_" + IntToText(n) + "_");
    definitions.push_back(std::move(definition));
  }
  return definitions;
}

void SaveLogDefinitions(TAppSettings& Settings,
                        const std::vector<const TLogDefinition*>& Definitions) {
  // Removing the keys first drops any entry for a file or source beyond the new counts, which
  // overwriting alone would leave behind. Log_DefsCount is removed as well and written again
  // below.
  Settings.RemoveKeys("Log_");
  int n = 0;
  for (const TLogDefinition* definition : Definitions) {
    // A null entry uses no number, so the saved files are numbered 1..n without gaps.
    if (definition == nullptr) continue;
    definition->SaveSettings(Settings, "Log_" + IntToText(++n) + "_");
  }
  Settings.SetValue("Log_DefsCount", int32_t{n});
  // Marks the settings as format 4, so a later read takes the "LogTypes" branch.
  Settings.SetVersionFormat(kLogVersionFormat);
}

void SaveLogDefinitions(TAppSettings& Settings, const TLogDefinitions& Definitions) {
  std::vector<const TLogDefinition*> list;
  // Only borrows raw pointers; ownership stays with Definitions.
  for (const auto& definition : Definitions) list.push_back(definition.get());
  SaveLogDefinitions(Settings, list);
}

fs::path ActualLogFileName(const std::string& configured, bool prependDate, TDateTime date,
                           const fs::path& programFolder, int firstNumber) {
  const fs::path name(configured);
  const fs::path folder = name.has_parent_path() ? name.parent_path() : programFolder;
  const std::string body = name.stem().string();
  const std::string extension = name.has_extension() ? name.extension().string() : ".txt";
  const std::string day = FormatDateTime("YYMMDD", date);
  // Starts at firstNumber but never below 1, and probes upward until a candidate does not exist.
  // fs::exists without an error_code throws filesystem_error on an OS error.
  for (int n = std::max(1, firstNumber);; ++n) {
    const std::string number = IntToText(n);
    // Example: "logs/run.csv" gives logs/run_YYMMDD_1.csv, or logs/YYMMDD_1_run.csv when
    // prependDate is set. "run" gives programFolder/run_YYMMDD_1.txt.
    const fs::path candidate = folder / (prependDate ? day + "_" + number + "_" + body + extension
                                                     : body + "_" + day + "_" + number + extension);
    if (!fs::exists(candidate)) return candidate;
  }
}

}  // namespace orb
