/*
 * Owns the application core, the notifications, the MDI area with its views, the menus, the
 * information windows and the status bar. It ties them together through callbacks and a display
 * timer. Start-up restores sessions and views from the settings, or asks for a first source. Menu
 * commands open dialogs through the seams and then create or change views. Each timer tick drives
 * the core, the views, the messages and the status bar, and the core's sync records reach the
 * views that show the sender. FChildren holds every view: entry 0 is the message view, the others
 * are the remaining views, and each view's tag is its entry plus one.
 */
#include "ui/MainWindow.h"
#include "ui/dialogs/ConfigDevice.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <exception>

#include "debuglog/LogUnit.h"
#include "display/ContrastColor.h"
#include "display/ViewCaption.h"
#include "display/ViewKinds.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "sensors/SensorSession.h"
#include "settings/App_Settings.h"
#include "ui/InfoWindows.h"
#include "ui/MainMenus.h"
#include "notify/ClockAlarmDefs.h"
#include "ui/dialogs/ClockWarnings.h"
#include "ui/dialogs/ConfigEmailServer.h"
#include "ui/dialogs/EMailNotifications.h"
#include "ui/dialogs/DeviceDialogs.h"
#include "ui/dialogs/FolderSelection.h"
#include "ui/dialogs/LocalServerSettings.h"
#include "ui/dialogs/PopupMessage.h"
#include "ui/dialogs/PopupNotifications.h"
#include "ui/dialogs/SensorWarnings.h"
#include "ui/views/AllanView.h"
#include "ui/views/GraphicView.h"
#include "ui/views/HeartbeatView.h"
#include "ui/views/ODIView.h"
#include "ui/views/RawDataView.h"
#include "ui/views/MessageView.h"
#include "ui/views/LtvTextView.h"
#include "ui/views/SensorTextView.h"
#include "ui/views/TextView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StatusPanels.h"

namespace orb {
namespace {

// Settings prefix for the message view's keys. Start-up also tests for any key under it to decide
// whether to create the message view.
constexpr const char* kMessagePrefix = "ViewMessage_";
// Code that AddAppError puts on every message it adds.
constexpr int kInternalException = 51;
// Fill of a session's letter panel while the session is not running.
constexpr int32_t kSilver = 0xC0C0C0;
constexpr int32_t kHighResColor = 0x20A5DA;
constexpr int32_t kGreen = 0x00FF00;
// Size of each new view's frame. AddChildView shifts the frame's top-left corner by kDefaultOffset
// for each sub-window already there.
constexpr int kDefaultViewWidth = 560;
constexpr int kDefaultViewHeight = 260;
// Longest time, 15 s, that ShutDown waits for the mail sender to become idle.
constexpr int64_t kMailFlushMs = 15'000;

// ViewPrefix(3) gives "View_3_". The trailing "_" keeps "View_1_" from matching keys of
// "View_10_".
std::string ViewPrefix(int n) { return "View_" + IntToText(n) + "_"; }

// The core's services with the main window's wait window, unless the
// program brought one of its own.
TAppCoreServices WithWaitWindow(TAppCoreServices core, IBusyNotifier& wait) {
  // The core services are taken by value, so only the copy handed to TAppCore gets the wait
  // window.
  if (core.Busy == nullptr) core.Busy = &wait;
  return core;
}

// A grid takes the channels chosen in a dialog; those on come first, as the
// grid keeps one channel on.
void EnableChosenChannels(ChannelGrid& grid, const TQM_ChannelData& chosen) {
  // Example: the grid shows only channel 1 and the choice is only channel 3. The first pass turns
  // 3 on, so turning 1 off in the second pass still leaves a channel on.
  for (const bool on : {true, false}) {
    for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
      if (chosen.ChannelEnabled(channel) == on) grid.SetChannelEnabled(channel, on);
    }
  }
}

// The default fill of -1 is also what the state panel gets when it has no text.
TStatusPanel Panel(std::string text, int width, int32_t fill = -1, int32_t textColor = kBlack) {
  TStatusPanel panel;
  panel.Text = std::move(text);
  panel.Width = width;
  panel.Fill = fill;
  panel.TextColor = textColor;
  return panel;
}

}  // namespace

// FChildren starts with kFirstViewEntries entries; AddChildView doubles it when all are in use.
MainWindow::MainWindow(const TMainWindowServices& services, QWidget* parent)
    : QMainWindow(parent),
      FServices(services),
      FInvoker([this] {
        // The invoker can be woken from any thread. The queued call runs Serve later in this
        // object's thread, from the event loop.
        QMetaObject::invokeMethod(this, [this] { FInvoker.Serve(); }, Qt::QueuedConnection);
      }),
      FWait(this),
      FNotifications(std::make_unique<TNotifications>(*services.Core.Clock)),
      FCore(std::make_unique<TAppCore>(WithWaitWindow(services.Core, FWait))),
      FMdi(new QMdiArea(this)),
      FStatus(new StatusPanels(this)),
      FMenus(nullptr),
      FChildren(kFirstViewEntries) {
  setWindowTitle(QStringLiteral("Q+M  ORB  Version ") + QStringLiteral(ORB_UI_VERSION));
  setCentralWidget(FMdi);
  statusBar()->addWidget(FStatus, 1);
  statusBar()->setSizeGripEnabled(false);
  TORBSettings& settings = FCore->Settings();
  // Defaults of 40, 40, 1024 by 700 apply when the keys are missing, as on the first start.
  setGeometry(settings.GetValue("Main_Left", int32_t{40}), settings.GetValue("Main_Top", int32_t{40}),
              settings.GetValue("Main_Width", int32_t{1024}), settings.GetValue("Main_Height", int32_t{700}));
  // The menus read the window's sessions, so they are built after the core exists.
  FMenus = new MainMenus(*this, services.Core.Professional);
  FInfos = new InfoWindows(*this);
  // The timer is only started at the end of RestoreAndStart; Tick also returns early until
  // FAllInitialized is set.
  FTimer.setInterval(kTickMs);
  connect(&FTimer, &QTimer::timeout, this, &MainWindow::Tick);
  FCore->SetOnSync([this](const TMainSyncData& record) { OnSync(record); });
  FCore->SetOnDevicesChanged([this] {
    if (FDevicesDialog) FDevicesDialog->DevicesChanged();
  });
  FNotifications->List().SetOnPopup([this](const std::shared_ptr<TNotification>& entry) { ShowPopup(entry); });
  // The callback only sets flags, and UpdateMessages shows the messages on the next tick. An error
  // or warning makes that tick create the message view if there is none. Once the window is
  // closed, notifications get no more messages.
  FCore->SetOnNewMessage([this](const TMessageItem& item) {
    FMessagesChanged = true;
    FAlertArrived = FAlertArrived || item.MsgType == mtError || item.MsgType == mtWarning;
    if (!FClosed) FNotifications->OnNewMessage(item);
  });
  // The frame is null when no sub-window is active, which gives tag 0, meaning no active view.
  connect(FMdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* frame) {
    const auto* view = frame != nullptr ? qobject_cast<ViewBase*>(frame->widget()) : nullptr;
    SetActiveChild(view != nullptr ? view->Tag() : 0);
  });
  if (FServices.Devices != nullptr) {
    FServices.Devices->SetOnEvent([this](const TDeviceEvent& event) { OnDeviceEvent(event); });
  }
}

// Device events are unhooked first so none arrives during teardown. ShutDown returns at once if
// closeEvent has already run it.
MainWindow::~MainWindow() {
  if (FServices.Devices != nullptr) FServices.Devices->SetOnEvent({});
  ShutDown();
  // The views went in ShutDown; the sessions they read go now.
  FCore.reset();
}

// ---- Start-up ----------------------------------------------------------------------------

