// The main window's "&Devices" commands: the configure-device dialog with
// its write action, the connected users of a counter; the "Intern" menu's
// raw command and device reset.

#include <memory>

#include "config/LoginBlock.h"
#include "debuglog/LogUnit.h"
#include "platform/Pinger.h"
#include "session/ORB_Sessions.h"
#include "sources/QM_ConnectionString.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/ConfigDevice.h"
#include "ui/dialogs/DeviceDialogs.h"

namespace orb {
namespace {

// The management port answers a probe when ICMP is not permitted.
IPinger& CounterPinger() {
  // This is a function-local static, so it is built on the first call and then shared by every
  // configure dialog this window opens.
  static TSystemPinger pinger(1024);
  return pinger;
}

}  // namespace

// Returns nullptr when the index holds no counter session or a configure dialog is already
// registered in FConfigDialog. Otherwise the caller owns the returned dialog and must delete it.
ConfigDeviceDialog* MainWindow::OpenConfigDevice(int index) {
  TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr || FConfigDialog) return nullptr;
  ConfigDeviceDialog::TServices services;
  services.Prompts = FServices.Seams.Prompts;
  services.Beeper = FServices.Seams.Beeper;
  services.Pinger = &CounterPinger();
  services.Resolve = [](const std::string& name) { return TSystemConnectionEnvironment().ResolveHost(name); };
  services.LogId = FCore->LogId();
  auto* dialog = new ConfigDeviceDialog(services, Professional(), this);
  // Binds the dialog's write action to ConfigWriteAction. With a sender, that method closes the
  // device's sessions; with nullptr, it reopens them.
  dialog->SetWriteAction([this](ConfigDeviceDialog* sender) { return ConfigWriteAction(sender); });
  // Registered before InitSession. The reopen branch of ConfigWriteAction reads the new connection
  // parts through FConfigDialog.
  FConfigDialog = dialog;
  dialog->InitSession(*session, FCore->Sources());
  return dialog;
}

void MainWindow::ConfigDeviceExecute(int index) {
  ConfigDeviceDialog* dialog = OpenConfigDevice(index);
  if (dialog == nullptr) return;
  dialog->exec();
  delete dialog;
}

// Runs in two phases. With a sender, a network target first needs a login, and then every running
// session on the dialog's serial number is closed and remembered in FConfigClosed. With nullptr,
// those sessions are reopened with their open strings rebuilt from the dialog's new parts, and
// then the timer and menus are refreshed.
bool MainWindow::ConfigWriteAction(ConfigDeviceDialog* sender) {
  if (sender != nullptr) {
    // Cleared first, so a non-network target never carries a login block left over from an earlier
    // call.
    sender->SetCryptPassword({});
    if (sender->Target().ConnectionType == ctNetwork) {
      // FLoginPrompt, when it is set, replaces the modal login dialog; a cancelled dialog gives
      // nullopt.
      const std::optional<uint32_t> password = FLoginPrompt ? FLoginPrompt() : [this]() -> std::optional<uint32_t> {
        LoginDialog login(FServices.Seams.Prompts, FServices.Seams.Beeper, this);
        if (login.exec() != QDialog::Accepted) return std::nullopt;
        return login.Password();
      }();
      if (!password) {
        if (FServices.Seams.Prompts != nullptr) {
          FServices.Seams.Prompts->Inform("Network connection needs login to change configuration!");
        }
        // Returning false refuses the write before any session has been closed.
        return false;
      }
      sender->SetCryptPassword(LoginBlock(*password, SystemLoginRandom()()));
    }
    FConfigClosed.clear();
    for (int index = 0; index < FCore->SessionCount(); ++index) {
      TQMSessionItem* session = FCore->Session(index);
      // Only running sessions whose multi source reports the dialog's serial number are closed.
      // For example, sessions 0 and 2 on that counter leave FConfigClosed = {0, 2}.
      if (session == nullptr || !session->IsRunning() ||
          FCore->Sources().Multi_GetSerialNumber(session->MultiId()) != sender->SerialNumber()) {
        continue;
      }
      FCore->WithSession(index, [](TQMSessionItem& item) { item.CloseDevice(false); });
      FConfigClosed.push_back(index);
    }
    LogDebug(FCore->LogId(), "TMainForm.ConfigWrite: " + std::to_string(FConfigClosed.size()) + " session(s) closed");
    return true;
  }
  const TReopenParts parts = FConfigDialog ? FConfigDialog->NewParts() : TReopenParts();
  for (const int index : FConfigClosed) {
    TQMSessionItem* session = FCore->Session(index);
    if (session == nullptr) continue;
    const std::string reopen = RebuildOpenString(session->OpenString(), session->ConnectionType(), parts);
    // The session's open parameters are rewritten only when the rebuilt string differs, and its
    // type, name and colour are kept.
    if (reopen != session->OpenString()) {
      LogDebug(FCore->LogId(), "TMainForm.ConfigWrite: " + session->OpenString() + " -> " + reopen);
      FCore->WithSession(index, [&](TQMSessionItem& item) {
        item.SetOpenParams(reopen, item.ConnectionType(), item.FriendlyName(), item.Color());
      });
    }
    std::string error;
    if (!FCore->ReopenSession(index, error)) {
      // A failed reopen is logged, and the loop goes on with the remaining sessions.
      LogErrorText(FCore->LogId(), "TMainForm.ConfigWrite: reopen failed: " + error);
    }
  }
  FConfigClosed.clear();
  if (!FTimer.isActive()) FTimer.start();
  FMenus->Rebuild();
  return true;
}

void MainWindow::DevicesInfoExecute(int index) {
  TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  // Users are listed for the counter whose serial number this session's multi source reports.
  DevicesInfoDialog dialog(*FCore, FCore->Sources().Multi_GetSerialNumber(session->MultiId()), this);
  FDevicesDialog = &dialog;
  dialog.exec();
}

void MainWindow::RawCommandExecute() {
  RawCommandDialog dialog(*FCore, FServices.Seams.Beeper, this);
  dialog.exec();
}

void MainWindow::InternTestExecute() {
  // The first counter session: session 0 may be a hole in the list.
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    if (FCore->Session(index) == nullptr) continue;
    LogDebug(FCore->LogId(), "TMainForm.InternTest: ResetDevice " + FCore->Session(index)->Letter());
    FCore->WithSession(index, [](TQMSessionItem& session) { session.ResetDevice(); });
    // Returns after the first reset, so no other session is touched.
    return;
  }
}

}  // namespace orb
