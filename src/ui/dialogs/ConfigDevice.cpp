/*
 * Runs the device configuration dialog: it reads a counter's stored configuration on a worker
 * thread, shows it in a form, marks every field that differs from the stored record, and writes
 * the changes back. One set of widgets serves both device kinds, and SetupTarget shows only the
 * groups that fit the target. InitSession or Preview starts the flow. The thread reports back
 * through ConfigMessage, ConfigProgress and ConfigFinished, which are queued onto the dialog's
 * thread, and TaskFinished then hands each outcome to ReadFinished, ConnectedFinished or
 * WriteFinished. While FThread is set, no new task, Apply or close is accepted, and
 * FStored.updated decides whether the form can be edited at all.
 */
#include "ui/dialogs/ConfigDevice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "debuglog/LogUnit.h"
#include "platform/DeviceNotifier.h"
#include "session/ORB_Sessions.h"
#include "sources/QM_SourceList.h"

namespace orb {
namespace {

// The label shows this text only while UpdateMarks finds marked changes that could be applied.
// SetupTarget, Apply and a non-editable SetEditable hide it again.
constexpr const char* kWarning = "Writing configuration interrupts transfer of measurement data to any connected application!";

// Q and S convert between std::string and QString for every label, edit and form value in this
// file.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Each filtered edit stores its key class as the int property "orbKeys" in BuildControls, and
// eventFilter casts it back to this enum.
enum class TKeys { Address, Hex, Name, Digits };

// Tells which printable characters an edit accepts. Hex compares the upper-cased character, so 'b'
// becomes 'B' and is accepted, while 'g' becomes 'G' and is refused. Name also needs a code below
// 128, so a non-ASCII letter such as 'ä' is refused even though isLetterOrNumber accepts it.
bool Allowed(TKeys keys, QChar c) {
  switch (keys) {
    case TKeys::Address:
      return c.isDigit() || c == QLatin1Char('.');
    case TKeys::Hex:
      return c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'));
    case TKeys::Name:
      return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-');
    case TKeys::Digits:
      return c.isDigit();
  }
  // Only an int outside the enum reaches this line, and the key is then refused.
  return false;
}

// Colours the text, window text and button text red when the widget is marked. When it is not
// marked, the colours come from a default QPalette(), not from the widget's earlier palette. Null
// is accepted because FieldWidget returns nullptr for fields that have no widget.
void MarkRed(QWidget* widget, bool marked) {
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  const QColor color = marked ? QColor(255, 0, 0) : QPalette().color(QPalette::WindowText);
  palette.setColor(QPalette::Text, marked ? color : QPalette().color(QPalette::Text));
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, marked ? color : QPalette().color(QPalette::ButtonText));
  widget->setPalette(palette);
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setMaxLength(maxLength);
  return edit;
}

}  // namespace

// The member initialiser dereferences services.Clock, so the services must carry a clock.
// BuildControls creates every widget here, before any other method can touch them.
ConfigDeviceDialog::ConfigDeviceDialog(const TServices& services, bool professional, QWidget* parent)
    : QDialog(parent), FServices(services), FProfi(professional), FUsbWait(*services.Clock) {
  setObjectName(QStringLiteral("FormConfigDevice"));
  setWindowTitle(QStringLiteral("Config Device"));
  BuildControls();
}

// Cancel asks the thread to stop, and Join waits for it to end, before members such as FLink are
// destroyed after this body.
ConfigDeviceDialog::~ConfigDeviceDialog() {
  // The thread posts to this dialog and uses its link: it ends first.
  if (FThread) {
    FThread->Cancel();
    FThread->Join();
  }
  FThread.reset();
}