int MainWindow::NextFreeSessionIndex() const {
  // First slot with neither a counter session nor a saved index. Example: sessions in 0 and 2,
  // with slot 1 empty and not saved, gives 1. If every slot is taken, the result is SessionCount,
  // a new slot at the end.
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    if (FCore->Session(index) == nullptr && FCore->SavedIndex(index) < 0) return index;
  }
  return FCore->SessionCount();
}

// Returns false without a dialog seam, when the dialog is cancelled, or when AddSession fails; a
// failure is also added as an application error. The index given to the dialog is only a proposal:
// AddSession returns the index the session really gets.
bool MainWindow::NewSourceFromDialog() {
  if (FServices.Seams.Dialogs == nullptr) return false;
  const std::optional<TNewSource> source = FServices.Seams.Dialogs->NewSource(NextFreeSessionIndex(), FCore->Settings());
  if (!source) return false;
  std::string error;
  const int index = FCore->AddSession(source->OpenString, source->ConnectionType, error);
  if (index < 0) {
    AddAppError(error);
    return false;
  }
  ApplySourceParams(index, *source);
  return true;
}

// Keeps the session's connection type and sets the open string, name and colour from the dialog.
void MainWindow::ApplySourceParams(int index, const TNewSource& source) {
  FCore->WithAnySession(index, [&](TSessionItem& session) {
    session.SetOpenParams(source.OpenString, session.ConnectionType(), source.FriendlyName, source.Color);
  });
}

