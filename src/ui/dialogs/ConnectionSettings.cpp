/*
 * A dialog for choosing the device type and connection type of a source, with one stacked page per
 * connection type; FEntries holds the model behind the fields. EntriesFromFields copies the
 * widgets into FEntries, and FieldsFromEntries copies FEntries back. The constructor loads the
 * remembered settings, and SetOpenParams then applies an existing source's open string. The
 * address, port and server edits are checked character by character, on focus-out and on Enter
 * through the event filter; a valid value is written to the settings immediately, and Escape
 * restores the stored value. accept builds the open string and stores the remaining settings.
 */
#include "ui/dialogs/ConnectionSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// Each value is at once a radio button id, a page index in FPages and an index into FTypeButtons.
// Id 7 has a button and an empty page but is never shown.
enum : int { kUSB = 0, kSerial = 1, kNetwork = 2, kTCPServer = 3, kFile = 4, kCAN = 5, kArchive = 6, kDemoNone = 8 };

// Default colours set by SetSessionType. DemoChoiceChanged recognises kDemoColor and replaces it
// when the demo choice is left.
constexpr int32_t kCounterColor = 0xFFFF00;
constexpr int32_t kSensorColor = 0xFF0000;
constexpr int32_t kDemoColor = 0x0000FF;
constexpr const char* kDemoName = "Demo ORC";
// FChannels index 0 is "all", index 1 is "#1", and index n is "#1..#n" up to 23. GetChannels
// returns this index unchanged.
constexpr int kMaxTransmitChannels = 23;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// If the chosen name is missing, a list with exactly one name keeps the item Qt selected on
// insertion. Any other list gets no selection. Example: names {"COM3"} with chosen "COM1" leaves
// COM3 selected, while {"COM3","COM4"} leaves index -1.
void FillCombo(QComboBox* box, const std::vector<std::string>& names, const std::string& chosen) {
  box->clear();
  for (const std::string& name : names) box->addItem(Q(name));
  const int found = box->findText(Q(chosen));
  if (found >= 0) box->setCurrentIndex(found);
  else if (names.size() != 1) box->setCurrentIndex(-1);
}

}  // namespace

