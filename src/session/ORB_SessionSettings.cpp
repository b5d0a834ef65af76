// The counter session's keys after the base keys, in the order they are
// written, and the conversions of older layouts on reading.

#include <cmath>
#include <limits>

#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "settings/ORB_Settings.h"

namespace orb {
namespace {

// Format versions of the settings file. Up to version 1, each signal name has its own key.
constexpr int kVersionSigNameKeys = 1;  // up to this version: one key per signal
constexpr int kVersionLinComb = 6;      // below it: linear combinations
// Written by SaveSettings as the format version.
constexpr int kCounterVersion = 2;
// Rate indexes run from 0 to 13, and simulator modes from 0 to 6.
constexpr int kRateIndexes = 14;
constexpr int kSimulatorModes = 7;
// Default of an absent factor key. ConvertLinearCombinations treats a key that reads exactly this
// as not present.
constexpr std::string_view kNoFactors = "0 0 0 0 ";
// Six keys of four factors each give 24 factors per linear combination.
constexpr std::array<const char*, 6> kMultKeys = {"_Mult1_4",   "_Mult5_8",   "_Mult9_12",
                                                  "_Mult13_16", "_Mult17_20", "_Mult21_24"};
constexpr size_t kFactorsPerKey = 4;

// For example, card 2 gives "ODI2_SigNames".
std::string SigNameKey(int card) { return "ODI" + IntToText(card) + "_SigNames"; }

}  // namespace

const std::string& TQMSessionItem::ODISigName(int card, int bit) const {
  static const std::string kNone;
  // Cards count from 1 and bits from 0. Out of range, a static empty string is returned, so the
  // reference stays valid.
  if (card < 1 || card > kODICards || bit < 0 || bit >= kODISignals) return kNone;
  return FODISigNames[static_cast<size_t>(card - 1)][static_cast<size_t>(bit)];
}

void TQMSessionItem::SetODISigName(int card, int bit, const std::string& name) {
  // Out-of-range card or bit is ignored.
  if (card < 1 || card > kODICards || bit < 0 || bit >= kODISignals) return;
  FODISigNames[static_cast<size_t>(card - 1)][static_cast<size_t>(bit)] = name;
}

int TQMSessionItem::LinCombChannel(int n) const {
  // Only combinations 1 and 2 exist. Any other number gives 0, as does one not converted in the
  // last read.
  return n == 1 || n == 2 ? FLinCombChannels[static_cast<size_t>(n - 1)] : 0;
}

void TQMSessionItem::ReadSettings(TAppSettings& Settings, const std::string& Prefix) {
  // The base keys come first. The reader collects errors in FErrorMessage, which is reported once
  // at the end.
  TSessionItem::ReadSettings(Settings, Prefix);
  TSessionKeyReader reader(Settings, Prefix, FErrorMessage);
  FServices.Sources->Multi_DebugFlags(FMultiId, FDebugReport, FDebugLowLevel);
  FORC_DM->SetAllanDecay(reader.Get("AllanDecay", int32_t{0}));
  FORC_DM->ChangeClockAlarms([&](IClockAlarms& alarms) { alarms.ReadSettings(Settings, Prefix); });
  FDebugStream = reader.Get("Debug_Stream", false);
  FClearBufferOnStart = reader.Get("ClearBuffer", true);
  // 0xFFFFFFFF is the value SaveSettings treats as a device not seen in this run.
  FSerialNumberINI = reader.GetU("SerialNumber", 0xFFFFFFFF);
  // The demo keys are read only for a demo connection, with the current values as defaults.
  if (FOpenString.starts_with("DemoData")) {
    FDemoChannels = reader.Get("DemoChannels", int32_t{FDemoChannels}, 0, kMaxDataChannels);
    FDemoMode =
        static_cast<uint8_t>(reader.Get("DemoMode", int32_t{FDemoMode}, 0, kSimulatorModes - 1));
    FDemoRate = reader.Get("DemoRate", int32_t{FDemoRate}, 0, kRateIndexes - 1);
    FDemoODI = reader.Get("DemoODI", FDemoODI);
    FDemoLTV = reader.Get("DemoLTV", FDemoLTV);
  }
  ReadODISigNames(reader);

  double start = reader.Get("ORCDateTimeStart", std::numeric_limits<double>::quiet_NaN());
  // An infinite stored start is treated like a missing one. ComputeStartTime compares a stored
  // start with the new one once.
  if (!std::isfinite(start)) start = std::numeric_limits<double>::quiet_NaN();
  FiniDateTime.Days = start;
  FORCtimeCheckNeeded = !std::isnan(start);

  FRunLocalTcpServer = reader.Get("RunLocalTcpServer", false);
  FLocalTcpServerPort =
      static_cast<uint16_t>(reader.Get("LocalTcpServerPort", int32_t{0}, 0, 0xFFFF));

  std::array<double, kMaxDataChannels> frequencies{};
  // Global nominal frequencies are used only in the professional version. Their keys are then read
  // without the session's prefix.
  const bool global = FProfessional && Settings.GetValue("GlobalNomFrequ", false);
  ReadNomFreqKeys(Settings, global ? "" : Prefix, frequencies);
  // All channels are set between BeginUpdate and EndUpdate.
  FORC_DM->BeginUpdate();
  for (int k = 1; k <= kMaxDataChannels; ++k) {
    FORC_DM->SetNomFreq(k, frequencies[static_cast<size_t>(k - 1)]);
  }
  FORC_DM->EndUpdate();

  reader.ReadGroup("LTV_", FLTVChannelData);
  FUseDeviceCalibration = reader.Get("UseDeviceCalibration", FUseDeviceCalibration);
  ReadVirtualChannels(reader, "VLTV_", *FLTV_DM, FVirtualLTVChannelData, FvirtualLTVDescription);
  // -1 means raw data takes the interval from the device's header (see SetDataHeader).
  FRawIntervalIndex = reader.Get("RawIntervalIndex", int32_t{-1}, -1, kRateIndexes - 1);
  FRawAvg = reader.Get("RawAvg", false);
  FORC_DM->SetRef20MHz(reader.Get("Ref20MHz", false));
  FReportStruct = reader.Get("ReportStruct", FProfessional);
  FDataPortINI = static_cast<uint16_t>(reader.Get("TCPDataPort", int32_t{0}, 0, 0xFFFF));
  FUserIdINI = static_cast<uint8_t>(reader.Get("UserID", int32_t{kNoUserId}, 0, kNoUserId));
  FDecSep = Settings.FormatSettings().DecimalSeparator;

  // Cleared first, so only combinations converted in this read have channels.
  FLinCombChannels = {};
  if (Settings.VersionFormat() < kVersionLinComb) ConvertLinearCombinations(reader);
  // Runs after every key is read, so the debug files follow the stored switches.
  ApplyDebugSwitches();
  if (!FErrorMessage.empty()) {
    LogError(".ReadSettings " + FErrorMessage);
    AddError(msgSettingsFile, 0, FErrorMessage);
  }
}

// The connection's debug files follow the stored switches, in its output
// path: the program's folder unless a debug path was set before the read.
void TQMSessionItem::ApplyDebugSwitches() {
  if (FDebugLog) {
    std::string error;
    // A failing debug log is switched off. Its error is kept only if no earlier error exists, and
    // ReadSettings reports it.
    if (!Debug(true, error)) {
      FDebugLog = false;
      if (FErrorMessage.empty()) FErrorMessage = error;
    }
  }
  if (FDebugStream) SetDebugStream(true);
}

void TQMSessionItem::ReadODISigNames(TSessionKeyReader& reader) {
  // The default names are built once and shared by all reads.
  static const TODISigNames defaults = DefaultODISigNames();
  for (int c = 1; c <= kODICards; ++c) {
    auto& names = FODISigNames[static_cast<size_t>(c - 1)];
    const auto& defaultNames = defaults[static_cast<size_t>(c - 1)];
    // In the old layout the key is "ODI" card "_SigName" bit, with bits from 1. For example, card
    // 1 bit 3 reads "ODI1_SigName3" into index 2.
    if (reader.Settings().VersionFormat() <= kVersionSigNameKeys) {
      // "ODI" card "_SigName" bit, the bit written into one buffer per card.
      std::string name = "ODI";
      AppendIntText(name, c);
      name += "_SigName";
      const size_t bitAt = name.size();
      for (int b = 1; b <= kODISignals; ++b) {
        const size_t i = static_cast<size_t>(b - 1);
        // Cuts the buffer back to the key's prefix before the next bit number.
        name.resize(bitAt);
        AppendIntText(name, b);
        names[i] = reader.Get(name, defaultNames[i]);
      }
      continue;
    }
    const std::string text = reader.Get(SigNameKey(c), std::string());
    const auto items = SplitItemList(text, kItemSeparator);
    // A short list is a broken one: none of it is taken.
    const bool complete = items.size() >= static_cast<size_t>(kODISignals);
    for (size_t i = 0; i < names.size(); ++i) {
      // Extra items beyond the card's signals are ignored.
      names[i] = complete ? std::string(items[i]) : defaultNames[i];
    }
  }
}

void TQMSessionItem::ConvertLinearCombinations(TSessionKeyReader& reader) {
  const std::string letter = Letter();
  // By default the names are "LC_" + letter + 1 and "LC_" + letter + 2.
  const std::string names =
      reader.Get("LC_Names", "LC_" + letter + "1" + std::string(kItemSeparator) + "LC_" + letter +
                                 "2" + std::string(kItemSeparator));
  const auto nameItems = SplitItemList(names, kItemSeparator);
  std::string converted;
  for (int n = 1; n <= 2; ++n) {
    TChannelFactors factors{};
    bool present = false;
    // All six keys fill one factor array, four factors per key.
    for (size_t key = 0; key < kMultKeys.size(); ++key) {
      const std::string text =
          reader.Get("LC" + IntToText(n) + kMultKeys[key], std::string(kNoFactors));
      present = present || text != kNoFactors;
      ReadFactorList(text, " ", reader.Settings().FormatSettings(),
                     factors.data() + key * kFactorsPerKey, kFactorsPerKey);
    }
    // Without a factor it would be no virtual channel at all.
    if (!present || !HasFactors(factors)) continue;
    // Each converted combination takes the next virtual channel after the last one in use. For
    // example, with channel 3 in use, it becomes channel 4 with id "V4". Past the maximum, it is
    // skipped.
    const int k = LastVirtualChannel(*FORC_DM) + 1;
    if (k > kMaxVirtualChannels) continue;
    FORC_DM->SetVirtualFactors(k, factors);
    std::string id(1, 'V');
    id += IntToText(k);
    FvirtualChannelData.SetChannelId(k, id);
    const size_t i = static_cast<size_t>(n - 1);
    FvirtualChannelData.SetChannelName(
        k, i < nameItems.size() ? std::string(nameItems[i]) : "LC_" + letter + IntToText(n));
    FLinCombChannels[i] = k;
    if (!converted.empty()) converted += "/";
    converted += IntToText(n);
    Log(".ReadSettings linear combination " + IntToText(n) + " -> virtual channel " + IntToText(k));
  }
  // With nothing converted, nothing is changed and no message is added.
  if (converted.empty()) return;
  FvirtualChannelData.SetMaxChannels(FORC_DM->VirtualChannelCount());
  // An existing description is kept. Otherwise it reads, for example, "Linear combination 1/2".
  if (FvirtualDescription.empty()) FvirtualDescription = "Linear combination " + converted;
  AddInfo(msgCompatibility, 0, "Linear combinations converted into virtual channels");
}

void TQMSessionItem::SaveSettings(TAppSettings& Settings, const std::string& Prefix) {
  const TQMHeader header = FORC_DM->ValueHeader();
  // The store's header counts only when it is ORC data with valid mode and interval.
  const bool headerKnown = header.GetIsORCData() && header.FModeValid && header.FIntervalIndexValid;
  // FIntervalMs takes the gate time before the base settings are saved.
  if (headerKnown && header.FGateTime > 0) FIntervalMs = static_cast<int>(header.FGateTime);
  TSessionItem::SaveSettings(Settings, Prefix);

  Settings.SetValue(Prefix + "AllanDecay", int32_t{FORC_DM->AllanDecay()});
  FORC_DM->ChangeClockAlarms([&](IClockAlarms& alarms) { alarms.SaveSettings(Settings, Prefix); });
  Settings.SetValue(Prefix + "Debug_Stream", FDebugStream);
  Settings.SetValue(Prefix + "ClearBuffer", FClearBufferOnStart);
  // A device not seen in this run keeps the number it had.
  Settings.SetUValue(Prefix + "SerialNumber",
                     FSerialNumber != 0xFFFFFFFF ? FSerialNumber : FSerialNumberINI);
  if (FOpenString.starts_with("DemoData")) {
    const int channels = FORC_DM->ChannelCount();
    // Demo channels are taken from the store when it has any, and mode and rate when its header is
    // known.
    if (channels > 0) FDemoChannels = channels;
    if (headerKnown) {
      FDemoMode = static_cast<uint8_t>(header.FMode);
      FDemoRate = header.FIntervalIndex;
    }
    Settings.SetValue(Prefix + "DemoChannels", int32_t{FDemoChannels});
    Settings.SetValue(Prefix + "DemoMode", int32_t{FDemoMode});
    Settings.SetValue(Prefix + "DemoRate", int32_t{FDemoRate});
    Settings.SetValue(Prefix + "DemoODI", FDemoODI);
    Settings.SetValue(Prefix + "DemoLTV", FDemoLTV);
  }
  for (int c = 1; c <= kODICards; ++c) {
    std::string text;
    for (const std::string& name : FODISigNames[static_cast<size_t>(c - 1)]) {
      // One list per card, each name followed by the separator. ReadODISigNames reads this layout.
      text.append(name).append(kItemSeparator);
    }
    Settings.SetValue(Prefix + SigNameKey(c), text);
  }
  // Unknown start time is written as NaN. ReadSettings turns any non-finite value back into NaN.
  Settings.SetValue(Prefix + "ORCDateTimeStart", FORCDateTimeStart.Days);
  Settings.SetValue(Prefix + "RunLocalTcpServer", FRunLocalTcpServer);
  Settings.SetValue(Prefix + "LocalTcpServerPort", int32_t{FLocalTcpServerPort});
  std::array<double, kMaxDataChannels> frequencies{};
  for (int k = 1; k <= kMaxDataChannels; ++k) {
    frequencies[static_cast<size_t>(k - 1)] = FORC_DM->GetNomFreqUser(k);
  }
  SaveNomFreqKeys(Settings, Prefix, frequencies, Settings.FormatSettings());
  FLTVChannelData.SaveSettings(Settings, Prefix + "LTV_");
  Settings.SetValue(Prefix + "UseDeviceCalibration", FUseDeviceCalibration);
  SaveVirtualChannels(Settings, Prefix + "VLTV_", *FLTV_DM, FVirtualLTVChannelData,
                      FvirtualLTVDescription);
  // A known header's interval index is written. Otherwise the stored raw interval index is kept.
  Settings.SetValue(Prefix + "RawIntervalIndex",
                    int32_t{headerKnown ? header.FIntervalIndex : FRawIntervalIndex});
  Settings.SetValue(Prefix + "RawAvg", FRawAvg);
  Settings.SetValue(Prefix + "Ref20MHz", FORC_DM->Ref20MHz());
  Settings.SetValue(Prefix + "ReportStruct", FReportStruct);
  Settings.SetValue(Prefix + "TCPDataPort", int32_t{FDataPortINI});
  Settings.SetValue(Prefix + "UserID", int32_t{FUserIdINI});
  Settings.SetVersionFormat(kCounterVersion);
}

}  // namespace orb