// Start-up entry point. Any exception from RestoreAndStart becomes an error message and a
// cancelled start.
bool MainWindow::LosGehts() {
  try {
    return RestoreAndStart();
  } catch (const std::exception& e) {
    // A start-up that fails leaves the settings files as they were.
    FStartUpError = DescribeSettingsError(e);
    LogErrorText(FCore->LogId(), "TMainForm.LosGehts failed: " + FStartUpError);
    // FAppCanceled keeps ShutDown from saving the settings when the queued close arrives.
    FAppCanceled = true;
    FCore->CancelStartUp();
    if (FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(FStartUpError);
    // Queued, so the window closes only after this call has returned to the event loop; closeEvent
    // then skips the logging prompt because FAppCanceled is set.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
}

bool MainWindow::RestoreAndStart() {
  TORBSettings& settings = FCore->Settings();
  // A missing "SessionCount" key (-1) means the program has never saved settings: the user picks
  // the first source.
  const int sessionCount = settings.GetValue("SessionCount", int32_t{-1});
  if (sessionCount == -1) {
    LogDebug(FCore->LogId(), "TMainForm.LosGehts First App start -> create first default session");
    NewSourceFromDialog();
  } else {
    FCore->RestoreSessions();
  }
  // This covers both paths, since restoring may also yield no session at all; the user gets one
  // more chance to pick a source.
  if (FCore->SessionsAndCopies().empty()) {
    if (FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(kChooseConnection);
    if (!NewSourceFromDialog()) {
      LogDebug(FCore->LogId(), "TMainForm.LosGehts no session -> AppCanceled");
      FAppCanceled = true;
      FCore->CancelStartUp();
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      return false;
    }
  }
  const int childCount = settings.GetValue("ChildCount", int32_t{-1});
  // The message view is made on the first start, or when the settings hold keys for one.
  if (childCount == -1 || settings.TestKeys(kMessagePrefix)) EnsureMessageView();
  // On the first start only the first existing session, counter or sensor, gets default views.
  if (childCount == -1) {
    for (int index = 0; index < FCore->SessionCount(); ++index) {
      if (FCore->AnySession(index) != nullptr) {
        CreateDefaultViewsAt(index);
        break;
      }
    }
  } else {
    RestoreViews(childCount);
  }
  RenumberCaptions();
  // Order matters here. Notifications start with the current session list, the core starts, the
  // menus are built from the sessions, and FAllInitialized is set before the timer so that Tick
  // does real work.
  FNotifications->Start(settings, NotifySessions(*FCore));
  FCore->StartUp();
  FMenus->Rebuild();
  FAllInitialized = true;
  FTimer.start();
  UpdateStatusBar();
  if (FServices.Power != nullptr) {
    // Inhibit returns text, which is only logged.
    LogDebug(FCore->LogId(), "TMainForm.LosGehts keep awake: " + FServices.Power->Inhibit(kKeepAwakeReason));
  }
  return true;
}

void MainWindow::CreateDefaultViews(TQMSessionItem& session) {
  // The session is not null, so vkText yields a TextView and the static_cast holds.
  auto* view = static_cast<TextView*>(CreateChildView(vkText, &session, false));
  view->SetColumnEnabled(TextView::StdColumnFreqAbs());
}

void MainWindow::CreateDefaultViewsAt(int index) {
  // A counter session gets its default text view; otherwise a sensor session gets a sensor text
  // view.
  if (TQMSessionItem* session = FCore->Session(index)) {
    CreateDefaultViews(*session);
  } else if (TSensorSessionBase* sensor = FCore->SensorSession(index)) {
    CreateSensorTextView(sensor, false);
  }
}

// Reads the keys under View_1_ to View_<childCount>_ and creates one view for each entry that can
// be shown.
void MainWindow::RestoreViews(int childCount) {
  TORBSettings& settings = FCore->Settings();
  const int version = settings.GetVersionFormat();
  for (int n = 1; n <= childCount; ++n) {
    const std::string prefix = ViewPrefix(n);
    int kind = settings.GetValue(prefix + "Id", int32_t{0});
    // Settings saved in an older format number the view kinds differently.
    if (version < ViewBase::kSettingsVersion) kind = ConvertOldViewKind(kind);
    // Skipped entries: the message view, which has its own prefix; kinds of 0 or less; and debug
    // views outside professional mode.
    if (kind == vkMessage || kind <= 0 || (kind == vkDebug && !FServices.Core.Professional)) continue;
    const int index = settings.GetValue(prefix + "Session", int32_t{-1});
    const bool copy = settings.GetValue(prefix + "SessionCopy", false);
    // A graphic whose index names a sensor session is a sensor graphic. The Create functions
    // return null when the session is not a TSensorSessionItem, and the entry is then dropped.
    if (kind == vkSensorText || (kind == vkGraphic && FCore->SensorSession(index) != nullptr)) {
      TSessionItem* sensor = FCore->SensorSession(index);
      if (ViewBase* sensorView = kind == vkGraphic ? CreateSensorGraphicView(sensor, true)
                                                   : CreateSensorTextView(sensor, true)) {
        sensorView->ReadSettings(settings, prefix);
      }
      continue;
    }
    // The "SessionCopy" flag chooses the session's copy instead of the counter session itself.
    TQMSessionItem* session = copy ? FCore->Copy(index) : FCore->Session(index);
    // An LTV copy is made when its first LTV report arrives; until then the
    // counter shows the same LTV store.
    if (session == nullptr && copy && kind == vkLTV) session = FCore->Session(index);
    // CreateChildView returns null for kinds it cannot make; such an entry is kept only if its
    // session exists.
    ViewBase* view = session != nullptr ? CreateChildView(kind, session, true) : nullptr;
    if (view == nullptr) {
      if (session == nullptr) continue;
      // Kept as stored until this program shows views of the kind.
      auto entry = std::find_if(FChildren.begin() + 1, FChildren.end(), [](const TChildItem& c) { return !c.Used(); });
      if (entry == FChildren.end()) entry = FChildren.insert(FChildren.end(), TChildItem{});
      entry->Id = kind;
      entry->FromINI = true;
      // Each line "View_4_Width=300" under prefix "View_4_" is stored as ("Width", "300"), so
      // SaveViewSettings can write it back under the view's new number.
      for (const std::string& line : settings.Lines()) {
        const size_t equals = line.find('=');
        if (line.starts_with(prefix) && equals != std::string::npos) {
          entry->KeptKeys.emplace_back(line.substr(prefix.size(), equals - prefix.size()), line.substr(equals + 1));
        }
      }
      FHighestEntry = std::max(FHighestEntry, static_cast<int>(entry - FChildren.begin()));
      continue;
    }
    // A second base that is not a copy and names a sensor session uses that sensor. Otherwise it
    // is the copy or the counter session at that index.
    const int second = settings.GetValue(prefix + "SecondSession", int32_t{-1});
    if (second >= 0) {
      const bool secondCopy = settings.GetValue(prefix + "SecondSessionCopy", false);
      TSessionItem* sensor = secondCopy ? nullptr : FCore->SensorSession(second);
      view->SetSecondSession(sensor != nullptr ? sensor : secondCopy ? FCore->Copy(second) : FCore->Session(second));
    }
    view->ReadSettings(settings, prefix);
  }
}

// ---- Menu commands -------------------------------------------------------------------------

void MainWindow::NewSourceExecute() {
  // The index is taken before the dialog. Default views are made only if the new session really
  // landed there.
  const int index = NextFreeSessionIndex();
  if (!NewSourceFromDialog()) return;
  if (FCore->AnySession(index) != nullptr) {
    CreateDefaultViewsAt(index);
    RenumberCaptions();
  }
  FNotifications->List().UpdateSessionList(NotifySessions(*FCore));
  FMenus->Rebuild();
  UpdateStatusBar();
  // The timer may have stopped while idle; it restarts so that the new session is polled.
  if (!FTimer.isActive()) FTimer.start();
}

void MainWindow::ReopenSourceExecute(int index) {
  std::string error;
  // A failed reopen becomes an application error. The timer is restarted in either case.
  if (!FCore->ReopenSession(index, error)) AddAppError(error);
  if (!FTimer.isActive()) FTimer.start();
}

// Entry 0, the message view, is never closed here. Deleting a frame destroys its view, and
// ChildDestroyed then clears that entry; entries are only cleared, never removed, so the index
// loop stays valid.
void MainWindow::CloseViewsOf(int index) {
  for (size_t entry = 1; entry < FChildren.size(); ++entry) {
    ViewBase* view = FChildren[entry].View;
    if (view != nullptr && (view->SessionIndex(1) == index || view->SessionIndex(2) == index)) {
      delete FrameOf(view);
    }
  }
}

void MainWindow::RemoveSourceExecute(int index) {
  // Nothing happens for an empty slot.
  if (FCore->AnySession(index) == nullptr) return;
  // The views read the session's stores: they go first.
  CloseViewsOf(index);
  FCore->RemoveSession(index);
  // After the removal, the notification list, the menus and the status bar follow the new session
  // list.
  FNotifications->List().UpdateSessionList(NotifySessions(*FCore));
  FMenus->Rebuild();
  UpdateStatusBar();
}

void MainWindow::ShowMessagesExecute() {
  MessageView* view = EnsureMessageView();
  if (QMdiSubWindow* frame = FrameOf(view)) {
    // showNormal brings back a minimised or hidden frame before it is activated.
    frame->showNormal();
    FMdi->setActiveSubWindow(frame);
  }
}

void MainWindow::SaveMessagesExecute() {
  const auto items = FCore->Messages().Items();
  // With no messages, the user is told and no file dialog opens.
  if (items.empty()) {
    if (FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(kNoMessageToSave);
    return;
  }
  if (FServices.Seams.Dialogs == nullptr) return;
  const std::optional<std::string> file =
      FServices.Seams.Dialogs->ChooseSaveFile("Messages.txt", "text files (*.txt);;all files (*)");
  if (!file) return;
  std::string text;
  const TMessageItem* last = nullptr;
  for (const auto& item : items) {
    // Each item is formatted relative to the one before it; the first item gets null.
    text += item->ItemToString(last) + "\n";
    last = item.get();
  }
  std::string error;
  // The text is written in one step. A failure is shown, and only if a prompt seam exists.
  if (!WriteFileAtomic(*file, text, error) && FServices.Seams.Prompts != nullptr) FServices.Seams.Prompts->Inform(error);
}

void MainWindow::ClearMessagesExecute() {
  // Clears the store and empties the view; the next tick has nothing new to show.
  FCore->Messages().Clear();
  if (MessageView* view = Messages()) view->ShowMessages({});
}

void MainWindow::LogRootFolderExecute() {
  FolderSelection dialog(this, FServices.Seams);
  dialog.SetDescription("Select root folder for logging files");
  dialog.SetFolder(FCore->Settings().LogRootFolder());
  // Cancelling leaves the logging root folder as it was.
  if (dialog.exec() != QDialog::Accepted) return;
  FCore->Settings().SetLogRootFolder(dialog.GetFolder());
  LogDebug(FCore->LogId(), "Change root folder for logging files to " + dialog.GetFolder());
}

void MainWindow::EmailNotificationsExecute() {
  EMailNotifications dialog(this, FServices.Seams, NotifySessions(*FCore));
  TNotificationList& list = FNotifications->List();
  dialog.SetNotifications(list);
  if (dialog.exec() != QDialog::Accepted) return;
  // The pop-up entries stay; the e-mail notifications are the dialog's.
  for (int i = list.Count(); i-- > 0;) {
    if (list.GetItem(i)->Notify != ntBig) list.Delete(i);
  }
  // The list gets its own copies of the dialog's entries and shares none of them.
  for (const auto& item : dialog.Notifications()) list.Add(std::make_shared<TNotification>(*item));
}

void MainWindow::ConfigEmailServerExecute() {
  ConfigEmailServer dialog(this, FCore->Settings(), FServices.Seams);
  if (dialog.exec() != QDialog::Accepted) return;
  // If no login can be chosen from the settings, the current login stays.
  if (const std::optional<TEMailServerLogin> login = ChooseLogin(FCore->Settings())) FNotifications->SetLogin(*login);
}

void MainWindow::PopupNotificationsExecute() {
  PopupNotifications dialog(this, FNotifications->List(), NotifySessions(*FCore));
  dialog.exec();
}

// Does nothing for an empty slot or a sensor slot.
void MainWindow::ClockWarningsExecute(int index) {
  TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  // The supervision runs on the report thread under the store's lock: the
  // dialog works on a copy taken and handed back under that lock.
  TClockAlarmDefs copy(*FServices.Core.Clock);
  bool supervised = false;
  const auto exchange = [&](bool back) {
    FCore->WithSession(index, [&](TQMSessionItem& s) {
      s.ORC_DM().ChangeClockAlarms([&](IClockAlarms& alarms) {
        if (auto* defs = dynamic_cast<TClockAlarmDefs*>(&alarms)) {
          supervised = true;
          back ? copy.CopyTo(*defs) : defs->CopyTo(copy);
        }
      });
    });
  };
  // exchange(false) copies the session's definitions into the copy, and exchange(true) copies them
  // back. supervised stays false when the session's alarms are not TClockAlarmDefs, and no dialog
  // opens.
  exchange(false);
  if (!supervised) return;
  std::vector<TClockWarningChannel> channels;
  // At least one channel row. Example: a channel count of 0 gives row 1, and a count above
  // kChannels is cut to kChannels.
  const int count = std::max(1, session->ORC_DM().ChannelCount());
  for (int k = 1; k <= std::min(count, TClockAlarmDefs::kChannels); ++k) {
    channels.push_back({k, session->ChannelData().ChannelName(k), session->ChannelData().ChannelColor(k)});
  }
  ClockWarnings dialog(this, FServices.Seams, session->Letter(), session->Color(), channels, copy,
                       FCore->Settings().FormatSettingsWin());
  // Cancelling leaves the session's definitions unchanged.
  if (dialog.exec() == QDialog::Accepted) exchange(true);
}

void MainWindow::LocalServerExecute(int index) {
  const TQMSessionItem* session = FCore->Session(index);
  if (session == nullptr) return;
  TLocalServerChoice choice{session->RunLocalTcpServer(), session->LocalTcpServerPort(), false};
  // Without data servers the dialog starts with other addresses disallowed.
  if (FServices.Core.DataServers != nullptr) choice.AllowOtherAddresses = FServices.Core.DataServers->AllowOtherDataAddresses();
  LocalServerSettings dialog(this, session->Color(), LocalHostAddressText(), choice);
  if (dialog.exec() == QDialog::Accepted) ApplyLocalServer(index, dialog.Choice());
}

// Returns false only when the session refuses the change. With no session at that index the lambda
// does not run and the result stays true.
bool MainWindow::ApplyLocalServer(int index, const TLocalServerChoice& choice) {
  if (FServices.Core.DataServers != nullptr) {
    // The address choice applies to the servers and the settings before, and regardless of, the
    // session's answer.
    FServices.Core.DataServers->SetAllowOtherDataAddresses(choice.AllowOtherAddresses);
    FCore->Settings().SetTcpServerAllowOtherAddresses(choice.AllowOtherAddresses);
  }
  bool accepted = true;
  FCore->WithSession(index, [&](TQMSessionItem& session) { accepted = session.UpdateLocalServer(choice.Run, choice.Port); });
  if (!accepted && FServices.Seams.Prompts != nullptr) {
    FServices.Seams.Prompts->Inform("Changing port number denied - server is running");
  }
  return accepted;
}

void MainWindow::SensorWarningsExecute(int index) {
  // Only a TSensorSessionItem with a device has ranges to edit; any other slot returns here.
  auto* session = dynamic_cast<TSensorSessionItem*>(FCore->SensorSession(index));
  const TORB_BaseSensorDevice* device = session != nullptr ? session->Device() : nullptr;
  if (device == nullptr) return;
  std::vector<TSensorWarningChannel> channels;
  // Rows cover the device's channels, up to kChannels. A device without channels opens no dialog.
  for (int k = 1; k <= std::min(device->ChannelCount(), TQM_ChannelData::kChannels); ++k) {
    channels.push_back({k, device->GetChannelSignalName(k), device->GetChannelUnitName(k),
                        session->ChannelData().ChannelColor(k), session->RangeInfo(k)});
  }
  if (channels.empty()) return;
  SensorWarnings dialog(this, FServices.Seams, session->Letter(), session->Color(), channels, session->SensorAlarm(),
                        FCore->Settings().FormatSettingsWin());
  if (dialog.exec() != QDialog::Accepted) return;
  // The report thread checks the ranges: they change under the session hold.
  FCore->WithSensorSession(index, [&](TSensorSessionBase& base) {
    // Cast again inside the hold, since the slot is read anew there.
    auto* sensor = dynamic_cast<TSensorSessionItem*>(&base);
    if (sensor == nullptr) return;
    for (const TSensorWarningChannel& channel : dialog.Channels()) sensor->SetRangeInfo(channel.Channel, channel.Range);
    sensor->SetSensorAlarm(dialog.Alarm());
  });
}

void MainWindow::ShowPopup(const std::shared_ptr<TNotification>& entry) {
  // One pop-up widget is made on first use and reused for every later entry.
  if (FPopup == nullptr) FPopup = new PopupMessage(this);
  FPopup->ShowEntry(entry, FNotifications->List().SourceLetter(entry->SourceIndex));
}

// ---- Views --------------------------------------------------------------------------------

ViewBase* MainWindow::CreateChildView(int kind, TQMSessionItem* session, bool fromIni) {
  // Each kind needs a session, or the result is null. vkMessage returns the single message view
  // without adding another, and unknown kinds return null so that RestoreViews keeps their keys.
  ViewBase* view = nullptr;
  switch (kind) {
    case vkText: {
      if (session == nullptr) return nullptr;
      auto* text = new TextView(session, FCore->Settings().FormatSettingsWin(), FServices.Seams);
      // Text, graphic and LTV views ask for their settings dialog by signal, which leads to
      // ViewTextExecute or ViewGraphicExecute with the view as sender.
      connect(text, &TextView::selectionRequested, this, [this](TextView* sender) { ViewTextExecute(sender); });
      view = text;
      break;
    }
    case vkGraphic: {
      if (session == nullptr) return nullptr;
      auto* graphic = new GraphicView(session, FCore->Settings().FormatSettingsWin(), GraphicView::DesktopScreens(),
                                      FServices.Seams);
      graphic->SetImageFolder(FCore->Settings().LogRootFolder());
      connect(graphic, &GraphicView::selectionRequested, this,
              [this](GraphicView* sender) { ViewGraphicExecute(sender); });
      view = graphic;
      break;
    }
    case vkAllan: {
      if (session == nullptr) return nullptr;
      auto* allan = new AllanView(session, FCore->Settings().FormatSettingsWin(), FCore->Settings().FormatSettingsLog(),
                                  FServices.Seams);
      allan->SetImageFolder(FCore->Settings().LogRootFolder());
      view = allan;
      break;
    }
    case vkLTV: {
      if (session == nullptr) return nullptr;
      auto* ltv = new LtvTextView(session, FServices.Seams);
      connect(ltv, &LtvTextView::selectionRequested, this, [this](LtvTextView* sender) { ViewTextExecute(sender); });
      view = ltv;
      break;
    }
    case vkRaw:
      if (session == nullptr) return nullptr;
      view = new RawDataView(session, FServices.Seams);
      break;
    case vkODI:
      if (session == nullptr) return nullptr;
      view = new ODIView(session, FServices.Seams);
      break;
    case vkDebug:
      // The debug view exists only in professional mode, as RestoreViews also checks.
      if (session == nullptr || !FServices.Core.Professional) return nullptr;
      view = new HeartbeatView(session, FServices.Seams);
      break;
    case vkMessage:
      return EnsureMessageView();
    default:
      return nullptr;  // views of this kind come later
  }
  // The entry number from AddChildView gives the settings prefix for a new view's defaults.
  StartChildView(view, AddChildView(view, fromIni), fromIni);
  return view;
}

ViewBase* MainWindow::CreateSensorGraphicView(TSessionItem* session, bool fromIni) {
  auto* sensor = dynamic_cast<TSensorSessionItem*>(session);
  if (sensor == nullptr) return nullptr;
  // A sensor graphic has no counter session; its sensor is attached after construction.
  auto* graphic = new GraphicView(nullptr, FCore->Settings().FormatSettingsWin(), GraphicView::DesktopScreens(),
                                  FServices.Seams);
  graphic->SetImageFolder(FCore->Settings().LogRootFolder());
  graphic->SetSensorSession(sensor);
  StartChildView(graphic, AddChildView(graphic, fromIni), fromIni);
  return graphic;
}

ViewBase* MainWindow::CreateSensorTextView(TSessionItem* session, bool fromIni) {
  auto* sensor = dynamic_cast<TSensorSessionItem*>(session);
  if (sensor == nullptr) return nullptr;
  auto* view = new SensorTextView(sensor, FCore->Settings().FormatSettingsWin(), FServices.Seams);
  StartChildView(view, AddChildView(view, fromIni), fromIni);
  return view;
}

void MainWindow::StartChildView(ViewBase* view, int entry, bool fromIni) {
  // Views from settings read them in RestoreViews under their stored number, which can differ from
  // their entry.
  if (fromIni) return;
  // A reused entry must not inherit the keys of the view that had it.
  const std::string prefix = ViewPrefix(entry);
  FCore->Settings().RemoveKeys(prefix);
  view->ReadSettings(FCore->Settings(), prefix);
}

// The message view always takes entry 0. Any other view takes the first unused entry from 1; when
// all are in use, the table doubles. Example: 8 entries, all used, become 16, and the view gets
// entry 8. The tag is entry plus one so that 0 can mean no view.
int MainWindow::AddChildView(ViewBase* view, bool fromIni) {
  size_t entry = 0;
  if (view->Kind() != vkMessage) {
    entry = 1;
    while (entry < FChildren.size() && FChildren[entry].Used()) ++entry;
    if (entry == FChildren.size()) FChildren.resize(FChildren.size() * 2);
  }
  FChildren[entry] = {view->Kind(), view, fromIni, {}};
  FHighestEntry = std::max(FHighestEntry, static_cast<int>(entry));
  view->SetTag(static_cast<int>(entry) + 1);
  view->setObjectName(QString::fromStdString((view->Kind() == vkMessage ? "MessageChild_" : "Child_") +
                                             IntToText(static_cast<int64_t>(entry))));
  QMdiSubWindow* frame = FMdi->addSubWindow(view);
  // Closing the frame deletes it and the view; the view's destroyed signal then clears its entry
  // through ChildDestroyed.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  // The count includes the new frame, so the first frame sits at 0,0 and each later one moves one
  // offset further down and right.
  const int offset = ViewBase::kDefaultOffset * static_cast<int>(FMdi->subWindowList().size() - 1);
  frame->setGeometry(offset, offset, kDefaultViewWidth, kDefaultViewHeight);
  connect(view, &QObject::destroyed, this, [this, view] { ChildDestroyed(view); });
  connect(view, &ViewBase::captionChanged, this, &MainWindow::RenumberCaptions);
  frame->show();
  return static_cast<int>(entry);
}

// A null sender asks for a new view. A TextView or LtvTextView sender asks to change that view,
// and any other sender is ignored.
void MainWindow::ViewTextExecute(ViewBase* sender) {
  auto* text = dynamic_cast<TextView*>(sender);
  auto* ltv = dynamic_cast<LtvTextView*>(sender);
  if (FServices.Seams.Dialogs == nullptr || (sender != nullptr && text == nullptr && ltv == nullptr)) return;
  TTextViewRequest request;
  // Generic so that one body fills the request from either a text view or an LTV view.
  const auto change = [&request](const auto& view) {
    request.ChangeMode = true;
    request.Session = view.Session();
    request.Caption = view.windowTitle().toStdString();
    request.VirtualChannels = view.VirtualChannels();
    request.Columns = view.ColumnEnabled();
    request.Channels = view.ChannelSelection().Data();
    request.Title = view.Title();
  };
  if (ltv != nullptr) {
    change(*ltv);
    request.Ltv = true;
  } else if (text != nullptr) {
    change(*text);
  } else {
    // For a new view the dialog offers every counter and sensor session; with none, nothing opens.
    for (int index = 0; index < FCore->SessionCount(); ++index) {
      if (TQMSessionItem* session = FCore->Session(index)) request.Sessions.push_back(session);
      if (TSensorSessionBase* sensor = FCore->SensorSession(index)) request.Sensors.push_back(sensor);
    }
    if (request.Sessions.empty() && request.Sensors.empty()) return;
  }
  const std::optional<TTextViewChoice> choice = FServices.Seams.Dialogs->SelectTextView(request);
  // A chosen sensor always gets a new sensor text view, and the sender is left as it was.
  if (choice && choice->Sensor != nullptr) {
    if (QMdiSubWindow* frame = FrameOf(CreateSensorTextView(choice->Sensor, false))) FMdi->setActiveSubWindow(frame);
    return;
  }
  if (!choice || choice->Session == nullptr) return;
  // The LTV path covers changing an LTV view, or a new view for which the dialog chose LTV.
  if (ltv != nullptr || (text == nullptr && choice->Ltv)) {
    ShowLtvChoice(ltv, *choice);
    return;
  }
  // Virtual channels are set only when the view is created; changing a view keeps its own.
  if (text == nullptr) {
    text = static_cast<TextView*>(CreateChildView(vkText, choice->Session, false));
    text->SetVirtualChannels(choice->VirtualChannels);
  }
  text->SetColumnEnabled(choice->Columns);
  if (choice->Title != text->Title()) text->SetTitle(choice->Title);
  RenumberCaptions();
  if (QMdiSubWindow* frame = FrameOf(text)) FMdi->setActiveSubWindow(frame);
  // Channels are applied last, one by one, for every channel number.
  for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
    text->ChannelEnable(channel, choice->Channels.ChannelEnabled(channel));
  }
}

void MainWindow::ShowLtvChoice(LtvTextView* view, const TTextViewChoice& choice) {
  if (view == nullptr) {
    // The view shows the session's LTV copy; an LTV-only session is its own.
    TQMSessionItem* session = choice.Session;
    if (!session->LTVonly() && session->LinkedSession() != nullptr) session = session->LinkedSession();
    view = static_cast<LtvTextView*>(CreateChildView(vkLTV, session, false));
    // A null result from CreateChildView ends here without changes.
    if (view == nullptr) return;
    view->SetVirtualChannels(choice.VirtualChannels);
  }
  view->SetColumnEnabled(choice.Columns);
  if (choice.Title != view->Title()) view->SetTitle(choice.Title);
  RenumberCaptions();
  if (QMdiSubWindow* frame = FrameOf(view)) FMdi->setActiveSubWindow(frame);
  for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
    view->ChannelEnable(channel, choice.Channels.ChannelEnabled(channel));
  }
}

void MainWindow::ViewGraphicExecute(ViewBase* sender) {
  auto* graphic = dynamic_cast<GraphicView*>(sender);
  // Only a null sender or a GraphicView sender gets the dialog.
  if (FServices.Seams.Dialogs == nullptr || (sender != nullptr && graphic == nullptr)) return;
  // A sensor graphic has nothing to choose but its channels, which its grid offers.
  if (graphic != nullptr && graphic->SensorSession() != nullptr) return;
  TGraphicViewRequest request;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    if (TQMSessionItem* session = FCore->Session(index)) request.Sessions.push_back(session);
    if (TSensorSessionBase* sensor = FCore->SensorSession(index)) request.Sensors.push_back(sensor);
  }
  if (graphic != nullptr) {
    request.ChangeMode = true;
    request.Session = graphic->Session(1);
    request.SecondSession = graphic->Session(2);
    request.SecondSensor = graphic->SensorSession(2);
    // In change mode the counter session list is emptied; the sensor list stays.
    request.Sessions.clear();
    request.Caption = graphic->windowTitle().toStdString();
    request.Mode = graphic->GraphicMode(1);
    request.ModeRight = graphic->GraphicMode(2);
    request.VirtualChannels = graphic->VirtualChannels();
    request.Channels = graphic->ChannelSelection(1).Data();
    request.ChannelsRight = graphic->ChannelSelection(2).Data();
    request.Title = graphic->Title();
    request.Adjust256 = graphic->AdjustWidth256();
  } else if (request.Sessions.empty() && request.Sensors.empty()) {
    return;
  }
  const std::optional<TGraphicViewChoice> choice = FServices.Seams.Dialogs->SelectGraphicView(request);
  // A sensor choice makes a new sensor graphic only for a new view. In change mode the code goes
  // on with the counter choice.
  if (choice && choice->Sensor != nullptr && graphic == nullptr) {
    auto* sensorGraphic = static_cast<GraphicView*>(CreateSensorGraphicView(choice->Sensor, false));
    if (sensorGraphic == nullptr) return;
    if (choice->Title != sensorGraphic->Title()) sensorGraphic->SetTitle(choice->Title);
    EnableChosenChannels(sensorGraphic->ChannelSelection(1), choice->Channels);
    sensorGraphic->Redraw();
    RenumberCaptions();
    if (QMdiSubWindow* frame = FrameOf(sensorGraphic)) FMdi->setActiveSubWindow(frame);
    return;
  }
  // Valid modes are 0 to 10. Modes 8 to 10 are the Allan entries: mode 9, for example, becomes
  // Allan mode 1.
  if (!choice || choice->Session == nullptr || choice->Mode < 0 || choice->Mode > 10) return;
  if (choice->Mode >= 8) {
    if (graphic != nullptr) return;  // the Allan entries only make a new view
    auto* allan = static_cast<AllanView*>(CreateChildView(vkAllan, choice->Session, false));
    allan->SetVirtualChannels(choice->VirtualChannels);
    allan->SetAllanMode(static_cast<TAllanMode>(choice->Mode - 8));
    if (choice->Title != allan->Title()) allan->SetTitle(choice->Title);
    for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
      allan->ChannelSelection().SetChannelEnabled(channel, choice->Channels.ChannelEnabled(channel));
    }
    RenumberCaptions();
    if (QMdiSubWindow* frame = FrameOf(allan)) FMdi->setActiveSubWindow(frame);
    return;
  }
  // A new graphic gets virtual channels and at most one second base, a counter session or a
  // sensor, only at creation.
  if (graphic == nullptr) {
    graphic = static_cast<GraphicView*>(CreateChildView(vkGraphic, choice->Session, false));
    graphic->SetVirtualChannels(choice->VirtualChannels);
    if (choice->SecondSession != nullptr) graphic->SetSecondSession(choice->SecondSession);
    if (choice->SecondSensor != nullptr) graphic->SetSecondSession(choice->SecondSensor);
  }
  graphic->SetAdjustWidth256(choice->Adjust256);
  graphic->SetGraphicMode(choice->Mode);
  // A sensor at the right keeps its own mode.
  if (graphic->Session(2) != nullptr) graphic->SetGraphicModeRight(choice->ModeRight);
  if (choice->Title != graphic->Title()) graphic->SetTitle(choice->Title);
  EnableChosenChannels(graphic->ChannelSelection(1), choice->Channels);
  // AnySession(2) also counts a sensor at the right, so its grid gets the right-hand channels as
  // well.
  if (graphic->AnySession(2) != nullptr) EnableChosenChannels(graphic->ChannelSelection(2), choice->ChannelsRight);
  graphic->Redraw();
  RenumberCaptions();
  if (QMdiSubWindow* frame = FrameOf(graphic)) FMdi->setActiveSubWindow(frame);
}