ConnectionSettings::ConnectionSettings(QWidget* parent, TAppSettings& settings, const TUiSeams& seams,
                                       TResolveHost resolve, TChooseAddress choose, TDeviceEnumeration devices)
    : QDialog(parent),
      FSettings(settings),
      FSeams(seams),
      FResolve(std::move(resolve)),
      FChoose(std::move(choose)),
      FDevices(std::move(devices)),
      FSessionType(new QComboBox),
      FTypeGroup(new QButtonGroup(this)),
      FPages(new QStackedWidget),
      FUserId(new QComboBox),
      FChannels(new QComboBox),
      FColorButton(new QPushButton),
      FFriendlyName(new QLineEdit),
      FClearBuffer(new QCheckBox(QStringLiteral("Clear Device Buffer"))),
      FCalibrateLtv(new QCheckBox(QStringLiteral("Calibrate LTV Data"))),
      FReference20MHz(new QCheckBox(QStringLiteral("20MHz Reference"))) {
  setWindowTitle(QString::fromLatin1(kTitle));
  auto* layout = new QVBoxLayout(this);

  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(new QLabel(QStringLiteral(" Device Type: ")));
  FSessionType->addItem(QStringLiteral("Q+M ORC/LTV Device"), skCounter);
  FSessionType->addItem(QStringLiteral("TCW122B-CM"), skSnmpMonitor);
  typeRow->addWidget(FSessionType, 1);
  layout->addLayout(typeRow);

  auto* body = new QHBoxLayout;
  auto* buttons = new QVBoxLayout;
  const std::array<const char*, kConnectionTypes> captions = {"USB", "Serial", "Network", "Server", "Test data",
                                                                 "CAN", "Archive", "", "None / Demo"};
  // Archive and id 7 get invisible buttons so that every id still has a button for
  // SetConnectionType to check.
  for (int type = 0; type < kConnectionTypes; ++type) {
    auto* button = new QRadioButton(QString::fromLatin1(captions[static_cast<size_t>(type)]));
    FTypeButtons[static_cast<size_t>(type)] = button;
    FTypeGroup->addButton(button, type);
    buttons->addWidget(button);
    // Archives are reached through stored strings only; Bluetooth is not offered.
    button->setVisible(type != kArchive && type != 7);
  }
  buttons->addStretch(1);
  body->addLayout(buttons);
  // One page per connection type, in the order of the types.
  QWidget* server = ServerPage();
  // The braced list is evaluated left to right, so page indices match the connection type ids. Ids
  // 6 and 7 get empty widgets.
  for (QWidget* page : {UsbPage(), SerialPage(), NetworkPage(), server, FilePage(), CanPage(), new QWidget,
                        new QWidget, NonePage()}) {
    FPages->addWidget(page);
  }
  body->addWidget(FPages, 1);
  layout->addLayout(body);

  auto* common = new QFormLayout;
  // Index 0 is the default user and indices 1–4 match the user ids; FieldsFromEntries maps any
  // stored id outside 0..4 to 0.
  FUserId->addItems({QStringLiteral("Default"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                     QStringLiteral("4")});
  common->addRow(QStringLiteral("User ID"), FUserId);
  FChannels->addItem(QStringLiteral("all"));
  FChannels->addItem(QStringLiteral("#1"));
  for (int n = 2; n <= kMaxTransmitChannels; ++n) FChannels->addItem(QStringLiteral("#1..#%1").arg(n));
  common->addRow(QStringLiteral("Transmit Channels"), FChannels);
  common->addRow(QStringLiteral("Select a color to identify the device:"), FColorButton);
  common->addRow(QStringLiteral("Name to identify this connection:"), FFriendlyName);
  layout->addLayout(common);
  auto* options = new QHBoxLayout;
  options->addWidget(FClearBuffer);
  options->addWidget(FCalibrateLtv);
  options->addWidget(FReference20MHz);
  layout->addLayout(options);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  // idClicked fires only for user clicks, so setChecked in SetConnectionType does not call back
  // into ConnectionTypeChosen.
  connect(FTypeGroup, &QButtonGroup::idClicked, this, &ConnectionSettings::ConnectionTypeChosen);
  // activated fires only for user choices, so setCurrentIndex in SetSessionType does not loop back
  // here.
  connect(FSessionType, &QComboBox::activated, this,
          [this](int index) { SetSessionType(FSessionType->itemData(index).toInt()); });
  connect(FColorButton, &QPushButton::clicked, this, [this] {
    // A cancelled colour dialog returns an invalid colour, which leaves FColor unchanged.
    const QColor chosen = QColorDialog::getColor(ToQColor(FColor), this);
    if (chosen.isValid()) {
      FColor = FromQColor(chosen);
      ShowColor();
    }
  });
  // Needs the page builders above to have created these edits; the event filter then handles their
  // keys and focus-out.
  for (QLineEdit* edit : {FAddress, FPort, FServer}) edit->installEventFilter(this);
  // CAN is offered only when the enumeration found a CAN device; FCanText was created by CanPage.
  FCanOk = !FDevices.Can.empty();
  FCanText->setText(FCanOk ? QStringLiteral("Connect to Q+M device via PCAN-USB-Adapter")
                           : QStringLiteral("No CAN devices found on USB"));
  // The remembered entries are shown first. Clear Device Buffer is then forced on, and the 20 MHz
  // option stays hidden until SetSessionType or SetProfi decides it.
  ReadRemembered();
  FClearBuffer->setChecked(true);
  FReference20MHz->setVisible(false);
}

QWidget* ConnectionSettings::UsbPage() {
  auto* page = new QGroupBox(QStringLiteral("Connect to device via USB"));
  auto* layout = new QVBoxLayout(page);
  FUsb = new QComboBox;
  layout->addWidget(FUsb);
  layout->addStretch(1);
  return page;
}

QWidget* ConnectionSettings::SerialPage() {
  auto* page = new QGroupBox(QStringLiteral("Connect to Q+M device via serial port"));
  auto* layout = new QFormLayout(page);
  FSerial = new QComboBox;
  FBaud = new QLineEdit(QString::fromLatin1(kDefaultBaudText));
  layout->addRow(FSerial);
  layout->addRow(QStringLiteral("Baud rate"), FBaud);
  return page;
}

QWidget* ConnectionSettings::CanPage() {
  auto* page = new QGroupBox;
  auto* layout = new QFormLayout(page);
  FCanText = new QLabel;
  FCanNode = new QComboBox;
  // Nodes 0..15 are shown as one hex digit, so the combo index equals the node number that
  // ReadRemembered bounds to 0..15.
  for (int node = 0; node < 16; ++node) FCanNode->addItem(Q(IntToHex(static_cast<uint64_t>(node), 1)));
  FCanChannel = new QComboBox;
  for (int channel = 0; channel < 4; ++channel) FCanChannel->addItem(QString::number(channel));
  FCanType = new QComboBox;
  // Index 1 means ORC2, as read and written through FEntries.CanORC2.
  FCanType->addItems({QStringLiteral("ORC:   $20"), QStringLiteral("ORC2: $21")});
  layout->addRow(FCanText);
  layout->addRow(QStringLiteral("Node:"), FCanNode);
  layout->addRow(QStringLiteral("Channel: "), FCanChannel);
  layout->addRow(QStringLiteral("Type:"), FCanType);
  return page;
}

QWidget* ConnectionSettings::NetworkPage() {
  auto* page = new QGroupBox(QStringLiteral("Connect to device via network"));
  auto* layout = new QFormLayout(page);
  FAddress = new QLineEdit;
  // The tooltip states the rule: port 0 lets the system pick the receive port.
  FPort = new QLineEdit(QString::fromLatin1(kDefaultDataPort));
  FPort->setToolTip(
      QStringLiteral("TCP port number used for receiving data from network device: 0 -> system selects port number"));
  FAddressError = new QLabel;
  FAddressError->setStyleSheet(QStringLiteral("color: red"));
  FHostLabel = new QLabel;
  layout->addRow(QStringLiteral("Device IP or ORC2 host name:"), FAddress);
  layout->addRow(FAddressError);
  layout->addRow(FHostLabel);
  layout->addRow(QStringLiteral("Receive Data TCP Port:"), FPort);
  return page;
}

QWidget* ConnectionSettings::ServerPage() {
  auto* page = new QWidget;
  auto* layout = new QFormLayout(page);
  FServerTitle = new QLabel(QStringLiteral("Connect to TCP server"));
  FServer = new QLineEdit;
  // The period row is shown only for the archive type, through SetConnectionType.
  FPeriodLabel = new QLabel(QStringLiteral(" Archive period:"));
  FPeriod = new QLineEdit;
  layout->addRow(FServerTitle);
  layout->addRow(QStringLiteral("Server IP and Port:"), FServer);
  layout->addRow(FPeriodLabel, FPeriod);
  return page;
}

QWidget* ConnectionSettings::FilePage() {
  auto* page = new QGroupBox(QStringLiteral("Use test data from file"));
  auto* layout = new QFormLayout(page);
  FFileName = new QLineEdit;
  auto* browse = new QPushButton(QStringLiteral("Browse"));
  auto* row = new QHBoxLayout;
  row->addWidget(FFileName, 1);
  row->addWidget(browse);
  FFileLoop = new QCheckBox(QStringLiteral("Loop for Ever"));
  FFileWait = new QCheckBox(QStringLiteral("Simulate report interval"));
  layout->addRow(QStringLiteral("Filename:"), row);
  layout->addRow(FFileLoop);
  layout->addRow(FFileWait);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), FFileName->text(),
        QStringLiteral("binary data (*.bin);;report data (*.txt);;QM data (*.bin *.txt);;all files (*)"));
    if (!name.isEmpty()) FFileName->setText(name);
  });
  return page;
}

