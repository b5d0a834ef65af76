// The main window's menu commands on a session's connection and channel
// names, the manuals, the about box and the options.

#include <filesystem>
#include <optional>
#include <string>

#include "session/ORB_Sessions.h"
#include "settings/LogOptions.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/AboutBox.h"
#include "ui/dialogs/ChannelColorName.h"
#include "ui/views/ViewBase.h"

namespace orb {

// Returns without doing anything when there is no session at index, no dialog seam, or the dialog
// is cancelled. After either branch, the captions, the notifications' session list, the menus and
// the status bar are refreshed.
void MainWindow::ChangeSourceExecute(int index) {
  TSessionItem* session = FCore->AnySession(index);
  if (session == nullptr || FServices.Seams.Dialogs == nullptr) return;
  const std::optional<TNewSource> source = FServices.Seams.Dialogs->ChangeSource(*session, FCore->Settings());
  if (!source) return;
  if (source->SessionType != session->SessionType()) {
    ChangeSessionKind(index, *source);
  } else {
    // Both comparisons run before SetOpenParams overwrites the session's values, so they compare
    // the dialog's choice with the old settings.
    const bool newConnection = source->OpenString != session->OpenString();
    const bool nameChanged = source->FriendlyName != session->FriendlyName();
    FCore->WithAnySession(index, [&](TSessionItem& item) {
      // The log files of the old connection end before the new one starts.
      if (newConnection) {
        // The device closes before the sampler's files. CloseFilesSession is called with false and
        // with true, so neither file set of the session is left open.
        item.CloseDevice(false);
        FCore->Sampler().CloseFilesSession(index, false);
        FCore->Sampler().CloseFilesSession(index, true);
      }
      item.SetOpenParams(source->OpenString, source->ConnectionType, source->FriendlyName, source->Color);
    });
    if (nameChanged) FCore->SessionInfoChanged();
    // A session that is not running is reopened even when its open string is unchanged, so
    // confirming the dialog also retries a closed device. A running session with the same
    // connection keeps running and only takes the new name and colour.
    if (newConnection || !session->IsRunning()) ReopenSourceExecute(index);
  }
  RenumberCaptions();
  FNotifications->List().UpdateSessionList(NotifySessions(*FCore));
  FMenus->Rebuild();
  UpdateStatusBar();
}

void MainWindow::ChangeSessionKind(int index, const TNewSource& source) {
  // The views read the old session's stores, and they show what only that
  // kind of session has: they go with it, and the new one gets the views
  // a new session of its kind gets.
  CloseViewsOf(index);
  std::string error;
  // ReplaceSession reports failure with a negative result and puts its reason in error. The views
  // are already closed by then, so a failed replacement leaves the index without views, and only
  // the error reaches the application messages.
  if (FCore->ReplaceSession(index, source.OpenString, source.ConnectionType, error) < 0) {
    AddAppError(error);
    return;
  }
  // The dialog's name and colour are applied only after the replacement, so they go to the new
  // session.
  ApplySourceParams(index, source);
  CreateDefaultViewsAt(index);
}

void MainWindow::ManualExecute(bool german) {
  const std::string path = FCore->Settings().ExePath() + (german ? "ORB Handbuch.pdf" : "ORB Manual.pdf");
  std::string text;
  // A missing file and a failed open give different texts. A successful open leaves text empty, so
  // nothing is shown.
  if (!std::filesystem::is_regular_file(path)) {
    text = "File " + path + " not found";
  } else if (FServices.Seams.Opener == nullptr || !FServices.Seams.Opener->Open(path)) {
    // The system gives no reason on Linux: the usual one is a missing viewer.
    text = "Can not open the document " + path + "\r\n" + kNoViewer;
  }
  // Without a prompts seam, a failure is not shown to the user.
  if (!text.empty() && FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(text);
}

void MainWindow::ChannelColorsExecute(int index) {
  TChannelNameRequest request;
  TSessionItem* any = FCore->AnySession(index);
  if (any == nullptr) return;
  request.Letter = any->Letter();
  request.SessionColor = any->Color();
  // The channel counts change on the report thread: read them while it keeps away.
  const bool counter = FCore->WithSession(index, [&request](TQMSessionItem& session) {
    const bool open = session.IsRunning();
    // Worked cases: a closed counter offers its own names with all kChannels rows. An open one
    // with ORC offers the ORC rows and, with LTV, a second LTV table. An open LTV-only one offers
    // the LTV names as the first table with FirstIsLTV set. An open one with neither offers its
    // names with zero rows.
    if (!open || session.HasORC()) {
      request.First = session.ChannelData();
      request.FirstRows = open ? session.ORC_DM().ChannelCount() : TQM_ChannelData::kChannels;
      if (open && session.HasLTV()) {
        request.Second = session.LTVChannelData();
        request.SecondRows = session.LTV_DM().ChannelCount();
      }
    } else if (session.HasLTV()) {
      request.First = session.LTVChannelData();
      request.FirstRows = session.LTV_DM().ChannelCount();
      request.FirstIsLTV = true;
    } else {
      request.First = session.ChannelData();
      request.FirstRows = 0;
    }
  });
  // WithSession returns false when index holds no counter session. The sensor session's names are
  // read instead, with all kChannels rows unless its device runs with a data store.
  if (!counter) {
    FCore->WithSensorSession(index, [&request](TSensorSessionBase& session) {
      request.First = session.ChannelData();
      request.FirstRows = session.IsRunning() && session.DataManagement() != nullptr
                              ? session.DataManagement()->ChannelCount()
                              : TQM_ChannelData::kChannels;
    });
  }
  ChannelColorName dialog(this, std::move(request));
  if (dialog.exec() != QDialog::Accepted) return;
  SetChannelNames(index, dialog.First(), dialog.Second(), dialog.FirstIsLTV(), dialog.ChannelNameChanged());
}

void MainWindow::SetChannelNames(int index, const TQM_ChannelData& first, const std::optional<TQM_ChannelData>& ltv,
                                 bool firstIsLTV, bool namesChanged) {
  FCore->WithAnySession(index, [&](TSessionItem& session) {
    auto* counter = dynamic_cast<TQMSessionItem*>(&session);
    // FirstIsLTV routes the first table back to the LTV names, matching how ChannelColorsExecute
    // filled the request.
    if (counter != nullptr && firstIsLTV) counter->LTVChannelData() = first;
    else session.ChannelData() = first;
    // Sensor sessions, and dialogs without a second table, stop here.
    if (counter == nullptr || !ltv) return;
    counter->LTVChannelData() = *ltv;
    // The copy takes the LTV names as well, so both hold the same table.
    if (TQMSessionItem* copy = FCore->Copy(index)) copy->LTVChannelData() = *ltv;
  });
  if (namesChanged) FCore->SessionInfoChanged();
  // Every view that reads the session as either of its two bases is told, after WithAnySession has
  // returned.
  for (const TChildItem& child : FChildren) {
    if (child.View == nullptr) continue;
    for (int base = 1; base <= 2; ++base) {
      if (child.View->SessionIndex(base) == index) child.View->UpdateSession(base);
    }
  }
}

void MainWindow::AboutExecute() {
  AboutBox box(this, ORB_UI_VERSION, FCore->Settings().ExePath());
  box.exec();
}

// Choosing the separator already in use returns early, so nothing is announced for a non-change.
void MainWindow::SetDecSepWinExecute(char separator) {
  TORBSettings& settings = FCore->Settings();
  if (settings.FormatSettingsWin().DecimalSeparator == separator) return;
  settings.SetDecSepWin(separator);
  AnnounceOptions(ocDecSepWin);
}

void MainWindow::SetDecSepLogExecute(char separator) {
  TORBSettings& settings = FCore->Settings();
  if (settings.FormatSettingsLog().DecimalSeparator == separator) return;
  // SetDecSepLog reports whether the log time format changed along with the separator. When it
  // did, ocLogTimeFormat is added to the announced bits.
  const bool timeFormatChanged = settings.SetDecSepLog(separator);
  AnnounceOptions(ocDecSepLog | (timeFormatChanged ? ocLogTimeFormat : 0));
}

void MainWindow::SetTempUnitExecute(int unit) {
  TORBSettings& settings = FCore->Settings();
  if (settings.TempUnit() == unit) return;
  settings.SetTempUnit(unit);
  AnnounceOptions(ocTempUnit);
}

// The core is told first, then each live view, with the same bits. Entries that hold only KeptKeys
// have no view and are skipped.
void MainWindow::AnnounceOptions(int what) {
  FCore->AnnounceOptions(what);
  for (const TChildItem& child : FChildren) {
    if (child.View != nullptr) child.View->UpdateOptions(what);
  }
}

}  // namespace orb