void MainWindow::NewSessionViewExecute(int kind) {
  // The session of the active view, else the first counter session.
  TQMSessionItem* session = nullptr;
  // FActiveChild is a tag, so the view sits at entry FActiveChild - 1.
  if (FActiveChild >= 1 && static_cast<size_t>(FActiveChild) <= FChildren.size()) {
    if (ViewBase* active = FChildren[static_cast<size_t>(FActiveChild - 1)].View) session = active->Session(1);
  }
  for (int index = 0; session == nullptr && index < FCore->SessionCount(); ++index) session = FCore->Session(index);
  if (session == nullptr) return;
  ViewBase* view = CreateChildView(kind, session, false);
  if (view == nullptr) return;
  RenumberCaptions();
  if (QMdiSubWindow* frame = FrameOf(view)) FMdi->setActiveSubWindow(frame);
}

// Only counter sessions with ODI cards are offered. The caption is "A: name", or just the letter
// when the name is empty.
std::vector<TDigitalInputsSource> MainWindow::DigitalInputSources() {
  std::vector<TDigitalInputsSource> sources;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    const TQMSessionItem* session = FCore->Session(index);
    if (session == nullptr || session->ORC_DM().ODICount() <= 0) continue;
    const std::string caption =
        session->FriendlyName().empty() ? session->Letter() : session->Letter() + ": " + session->FriendlyName();
    sources.push_back({index, caption, session->Color()});
  }
  return sources;
}