QWidget* ConnectionSettings::NonePage() {
  auto* page = new QGroupBox;
  auto* layout = new QVBoxLayout(page);
  FNoConnection = new QRadioButton(QStringLiteral("No Connection"));
  FDemoData = new QRadioButton(QStringLiteral("Demo Data"));
  layout->addWidget(FNoConnection);
  layout->addWidget(FDemoData);
  layout->addStretch(1);
  connect(FDemoData, &QRadioButton::toggled, this, &ConnectionSettings::DemoChoiceChanged);
  return page;
}

void ConnectionSettings::ReadRemembered() {
  FEntries.UserId = FSettings.GetValue("UserID", int32_t{0});
  FColor = FSettings.GetValue("PortColor", int32_t{0});
  const TAddressCheck address = CheckRemoteIP(FSettings.GetValue("RemoteIP", ""), FResolve, FChoose);
  FEntries.Host = address.Host;
  FEntries.Address = address.Address;
  FEntries.Port = FSettings.GetValue("LocalDataPort", kDefaultDataPort);
  const std::string serverIP = FSettings.GetValue("RemoteServerIP", "");
  const std::string serverPort = FSettings.GetValue("RemoteServerPort", "");
  FEntries.Server = serverPort.empty() ? serverIP : serverIP + ":" + serverPort;
  FEntries.FileName = FSettings.GetValue("LocalFilename", "");
  FEntries.FileLoop = FSettings.GetValue("FileLoop", false);
  FEntries.FileWait = FSettings.GetValue("FileWait", false);
  FEntries.CanNode = FSettings.GetBoundedValue("CANNode", kDefaultCanNode, 0, 15);
  FEntries.CanChannel = FSettings.GetBoundedValue("CANChannel", 0, 0, 3);
  FEntries.UsbDevice = FSettings.GetValue("USB", "");
  FEntries.SerialPort = FSettings.GetValue("Serial", "");
  FEntries.ConnectionType = FSettings.GetValue("ConnectionType", int32_t{0});
  FFriendlyName->setText(Q(FSettings.GetValue("FriendlyName", "")));
  FieldsFromEntries();
}