// Builds the CF groups (IP, nick name, CAN) and the ESP groups (IP, host name, serial) side by
// side. SetupTarget shows one kind and hides the other.
void ConfigDeviceDialog::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FColorPanel = new QWidget(this);
  FColorPanel->setFixedSize(16, 32);
  FColorPanel->setAutoFillBackground(true);
  auto* info = new QVBoxLayout;
  FVersion = new QLabel(this);
  FVersion->setObjectName(QStringLiteral("LabelVersion"));
  FHardware = new QLabel(this);
  FHardware->setObjectName(QStringLiteral("LabelHardware"));
  info->addWidget(FVersion);
  info->addWidget(FHardware);
  top->addWidget(FColorPanel);
  top->addLayout(info, 1);
  layout->addLayout(top);

  // Both address groups use these labels in the same order. AddressEdit relies on that order when
  // it maps fields to indexes 0 to 2.
  const char* addressNames[3] = {"IP address", "Subnet mask", "Standard gateway"};
  FCFIP = new QGroupBox(QStringLiteral("IP configuration"), this);
  FCFIP->setObjectName(QStringLiteral("GroupCFIP"));
  auto* cfForm = new QFormLayout(FCFIP);
  for (int i = 0; i < 3; ++i) {
    FCFAddress[i] = NewEdit(FCFIP, i == 0 ? "EditCFIP" : i == 1 ? "EditCFSubnet" : "EditCFGateway", 15);
    cfForm->addRow(QLatin1String(addressNames[i]), FCFAddress[i]);
  }
  layout->addWidget(FCFIP);

  FNickGroup = new QGroupBox(QStringLiteral("Nick Name"), this);
  FNickGroup->setObjectName(QStringLiteral("GroupNickName"));
  auto* nickLayout = new QVBoxLayout(FNickGroup);
  FNickName = NewEdit(FNickGroup, "EditNickName", static_cast<int>(kNickNameSize));
  nickLayout->addWidget(FNickName);
  nickLayout->addWidget(new QLabel(QStringLiteral("up to 40 chars: english letters, digits and - "), FNickGroup));
  layout->addWidget(FNickGroup);

  FESPIP = new QGroupBox(QStringLiteral("IP configuration"), this);
  FESPIP->setObjectName(QStringLiteral("GroupESPIP"));
  auto* espForm = new QFormLayout(FESPIP);
  FHostName = NewEdit(FESPIP, "EditHostName", static_cast<int>(kMaxHostName));
  espForm->addRow(QStringLiteral("ORC2 host name"), FHostName);
  espForm->addRow(QString(), new QLabel(QStringLiteral("english letters, digits and - "), FESPIP));
  FDhcp = new QRadioButton(QStringLiteral("dynamic IP address (DHCP)"), FESPIP);
  FDhcp->setObjectName(QStringLiteral("RadioDHCP"));
  FStatic = new QRadioButton(QStringLiteral("static IP address"), FESPIP);
  FStatic->setObjectName(QStringLiteral("RadioStatic"));
  espForm->addRow(FDhcp);
  espForm->addRow(FStatic);
  for (int i = 0; i < 3; ++i) {
    FESPAddress[i] = NewEdit(FESPIP, i == 0 ? "EditESPIP" : i == 1 ? "EditESPSubnet" : "EditESPGateway", 15);
    espForm->addRow(QLatin1String(addressNames[i]), FESPAddress[i]);
  }
  layout->addWidget(FESPIP);

  FCANGroup = new QGroupBox(QStringLiteral("CAN"), this);
  FCANGroup->setObjectName(QStringLiteral("GroupCAN"));
  auto* canForm = new QFormLayout(FCANGroup);
  FCANRx = NewEdit(FCANGroup, "EditCANRx", 8);
  FCANTx = NewEdit(FCANGroup, "EditCANTx", 8);
  FCANRxExt = new QCheckBox(QStringLiteral("Extended Format"), FCANGroup);
  FCANRxExt->setObjectName(QStringLiteral("CheckCANRxExtended"));
  FCANTxExt = new QCheckBox(QStringLiteral("Extended Format"), FCANGroup);
  FCANTxExt->setObjectName(QStringLiteral("CheckCANTxExtended"));
  auto* rx = new QHBoxLayout;
  rx->addWidget(FCANRx);
  rx->addWidget(FCANRxExt);
  auto* tx = new QHBoxLayout;
  tx->addWidget(FCANTx);
  tx->addWidget(FCANTxExt);
  canForm->addRow(QStringLiteral("CAN Receive ID"), rx);
  canForm->addRow(QStringLiteral("CAN Transmit ID"), tx);
  layout->addWidget(FCANGroup);

  FSerialGroup = new QGroupBox(QStringLiteral("Serial"), this);
  FSerialGroup->setObjectName(QStringLiteral("GroupSerial"));
  auto* serialForm = new QFormLayout(FSerialGroup);
  FBaud = NewEdit(FSerialGroup, "EditBaud", 9);
  serialForm->addRow(QStringLiteral("Baud rate"), FBaud);
  serialForm->addRow(QString(), new QLabel(QStringLiteral("must be a multiple of 100"), FSerialGroup));
  layout->addWidget(FSerialGroup);

  FStartGroup = new QGroupBox(QStringLiteral("Start condition"), this);
  FStartGroup->setObjectName(QStringLiteral("GroupStart"));
  auto* startForm = new QFormLayout(FStartGroup);
  FStartDefault = new QRadioButton(QStringLiteral("default"), FStartGroup);
  FStartDefault->setObjectName(QStringLiteral("RadioStartDefault"));
  FStartUser = new QRadioButton(QStringLiteral("User defined"), FStartGroup);
  FStartUser->setObjectName(QStringLiteral("RadioStartUser"));
  auto* radios = new QHBoxLayout;
  radios->addWidget(FStartDefault);
  radios->addWidget(FStartUser);
  startForm->addRow(radios);
  FStartMode = new QComboBox(FStartGroup);
  FStartMode->setObjectName(QStringLiteral("ComboStartMode"));
  // Each combo is filled in index order, so currentIndex is the mode, interval or PPI interval
  // number that Form reads and SetForm sets.
  for (int i = 0; i < kReportModeCount; ++i) FStartMode->addItem(Q(std::string(ReportModeText(i))));
  FStartInterval = new QComboBox(FStartGroup);
  FStartInterval->setObjectName(QStringLiteral("ComboStartInterval"));
  for (int i = 0; i < kReportIntervalCount; ++i) FStartInterval->addItem(Q(std::string(ReportIntervalText(i))));
  startForm->addRow(QStringLiteral("Reportmode"), FStartMode);
  startForm->addRow(QStringLiteral("Reportintervall"), FStartInterval);
  layout->addWidget(FStartGroup);

  FPPIGroup = new QGroupBox(QStringLiteral("PPI pulse per interval output"), this);
  FPPIGroup->setObjectName(QStringLiteral("GroupPPI"));
  auto* ppiForm = new QFormLayout(FPPIGroup);
  FPPIUser = new QCheckBox(QStringLiteral("User dependend"), FPPIGroup);
  FPPIUser->setObjectName(QStringLiteral("CheckPPIUser"));
  FPPIInterval = new QComboBox(FPPIGroup);
  FPPIInterval->setObjectName(QStringLiteral("ComboPPIInterval"));
  for (int i = 0; i < kPPIIntervalCount; ++i) FPPIInterval->addItem(Q(std::string(PPIIntervalText(i))));
  FPPIOffset = NewEdit(FPPIGroup, "EditPPIOffset", 6);
  ppiForm->addRow(FPPIUser);
  ppiForm->addRow(QStringLiteral("Interval"), FPPIInterval);
  ppiForm->addRow(QStringLiteral("Offset [ms]"), FPPIOffset);
  layout->addWidget(FPPIGroup);

  FProgressBar = new QProgressBar(this);
  FProgressBar->setTextVisible(false);
  FProgressLabel = new QLabel(this);
  FProgressLabel->setObjectName(QStringLiteral("LabelProgress"));
  FProgressLabel->setWordWrap(true);
  FErrorLabel = new QLabel(this);
  FErrorLabel->setObjectName(QStringLiteral("LabelError"));
  FErrorLabel->setWordWrap(true);
  FErrorLabel->setStyleSheet(QStringLiteral("color: rgb(255,0,0)"));
  FWarningLabel = new QLabel(QLatin1String(kWarning), this);
  FWarningLabel->setObjectName(QStringLiteral("LabelWarning"));
  FWarningLabel->setWordWrap(true);
  layout->addWidget(FProgressBar);
  layout->addWidget(FProgressLabel);
  layout->addWidget(FErrorLabel);
  layout->addWidget(FWarningLabel);
  auto* buttons = new QHBoxLayout;
  FApply = new QPushButton(QStringLiteral("Apply"), this);
  FApply->setObjectName(QStringLiteral("ButtonApply"));
  FClose = new QPushButton(QStringLiteral("Close"), this);
  FClose->setObjectName(QStringLiteral("ButtonClose"));
  buttons->addStretch(1);
  buttons->addWidget(FApply);
  buttons->addWidget(FClose);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // Close goes through reject, which refuses to close while a thread is working.
  connect(FApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(FClose, &QPushButton::clicked, this, [this] { reject(); });

  // All twelve edits get their key class, this dialog as key filter, and a re-mark on every text
  // change.
  const std::pair<QLineEdit*, TKeys> edits[] = {
      {FCFAddress[0], TKeys::Address},  {FCFAddress[1], TKeys::Address},  {FCFAddress[2], TKeys::Address},
      {FESPAddress[0], TKeys::Address}, {FESPAddress[1], TKeys::Address}, {FESPAddress[2], TKeys::Address},
      {FCANRx, TKeys::Hex},             {FCANTx, TKeys::Hex},             {FNickName, TKeys::Name},
      {FHostName, TKeys::Name},         {FBaud, TKeys::Digits},           {FPPIOffset, TKeys::Digits}};
  for (const auto& [edit, keys] : edits) {
    edit->setProperty("orbKeys", static_cast<int>(keys));
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateMarks(); });
  }
  // Toggles and combo changes re-mark as well. During SetForm, FFilling turns these calls into
  // no-ops.
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           FCANRxExt, FCANTxExt, FDhcp, FStatic, FStartDefault, FStartUser, FPPIUser}) {
    connect(button, &QAbstractButton::toggled, this, [this] { UpdateMarks(); });
  }
  for (QComboBox* combo : {FStartMode, FStartInterval, FPPIInterval}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { UpdateMarks(); });
  }
}