void MainWindow::NewDigitalInputsExecute() {
  DigitalInputsViewSelection dialog(this, DigitalInputSources());
  if (dialog.exec() != QDialog::Accepted) return;
  // The chosen index is checked again, since its session may be gone.
  TQMSessionItem* session = FCore->Session(dialog.SessionIndex());
  if (session == nullptr) return;
  ViewBase* view = CreateChildView(vkODI, session, false);
  if (view == nullptr) return;
  RenumberCaptions();
  if (QMdiSubWindow* frame = FrameOf(view)) FMdi->setActiveSubWindow(frame);
}

// Null when there is no message view.
MessageView* MainWindow::Messages() const { return static_cast<MessageView*>(FChildren[0].View); }

// There is only ever one message view.
MessageView* MainWindow::EnsureMessageView() {
  if (MessageView* existing = Messages()) return existing;
  auto* view = new MessageView(FServices.Seams);
  // Passing true means no StartChildView; the view reads its own keys under kMessagePrefix below.
  AddChildView(view, true);
  QMdiSubWindow* frame = FrameOf(view);
  // Placed 170 high along the bottom: with an MDI height of 600 its top is 420. Before the area
  // has a height, the top is 300. Its own settings may move it afterwards.
  frame->setGeometry(0, FMdi->height() > 0 ? std::max(0, FMdi->height() - 180) : 300, 640, 170);
  view->ReadSettings(FCore->Settings(), kMessagePrefix);
  connect(view, &MessageView::showRequested, this, [this, view] {
    if (QMdiSubWindow* own = FrameOf(view)) own->show();
  });
  connect(view, &MessageView::saveRequested, this, &MainWindow::SaveMessagesExecute);
  connect(view, &MessageView::clearRequested, this, &MainWindow::ClearMessagesExecute);
  // The new view starts with every message already in the store.
  view->ShowMessages(FCore->Messages().Items());
  return view;
}