// The order matters. SetSessionType resets FColor to the type's default and may force the network
// type. The passed colour then replaces that default. SetConnectionType also writes
// "ConnectionType" to the settings. Only after that does a non-empty open string overwrite the
// entries, and a network address (except for LabJack) is rechecked with its error shown.
void ConnectionSettings::SetOpenParams(const std::string& openString, int connectionType, int sessionType,
                                       const std::string& friendlyName, int32_t color) {
  LogDebug(0, "TFormConnectionSettings.SetOpenParams: aOpenString=" + openString +
                  ", aConnectionType=" + ConnectionTypeName(connectionType) + ", aColor=" +
                  IntToHex(static_cast<uint32_t>(color), 8) + ", friendly=" + friendlyName +
                  ", aSessionType=" + IntToText(sessionType));
  SetSessionType(sessionType);
  FColor = color;
  SetConnectionType(connectionType);
  // A new source starts from the remembered entries.
  if (!openString.empty()) {
    ParseOpenString(openString, FEntries);
    if (FEntries.ConnectionType == kNetwork && FEntries.SessionType != skLabJack) {
      const TAddressCheck check = CheckRemoteIP(FEntries.Address, FResolve, FChoose);
      FEntries.Host = check.Host;
      FEntries.Address = check.Address;
      FAddressError->setText(Q(check.Error));
    }
  }
  FFriendlyName->setText(Q(friendlyName));
  FieldsFromEntries();
  ShowColor();
}

// A session type with no combo entry falls back to the first entry, the counter. Counter-only
// options are shown only for the counter, and the receive port can be edited only for it. A
// counter is offered every type except CAN when no CAN device exists. Other devices are offered
// only network and none/demo, and are switched to network.
void ConnectionSettings::SetSessionType(int sessionType) {
  int wanted = NormalSessionType(sessionType);
  int found = FSessionType->findData(wanted);
  if (found < 0) {
    LogDebug(0, "TFormConnectionSettings.SetSessionType: " + IntToText(wanted) + " failed -> switch to type " +
                    IntToText(FSessionType->itemData(0).toInt()));
    found = 0;
    wanted = FSessionType->itemData(0).toInt();
  }
  FSessionType->setCurrentIndex(found);
  FEntries.SessionType = wanted;
  const bool counter = wanted == skCounter;
  FUserId->setVisible(counter);
  FClearBuffer->setVisible(counter);
  FCalibrateLtv->setVisible(counter);
  FReference20MHz->setVisible(counter && FProfi);
  FPort->setEnabled(counter);
  FColor = counter ? kCounterColor : kSensorColor;
  for (int type = 0; type < kConnectionTypes; ++type) {
    const bool offered = counter ? (type != kCAN || FCanOk) : (type == kNetwork || type == kDemoNone);
    FTypeButtons[static_cast<size_t>(type)]->setEnabled(offered);
  }
  if (!counter) SetConnectionType(kNetwork);
  ShowColor();
}