// Ignored while a task runs. The target comes from the session, and firmware, serial number and
// hardware feature come from the source list. FLink is dropped before FRoute is replaced, so a
// link built with the old route never outlives it.
void ConfigDeviceDialog::InitSession(TQMSessionItem& session, TSourceList& sources) {
  if (FThread) return;
  FSources = &sources;
  FTarget.OpenString = session.OpenString();
  FTarget.MultiId = session.MultiId();
  FTarget.ConnectionType = session.ConnectionType();
  FTarget.IsESP = session.IsESP();
  FTarget.VersionString = session.VersionString();
  FTarget.Firmware = sources.Multi_GetFirmwareVersion(session.MultiId());
  FSerialNumber = sources.Multi_GetSerialNumber(session.MultiId());
  FDeviceHardFeature = sources.Multi_GetHardFeature(session.MultiId());
  // A local device's name is its path; its port is the same node.
  FUsbName = NetworkAddressOf(session.OpenString());
  // The port name stays empty for any connection other than USB. ConfigWrite passes it to
  // FUsbWait.
  FPortName = FTarget.ConnectionType == ctUSB ? FUsbName : std::string();
  FLink.reset();
  FRoute = std::make_unique<TSessionReportRoute>(session);
  // A NewLink service lets the caller supply its own link. Otherwise the default config link gets
  // the session's report route.
  FLink = FServices.NewLink ? FServices.NewLink(sources, FTarget.MultiId, FTarget.OpenString)
                            : std::make_unique<TSourceConfigLink>(sources, FTarget.MultiId, FTarget.OpenString,
                                                                  FRoute.get());
  FVersion->setText(Q(session.VersionString()));
  SetupTarget(session.Letter(), session.Color());

  // A non-empty text means the target cannot be configured. The error is shown, no read starts,
  // and the form stays disabled as SetupTarget left it.
  const std::string unsupported = ConfigSupportError(FTarget.IsESP, FTarget.ConnectionType, FTarget.Firmware);
  FSupported = unsupported.empty();
  if (!FSupported) {
    FErrorLabel->setText(Q(unsupported));
    return;
  }
  // The read starts from FStored as SetupTarget has just cleared it.
  StartTask(tt_readConfig, FStored);
}

