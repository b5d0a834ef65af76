#pragma once
// The main window: the MDI frame around the application core. It restores
// or creates the sessions and views at its first activation, drives the
// core's 100 ms tick from its display timer and lets the views, the message
// window and the status bar show what arrived, and closes in order: the
// report thread is joined (serving calls from workers meanwhile) before the
// devices close, the state is saved, and the views go before the sessions
// they read.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notify/Notifications.h"
#include "platform/DeviceNotifier.h"
#include "platform/MainThreadInvoker.h"
#include "platform/PowerInhibitor.h"
#include "session/AppCore.h"
#include "ui/dialogs/DebugSelection.h"
#include "ui/dialogs/DigitalInputsViewSelection.h"
#include "ui/dialogs/UiSeams.h"
#include "ui/widgets/WaitWindow.h"

class QMdiArea;
class QMdiSubWindow;

namespace orb {

class ConfigDeviceDialog;
class DevicesInfoDialog;
class InfoWindows;
struct TLocalServerChoice;
class MainMenus;
class MessageView;
class PopupMessage;
class StatusPanels;
class TextView;
class LtvTextView;
class ViewBase;

struct TMainWindowServices {
  TAppCoreServices Core;
  TUiSeams Seams;
  // Keeps the system awake from the first activation to the close; none:
  // nothing is asked.
  IPowerInhibitor* Power = nullptr;
  // USB devices and ports that arrive and leave; none: no notifications.
  // Outlives the window.
  IDeviceNotifier* Devices = nullptr;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 100;
  static constexpr int kFirstViewEntries = 20;
  static constexpr const char* kChooseConnection = "Please choose a connection or app will be canceled";
  static constexpr const char* kNoMessageToSave = "No message to save";
  static constexpr const char* kNoViewer = "There is no application associated with the given filename extension.";
  static constexpr const char* kLoggingActive = "Logging is active\r\nClose application?";
  static constexpr const char* kKeepAwakeReason = "Measurement running";
  // The USB vendor id of the counters: arrivals of other makers' devices
  // are only logged.
  static constexpr uint16_t kCounterVendorId = 0x1FC9;

  // One entry of the view array; entry 0 is the message window's.
  struct TChildItem {
    int Id = 0;  // view kind
    ViewBase* View = nullptr;
    bool FromINI = false;
    // A stored view of a kind this program cannot show yet: its keys
    // (without the prefix), saved again under its new number.
    std::vector<std::pair<std::string, std::string>> KeptKeys;
    bool Used() const { return View != nullptr || !KeptKeys.empty(); }
  };