// The type is normalised against the current session type before it is used as an index. It is
// written to the settings at once, so it stays stored even if the dialog is cancelled.
void ConnectionSettings::SetConnectionType(int connectionType) {
  const int type = NormalConnectionType(connectionType, FEntries.SessionType);
  FEntries.ConnectionType = type;
  FSettings.SetValue("ConnectionType", int32_t{type});
  FTypeButtons[static_cast<size_t>(type)]->setChecked(true);
  FPages->setCurrentIndex(type);
  FServerTitle->setText(type == kArchive ? QStringLiteral("Connect to TCP server archive")
                                         : QStringLiteral("Connect to TCP server"));
  FPeriodLabel->setVisible(type == kArchive);
  FPeriod->setVisible(type == kArchive);
  FCanNode->setEnabled(FCanOk);
  FCanChannel->setEnabled(FCanOk);
  FCanType->setEnabled(FCanOk);
  DemoChoiceChanged();
}

// Reads the fields into FEntries before the switch, so FEntries matches what was typed on the page
// being left. Choosing test data from a file unchecks Clear Device Buffer.
void ConnectionSettings::ConnectionTypeChosen(int connectionType) {
  EntriesFromFields();
  SetConnectionType(connectionType);
  if (connectionType == kFile) FClearBuffer->setChecked(false);
}

// Demo values apply only while the none/demo type is selected and Demo Data is checked. Example:
// checking Demo Data for a counter sets kDemoName, kDemoColor and turns off buffer clearing.
// Leaving it turns kDemoColor back into kCounterColor and renames kDemoName to "ORC"; a "Demo
// Sensor" name stays.
void ConnectionSettings::DemoChoiceChanged() {
  if (FEntries.ConnectionType == kDemoNone && FDemoData->isChecked()) {
    FFriendlyName->setText(FEntries.SessionType == skCounter ? QString::fromLatin1(kDemoName)
                                                             : QStringLiteral("Demo Sensor"));
    FColor = kDemoColor;
    FClearBuffer->setChecked(false);
  } else {
    if (FColor == kDemoColor) FColor = kCounterColor;
    if (FFriendlyName->text() == QString::fromLatin1(kDemoName)) FFriendlyName->setText(QStringLiteral("ORC"));
  }
  ShowColor();
}

// The address field shows the host name when there is one, and the label then reads "host ->
// address". Exactly one of the two none/demo radio buttons is checked.
void ConnectionSettings::FieldsFromEntries() {
  FillCombo(FUsb, FDevices.Usb, FEntries.UsbDevice);
  FillCombo(FSerial, FDevices.Serial, FEntries.SerialPort);
  FBaud->setText(Q(FEntries.Baud));
  FAddress->setText(Q(FEntries.Host.empty() ? FEntries.Address : FEntries.Host));
  FHostLabel->setText(FEntries.Host.empty() ? QString() : Q(FEntries.Host + " -> " + FEntries.Address));
  FPort->setText(Q(FEntries.Port));
  FServer->setText(Q(FEntries.Server));
  FPeriod->setText(Q(FEntries.ArchivePeriod));
  FFileName->setText(Q(FEntries.FileName));
  FFileLoop->setChecked(FEntries.FileLoop);
  FFileWait->setChecked(FEntries.FileWait);
  FCanNode->setCurrentIndex(FEntries.CanNode);
  FCanChannel->setCurrentIndex(FEntries.CanChannel);
  FCanType->setCurrentIndex(FEntries.CanORC2 ? 1 : 0);
  (FEntries.DemoData ? FDemoData : FNoConnection)->setChecked(true);
  FUserId->setCurrentIndex(FEntries.UserId >= 0 && FEntries.UserId <= 4 ? FEntries.UserId : 0);
}