// Shows the given variables without a device or thread, by passing them through ReadFinished as if
// a read had returned them. Whether the form becomes editable follows vars.updated.
void ConfigDeviceDialog::Preview(const TConfigTarget& target, const std::string& letter, int32_t color,
                                 const TQM_FlashVariables& vars) {
  if (FThread) return;
  FTarget = target;
  FVersion->setText(Q(target.VersionString));
  SetupTarget(letter, color);
  TConfigOutcome outcome;
  outcome.Vars = vars;
  ReadFinished(outcome);
  FProgressLabel->setText(QStringLiteral("Reading configuration successful"));
}

// Colour bytes run from red in the low byte to blue, so 0x00FF8000 gives R 0x00, G 0x80, B 0xFF.
// GroupsFor gets kNotSet16 because the hardware feature is unknown until ReadFinished recomputes
// the groups with the read value.
void ConfigDeviceDialog::SetupTarget(const std::string& letter, int32_t color) {
  setWindowTitle(Q("[" + letter + "] Config Device"));
  QPalette palette = FColorPanel->palette();
  const auto rgb = static_cast<uint32_t>(color);
  palette.setColor(QPalette::Window, QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
  FColorPanel->setPalette(palette);
  FGroups = GroupsFor(FTarget.IsESP, FTarget.Firmware, kNotSet16);
  FCFIP->setVisible(!FTarget.IsESP);
  FNickGroup->setVisible(!FTarget.IsESP);
  FCANGroup->setVisible(!FTarget.IsESP);
  FESPIP->setVisible(FTarget.IsESP);
  FSerialGroup->setVisible(FTarget.IsESP);
  FStartGroup->setVisible(FGroups.StartCondition);
  FPPIGroup->setVisible(FGroups.PPI);

  // Resets the stored and collected records, the new parts and the password. Apply stays disabled
  // and the warning stays hidden until a read fills FStored.
  FStored.Clear(FProfi || FTarget.ConnectionType < ctNetwork);
  FCollected = FStored;
  FNewParts = {};
  FCryptPassword.clear();
  ShowRecord(FStored, false);
  FHardware->setText(QStringLiteral("Hardware: "));
  FErrorLabel->clear();
  FProgressLabel->clear();
  FProgressBar->setValue(0);
  FApply->setEnabled(false);
  FWarningLabel->hide();
  adjustSize();
}

// ---- The thread ----------------------------------------------------------------------------

void ConfigDeviceDialog::StartTask(TThreadTask task, const TQM_FlashVariables& vars) {
  TConfigServices services;
  services.Link = FLink.get();
  services.Sink = this;
  services.Clock = FServices.Clock;
  services.Pinger = FServices.Pinger;
  services.Resolve = FServices.Resolve;
  services.UsbWait = &FUsbWait;
  services.LogId = FServices.LogId;
  TConfigJob job;
  job.Task = task;
  job.Target = FTarget;
  job.Vars = vars;
  job.LoginBlock = FCryptPassword;
  job.NewParts = FNewParts;
  FClose->setEnabled(false);
  FThread = std::make_unique<TConfigThread>(services, std::move(job));
  FThread->Start();
}

void ConfigDeviceDialog::ConfigMessage(const std::string& text) {
  // Called on the worker thread. The queued call moves the label update onto the dialog's thread,
  // and the lambda holds its own copy of text.
  QMetaObject::invokeMethod(this, [this, text] { FProgressLabel->setText(Q(text)); }, Qt::QueuedConnection);
}

void ConfigDeviceDialog::ConfigProgress(TProgressKind kind, int value) {
  // Queued for the same reason as ConfigMessage. kind and value are captured by value.
  QMetaObject::invokeMethod(this, [this, kind, value] { Progress(kind, value); }, Qt::QueuedConnection);
}

void ConfigDeviceDialog::ConfigFinished(const TConfigOutcome& outcome) {
  // The lambda holds a copy of outcome, so it stays valid after the thread's own object goes away.
  QMetaObject::invokeMethod(this, [this, outcome] { TaskFinished(outcome); }, Qt::QueuedConnection);
}

// Maximum sets the range and resets the position, Position sets it outright, and Step adds to it,
// clamped at the maximum. With maximum 10, value 8 and step 5, the bar shows 10.
void ConfigDeviceDialog::Progress(TProgressKind kind, int value) {
  switch (kind) {
    case TProgressKind::Maximum:
      FProgressBar->setRange(0, value);
      FProgressBar->setValue(0);
      break;
    case TProgressKind::Position:
      FProgressBar->setValue(value);
      break;
    case TProgressKind::Step:
      FProgressBar->setValue(std::min(FProgressBar->maximum(), FProgressBar->value() + value));
      break;
  }
}

// FThread is joined and cleared before dispatching. UpdateMarks enables Apply only without a
// thread, and ConnectedFinished may start the write task at once through ConfigWrite.
void ConfigDeviceDialog::TaskFinished(const TConfigOutcome& outcome) {
  if (FThread) {
    FThread->Join();
    FThread.reset();
  }
  FClose->setEnabled(true);
  switch (outcome.Task) {
    case tt_readConfig:
      ReadFinished(outcome);
      break;
    case tt_getConnected:
      ConnectedFinished(outcome);
      break;
    case tt_writeConfig:
      WriteFinished(outcome);
      break;
  }
}

// The groups are recomputed with the real hardware feature. For ESP targets this decides whether
// Serial and CAN stay visible, while CF targets keep the CAN group that SetupTarget showed.
void ConfigDeviceDialog::ReadFinished(const TConfigOutcome& outcome) {
  FStored = outcome.Vars;
  FGroups = GroupsFor(FTarget.IsESP, FTarget.Firmware, FStored.HardFeature);
  if (FTarget.IsESP) {
    FSerialGroup->setVisible(FGroups.Serial);
    FCANGroup->setVisible(FGroups.CAN);
  }
  FHardware->setText(Q("Hardware: " + HardwareText(FStored.HardFeature, FTarget.IsESP, FDeviceHardFeature)));
  // What a failed read left is shown, but nothing can be written from it.
  ShowRecord(FStored, FStored.updated);
  adjustSize();
}

// DisplayForm turns the record into field texts for the current groups. SetForm fills the widgets,
// and SetEditable then decides whether they can be changed.
void ConfigDeviceDialog::ShowRecord(const TQM_FlashVariables& vars, bool editable) {
  SetForm(DisplayForm(vars, FGroups));
  SetEditable(editable);
}

// When editable, UpdateMarks decides whether Apply and the warning appear. When not editable, both
// are forced off.
void ConfigDeviceDialog::SetEditable(bool editable) {
  for (QGroupBox* group : {FCFIP, FNickGroup, FCANGroup, FESPIP, FSerialGroup, FStartGroup, FPPIGroup}) {
    group->setEnabled(editable);
  }
  if (editable) {
    UpdateMarks();
  } else {
    FApply->setEnabled(false);
    FWarningLabel->hide();
  }
}

// ---- The form ------------------------------------------------------------------------------

TConfigForm ConfigDeviceDialog::Form() const {
  TConfigForm form;
  QLineEdit* const* addresses = FTarget.IsESP ? FESPAddress : FCFAddress;
  form.IPAddress = S(addresses[0]->text());
  form.Subnetmask = S(addresses[1]->text());
  form.Gateway = S(addresses[2]->text());
  form.Name = S(NameEdit()->text());
  form.CANRxID = S(FCANRx->text());
  form.CANTxID = S(FCANTx->text());
  form.CANRxExtended = FCANRxExt->isChecked();
  form.CANTxExtended = FCANTxExt->isChecked();
  form.StaticIP = FStatic->isChecked();
  form.BaudRate = S(FBaud->text());
  form.Start.UserDefined = FStartUser->isChecked();
  form.Start.Mode = std::max(0, FStartMode->currentIndex());
  form.Start.Interval = std::max(0, FStartInterval->currentIndex());
  form.PPIUserDependent = FPPIUser->isChecked();
  form.PPIInterval = std::max(0, FPPIInterval->currentIndex());
  form.PPIOffset = S(FPPIOffset->text());
  return form;
}

// FFilling keeps every setText and toggle from re-marking partway through the fill. One
// UpdateMarks runs at the end. Both name edits receive the name, so switching the device kind
// needs no refill of the name.
void ConfigDeviceDialog::SetForm(const TConfigForm& form) {
  FFilling = true;
  QLineEdit* const* addresses = FTarget.IsESP ? FESPAddress : FCFAddress;
  addresses[0]->setText(Q(form.IPAddress));
  addresses[1]->setText(Q(form.Subnetmask));
  addresses[2]->setText(Q(form.Gateway));
  FNickName->setText(Q(form.Name));
  FHostName->setText(Q(form.Name));
  FCANRx->setText(Q(form.CANRxID));
  FCANTx->setText(Q(form.CANTxID));
  FCANRxExt->setChecked(form.CANRxExtended);
  FCANTxExt->setChecked(form.CANTxExtended);
  (form.StaticIP ? FStatic : FDhcp)->setChecked(true);
  FBaud->setText(Q(form.BaudRate));
  (form.Start.UserDefined ? FStartUser : FStartDefault)->setChecked(true);
  FStartMode->setCurrentIndex(form.Start.Mode);
  FStartInterval->setCurrentIndex(form.Start.Interval);
  FPPIUser->setChecked(form.PPIUserDependent);
  FPPIInterval->setCurrentIndex(form.PPIInterval);
  FPPIOffset->setText(Q(form.PPIOffset));
  FFilling = false;
  UpdateMarks();
}

QLineEdit* ConfigDeviceDialog::NameEdit() const { return FTarget.IsESP ? FHostName : FNickName; }

// Maps the three address fields to indexes 0 to 2 by their distance from cf_IPAddress. Call it
// only with those three fields.
QLineEdit* ConfigDeviceDialog::AddressEdit(TConfigField field) const {
  QLineEdit* const* addresses = FTarget.IsESP ? FESPAddress : FCFAddress;
  return addresses[field - cf_IPAddress];
}

// For a radio pair this returns the checked button, so marks and focus land on the current choice.
// cf_Count and any unlisted value give nullptr.
QWidget* ConfigDeviceDialog::FieldWidget(TConfigField field) const {
  switch (field) {
    case cf_IPAddress:
    case cf_Subnetmask:
    case cf_Gateway:
      return AddressEdit(field);
    case cf_Name:
      return NameEdit();
    case cf_CANRxID:
      return FCANRx;
    case cf_CANRxExtended:
      return FCANRxExt;
    case cf_CANTxID:
      return FCANTx;
    case cf_CANTxExtended:
      return FCANTxExt;
    case cf_StaticIP:
      return FStatic->isChecked() ? static_cast<QWidget*>(FStatic) : FDhcp;
    case cf_BaudRate:
      return FBaud;
    case cf_StartCondition:
      return FStartUser->isChecked() ? static_cast<QWidget*>(FStartUser) : FStartDefault;
    case cf_StartMode:
      return FStartMode;
    case cf_StartInterval:
      return FStartInterval;
    case cf_PPIUserDependent:
      return FPPIUser;
    case cf_PPIInterval:
      return FPPIInterval;
    case cf_PPIOffset:
      return FPPIOffset;
    case cf_Count:
      break;
  }
  return nullptr;
}

// Gives the stored text for the edit fields only, and empty for check, radio and combo fields. It
// builds the whole StoredForm on each call.
std::string ConfigDeviceDialog::StoredText(TConfigField field) const {
  const TConfigForm stored = StoredForm(FStored, FGroups);
  switch (field) {
    case cf_IPAddress:
      return stored.IPAddress;
    case cf_Subnetmask:
      return stored.Subnetmask;
    case cf_Gateway:
      return stored.Gateway;
    case cf_Name:
      return stored.Name;
    case cf_CANRxID:
      return stored.CANRxID;
    case cf_CANTxID:
      return stored.CANTxID;
    case cf_BaudRate:
      return stored.BaudRate;
    case cf_PPIOffset:
      return stored.PPIOffset;
    default:
      return {};
  }
}

// The start combos can be used only with a user-defined start condition. Without a read record
// every mark is cleared, so nothing can be applied.
void ConfigDeviceDialog::UpdateMarks() {
  if (FFilling) return;
  const bool userDefined = FStartUser->isChecked();
  FStartMode->setEnabled(userDefined);
  FStartInterval->setEnabled(userDefined);
  FMarks = FStored.updated ? MarksOf(Form(), FStored, FGroups) : TConfigMarks();
  for (int field = 0; field < cf_Count; ++field) {
    MarkRed(FieldWidget(static_cast<TConfigField>(field)), FMarks[static_cast<size_t>(field)]);
  }
  // FieldWidget names only the checked radio button, so both radios of the pair are coloured
  // together here.
  if (FMarks[cf_StaticIP]) {
    MarkRed(FStatic, true);
    MarkRed(FDhcp, true);
  } else {
    MarkRed(FStatic, false);
    MarkRed(FDhcp, false);
  }
  // Apply and the warning need at least one mark, a read record and no running thread.
  const bool changed = FMarks.any() && FStored.updated && !FThread;
  FApply->setEnabled(changed);
  FWarningLabel->setVisible(changed);
}

// Handles only key presses in the filtered edits. Escape restores the stored text of whichever
// field the edit currently stands for. An edit of the hidden device kind matches no field and is
// left as it is, but the key is still consumed.
bool ConfigDeviceDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit == nullptr || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const auto keys = static_cast<TKeys>(edit->property("orbKeys").toInt());
  if (key->key() == Qt::Key_Escape) {
    for (int field = 0; field < cf_Count; ++field) {
      if (FieldWidget(static_cast<TConfigField>(field)) == edit) {
        edit->setText(Q(StoredText(static_cast<TConfigField>(field))));
      }
    }
    return true;
  }
  // Control shortcuts, keys without text, Backspace and Delete pass unfiltered.
  if ((key->modifiers() & Qt::ControlModifier) != 0 || key->text().isEmpty() ||
      key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
    return QDialog::eventFilter(watched, event);
  }
  const QChar c = key->text().at(0);
  // A comma becomes a dot, so typing "192,168" gives "192.168".
  if (keys == TKeys::Address && c == QLatin1Char(',')) {
    edit->insert(QStringLiteral("."));
    return true;
  }
  if (!c.isPrint() || Allowed(keys, c)) return QDialog::eventFilter(watched, event);
  // A refused character is swallowed. It beeps, except in name edits.
  if (keys != TKeys::Name && FServices.Beeper != nullptr) FServices.Beeper->Beep();
  return true;
}

