// The main window's "&Logging" commands: log definitions (a new one, a
// changed one, removing one, opening or closing its file), the time column
// of the log files, and the debug files.

#include <memory>

#include "logging/ORB_MultiSampler.h"
#include "session/ORB_Sessions.h"
#include "settings/LogOptions.h"
#include "ui/InfoWindows.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/DebugSelection.h"
#include "ui/dialogs/LogTimeFormat.h"

namespace orb {

// Makes one offer per session index that holds a counter or a sensor. Holes are skipped, so Index
// keeps the session number: a counter at 0, a hole at 1 and a sensor at 2 give offers with Index 0
// and 2.
std::vector<TLogSourceOffer> MainWindow::LogSourceOffers() {
  std::vector<TLogSourceOffer> offers;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    TLogSourceOffer offer;
    offer.Index = index;
    // The report thread changes channel counts: read them while it keeps away.
    const bool counter = FCore->WithSession(index, [&](TQMSessionItem& session) {
      offer.Letter = session.Letter();
      offer.FriendlyName = session.FriendlyName();
      offer.HasORC = session.HasORC();
      offer.HasLTV = session.HasLTV();
      // True when the core holds a copy for this session index.
      offer.LTVInCopy = FCore->Copy(index) != nullptr;
      offer.ChannelCount = session.ORC_DM().ChannelCount();
      offer.VirtualCount = session.ORC_DM().VirtualChannelCount();
      offer.LTVCount = session.LTV_DM().ChannelCount();
      offer.LTVVirtualCount = session.LTV_DM().VirtualChannelCount();
      offer.ODICount = session.ORC_DM().ODICount();
      offer.SerialNumber = session.SerialNumber();
    });
    // Tried only when the index is not a counter session. A sensor offer gets just its letter,
    // name, channel count and the Sensor flag.
    const bool sensor = !counter && FCore->WithSensorSession(index, [&](TSensorSessionBase& session) {
      offer.Letter = session.Letter();
      offer.FriendlyName = session.FriendlyName();
      offer.Sensor = true;
      offer.ChannelCount = session.DataManagement()->ChannelCount();
    });
    if (counter || sensor) offers.push_back(std::move(offer));
  }
  return offers;
}

// A dIndex of -1 opens the editor for a new definition, and any other index edits a copy of that
// slot. An index for which the sampler returns no copy returns without a dialog. Number is
// one-based: with 3 slots a new definition is offered as 4, and slot 0 as 1.
void MainWindow::EditLogDefinition(int dIndex) {
  if (FServices.Seams.Dialogs == nullptr) return;
  TORB_MultiSampler& sampler = FCore->Sampler();
  const std::unique_ptr<TLogDefinition> current = dIndex >= 0 ? sampler.CopyDefinition(dIndex) : nullptr;
  if (dIndex >= 0 && current == nullptr) return;
  TLogDefinitionRequest request;
  request.Sources = LogSourceOffers();
  request.Definition = current.get();
  request.Number = dIndex >= 0 ? dIndex + 1 : sampler.SlotCount() + 1;
  request.LogFolder = FCore->Settings().LogRootFolder();
  request.ProgramFolder = FCore->Settings().ExePath();
  std::unique_ptr<TLogDefinition> chosen = FServices.Seams.Dialogs->EditLogDefinition(request);
  // A null result is a cancel, and the sampler and menus stay as they were.
  if (!chosen) return;
  if (dIndex >= 0) sampler.ChangeDefinition(dIndex, std::move(chosen));
  else sampler.AddDefinition(std::move(chosen));
  LogDefinitionsChanged();
}

void MainWindow::NewLogConfigurationExecute() { EditLogDefinition(-1); }

void MainWindow::ChangeLogConfigurationExecute(int dIndex) { EditLogDefinition(dIndex); }

void MainWindow::RemoveLogConfigurationExecute(int dIndex) {
  FCore->Sampler().RemoveDefinition(dIndex);
  LogDefinitionsChanged();
}

void MainWindow::SetLogFileOpenExecute(int dIndex, bool open) {
  FCore->Sampler().SetEnabled(dIndex, open);
  LogDefinitionsChanged();
}

void MainWindow::LogTimeSettingsExecute() {
  TORBSettings& settings = FCore->Settings();
  LogTimeFormat dialog(this);
  dialog.SetTimeFormat(settings.LogTimeFormat());
  dialog.SetTimeZoneUTC(!settings.LogTimeZoneSystem());
  dialog.SetTimeSourceORC(settings.LogTimeSourceORC());
  if (dialog.exec() != QDialog::Accepted) return;
  SetLogTime(dialog.GetTimeFormat(), dialog.GetTimeZoneUTC(), dialog.GetTimeSourceORC());
}