// Host, address, session type and connection type are not read here. Host and address change only
// through CheckAddressField, and the types only through their setters.
void ConnectionSettings::EntriesFromFields() {
  FEntries.UsbDevice = S(FUsb->currentText());
  FEntries.SerialPort = S(FSerial->currentText());
  FEntries.Baud = S(FBaud->text());
  FEntries.Port = S(FPort->text());
  FEntries.Server = S(FServer->text());
  FEntries.ArchivePeriod = S(FPeriod->text());
  FEntries.FileName = S(FFileName->text());
  FEntries.FileLoop = FFileLoop->isChecked();
  FEntries.FileWait = FFileWait->isChecked();
  FEntries.CanNode = FCanNode->currentIndex();
  FEntries.CanChannel = FCanChannel->currentIndex();
  FEntries.CanORC2 = FCanType->currentIndex() == 1;
  FEntries.DemoData = FDemoData->isChecked();
  FEntries.UserId = FUserId->currentIndex();
}

std::string ConnectionSettings::GetOpenString() {
  EntriesFromFields();
  return BuildOpenString(FEntries);
}

std::string ConnectionSettings::GetPortDisplayString() {
  EntriesFromFields();
  // The display string also receives the counts of USB and serial devices found.
  return BuildDisplayString(FEntries, {static_cast<int>(FDevices.Usb.size()), static_cast<int>(FDevices.Serial.size())});
}

std::string ConnectionSettings::GetFriendlyName() const { return S(FFriendlyName->text()); }
int ConnectionSettings::GetSessionType() const { return FEntries.SessionType; }
int ConnectionSettings::GetChannels() const { return FChannels->currentIndex(); }
void ConnectionSettings::SetChannels(int index) { FChannels->setCurrentIndex(index); }

void ConnectionSettings::SetProfi(bool profi) {
  FProfi = profi;
  FReference20MHz->setVisible(profi && FEntries.SessionType == skCounter);
}

// On failure the error is shown, the host label is cleared and the entries keep their host and
// address. On success the field shows the host name (or the address) and that text is stored as
// "RemoteIP".
bool ConnectionSettings::CheckAddressField() {
  const std::string text = S(FAddress->text());
  LogDebug(0, "TFormConnectionSettings.CheckRemoteIP " + text);
  const TAddressCheck check = CheckRemoteIP(text, FResolve, FChoose);
  FAddressError->setText(Q(check.Error));
  FHostLabel->clear();
  if (!check.Ok) return false;
  FEntries.Host = check.Host;
  FEntries.Address = check.Address;
  if (!check.Host.empty()) FHostLabel->setText(Q(check.Host + " -> " + check.Address));
  FAddress->setText(Q(check.Host.empty() ? check.Address : check.Host));
  FSettings.SetValue("RemoteIP", S(FAddress->text()));
  return true;
}

bool ConnectionSettings::CheckPortField() {
  if (!IsPortText(S(FPort->text()))) return false;
  FSettings.SetValue("LocalDataPort", S(FPort->text()));
  return true;
}

// The server text is split and stored as separate IP and port keys, which RestoreField and
// ReadRemembered join again.
bool ConnectionSettings::CheckServerField() {
  std::string address;
  std::string port;
  if (!SplitServerField(S(FServer->text()), address, port)) return false;
  LogDebug(0, "RemoteServer: IP=" + address + ", Port=" + port);
  FSettings.SetValue("RemoteServerIP", address);
  FSettings.SetValue("RemoteServerPort", port);
  return true;
}

bool ConnectionSettings::CheckField(QLineEdit* edit) {
  // Any watched edit other than the address and port edits counts as the server field. The red
  // mark is cleared only when the value is valid.
  const bool ok = edit == FAddress ? CheckAddressField() : edit == FPort ? CheckPortField() : CheckServerField();
  if (ok) MarkEdited(edit, false);
  return ok;
}

// Restores the value held in the settings, which the Check functions update. This can differ from
// a value that came from an open string.
void ConnectionSettings::RestoreField(QLineEdit* edit) {
  if (edit == FAddress) {
    FAddress->setText(Q(FSettings.GetValue("RemoteIP", "")));
  } else if (edit == FPort) {
    FPort->setText(Q(FSettings.GetValue("LocalDataPort", kDefaultDataPort)));
  } else {
    const std::string port = FSettings.GetValue("RemoteServerPort", "");
    const std::string ip = FSettings.GetValue("RemoteServerIP", "");
    FServer->setText(Q(port.empty() ? ip : ip + ":" + port));
  }
  MarkEdited(edit, false);
}

void ConnectionSettings::MarkEdited(QLineEdit* edit, bool edited) {
  edit->setStyleSheet(edited ? QStringLiteral("color: red") : QString());
}

