#pragma once
// The rules of the dialog "Define Log Configuration", without a window: the
// automatic file name, the string class of a panel, when "Ok" is allowed
// and the size choices.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/App_LogDefinition.h"

namespace orb {

// What a panel of the dialog logs: one part of one session.
enum class TLogPanelPart { Counter, CounterVirtual, LTV, LTVVirtual, Sensor };

// A session as the dialog offers it to be logged.
struct TLogSourceOffer {
  int Index = 0;
  std::string Letter;
  std::string FriendlyName;
  bool Sensor = false;
  bool HasORC = false;
  bool HasLTV = false;
  // The LTV part is logged through the session's copy.
  bool LTVInCopy = false;
  int ChannelCount = 0;  // counter or sensor channels
  int VirtualCount = 0;
  int LTVCount = 0;
  int LTVVirtualCount = 0;
  int ODICount = 0;
  uint32_t SerialNumber = 0;
};

// "A" or "A: friendly name".
std::string LogSourceCaption(const TLogSourceOffer& offer);
// The parts a session can log: a sensor its values; a counter its ORC part,
// its LTV part and their virtual channels where it has them.
std::vector<TLogPanelPart> LogPanelParts(const TLogSourceOffer& offer);
// The types a panel of `part` offers, in the dialog's order; a sensor's
// values take the columns of type 0.
std::vector<int> LogPanelTypes(TLogPanelPart part);
// The channels "Select All" enables; 0 when the session does not know them.
int LogPanelChannelCount(const TLogSourceOffer& offer, TLogPanelPart part);
// The part a stored source logs.
TLogPanelPart LogPanelPartOf(const TSimpleLogDefinition& source, bool sensor);
// The source of a panel, with its copy flag and string class.
std::unique_ptr<TSimpleLogDefinition> LogPanelSource(const TLogSourceOffer& offer, TLogPanelPart part,
                                                     uint32_t types, const TLogEnabledArray& enabled);

// "ORC_", "ORCV_", "LTV_", "LTVV_" or "" for sensors, after the letter and "_".
std::string LogPanelName(std::string_view letter, TLogPanelPart part);
TSamplerStringClass LogPanelStringClass(TLogPanelPart part, uint32_t types);
// The file-name tokens of the first panel's types, "_", the letters of the
// sources in the order added, "_", the definition number and ".txt".
std::string AutoLogFileName(uint32_t firstPanelTypes, std::string_view letters, int number);
// Phase and frequency of channels 1 to 24 of each counter session in
// `sessions` (the first the main source), then the values of each sensor
// session in `sensors`, into `fileName`, with a header, no date prefix, no
// size limit, enabled.
std::unique_ptr<TLogDefinition> PhaseAndFrequencyDefinition(const std::vector<int>& sessions,
                                                            const std::string& fileName,
                                                            const std::vector<int>& sensors = {});

// Every panel has a type and a channel or card.
bool LogDefinitionComplete(const std::vector<const TSimpleLogDefinition*>& panels);

// The "&Logging" entry of definition `number`: "&" + number + " Log " + the
// file name, relative to `programFolder` when it lies below it, else bare.
std::string LogMenuCaption(int number, const std::string& fileName, const std::string& programFolder);

constexpr std::array<std::string_view, 6> kLogFileSizeCaptions = {"unlimited", "128 MB", "256 MB",
                                                                  "512 MB",    "1 GB",   "2 GB"};
// The caption index of a stored size; a size not offered shows "unlimited".
int LogFileSizeIndex(int64_t bytes);

}  // namespace orb
