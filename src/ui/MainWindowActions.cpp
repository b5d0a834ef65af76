// The main window's menu commands on a session's connection, the manuals,
// the about box and the options.

#include <filesystem>
#include <optional>
#include <string>

#include "settings/LogOptions.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/views/ViewBase.h"

namespace orb {

void MainWindow::ChangeSourceExecute(int index) {
  TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr || FServices.Seams.Dialogs == nullptr) return;
  const std::optional<TNewSource> source = FServices.Seams.Dialogs->ChangeSource(*session, FCore->Settings());
  if (!source) return;
  const bool newConnection = source->OpenString != session->OpenString();
  const bool nameChanged = source->FriendlyName != session->FriendlyName();
  FCore->WithSession(index, [&](TQMSessionItem& item) {
    // The log files of the old connection end before the new one starts.
    if (newConnection) {
      item.CloseDevice(false);
      FCore->Sampler().CloseFilesSession(index, false);
      FCore->Sampler().CloseFilesSession(index, true);
    }
    item.SetOpenParams(source->OpenString, source->ConnectionType, source->FriendlyName, source->Color);
  });
  if (nameChanged) FCore->SessionInfoChanged();
  if (newConnection || !session->IsRunning()) ReopenSourceExecute(index);
  RenumberCaptions();
  FNotifications->List().UpdateSessionList(NotifySessions(*FCore));
  FMenus->Rebuild();
  UpdateStatusBar();
}

void MainWindow::ManualExecute(bool german) {
  const std::string path = FCore->Settings().ExePath() + (german ? "ORB Handbuch.pdf" : "ORB Manual.pdf");
  std::string text;
  if (!std::filesystem::is_regular_file(path)) {
    text = "File " + path + " not found";
  } else if (FServices.Seams.Opener == nullptr || !FServices.Seams.Opener->Open(path)) {
    // The system gives no reason on Linux: the usual one is a missing viewer.
    text = "Can not open the document " + path + "\r\n" + kNoViewer;
  }
  if (!text.empty() && FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(text);
}

void MainWindow::AboutExecute() {
  AboutBox box(this, ORB_UI_VERSION, FCore->Settings().ExePath());
  box.exec();
}

void MainWindow::SetDecSepWinExecute(char separator) {
  TORBSettings& settings = FCore->Settings();
  if (settings.FormatSettingsWin().DecimalSeparator == separator) return;
  settings.SetDecSepWin(separator);
  AnnounceOptions(ocDecSepWin);
}

void MainWindow::SetDecSepLogExecute(char separator) {
  TORBSettings& settings = FCore->Settings();
  if (settings.FormatSettingsLog().DecimalSeparator == separator) return;
  const bool timeFormatChanged = settings.SetDecSepLog(separator);
  AnnounceOptions(ocDecSepLog | (timeFormatChanged ? ocLogTimeFormat : 0));
}

void MainWindow::SetTempUnitExecute(int unit) {
  TORBSettings& settings = FCore->Settings();
  if (settings.TempUnit() == unit) return;
  settings.SetTempUnit(unit);
  AnnounceOptions(ocTempUnit);
}

void MainWindow::AnnounceOptions(int what) {
  FCore->AnnounceOptions(what);
  for (const TChildItem& child : FChildren) {
    if (child.View != nullptr) child.View->UpdateOptions(what);
  }
}

}  // namespace orb