// Events for other objects go to the base class. Here, focus-out is never consumed: an invalid
// value beeps and takes the focus back once the focus change has finished. Enter and Escape are
// always consumed, so they neither press the default Ok button nor close the dialog.
bool ConnectionSettings::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit == nullptr) return QDialog::eventFilter(watched, event);
  // Used only in the log lines below.
  const char* name = edit == FAddress ? "RemoteIP" : edit == FPort ? "Port" : "RemoteServerIPPort";
  if (event->type() == QEvent::FocusOut) {
    if (!CheckField(edit)) {
      LogDebug(0, std::string("TFormConnectionSettings.") + name + "Exit: ungültige Eingabe=" + S(edit->text()));
      if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
      // Keep the focus in the field once the focus change is over.
      QMetaObject::invokeMethod(edit, [edit] { edit->setFocus(); }, Qt::QueuedConnection);
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (!CheckField(edit)) {
      LogDebug(0, std::string("TFormConnectionSettings.") + name + "KeyPress.Enter: ungültigeEingabe=" +
                      S(edit->text()));
      if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
    }
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    RestoreField(edit);
    return true;
  }
  // Moving and deleting keys pass; typed characters go through the field's rules.
  const QString text = key->text();
  // These keys reach the edit unchanged and only mark it as edited; the value is checked later on
  // focus-out or Enter.
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || text.isEmpty() ||
      (key->modifiers() & Qt::ControlModifier) != 0) {
    MarkEdited(edit, true);
    return false;
  }
  const TConnectionField field =
      edit == FAddress ? TConnectionField::Address : edit == FPort ? TConnectionField::Port : TConnectionField::Server;
  // Only a single ASCII character is passed to FilterFieldKey. Multi-character or non-ASCII text
  // is refused, with a beep and the key consumed.
  const std::optional<char> accepted =
      text.size() == 1 && text[0].unicode() < 128 ? FilterFieldKey(field, static_cast<char>(text[0].unicode()))
                                                  : std::nullopt;
  if (!accepted) {
    LogDebug(0, std::string("TFormConnectionSettings.") + name + "KeyPress: ungültiges Zeichen=" + S(text));
    if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
    return true;
  }
  MarkEdited(edit, true);
  // Inserts the character FilterFieldKey returned, which may differ from the typed one, at the
  // cursor; insert also replaces any selected text.
  edit->insert(QString(QChar(*accepted)));
  return true;
}

void ConnectionSettings::ShowColor() {
  FColorButton->setStyleSheet(QStringLiteral("background-color: %1").arg(ToQColor(FColor).name()));
}

void ConnectionSettings::Refuse(const std::string& text) {
  if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(text);
}

// The address recheck does not stop the accept by itself; it only updates the entries when the
// check passes. CAN without a device is refused, and so is an empty open string, whose message is
// the display string. The connection type, address, port and server keys were already stored while
// editing, so only the rest is written here.
void ConnectionSettings::accept() {
  EntriesFromFields();
  if (FEntries.ConnectionType == kNetwork && FEntries.SessionType != skLabJack) CheckAddressField();
  if (FEntries.ConnectionType == kCAN && !FCanOk) {
    LogDebug(0, "TFormConnectionSettings.OkBtnClick: no CAN");
    Refuse(kNoCan);
    return;
  }
  if (GetOpenString().empty()) {
    LogDebug(0, "TFormConnectionSettings.OkBtnClick: kein OpenString");
    Refuse(GetPortDisplayString());
    return;
  }
  FSettings.SetValue("USB", FEntries.UsbDevice);
  FSettings.SetValue("Serial", FEntries.SerialPort);
  FSettings.SetValue("UserID", int32_t{FEntries.UserId});
  FSettings.SetValue("PortColor", int32_t{FColor});
  FSettings.SetValue("LocalFilename", FEntries.FileName);
  FSettings.SetValue("FileLoop", FEntries.FileLoop);
  FSettings.SetValue("FileWait", FEntries.FileWait);
  FSettings.SetValue("CANNode", int32_t{FEntries.CanNode});
  FSettings.SetValue("CANChannel", int32_t{FEntries.CanChannel});
  FSettings.SetValue("FriendlyName", GetFriendlyName());
  QDialog::accept();
}

}  // namespace orb
