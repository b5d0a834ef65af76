/*
 * Turns what the dialog knows of a session and a chosen panel part into panel names, captions,
 * type lists, channel counts and stored sources, and maps a stored source back to its part.
 * TLogPanelPart is the key of every switch here. LogPanelSource takes its string class from
 * LogPanelStringClass, so a panel's stored source and the class the sampler later reads it with
 * agree. PhaseAndFrequencyDefinition assembles a whole definition from the same pieces. The file
 * name, menu caption and size index depend only on their arguments.
 */
#include "logging/LogDefinitionRules.h"

#include <algorithm>
#include <filesystem>

namespace orb {

std::string LogPanelName(std::string_view letter, TLogPanelPart part) {
  // Indexed by the enum value, so the order must stay that of TLogPanelPart: ("B", LTVVirtual)
  // gives "B_LTVV_" and a sensor gives "B_".
  static constexpr std::string_view kPrefixes[] = {"ORC_", "ORCV_", "LTV_", "LTVV_", ""};
  return std::string(letter) + "_" + std::string(kPrefixes[static_cast<int>(part)]);
}

std::string LogSourceCaption(const TLogSourceOffer& offer) {
  return offer.FriendlyName.empty() ? offer.Letter : offer.Letter + ": " + offer.FriendlyName;
}

std::vector<TLogPanelPart> LogPanelParts(const TLogSourceOffer& offer) {
  // A sensor gets its one part whatever its ORC and LTV flags say.
  if (offer.Sensor) return {TLogPanelPart::Sensor};
  std::vector<TLogPanelPart> parts;
  if (offer.HasORC) parts.push_back(TLogPanelPart::Counter);
  // A virtual part needs its base part and at least one virtual channel; a counter with HasORC and
  // VirtualCount 0 offers only Counter.
  if (offer.HasORC && offer.VirtualCount > 0) parts.push_back(TLogPanelPart::CounterVirtual);
  if (offer.HasLTV) parts.push_back(TLogPanelPart::LTV);
  if (offer.HasLTV && offer.LTVVirtualCount > 0) parts.push_back(TLogPanelPart::LTVVirtual);
  return parts;
}

std::vector<int> LogPanelTypes(TLogPanelPart part) {
  switch (part) {
    case TLogPanelPart::Counter:
      return {0, 1, 2, 6, 15, 3};
    case TLogPanelPart::CounterVirtual:
      return {10, 11, 12, 16, 17};
    case TLogPanelPart::LTV:
      return {kLogTypeLTV, kLogTypeLTVDiff};
    case TLogPanelPart::LTVVirtual:
      return {14};
    case TLogPanelPart::Sensor:
      return {0};
  }
  // Reached only for a value outside the named parts, which offers no types.
  return {};
}

int LogPanelChannelCount(const TLogSourceOffer& offer, TLogPanelPart part) {
  switch (part) {
    case TLogPanelPart::Counter:
    case TLogPanelPart::Sensor:
      return offer.ChannelCount;
    case TLogPanelPart::CounterVirtual:
      return offer.VirtualCount;
    case TLogPanelPart::LTV:
      return offer.LTVCount;
    case TLogPanelPart::LTVVirtual:
      return offer.LTVVirtualCount;
  }
  return 0;
}

TLogPanelPart LogPanelPartOf(const TSimpleLogDefinition& source, bool sensor) {
  if (sensor) return TLogPanelPart::Sensor;
  const uint32_t types = source.LogTypes();
  // Bit 14 is tested before the LTV mask, and the LTV mask before the virtual one, so a source
  // with bit 14 counts as LTVVirtual even when it also holds other LTV types.
  if ((types & (1u << 14)) != 0) return TLogPanelPart::LTVVirtual;
  if ((types & kLogTypesLTV) != 0) return TLogPanelPart::LTV;
  // A counter source is virtual by its stored string class alone, even when none of its types is
  // in the virtual mask.
  if ((types & kLogTypesVirtual) != 0 || source.StringClass() == sscVirtual) return TLogPanelPart::CounterVirtual;
  return TLogPanelPart::Counter;
}

std::unique_ptr<TSimpleLogDefinition> LogPanelSource(const TLogSourceOffer& offer, TLogPanelPart part,
                                                     uint32_t types, const TLogEnabledArray& enabled) {
  // Only the LTV parts go through the session's copy; a counter or sensor panel is stored with
  // copy false even when LTVInCopy is set.
  const bool copy = (part == TLogPanelPart::LTV || part == TLogPanelPart::LTVVirtual) && offer.LTVInCopy;
  return std::make_unique<TSimpleLogDefinition>(offer.Index, enabled, LogPanelStringClass(part, types), copy, types);
}

TSamplerStringClass LogPanelStringClass(TLogPanelPart part, uint32_t types) {
  // The averaging types win over bit 3, and both win over the part, so a virtual panel that logs
  // an averaging type is read with that averaging class and not with sscVirtual.
  if ((types & (1u << kLogTypeAvgShort)) != 0) return sscAvgShort;
  if ((types & (1u << kLogTypeAvgLong)) != 0) return sscAvgLong;
  if ((types & (1u << 3)) != 0) return sscSpecial;  // raw data at 1 ms
  if (part == TLogPanelPart::CounterVirtual || part == TLogPanelPart::LTVVirtual) return sscVirtual;
  return sscStandard;
}

std::unique_ptr<TLogDefinition> PhaseAndFrequencyDefinition(const std::vector<int>& sessions,
                                                            const std::string& fileName,
                                                            const std::vector<int>& sensors) {
  constexpr uint32_t kPhaseAndFrequency = (1u << 0) | (1u << 1);
  TLogEnabledArray channels{};
  // Every column of the first row is enabled, and the same array is copied into each counter and
  // sensor source.
  channels[0].fill(true);
  auto definition = std::make_unique<TLogDefinition>();
  for (const int session : sessions) {
    definition->AddDefinition(std::make_unique<TSimpleLogDefinition>(
        session, channels, LogPanelStringClass(TLogPanelPart::Counter, kPhaseAndFrequency), false,
        kPhaseAndFrequency));
  }
  // A sensor's values take the columns of the first type.
  constexpr uint32_t kSensorValues = 1u << 0;
  for (const int session : sensors) {
    definition->AddDefinition(std::make_unique<TSimpleLogDefinition>(
        session, channels, LogPanelStringClass(TLogPanelPart::Sensor, kSensorValues), false,
        kSensorValues));
  }
  // File size 0 means no size limit: the sampler starts a new file for size only when FileSize()
  // is above 0.
  definition->SetFileName(fileName);
  definition->SetPrependDate(false);
  definition->SetAddHeader(true);
  definition->SetFileSize(0);
  definition->SetEnabled(true);
  return definition;
}

std::string AutoLogFileName(uint32_t firstPanelTypes, std::string_view letters, int number) {
  std::string name;
  // Tokens follow ascending bit order, not the dialog's order: types 0 and 1 with letters "AB" and
  // number 3 give the token of 0, then the token of 1, then "_AB_3.txt".
  for (int type = 0; type < kLogTypeCount; ++type) {
    if ((firstPanelTypes & (1u << type)) != 0) name += LogTypeInfo(type)->FileToken;
  }
  return name + "_" + std::string(letters) + "_" + std::to_string(number) + ".txt";
}

bool LogDefinitionComplete(const std::vector<const TSimpleLogDefinition*>& panels) {
  // An empty list is never complete; each panel needs at least one type and something enabled in
  // row 1 (channels) or row 3 (cards).
  return !panels.empty() &&
         std::all_of(panels.begin(), panels.end(), [](const TSimpleLogDefinition* panel) {
           return panel->LogTypes() != 0 && (panel->AnyEnabled(1) || panel->AnyEnabled(3));
         });
}

std::string LogMenuCaption(int number, const std::string& fileName, const std::string& programFolder) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(fileName).lexically_normal();
  // The paths are compared lexically only, without touching the disk; an empty programFolder
  // leaves below empty, so an absolute file then shows just its name.
  const fs::path below = programFolder.empty() ? fs::path() : file.lexically_relative(fs::path(programFolder).lexically_normal());
  // With folder "/prog", "/prog/logs/a.txt" gives below "logs/a.txt" and, for number 2, the
  // caption "&2 Log logs/a.txt", while "/data/a.txt" gives "../data/a.txt", which starts with
  // "..", so only "a.txt" is shown.
  const bool inside = file.is_relative() || (!below.empty() && *below.begin() != "..");
  const fs::path shown = file.is_relative() ? file : inside ? below : file.filename();
  return "&" + std::to_string(number) + " Log " + shown.string();
}

int LogFileSizeIndex(int64_t bytes) {
  const auto& sizes = TLogDefinition::kFileSizes;
  // Only an exact byte count matches; any other stored size falls back to index 0.
  const auto found = std::find(sizes.begin(), sizes.end(), bytes);
  return found == sizes.end() ? 0 : static_cast<int>(found - sizes.begin());
}

}  // namespace orb