// ---- Apply -------------------------------------------------------------------------------

void ConfigDeviceDialog::Apply() {
  if (FThread || !FStored.updated) return;
  FApply->setEnabled(false);
  FWarningLabel->hide();
  FErrorLabel->clear();
  FProgressLabel->setText(QStringLiteral("Check user inputs"));
  const TCollected collected = CollectForm(Form(), FStored, FGroups, FMarks);
  if (!collected.Ok()) {
    FErrorLabel->setText(Q(collected.ErrorText()));
    if (QWidget* widget = FieldWidget(*collected.FirstFaulty)) widget->setFocus();
    FApply->setEnabled(true);
    return;
  }
  // Clearing the name needs a yes. Without a prompt service, an empty name is accepted.
  if (collected.EmptyName && FServices.Prompts != nullptr &&
      !FServices.Prompts->Ask("Do you really want to clear the nickname?")) {
    FErrorLabel->setText(QStringLiteral("Nickname missing"));
    NameEdit()->setFocus();
    FApply->setEnabled(true);
    return;
  }
  // Nothing differs from the device. Re-showing the stored record editable runs UpdateMarks again.
  if (collected.AlreadySet) {
    FProgressLabel->setText(QStringLiteral("Configuration already set; remain unchanged"));
    ShowRecord(FStored, true);
    return;
  }
  // FNewParts goes into later jobs, and WriteFinished can update its IP with the address that
  // answered.
  FNewParts = ReopenPartsOf(collected.Vars, FStored, FGroups);
  FCollected = collected.Vars;
  // Unless the target is a demo, the connected-users query is used only when the firmware number
  // lies above the threshold for its kind. Otherwise the user must confirm, and without a prompt
  // service the write is cancelled.
  const bool usersKnown = FTarget.ConnectionType == ctDemoNone ||
                          (FTarget.IsESP ? FTarget.Firmware > 100 : FTarget.Firmware > 44);
  if (!usersKnown) {
    const std::string question = std::string(FTarget.IsESP ? "ORC2" : "ORC") + " firmware version " +
                                 std::to_string(FTarget.Firmware) +
                                 ": Cannot check if other users are connected, continue?";
    if (FServices.Prompts == nullptr || !FServices.Prompts->Ask(question)) {
      FApply->setEnabled(true);
      return;
    }
    ConfigWrite();
    return;
  }
  // ConnectedFinished continues the apply once the device has reported its user slots.
  StartTask(tt_getConnected, FStored);
}

