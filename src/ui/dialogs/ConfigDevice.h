#pragma once
// "Config Device": reads a counter's configuration at opening, shows the
// groups of its family, marks changed values in red, checks them on
// "Apply", asks about other connected users and has the configuration
// written through the main window's write action, which closes the
// counter's sessions before and reopens them (with their rebuilt connection
// strings) after. The work with the counter runs on a TConfigThread; its
// messages, progress and outcome come back as queued calls.
//
// Values are editable only after a read that completed: after a failed read
// they are shown read-only and "Apply" stays off, so a write can never send
// the cleared record. The dialog cannot be closed while its thread runs;
// destroying it cancels and joins the thread.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/ConfigThread.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace orb {

class TQMSessionItem;
class TSourceList;
struct TDeviceEvent;

class ConfigDeviceDialog final : public QDialog, private IConfigSink {
  Q_OBJECT

 public:
  struct TServices {
    IPrompts* Prompts = nullptr;
    IBeeper* Beeper = nullptr;
    IClock* Clock = &SystemClock();
    IPinger* Pinger = nullptr;
    std::function<std::vector<std::string>(const std::string&)> Resolve;
    // Makes the link to the session's counter; none: the source list's.
    std::function<std::unique_ptr<IConfigLink>(TSourceList&, int multiId, const std::string& openString)> NewLink;
    int LogId = -1;
  };
  // The main window's write action: with the dialog (before a write) it may
  // ask for the network login and closes the counter's sessions, false when
  // the write must not go on; with nullptr (after the write) it reopens them.
  using TWriteAction = std::function<bool(ConfigDeviceDialog* sender)>;

  ConfigDeviceDialog(const TServices& services, bool professional, QWidget* parent = nullptr);
  ~ConfigDeviceDialog() override;

  void SetWriteAction(TWriteAction action) { FWriteAction = std::move(action); }
  // Starts over with `session` (its source in `sources`): shows its groups
  // and starts the read.
  void InitSession(TQMSessionItem& session, TSourceList& sources);
  // Shows `vars` as a read of a counter like `target` would, without a
  // counter (the pictures of the user guide).
  void Preview(const TConfigTarget& target, const std::string& letter, int32_t color,
               const TQM_FlashVariables& vars);

  // The write action's side.
  void SetCryptPassword(std::string block) { FCryptPassword = std::move(block); }
  const std::string& CryptPassword() const { return FCryptPassword; }
  const TReopenParts& NewParts() const { return FNewParts; }
  const TConfigTarget& Target() const { return FTarget; }
  uint32_t SerialNumber() const { return FSerialNumber; }

  // Device notifications forwarded by the main window while the dialog is open.
  void DeviceEvent(const TDeviceEvent& event);

  // For tests and the main window.
  bool ThreadRunning() const { return FThread != nullptr; }
  const TQM_FlashVariables& Stored() const { return FStored; }
  TConfigForm Form() const;
  void SetForm(const TConfigForm& form);
  TConfigMarks Marks() const { return FMarks; }
  QPushButton& ApplyButton() const { return *FApply; }
  QPushButton& CloseButton() const { return *FClose; }
  QString ProgressText() const;
  QString ErrorText() const;
  QString WarningText() const;
  bool WarningShown() const;
  // The widget of a field (for focus and colour checks).
  QWidget* FieldWidget(TConfigField field) const;
  void Apply();
  // Refused while the thread runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // IConfigSink, on the worker thread: posted on.
  void ConfigMessage(const std::string& text) override;
  void ConfigProgress(TProgressKind kind, int value) override;
  void ConfigFinished(const TConfigOutcome& outcome) override;

  void BuildControls();
  // Caption, colour and the groups of the target's family; the cleared record.
  void SetupTarget(const std::string& letter, int32_t color);
  void StartTask(TThreadTask task, const TQM_FlashVariables& vars);
  void TaskFinished(const TConfigOutcome& outcome);
  void ReadFinished(const TConfigOutcome& outcome);
  void ConnectedFinished(const TConfigOutcome& outcome);
  void WriteFinished(const TConfigOutcome& outcome);
  void ConfigWrite();
  void ShowRecord(const TQM_FlashVariables& vars, bool editable);
  void UpdateMarks();
  void SetEditable(bool editable);
  void Progress(TProgressKind kind, int value);
  QLineEdit* NameEdit() const;
  QLineEdit* AddressEdit(TConfigField field) const;
  // The text a field shows for the stored record (Escape restores it).
  std::string StoredText(TConfigField field) const;

  const TServices FServices;
  const bool FProfi;
  TWriteAction FWriteAction;
  TSourceList* FSources = nullptr;
  TConfigTarget FTarget;
  uint32_t FSerialNumber = 0;
  uint16_t FDeviceHardFeature = 0;
  TConfigGroups FGroups;
  TQM_FlashVariables FStored;
  TQM_FlashVariables FCollected;
  TConfigMarks FMarks;
  TReopenParts FNewParts;
  std::string FCryptPassword;
  std::string FUsbName;
  std::string FPortName;
  bool FFilling = false;
  bool FSupported = false;
  TUsbResetWait FUsbWait;
  // The session lends its connection to a write through the route; the
  // link goes first.
  std::unique_ptr<TSessionReportRoute> FRoute;
  std::unique_ptr<IConfigLink> FLink;
  std::unique_ptr<TConfigThread> FThread;

  QWidget* FColorPanel = nullptr;
  QLabel* FVersion = nullptr;
  QLabel* FHardware = nullptr;
  QGroupBox* FCFIP = nullptr;
  QLineEdit* FCFAddress[3] = {};
  QGroupBox* FNickGroup = nullptr;
  QLineEdit* FNickName = nullptr;
  QGroupBox* FCANGroup = nullptr;
  QLineEdit* FCANRx = nullptr;
  QLineEdit* FCANTx = nullptr;
  QCheckBox* FCANRxExt = nullptr;
  QCheckBox* FCANTxExt = nullptr;
  QGroupBox* FESPIP = nullptr;
  QLineEdit* FHostName = nullptr;
  QRadioButton* FDhcp = nullptr;
  QRadioButton* FStatic = nullptr;
  QLineEdit* FESPAddress[3] = {};
  QGroupBox* FSerialGroup = nullptr;
  QLineEdit* FBaud = nullptr;
  QGroupBox* FStartGroup = nullptr;
  QRadioButton* FStartDefault = nullptr;
  QRadioButton* FStartUser = nullptr;
  QComboBox* FStartMode = nullptr;
  QComboBox* FStartInterval = nullptr;
  QGroupBox* FPPIGroup = nullptr;
  QCheckBox* FPPIUser = nullptr;
  QComboBox* FPPIInterval = nullptr;
  QLineEdit* FPPIOffset = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QLabel* FProgressLabel = nullptr;
  QLabel* FErrorLabel = nullptr;
  QLabel* FWarningLabel = nullptr;
  QPushButton* FApply = nullptr;
  QPushButton* FClose = nullptr;
};

}  // namespace orb