QMdiSubWindow* MainWindow::FrameOf(ViewBase* view) const {
  // The parent is the QMdiSubWindow that addSubWindow made. The result is null if the view has no
  // such frame.
  return qobject_cast<QMdiSubWindow*>(view->parentWidget());
}

// The previous view loses its active state before the new one gains it.
void MainWindow::SetActiveChild(int tag) {
  if (FClosed || tag == FActiveChild) return;
  const auto viewOf = [this](int t) -> ViewBase* {
    return t >= 1 && static_cast<size_t>(t) <= FChildren.size() ? FChildren[static_cast<size_t>(t - 1)].View : nullptr;
  };
  if (ViewBase* previous = viewOf(FActiveChild)) previous->SetActive(false);
  FActiveChild = tag;
  if (ViewBase* active = viewOf(tag)) active->SetActive(true);
  // Message actions need the message view to be the active view, which has tag 1.
  FMenus->SetMessageActionsEnabled(tag == 1 && Messages() != nullptr);
  const ViewBase* active = viewOf(tag);
  const int kind = active != nullptr ? active->Kind() : 0;
  // Window settings apply to graphic, text and LTV views; centring values applies only to
  // graphics.
  FMenus->SetViewActionsEnabled(kind == vkGraphic || kind == vkText || kind == vkLTV, kind == vkGraphic);
}

ViewBase* MainWindow::ActiveView() const {
  return FActiveChild >= 1 && static_cast<size_t>(FActiveChild) <= FChildren.size()
             ? FChildren[static_cast<size_t>(FActiveChild - 1)].View
             : nullptr;
}

void MainWindow::ChangeWindowSettingsExecute() {
  ViewBase* view = ActiveView();
  if (view == nullptr) return;
  if (view->Kind() == vkGraphic) ViewGraphicExecute(view);
  else if (view->Kind() == vkText || view->Kind() == vkLTV) ViewTextExecute(view);
}

void MainWindow::CenterValuesExecute() {
  if (auto* graphic = dynamic_cast<GraphicView*>(ActiveView())) graphic->DoCenterValues();
}