// If the block cannot be decoded, used stays 0 and the question comes with an empty list. For
// slots Usb, Network, Free on a USB target, used is 2 and the question is asked. Only exactly one
// used slot skips it.
void ConfigDeviceDialog::ConnectedFinished(const TConfigOutcome& outcome) {
  const auto userSlots = DecodeUserBlock(outcome.ConnectedString, FTarget.IsESP);
  int used = 0;
  std::string shown = "Connected users: ";
  std::string list;
  if (userSlots) {
    const std::string tcp = FLink ? FLink->TcpAddressText() : std::string();
    for (size_t i = 0; i < userSlots->size(); ++i) {
      const TUserSlot& user = (*userSlots)[i];
      bool me = false;
      switch (user.Kind) {
        case TUserSlotKind::Usb:
          me = FTarget.ConnectionType == ctUSB || FTarget.ConnectionType == ctDemoNone;
          break;
        case TUserSlotKind::Serial:
          me = FTarget.ConnectionType == ctSerial;
          break;
        case TUserSlotKind::Can:
          me = FTarget.ConnectionType == ctCAN;
          break;
        case TUserSlotKind::Network:
          // A network slot counts as this connection when its text appears in the link's TCP
          // address text.
          me = FTarget.ConnectionType == ctNetwork && !tcp.empty() && tcp.find(user.Text) != std::string::npos;
          break;
        case TUserSlotKind::Free:
          break;
      }
      if (user.Kind != TUserSlotKind::Free) ++used;
      const std::string text = user.Text + (me ? " (me)" : "");
      shown += "  " + std::to_string(i + 1) + ": " + text;
      // The question's list puts each slot on its own line, as CRLF, ten spaces, the slot number,
      // a colon and two spaces.
      list += "\r\n" + std::string(10, ' ') + std::to_string(i + 1) + ":  " + text;
    }
    FProgressLabel->setText(Q(shown));
  }
  if (used != 1) {
    const std::string question = "Other users connected: \r\n" + list + "\r\n" + "Do you want to continue?";
    if (FServices.Prompts == nullptr || !FServices.Prompts->Ask(question)) {
      FApply->setEnabled(true);
      return;
    }
  }
  ConfigWrite();
}

