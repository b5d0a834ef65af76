/*
 * Builds the program's main settings on top of the base store. At construction it settles the
 * layout version, the two decimal separators, the temperature unit, the mail choice, the 24
 * nominal frequencies and the test-option bits. It then publishes a snapshot of the log options.
 * Setters write their key and, when the value belongs to the snapshot, publish again so that other
 * threads see it. Nominal frequencies are kept as six keys of four numbers each, handled by free
 * functions that a caller can point at another prefix.
 */
#include "settings/ORB_Settings.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "platform/Files.h"
#include "settings/EMailServerLogin.h"

namespace orb {

namespace {

constexpr int kLatestVersionFormat = 6;
constexpr std::array<const char*, 6> kNomFreqKeys = {
    "NomFreq1_4", "NomFreq5_8", "NomFreq9_12", "NomFreq13_16", "NomFreq17_20", "NomFreq21_24"};
constexpr int kChannelsPerKey = 4;
constexpr std::string_view kNomFreqSeparator = "; ";

// Paths are built below by appending names such as Debug/ directly, so the folder must end in '/';
// an empty folder becomes just '/'.
std::string WithTrailingDelimiter(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string TORBSettings::DefaultFileName() { return (ProgramFolder() / "ORB_App.ini").string(); }

TORBSettings::TORBSettings(const std::string& iniFileName)
    : TORBSettings(iniFileName, ProgramFolder().string()) {}

TORBSettings::TORBSettings(const std::string& iniFileName, const std::string& exeFolder)
    : FExePath(WithTrailingDelimiter(exeFolder)) {
  if (!iniFileName.empty()) LoadFromFile(iniFileName);
  // A result of 0 means the key was missing or held 0. SetVersionFormat raises the version to the
  // latest, and every later save writes that value.
  if (GetVersionFormat() == 0) {
    SetVersionFormat(kLatestVersionFormat);
    // A new file follows the latest layout from its first key on, and says
    // so: readers that ask the file for its version must not take it for
    // the oldest layout.
    if (!ValuesLoaded()) SetValue("INI_Version", int32_t{kLatestVersionFormat});
  }

  // Both formats start from the store's own, so a missing DecSepWin or DecSepLog key is appended
  // with that separator.
  FFormatSettingsWin = FormatSettings();
  FFormatSettingsLog = FormatSettings();
  const char decimalSeparator = FormatSettings().DecimalSeparator;
  ApplyDecSepWin(GetValue("DecSepWin", decimalSeparator));
  ApplyDecSepLog(GetValue("DecSepLog", decimalSeparator));
  // From here on this file's floating-point values use the log separator.
  SetFormatSettings(FFormatSettingsLog);

  FTempUnit = GetValue("TempUnit", int32_t{0});
  FMailIsDefault = GetValue("eMail_isDefault", true);
  // The built-in account is rewritten at every start. ORB ships no mail
  // relay of its own, so it stays empty and the user's own account is used.
  BuiltInLogin().SaveSettings(*this, kDefaultLoginPrefix);

  FGlobalNomFrequ = GetValue("GlobalNomFrequ", false);
  ReadNomFrequs();

  // Character i set to '1' turns on bit i, and only the first eight characters count; for example,
  // 10100000 gives bits 0 and 2, value 5.
  const std::string testOptions = GetValue("TestOptions", "00000000");
  for (size_t i = 0; i < std::min<size_t>(testOptions.size(), 8); ++i) {
    if (testOptions[i] == '1') FTestOptions |= static_cast<uint8_t>(1u << i);
  }
  PublishLogOptions();
}

bool TORBSettings::HoldsSecrets() const {
  // The password keys match without regard to case, as name lookups do. A line longer than the key
  // has a non-empty value, so eMail_Config_Pass=x counts and eMail_Config_Pass= does not.
  for (const std::string_view prefix : {kDefaultLoginPrefix, kConfigLoginPrefix}) {
    const std::string key = std::string(prefix) + "Pass=";
    for (const std::string& line : Lines()) {
      if (line.size() > key.size() && strncasecmp(line.c_str(), key.c_str(), key.size()) == 0) return true;
    }
  }
  return false;
}

void TORBSettings::SetDecSepWin(char separator) {
  ApplyDecSepWin(separator);
  PublishLogOptions();
}

bool TORBSettings::SetDecSepLog(char separator) {
  const bool timeFormatChanged = ApplyDecSepLog(separator);
  PublishLogOptions();
  return timeFormatChanged;
}

void TORBSettings::ApplyDecSepWin(char separator) {
  // Only '.' and ',' are accepted; any other character leaves both the format and the key
  // unchanged.
  if (separator != '.' && separator != ',') return;
  FFormatSettingsWin = NumberFormat::WithDecimalSeparator(separator);
  SetValue("DecSepWin", std::string(1, separator));
}

bool TORBSettings::ApplyDecSepLog(char separator) {
  if (separator != '.' && separator != ',') return false;
  const char previous = FFormatSettingsLog.DecimalSeparator;
  FFormatSettingsLog = NumberFormat::WithDecimalSeparator(separator);
  SetValue("DecSepLog", std::string(1, separator));
  bool timeFormatChanged = false;
  // Only the first occurrence of the old separator in the time format is swapped; for example,
  // going from '.' to ',' turns YYMMDD HHNNSS.ZZZ into YYMMDD HHNNSS,ZZZ. The result tells the
  // caller whether the time format changed.
  if (separator != previous) {
    std::string format = LogTimeFormat();
    const size_t at = format.find(previous);
    if (at != std::string::npos) {
      format[at] = separator;
      SetValue("LogTimeFormat", format);
      timeFormatChanged = true;
    }
  }
  return timeFormatChanged;
}

double TORBSettings::GetNomFreq(int channel) const {
  // Channels count from 1, so channel 5 maps to index 4; anything outside 1..24 reads 0.
  if (channel < 1 || channel > kNomFreqChannels) return 0;
  return FNom_Frequ[static_cast<size_t>(channel - 1)];
}

void TORBSettings::SetNomFreq(int channel, double value) {
  // All six keys are rewritten even when the channel is out of range; texts that did not change
  // write nothing.
  if (channel >= 1 && channel <= kNomFreqChannels) FNom_Frequ[static_cast<size_t>(channel - 1)] = value;
  SaveNomFrequs();
}

void TORBSettings::SaveNomFrequs() { SaveNomFreqKeys(*this, "", FNom_Frequ, FFormatSettingsWin); }

void TORBSettings::ReadNomFrequs() { ReadNomFreqKeys(*this, "", FNom_Frequ); }

void ReadNomFreqKeys(TAppSettings& settings, std::string_view prefix,
                     std::array<double, 24>& values) {
  for (size_t key = 0; key < kNomFreqKeys.size(); ++key) {
    // Key number key holds indexes key*4 to key*4+3; for example, NomFreq5_8 fills indexes 4 to 7,
    // which are channels 5 to 8.
    const std::string text = settings.GetValue(std::string(prefix) + kNomFreqKeys[key], "");
    std::string_view rest = text;
    for (size_t i = 0; i < kChannelsPerKey; ++i) {
      // Items are split at "; ". Once the text runs out, the remaining items are empty.
      const size_t end = rest.find(kNomFreqSeparator);
      const std::string_view item = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view()
                                           : rest.substr(end + kNomFreqSeparator.size());
      double value = 0;
      const std::string normalized =
          NormalizeDecimalSeparator(item, settings.FormatSettings().DecimalSeparator);
      // A nominal frequency that is not a finite number counts as unset.
      if (!TryTextToFloat(normalized, value, settings.FormatSettings()) || !std::isfinite(value)) {
        value = 0;
      }
      values[key * kChannelsPerKey + i] = value;
    }
  }
}

void SaveNomFreqKeys(TAppSettings& settings, std::string_view prefix,
                     const std::array<double, 24>& values, const NumberFormat& format) {
  for (size_t key = 0; key < kNomFreqKeys.size(); ++key) {
    std::string text;
    for (size_t i = 0; i < kChannelsPerKey; ++i) {
      // Each number is written 22 wide with 11 decimals and followed by "; ", so every key ends
      // with a separator. The reader takes exactly four items and ignores the rest.
      text += FloatToFixedWidth(values[key * kChannelsPerKey + i], 22, 11, format);
      text += kNomFreqSeparator;
    }
    settings.SetValue(std::string(prefix) + kNomFreqKeys[key], text);
  }
}

bool TORBSettings::GetTestOption(int i) const {
  return i >= 0 && i < 8 && (FTestOptions & (1u << i)) != 0;
}

const char* TORBSettings::TempUnitString() const {
  // A unit of 0 picks the text ending in C; any other value picks the one ending in F.
  return FTempUnit == 0 ? "\xC2\xB0"
                          "C"
                        : "\xC2\xB0"
                          "F";
}

void TORBSettings::SetTempUnit(int32_t value) {
  FTempUnit = value;
  SetValue("TempUnit", value);
  PublishLogOptions();
}

void TORBSettings::SetMailIsDefault(bool value) {
  FMailIsDefault = value;
  // The mail choice and GlobalNomFrequ are not part of the log snapshot, so these setters publish
  // nothing.
  SetValue("eMail_isDefault", value);
}

void TORBSettings::SetGlobalNomFrequ(bool value) {
  FGlobalNomFrequ = value;
  SetValue("GlobalNomFrequ", value);
}

bool TORBSettings::AppDebugLog(bool professionalMode) {
  return GetValue("Debug_LogMain", professionalMode);
}

void TORBSettings::SetAppDebugLog(bool value) { SetValue("Debug_LogMain", value); }

bool TORBSettings::TcpServerAllowOtherAddresses() { return GetValue("TcpServer_AllowOtherAddresses", false); }

void TORBSettings::SetTcpServerAllowOtherAddresses(bool value) {
  SetValue("TcpServer_AllowOtherAddresses", value);
}

int32_t TORBSettings::TcpServerControlPerAddress() {
  // An out-of-range value throws ESettingsValueError naming the key instead of being clamped; a
  // missing key is appended with 4.
  return GetBoundedValue("TcpServer_ControlPerAddress", 4, 1, 16);
}

int32_t TORBSettings::TcpServerClientsPerAddress() {
  return GetBoundedValue("TcpServer_ClientsPerAddress", 8, 1, 32);
}

std::string TORBSettings::DebugRootFolder() {
  // The default lies under FExePath, which the constructor made end in '/'.
  return GetValue("DebugRootFolder", FExePath + "Debug/");
}

void TORBSettings::SetDebugRootFolder(const std::string& folder) {
  SetValue("DebugRootFolder", folder);
}

std::string TORBSettings::LogRootFolder() { return GetValue("LogRootFolder", FExePath + "Logs/"); }

void TORBSettings::SetLogRootFolder(const std::string& folder) {
  SetValue("LogRootFolder", folder);
}

std::string TORBSettings::LogTimeFormat() {
  // The default's decimal mark follows the current log separator; with ',' it is YYMMDD
  // HHNNSS,ZZZ.
  return GetValue("LogTimeFormat",
                  std::string("YYMMDD HHNNSS") + FFormatSettingsLog.DecimalSeparator + "ZZZ");
}

void TORBSettings::SetLogTimeFormat(const std::string& format) {
  SetValue("LogTimeFormat", format);
  PublishLogOptions();
}

bool TORBSettings::LogTimeSourceORC() { return GetValue("LogTimeSourceORC", false); }

void TORBSettings::SetLogTimeSourceORC(bool value) {
  SetValue("LogTimeSourceORC", value);
  PublishLogOptions();
}

bool TORBSettings::LogTimeZoneSystem() { return GetValue("LogTimeZoneSystem", false); }

void TORBSettings::SetLogTimeZoneSystem(bool value) {
  SetValue("LogTimeZoneSystem", value);
  PublishLogOptions();
}

void TORBSettings::PublishLogOptions() {
  // Each log-time getter appends its key when missing. Publish keeps the old snapshot when nothing
  // differs, so readers see a new one only after a real change.
  TLogOptions options;
  options.FormatSettingsLog = FFormatSettingsLog;
  options.FormatSettingsWin = FFormatSettingsWin;
  options.LogTimeFormat = LogTimeFormat();
  options.LogTimeSourceORC = LogTimeSourceORC();
  options.LogTimeZoneSystem = LogTimeZoneSystem();
  options.TempUnit = FTempUnit;
  FLogOptions.Publish(std::move(options));
}

}  // namespace orb