// The whole entry is reset, kept keys included, and the active tag is dropped if it pointed here.
void MainWindow::ChildDestroyed(ViewBase* view) {
  for (size_t entry = 0; entry < FChildren.size(); ++entry) {
    if (FChildren[entry].View != view) continue;
    FChildren[entry] = {};
    if (FActiveChild == static_cast<int>(entry) + 1) FActiveChild = 0;
  }
  // While closing, captions are left alone.
  if (!FClosed) RenumberCaptions();
}

void MainWindow::RenumberCaptions() {
  std::vector<ViewBase*> views;
  std::vector<std::string> titles;
  for (size_t entry = 1; entry < FChildren.size(); ++entry) {
    if (FChildren[entry].View == nullptr) continue;
    views.push_back(FChildren[entry].View);
    titles.push_back(FChildren[entry].View->ChildTitle());
  }
  // numbers[n] belongs to views[n], with the message view left out.
  const std::vector<int> numbers = SameCaptionNumbers(titles);
  for (size_t n = 0; n < views.size(); ++n) {
    // Each change renumbers again through captionChanged; block that here.
    const QSignalBlocker blocker(views[n]);
    views[n]->SetSameCaptionNumber(numbers[n]);
  }
}

// ---- Display timer ------------------------------------------------------------------------

void MainWindow::AddAppError(const std::string& text) {
  TMessageItem item;
  item.Text = text;
  item.MsgType = mtError;
  item.Code = kInternalException;
  FCore->Messages().Add(std::move(item));
}

// Runs every kTickMs from FTimer. Exceptions from the core, a view or the status bar become
// application errors, and the tick goes on.
void MainWindow::Tick() {
  if (!FAllInitialized || FClosed) return;
  // The first idle tick sets FLastRun, and the next tick stops the timer here. If that tick is
  // still idle, the timer stays stopped. If work has come back, FLastRun clears and the timer
  // starts again.
  if (FLastRun) FTimer.stop();
  try {
    FCore->Tick();
  } catch (const std::exception& e) {
    AddAppError("Internal Exception DisplayTimer(" + ExceptionClassName(e) + "): " + e.what());
  }
  for (size_t entry = 1; entry < FChildren.size(); ++entry) {
    ViewBase* view = FChildren[entry].View;
    if (view == nullptr) continue;
    try {
      view->UpdateDisplay();
    } catch (const std::exception& e) {
      AddAppError("Internal Exception DisplayTimer Child.UpdateDisplay(" + ExceptionClassName(e) +
                  "): " + e.what());
      // After one view throws, the remaining views skip this tick.
      break;
    }
  }
  // Information windows and messages update even when a view has failed.
  FInfos->Tick();
  UpdateMessages();
  try {
    UpdateStatusBar();
  } catch (const std::exception& e) {
    AddAppError("Internal Exception DisplayTimer(" + ExceptionClassName(e) + "): " + e.what());
  }
  // Without an open device the timer runs once more, then waits for one.
  const bool idle = !AnySessionRunning() && FCore->Queue().Size() == 0;
  FLastRun = idle && !FLastRun && FTimer.isActive();
  if (idle && !FLastRun) FTimer.stop();
  if (!idle) FLastRun = false;
  if (!idle && !FTimer.isActive()) FTimer.start();
}

void MainWindow::UpdateMessages() {
  if (!FMessagesChanged) return;
  FMessagesChanged = false;
  // An error or warning creates the message view if needed; other messages only reach an existing
  // one.
  MessageView* view = FAlertArrived ? EnsureMessageView() : Messages();
  FAlertArrived = false;
  if (view != nullptr) view->ShowMessages(FCore->Messages().Items());
}

// Called when a device may have opened: a running session restarts a stopped timer.
void MainWindow::UpdateRunningConnections() {
  if (AnySessionRunning()) {
    FLastRun = false;
    if (!FTimer.isActive()) FTimer.start();
  }
  UpdateStatusBar();
}

void MainWindow::OnDeviceEvent(const TDeviceEvent& event) {
  LogDebug(FCore->LogId(), "TMainForm.DeviceChange " + event.Subsystem + " " + DescribeDeviceEvent(event));
  // A counter that resets for its new configuration leaves and comes back.
  if (FConfigDialog) FConfigDialog->DeviceEvent(event);
  // Only attaches of the counter vendor's devices go on.
  if (!FAllInitialized || FClosed || !event.Attached || event.VendorId != kCounterVendorId) return;
  // A counter's port: closed sessions that name it open by themselves.
  const std::string device = event.Serial.empty() ? event.Name : event.Name + " " + event.Serial;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    FCore->WithSession(index, [&](TQMSessionItem& session) { session.CheckUsbAttached(device); });
  }
  UpdateRunningConnections();
}

// Counts sensor sessions as well as counter sessions.
bool MainWindow::AnySessionRunning() const {
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    const TSessionItem* session = FCore->AnySession(index);
    if (session != nullptr && session->IsRunning()) return true;
  }
  return false;
}

void MainWindow::OnSync(const TMainSyncData& record) {
  if (!record.Sender) return;
  // Information windows get every record, re-syncs included.
  FInfos->OnSync(record);
  const TSessionRef& sender = *record.Sender;
  if (record.What == swReSync) {
    // Only a counter session, not its copy, has the "Sync Enable" menu item.
    if (!sender.IsCopy) FMenus->SetReSync(sender.Index);
    return;
  }
  // The views and which of their bases show the sender; a view closed on
  // the way is not called again.
  for (size_t entry = 1; entry < FChildren.size(); ++entry) {
    ViewBase* view = FChildren[entry].View;
    if (view == nullptr) continue;
    for (int base = 1; base <= 2; ++base) {
      if (view->SessionIndex(base) != sender.Index) continue;
      // same means the base shows the sender itself, or the sender's copy, as the record names.
      const bool same = view->SessionIsCopy(base) == sender.IsCopy;
      switch (record.What) {
        case swDataReset:
          // Base 1 always resets when it matches. Base 2 resets only when it is not an LTV view,
          // whose reset comes with swDataResetLTV.
          if (same && (base == 1 || !view->IsLTVView(2))) view->DataReset();
          break;
        case swDataResetLTV:
          if (view->IsLTVView(base)) view->DataReset();
          break;
        case swChannelCount:
          if (!same) break;
          if (base == 1) view->ChannelCount();
          else view->ChannelCount2nd();
          break;
        case swLTVChannels:
          if (view->IsLTVView(base)) view->ChannelCount();
          break;
        case swODICards:
          if (same) view->ODICount();
          break;
        case swRateIndex:
          if (same) view->RateIndexChanged(base);
          break;
        case swMode:
          if (same) view->UpdateCaption();
          break;
        case swPhaseDiffReset:
          if (same) view->PhaseDiffReset();
          break;
        case swORCOnly:
        case swLTVOnly:
          // The core has freed the session's copy: views of it close.
          if (view->SessionIsCopy(base)) {
            view->SessionChanged(nullptr, sender.Index);
            if (QMdiSubWindow* frame = FrameOf(view)) frame->close();
          } else {
            view->UpdateSession(base);
          }
          break;
        case swLTVCalibration:
          view->LTVCalibrationChanged(base);
          break;
        case swOHRData:
          if (same) view->OHRDataChanged(base);
          break;
        default:
          break;  // no action, or the windows of later issues
      }
      // A closed view's entry is null, so its second base is not called.
      if (FChildren[entry].View == nullptr) break;
    }
  }
}