// Collects one bit per changed option before storing anything, so AnnounceOptions runs only when
// something really changed.
void MainWindow::SetLogTime(const std::string& format, bool utc, bool orcTime) {
  TORBSettings& settings = FCore->Settings();
  int changed = 0;
  if (format != settings.LogTimeFormat()) changed |= ocLogTimeFormat;
  if (orcTime != settings.LogTimeSourceORC()) changed |= ocLogTimeSource;
  // Settings store the zone inverted, as "system", so utc equal to LogTimeZoneSystem means the
  // zone flipped. For example, a stored system value of true with utc true sets ocLogTimeZone.
  if (utc == settings.LogTimeZoneSystem()) changed |= ocLogTimeZone;
  settings.SetLogTimeFormat(format);
  settings.SetLogTimeSourceORC(orcTime);
  // All three values are written even when they are unchanged.
  settings.SetLogTimeZoneSystem(!utc);
  if (changed != 0) AnnounceOptions(changed);
}

void MainWindow::DebugFilesExecute() {
  std::vector<TDebugSessionChoice> sessions;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    TDebugSessionChoice choice;
    choice.Index = index;
    // A false return from WithAnySession skips the index, so holes get no entry.
    if (!FCore->WithAnySession(index, [&choice](TSessionItem& session) {
          choice.Letter = session.Letter();
          choice.FriendlyName = session.FriendlyName();
          choice.Color = session.Color();
          choice.Debug = session.DebugLog();
          choice.Report = session.DebugReport();
          choice.LowLevel = session.DebugLowLevel();
          // The counter-only fields are filled only for counter sessions. For any other session
          // they keep their defaults and Counter stays false.
          const auto* counter = dynamic_cast<const TQMSessionItem*>(&session);
          choice.Counter = counter != nullptr;
          if (counter == nullptr) return;
          choice.Stream = counter->DebugStream();
          choice.TestBinary = counter->SaveBinaryData();
          choice.TestReports = counter->SaveReportData();
        })) {
      continue;
    }
    sessions.push_back(std::move(choice));
  }
  TORBSettings& settings = FCore->Settings();
  DebugSelection dialog(this, FServices.Seams, settings.DebugRootFolder(), settings.AppDebugLog(Professional()),
                        std::move(sessions));
  if (dialog.exec() != QDialog::Accepted) return;
  // The root and the app-file flag are saved before the session choices are applied to that root.
  settings.SetDebugRootFolder(dialog.Root());
  settings.SetAppDebugLog(dialog.KeepAppFile());
  ApplyDebugChoices(dialog.Root(), dialog.Sessions());
}

void MainWindow::ApplyDebugChoices(const std::string& root, const std::vector<TDebugSessionChoice>& sessions) {
  for (const TDebugSessionChoice& choice : sessions) {
    FCore->WithAnySession(choice.Index, [&](TSessionItem& session) {
      std::string error;
      // The debug path is set first. If it fails, the error is recorded on the session and none of
      // that session's other choices is applied.
      if (!session.SetDebugPath(root, error)) {
        session.AddError(msgSessionDebugLog, 0, "Session debug log failed: " + error);
        return;
      }
      // Debug logging is switched only when the choice differs. A failure is recorded, but the
      // flags below are still applied.
      if (choice.Debug != session.DebugLog() && !session.Debug(choice.Debug, error)) {
        session.AddError(msgSessionDebugLog, 0, "Session debug log failed: " + error);
      }
      session.DebugFlags(choice.Report, choice.LowLevel);
      auto* counter = dynamic_cast<TQMSessionItem*>(&session);
      if (counter == nullptr) return;
      // Each counter setter is called only when its value actually changes.
      if (choice.TestBinary != counter->SaveBinaryData()) counter->SetSaveBinaryData(choice.TestBinary);
      if (choice.TestReports != counter->SaveReportData()) counter->SetSaveReportData(choice.TestReports);
      if (choice.Stream != counter->DebugStream()) counter->SetDebugStream(choice.Stream);
    });
  }
  // Once every session is done, the info windows and status bar pick up the new debug state.
  FInfos->Sync();
  UpdateStatusBar();
}

// The refresh that every definition change runs: the logging menu, the info windows' definition
// lists, then the status bar.
void MainWindow::LogDefinitionsChanged() {
  FMenus->RebuildLogging();
  FInfos->UpdateLogDefinitions();
  UpdateStatusBar();
}

}  // namespace orb
