/*
 * Turns the debug configuration file into fifteen atomic switches and filters debug lines through
 * them before they reach the log unit. GetConfig copies the file's values into the switches. The
 * logging methods read only the switches and the log id.
 */
#include "settings/ORB_DebugConf.h"

#include "debuglog/LogUnit.h"
#include "platform/Files.h"

namespace orb {

namespace {

struct TSwitch {
  const char* Key;
  bool Default;
};

// Entry i holds the key and default of category i + 1, so the order must follow TDebugCategory;
// for example, dcMenu (6) is entry 5 and is off by default.
constexpr std::array<TSwitch, TDebugConf::kCategoryCount> kSwitches = {{
    {"AllanChild", true},
    {"ChildWin", true},
    {"GraphicChild", true},
    {"InfoChild", true},
    {"Main", true},
    {"Menu", false},
    {"Messages", true},
    {"Sampler", false},
    {"Source", true},
    {"Sync", true},
    {"TextChild", true},
    {"UserInput", true},
    {"ReportThread", true},
    {"Steering", true},
    {"AllanData", false},
}};

}  // namespace

std::string TDebugConf::DefaultFileName() {
  return (ProgramFolder() / "ORB_DebugConf.ini").string();
}

TDebugConf::TDebugConf(const std::string& iniFileName) {
  if (!iniFileName.empty()) LoadFromFile(iniFileName);
}

void TDebugConf::GetConfig() {
  for (size_t i = 0; i < kSwitches.size(); ++i) {
    // Reading appends each missing switch with its default, so the next save writes the full set
    // of switches.
    FDebugFlags[i].store(GetValue(kSwitches[i].Key, kSwitches[i].Default),
                         std::memory_order_relaxed);
  }
}

void TDebugConf::UpdateConfig() {
  // The list is emptied first so that lines removed from the file do not survive the reload;
  // without a bound file, every switch goes back to its default.
  Clear();
  if (!Filename().empty()) LoadFromFile(Filename());
  GetConfig();
}

bool TDebugConf::GetDebugFlag(int i) const {
  if (i < 1 || i > kCategoryCount) return false;
  return FDebugFlags[static_cast<size_t>(i - 1)].load(std::memory_order_relaxed);
}

bool TDebugConf::Active(int category) const { return Enabled(category) && LogActive(LogId()); }

void TDebugConf::Info(int category, std::string_view text) const {
  if (Enabled(category)) LogDebug(LogId(), text);
}

void TDebugConf::Warning(int category, std::string_view text) const {
  if (Enabled(category)) LogWarning(LogId(), text);
}

void TDebugConf::Error(int category, std::string_view text) const {
  if (Enabled(category)) LogErrorText(LogId(), text);
}

// This form has no category, so it is written whatever the switches say.
void TDebugConf::Error(std::string_view text, const std::exception& exception) const {
  LogException(LogId(), text, exception);
}

}  // namespace orb