  explicit MainWindow(const TMainWindowServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The first activation: sessions and views restored (or the first-start
  // set), sessions opened, report thread and display timer started. False
  // when start-up was cancelled; the window then closes without saving.
  bool LosGehts();
  // Why LosGehts failed; empty when it did not or the user cancelled.
  const std::string& StartUpError() const { return FStartUpError; }
  // One run of the display timer.
  void Tick();
  // Views, message window and window placement into the settings; with
  // `closing` the views name their sessions by the numbers the sessions
  // are saved under.
  void SaveViewSettings(bool closing);
  // The close sequence; once.
  void ShutDown();
  // The desktop session or the system is ending the program: closing does
  // not ask.
  void SetSessionEnding() { FSessionEnding = true; }

  ViewBase* CreateChildView(int kind, TQMSessionItem* session, bool fromIni);
  // The sensor text view of a sensor session (null for another session).
  ViewBase* CreateSensorTextView(TSessionItem* session, bool fromIni);
  // A graphic view of a sensor session's values (null for another session).
  ViewBase* CreateSensorGraphicView(TSessionItem* session, bool fromIni);
  // A new LTV text view (null `view`) or `view` takes the dialog's choice.
  void ShowLtvChoice(LtvTextView* view, const TTextViewChoice& choice);
  // "New Text Window...": with a text view as sender the selection dialog
  // changes that view, without one it makes a new view; other views as
  // sender do nothing.
  void ViewTextExecute(ViewBase* sender);
  // "New Graphic Window..." (no sender) or the selection of a graphic view.
  void ViewGraphicExecute(ViewBase* sender);
  // A new view of `kind` for the active view's session (or the first one).
  void NewSessionViewExecute(int kind);
  // "New Digital Inputs Window...": a digital inputs view of the session
  // the dialog chooses among the counters with digital-input cards.
  void NewDigitalInputsExecute();
  std::vector<TDigitalInputsSource> DigitalInputSources();
  // Takes `view` into the first free entry and an MDI window of its own.
  int AddChildView(ViewBase* view, bool fromIni);
  // The menu commands on sessions and windows.
  void NewSourceExecute();
  void ReopenSourceExecute(int index);
  // "&Change Source...": the connection dialog with the session's values;
  // a changed open string, or a closed device, opens the session again
  // (MainWindowActions.cpp, like the options below).
  void ChangeSourceExecute(int index);
  // Closes the session's views, then the session.
  void RemoveSourceExecute(int index);
  void ShowMessagesExecute();
  // The active view's own dialog in change mode; its centre values (graphic).
  void ChangeWindowSettingsExecute();
  void CenterValuesExecute();
  // "User Manual": "ORB Manual.pdf" or, `german`, "ORB Handbuch.pdf" from the
  // program's folder, with the system's viewer.
  void ManualExecute(bool german);
  // "Save Messages": every message as one line into a file the user names.
  void SaveMessagesExecute();
  // "Clear Messages": the message list emptied, the message window redrawn.
  void ClearMessagesExecute();
  // "Root Folder...": the folder dialog for "LogRootFolder".
  void LogRootFolderExecute();
  // "&Logging" (MainWindowLogging.cpp): the log definition dialog for a new
  // definition or for the one in slot dIndex; removing one; opening or
  // closing its file. Menus, information windows and the status bar follow.
  void NewLogConfigurationExecute();
  void ChangeLogConfigurationExecute(int dIndex);
  void RemoveLogConfigurationExecute(int dIndex);
  void SetLogFileOpenExecute(int dIndex, bool open);
  // "Channel Colors/Names...": the session's channel names and colours;
  // SetChannelNames stores the dialog's result in the session (its LTV
  // copy too) and lets the session's views show it.
  void ChannelColorsExecute(int index);
  void SetChannelNames(int index, const TQM_ChannelData& first, const std::optional<TQM_ChannelData>& ltv,
                       bool firstIsLTV, bool namesChanged);
  // "&Devices" (MainWindowDevices.cpp): "Config Device..." of a counter
  // session, shown modally; OpenConfigDevice makes and starts the dialog
  // without showing it (null for an index without a counter session).
  void ConfigDeviceExecute(int index);
  ConfigDeviceDialog* OpenConfigDevice(int index);
  // The write action of the dialog: with it as sender before a write (the
  // network login, the counter's sessions closed), with none after the
  // write (those sessions reopened with their rebuilt connection strings).
  bool ConfigWriteAction(ConfigDeviceDialog* sender);
  // The login of a network counter: the password, none when cancelled.
  void SetLoginPrompt(std::function<std::optional<uint32_t>()> prompt) { FLoginPrompt = std::move(prompt); }
  void DevicesInfoExecute(int index);
  // "Intern" (professional mode): "Send Command" is the raw command dialog;
  // "Intern: Test" resets the device of the first counter session.
  void RawCommandExecute();
  void InternTestExecute();
  // "&Info...": the about box.
  void AboutExecute();
  // "Save Settings": the state as closing would save it, without closing.
  void SaveSettingsExecute();
  // "Time settings...": the log time dialog; SetLogTime stores its choice
  // and announces what changed.
  void LogTimeSettingsExecute();
  void SetLogTime(const std::string& format, bool utc, bool orcTime);
  // "Debug Files...": the root folder, the program's own debug file and
  // each session's debug file, a counter's stream and test data files;
  // ApplyDebugChoices gives the sessions the dialog's choices.
  void DebugFilesExecute();
  void ApplyDebugChoices(const std::string& root, const std::vector<TDebugSessionChoice>& sessions);
  // "&Options": the e-mail notifications, the mail server, the pop-ups.
  void EmailNotificationsExecute();
  void ConfigEmailServerExecute();
  void PopupNotificationsExecute();
  // "&Options": the decimal separators of windows and log files ('.' or
  // ','), the temperature unit (0 °C, 1 °F); each announces what changed.
  void SetDecSepWinExecute(char separator);
  void SetDecSepLogExecute(char separator);
  void SetTempUnitExecute(int unit);
  // Sessions, views and the multi-sampler learn of changed options
  // (TOptionChange bits).
  void AnnounceOptions(int what);
  // "Clock Warnings...": the session's clock supervision, changed on a copy.
  void ClockWarningsExecute(int index);
  // "Run Local Server ...": the session's data server; ApplyLocalServer
  // stores the dialog's choice, false when the session refused a new port
  // while its server runs (the user is told).
  void LocalServerExecute(int index);
  bool ApplyLocalServer(int index, const TLocalServerChoice& choice);
  // The channel settings of a counter session (MainWindowChannels.cpp): the
  // nominal frequencies (graphic views of the session start afresh when a
  // value changed; in professional mode optionally for all devices), the
  // high-resolution channels and the LTV calibration (both sent to the
  // device), the virtual channels of the counter or LTV group (log files
  // with them restart when they changed), the Allan calculation's decay.
  void NominalFrequenciesExecute(int index);
  void HighResolutionExecute(int index);
  void LtvCalibrationExecute(int index);
  void VirtualChannelsExecute(int index, bool ltv);
  void AllanConfigurationExecute(int index);
  // "Digital-Input Names...": the input names of the session's cards 1..4.
  void DigitalInputNamesExecute(int index);
  // "Sensor Warnings...": a sensor session's range supervision; nothing
  // while its device is closed (the channels are the device's).
  void SensorWarningsExecute(int index);
  // The pop-up window of `entry`: the one window, shown again with it.
  void ShowPopup(const std::shared_ptr<TNotification>& entry);
  TNotifications& Notifications() { return *FNotifications; }
  // Null until the first pop-up.
  PopupMessage* Popup() const { return FPopup; }
  MainMenus& Menus() const { return *FMenus; }
  InfoWindows& Infos() const { return *FInfos; }
  const TUiSeams& Seams() const { return FServices.Seams; }
  bool Professional() const { return FServices.Core.Professional; }
  TAppCore& Core() { return *FCore; }
  TMainThreadInvoker& Invoker() { return FInvoker; }
  const WaitWindow& Wait() const { return FWait; }
  const std::vector<TChildItem>& Children() const { return FChildren; }
  MessageView* Messages() const;
  StatusPanels& Status() const { return *FStatus; }
  QMdiArea& Mdi() const { return *FMdi; }
  bool TimerActive() const { return FTimer.isActive(); }
  bool AppCanceled() const { return FAppCanceled; }
  void RenumberCaptions();
  // The view of this tag became the active one (0: none).
  void SetActiveChild(int tag);
  int ActiveChild() const { return FActiveChild; }
  // The view of the active frame (null: none).
  ViewBase* ActiveView() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // LosGehts without the handling of a failed start-up.
  bool RestoreAndStart();
  bool NewSourceFromDialog();
  // The dialog's name and colour for the session at `index`.
  void ApplySourceParams(int index, const TNewSource& source);
  // "&Change Source..." chose another kind of session: a new one takes the
  // index, with the default views of its kind.
  void ChangeSessionKind(int index, const TNewSource& source);
  // Every view that reads the session at `index`.
  void CloseViewsOf(int index);
  int NextFreeSessionIndex() const;
  void CreateDefaultViews(TQMSessionItem& session);
  // The default views of the session at `index`, counter or sensor.
  void CreateDefaultViewsAt(int index);
  // Lets a new view read its settings under a reused entry's prefix.
  void StartChildView(ViewBase* view, int entry, bool fromIni);
  void RestoreViews(int childCount);
  MessageView* EnsureMessageView();
  void ChildDestroyed(ViewBase* view);
  void OnSync(const TMainSyncData& data);
  void OnDeviceEvent(const TDeviceEvent& event);
  // Display timer on while a device is open, once more otherwise.
  void UpdateRunningConnections();
  void UpdateMessages();
  void UpdateStatusBar();
  bool AnySessionRunning() const;
  void AddAppError(const std::string& text);
  QMdiSubWindow* FrameOf(ViewBase* view) const;
  // What a change that reaches the device says at its gate.
  struct TDeviceChangeTexts {
    const char* Question;      // without non-volatile storage: continue?
    const char* Serial;        // refused on a serial link
    const char* LoginMissing;  // a network counter's login cancelled
  };
  // Whether the counter of session `index` may take the change now; a
  // network counter gets the login first.
  bool DeviceChangeAllowed(int index, const TDeviceChangeTexts& texts);
  // The sessions as the log definition dialog offers them.
  std::vector<TLogSourceOffer> LogSourceOffers();
  // dIndex -1: a new definition.
  void EditLogDefinition(int dIndex);
  void LogDefinitionsChanged();

  const TMainWindowServices FServices;
  TMainThreadInvoker FInvoker;
  QPointer<ConfigDeviceDialog> FConfigDialog;
  // The devices dialog while it is shown; it follows the "Devices" notifications.
  QPointer<DevicesInfoDialog> FDevicesDialog;
  // The sessions the running configuration write closed.
  std::vector<int> FConfigClosed;
  std::function<std::optional<uint32_t>()> FLoginPrompt;
  // Before the core, whose sources show it and whose message callback
  // reaches the notifications.
  WaitWindow FWait;
  std::unique_ptr<TNotifications> FNotifications;
  std::unique_ptr<TAppCore> FCore;
  PopupMessage* FPopup = nullptr;
  QMdiArea* FMdi;
  StatusPanels* FStatus;
  MainMenus* FMenus;
  InfoWindows* FInfos = nullptr;
  QTimer FTimer;
  std::vector<TChildItem> FChildren;
  int FHighestEntry = 0;
  int FActiveChild = 0;
  bool FAllInitialized = false;
  bool FAppCanceled = false;
  std::string FStartUpError;
  bool FLastRun = false;
  bool FClosed = false;
  bool FSessionEnding = false;
  bool FMessagesChanged = false;
  bool FAlertArrived = false;
};

}  // namespace orb