// FWriteAction is called with this dialog before the write, and false aborts. A network target
// also needs a non-empty FCryptPassword at this point, or the write stops with Apply enabled
// again. The USB wait is given the port name so that device events during the write can be
// matched.
void ConfigDeviceDialog::ConfigWrite() {
  if (FWriteAction && !FWriteAction(this)) {
    FApply->setEnabled(true);
    return;
  }
  if (FTarget.ConnectionType == ctNetwork && FCryptPassword.empty()) {
    FApply->setEnabled(true);
    return;
  }
  FUsbWait.SetTarget("", "", FPortName, 0, 0);
  StartTask(tt_writeConfig, FCollected);
}

// On success the returned record becomes the stored one and is forced to updated. Redrawing it
// editable clears the marks. On failure the marks are recomputed against the old record.
void ConfigDeviceDialog::WriteFinished(const TConfigOutcome& outcome) {
  if (outcome.Result == cr_NoErr) {
    // The counter holds what was written: the marks go.
    FStored = outcome.Vars;
    FStored.updated = true;
    ShowRecord(FStored, true);
  } else {
    FErrorLabel->setText(Q("Writing configuration failed: " + std::string(ConfigResultText(outcome.Result))));
    UpdateMarks();
  }
  if (!outcome.AnsweringIP.empty()) FNewParts.NewIP = outcome.AnsweringIP;
  // The sessions were closed for the write: they open again in any case.
  if (FWriteAction) FWriteAction(nullptr);
}