void MainWindow::UpdateStatusBar() {
  // Each session slot gives five panels: letter 20, channels 50, user 40, lost 50 and sync 100.
  // Two panels follow at the end: high resolution, then state.
  std::vector<TStatusPanel> panels;
  std::string highRes;
  bool debug = false;
  for (int index = 0; index < FCore->SessionCount(); ++index) {
    const TQMSessionItem* session = FCore->Session(index);
    if (session == nullptr) {
      // An empty slot keeps its place with five "-" panels, the first 20 wide and the others 50.
      for (int n = 0; n < 5; ++n) panels.push_back(Panel("-", n == 0 ? 20 : 50));
      continue;
    }
    debug = debug || session->DebugLog();
    const bool open = session->IsRunning();
    // The letter panel has the session's colour while it runs, silver otherwise; the text colour
    // contrasts with the fill.
    const int32_t fill = open ? session->Color() : kSilver;
    panels.push_back(Panel("[" + session->Letter() + "]", 20, fill, ContrastTextColor(fill)));
    const TORC_DataManagement& dm = session->ORC_DM();
    std::string channels = "ORC: " + IntToText(dm.ChannelCount());
    if (dm.ODICount() > 0) channels += ", ODI: " + IntToText(dm.ODICount());
    if (session->HasLTV()) channels += ", LTV: " + IntToText(session->LTV_DM().ChannelCount());
    panels.push_back(Panel(channels, 50));
    const uint8_t user = session->UserIdINI();
    // kNoUserId is shown as "-".
    panels.push_back(Panel("User: " + (user == TQMSessionItem::kNoUserId ? std::string("-") : IntToText(user)), 40));
    if (session->LTVonly()) {
      // Lost reports and time stamps belong to the counter part.
      for (int n = 0; n < 2; ++n) {
        // Width 0 with FitText for the two panels an LTV-only session has nothing to show in.
        TStatusPanel none = Panel("-", 0);
        none.FitText = true;
        panels.push_back(none);
      }
    } else {
      panels.push_back(Panel("Lost: " + IntToText(dm.Lost()), 50));
      panels.push_back(Panel("Sync: " + dm.Sync(), 100));
    }
    int ohr = 0;
    for (const TOHRSetting& channel : session->OHRSettings().OHRChannels) ohr += channel.enabled ? 1 : 0;
    // Example: A with two enabled OHR channels and C with one gives "A:2 / C:1".
    if (ohr > 0) highRes += (highRes.empty() ? "" : " / ") + session->Letter() + ":" + IntToText(ohr);
  }
  TStatusPanel high = Panel(highRes, 0);
  if (!highRes.empty()) {
    high.Label = "High Res. ";
    high.LabelFill = kHighResColor;
  }
  panels.push_back(high);
  const bool logging = FCore->Sampler().LogFileActive();
  // All three texts are padded to 14 characters, so the panel keeps one width.
  std::string state = debug && logging ? "Debug Logging " : debug ? "Debug         " : logging ? "Logging       " : "";
  TStatusPanel last = Panel(state, 0, state.empty() ? -1 : kGreen, kBlack);
  last.RightAligned = true;
  panels.push_back(last);
  FStatus->SetPanels(std::move(panels));
  // The window cannot be made narrower than the panels need.
  setMinimumWidth(FStatus->MinimumWindowWidth());
}

// ---- Saving and closing --------------------------------------------------------------------

void MainWindow::SaveViewSettings(bool closing) {
  TORBSettings& settings = FCore->Settings();
  // When maximised, the screen's free area is saved in place of the window's geometry.
  const QRect bounds = isMaximized() && screen() != nullptr ? screen()->availableGeometry() : geometry();
  settings.SetValue("Main_Left", int32_t{bounds.x()});
  settings.SetValue("Main_Top", int32_t{bounds.y()});
  settings.SetValue("Main_Width", int32_t{bounds.width()});
  settings.SetValue("Main_Height", int32_t{bounds.height()});
  settings.SetValue("Main_DefaultSettings", false);

  // The message keys are removed even when no message view exists, so none remain from earlier.
  settings.RemoveKeys(kMessagePrefix);
  if (MessageView* messages = Messages()) {
    messages->SaveSettings(settings, kMessagePrefix);
    settings.SetValue(std::string(kMessagePrefix) + "Session", int32_t{-1});
    settings.SetValue(std::string(kMessagePrefix) + "SessionCopy", false);
  }

  // All view keys are rewritten and numbered without gaps. Example: entries 1 and 3 in use become
  // View_1_ and View_2_.
  settings.RemoveKeys("View_");
  // On closing, sessions are named by the numbers they are saved under; otherwise by their live
  // index.
  const auto sessionNumber = [&](int index) { return closing ? FCore->SavedIndex(index) : index; };
  int saved = 0;
  for (size_t entry = 1; entry < FChildren.size(); ++entry) {
    const TChildItem& child = FChildren[entry];
    if (!child.Used()) continue;
    const std::string prefix = ViewPrefix(++saved);
    if (child.View == nullptr) {
      // Kept keys go back as read, and only "Session" is renumbered.
      for (const auto& [name, value] : child.KeptKeys) settings.SetValue(prefix + name, value);
      int32_t index = -1;
      for (const auto& [name, value] : child.KeptKeys) {
        if (name == "Session" && TryTextToInt32(value, index)) settings.SetValue(prefix + name, sessionNumber(index));
      }
      continue;
    }
    const ViewBase& view = *child.View;
    view.SaveSettings(settings, prefix);
    settings.SetValue(prefix + "Id", int32_t{child.Id});
    settings.SetValue(prefix + "Session", int32_t{sessionNumber(view.SessionIndex(1))});
    settings.SetValue(prefix + "SessionCopy", view.SessionIsCopy(1));
    const int second = view.SessionIndex(2);
    // -1 stays -1 when there is no second base.
    settings.SetValue(prefix + "SecondSession", int32_t{second >= 0 ? sessionNumber(second) : -1});
    settings.SetValue(prefix + "SecondSessionCopy", view.SessionIsCopy(2));
  }
  settings.SetValue("ChildCount", int32_t{saved});
  // The information windows use the same session numbering.
  FInfos->SaveSettings(settings, sessionNumber);
}

void MainWindow::SaveSettingsExecute() {
  // Views and information windows name their sessions by the numbers the
  // sessions are saved under.
  SaveViewSettings(true);
  // Saving while running: views, notifications and core state all go to the settings.
  FNotifications->SaveSettings(FCore->Settings());
  FCore->SaveState();
}

void MainWindow::ShutDown() {
  // Runs only once, from closeEvent or the destructor.
  if (FClosed) return;
  FClosed = true;
  FTimer.stop();
  // A configuration thread works on a session's source: it ends first.
  delete FConfigDialog.data();
  // Workers may wait for a call of ours while the report thread ends.
  FInvoker.RunServing([this] { FCore->StopReportThread(); });
  // A cancelled start-up leaves the view and notification settings unsaved.
  if (!FAppCanceled) {
    SaveViewSettings(true);
    FNotifications->SaveSettings(FCore->Settings());
  }
  FCore->ShutDown();
  // E-mails of the last messages get a moment to go out.
  FNotifications->Sender().WaitIdle(kMailFlushMs);
  if (FServices.Power != nullptr) FServices.Power->Release();
  // The views read the sessions' stores: they go before the sessions do.
  for (QMdiSubWindow* frame : FMdi->subWindowList()) delete frame;
  // The invoker closes last, after the report thread has ended and the views are gone.
  FInvoker.Close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Asks only while a log file is active and a prompt seam exists, and not on a cancelled start-up
  // or when the session is ending. Answering no keeps the window open.
  if (!FClosed && !FAppCanceled && !FSessionEnding && FCore->Sampler().LogFileActive() &&
      FServices.Seams.Prompts != nullptr &&
      !FServices.Seams.Prompts->Ask(kLoggingActive)) {
    event->ignore();
    return;
  }
  ShutDown();
  event->accept();
}

}  // namespace orb