// ---- Closing and notifications -------------------------------------------------------------

void ConfigDeviceDialog::reject() {
  // Because Close also calls reject, it cannot leave while a task runs.
  if (FThread) return;  // the thread still works with the counter
  QDialog::reject();
}

// The window close is ignored while the thread runs, so the dialog stays open.
void ConfigDeviceDialog::closeEvent(QCloseEvent* event) {
  if (FThread) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QString ConfigDeviceDialog::ProgressText() const { return FProgressLabel->text(); }
QString ConfigDeviceDialog::ErrorText() const { return FErrorLabel->text(); }
QString ConfigDeviceDialog::WarningText() const { return FWarningLabel->text(); }
// isHidden reports the label's own hide flag, so this answers correctly even while the dialog
// itself is not visible.
bool ConfigDeviceDialog::WarningShown() const { return !FWarningLabel->isHidden(); }

// "tty" events go to the port wait by name, and all other events go to the USB wait by vendor and
// product id. An empty answer is ignored. Only "...resetted" reaches the progress label, while
// every non-empty answer is logged when logging is active.
void ConfigDeviceDialog::DeviceEvent(const TDeviceEvent& event) {
  std::string text;
  if (event.Subsystem == "tty") {
    text = event.Attached ? FUsbWait.PortAttached(event.Name) : FUsbWait.PortDetached(event.Name);
  } else {
    text = event.Attached ? FUsbWait.UsbAttached("", event.VendorId, event.ProductId)
                          : FUsbWait.UsbDetached("", event.VendorId, event.ProductId);
  }
  if (text.empty()) return;
  if (text == "...resetted") FProgressLabel->setText(Q(text));
  if (LogActive(FServices.LogId)) LogDebug(FServices.LogId, "TFormConfigDevice.DeviceEvent: " + text);
}

}  // namespace orb
