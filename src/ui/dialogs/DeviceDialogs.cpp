/*
 * Implements three dialogs over TAppCore: a device view listing the sessions of one counter serial
 * number with its four user slots, a raw command sender and a remote-login password prompt. The
 * device view stores each session's core index in its tree items and reaches the session again
 * through WithSession for every action; its "Update" button stays busy until DevicesChanged() is
 * called with new device information. The command and password fields share one key filter that
 * lets hexadecimal digits and editing keys through and swallows the rest with a beep. The login
 * dialog keeps the parsed password and builds a login block from it only when GetPassword is
 * called.
 */
#include "ui/dialogs/DeviceDialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"
#include "session/AppCore.h"
#include "session/ORB_Sessions.h"

namespace orb {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Only the first character of the key's text is checked, case-insensitively: "a" passes as 'A',
// "g" fails, and keys with empty text fail.
bool IsHexKey(const QString& text) {
  if (text.isEmpty()) return false;
  const QChar c = text.at(0).toUpper();
  return c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Hexadecimal digits and Backspace pass; Enter and Escape go to the dialog;
// anything else printable beeps.
bool FilterHexKey(QEvent* event, IBeeper* beeper, bool passEnter) {
  // Returning false lets Qt deliver the event normally, so every non-key event passes.
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Editing and navigation keys and any Ctrl combination, such as copy and paste, reach the field
  // unchecked.
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Left ||
      key->key() == Qt::Key_Right || key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
      key->key() == Qt::Key_Tab || (key->modifiers() & Qt::ControlModifier) != 0) {
    return false;
  }
  // With passEnter, Return, Enter and Escape reach the dialog, so the default button and reject
  // still work.
  if (passEnter && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape)) {
    return false;
  }
  if (IsHexKey(key->text())) return false;
  // Every other key press, printable or not, is swallowed here.
  if (beeper != nullptr) beeper->Beep();
  return true;
}

}  // namespace

// ---- Connected users ----------------------------------------------------------------------

DevicesInfoDialog::DevicesInfoDialog(TAppCore& core, uint32_t serialNumber, QWidget* parent)
    : QDialog(parent), FCore(core), FSerialNumber(serialNumber) {
  setObjectName(QStringLiteral("FormDevicesInfo"));
  setWindowTitle(Q("Q+M Device " + IntToHex(serialNumber, 8)));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  FProcessor = new QLabel(this);
  FHardware = new QLabel(this);
  FAddress = new QLabel(this);
  form->addRow(QStringLiteral("Processor"), FProcessor);
  form->addRow(QStringLiteral("Hardware"), FHardware);
  form->addRow(QStringLiteral("IP address"), FAddress);
  layout->addLayout(form);
  FSessions = new QTreeWidget(this);
  FSessions->setObjectName(QStringLiteral("TreeSessions"));
  FSessions->setHeaderLabels({QStringLiteral("S"), QStringLiteral("Friendly Name"), QStringLiteral("Openstring")});
  FSessions->setRootIsDecorated(false);
  FSessions->header()->setStretchLastSection(true);
  layout->addWidget(FSessions);
  auto* users = new QFormLayout;
  // The four slots read "unknown" until Refresh() fills them; their object names run LabelUser1 to
  // LabelUser4.
  for (int i = 0; i < 4; ++i) {
    FUsers[i] = new QLabel(QStringLiteral("unknown"), this);
    FUsers[i]->setObjectName(QStringLiteral("LabelUser%1").arg(i + 1));
    users->addRow(QStringLiteral("User %1").arg(i + 1), FUsers[i]);
  }
  layout->addLayout(users);
  auto* buttons = new QHBoxLayout;
  FUpdate = new QPushButton(QStringLiteral("Update"), this);
  FReset = new QPushButton(QStringLiteral("Reset Device"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  buttons->addWidget(FUpdate);
  buttons->addWidget(FReset);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // Only sessions that are not copies and whose multi source reports this serial number are
  // listed; each row's UserRole data holds the core index that SelectedIndex() reads back.
  for (int index = 0; index < core.SessionCount(); ++index) {
    TQMSessionItem* session = core.Session(index);
    if (session == nullptr || session->IsCopy() || core.Sources().Multi_GetSerialNumber(session->MultiId()) != serialNumber) {
      continue;
    }
    auto* item = new QTreeWidgetItem(FSessions, {Q(session->Letter()), Q(session->FriendlyName()), Q(session->OpenString())});
    item->setData(0, Qt::UserRole, index);
  }
  // Selecting the first row up front leaves the buttons enabled whenever any session matched.
  if (FSessions->topLevelItemCount() > 0) FSessions->setCurrentItem(FSessions->topLevelItem(0));
  connect(FSessions, &QTreeWidget::currentItemChanged, this, [this] {
    Refresh();
    UpdateButtons();
  });
  // The request is only sent here; its answer arrives later and DevicesChanged() restores the
  // button text and state.
  connect(FUpdate, &QPushButton::clicked, this, [this] {
    const int index = SelectedIndex();
    if (index < 0) return;
    FUpdateRunning = true;
    FUpdate->setEnabled(false);
    FUpdate->setText(QStringLiteral("Running..."));
    FCore.WithSession(index, [](TQMSessionItem& session) { session.RequestConnectedUsers(); });
  });
  // The reset is sent to the selected session, then the dialog closes as accepted.
  connect(FReset, &QPushButton::clicked, this, [this] {
    const int index = SelectedIndex();
    if (index < 0) return;
    FCore.WithSession(index, [](TQMSessionItem& session) { session.ResetDevice(); });
    accept();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  Refresh();
  UpdateButtons();
}

// Returns -1 with no current row, which disables both buttons and makes their handlers do nothing.
int DevicesInfoDialog::SelectedIndex() const {
  const QTreeWidgetItem* item = FSessions->currentItem();
  return item == nullptr ? -1 : item->data(0, Qt::UserRole).toInt();
}

void DevicesInfoDialog::UpdateButtons() {
  const bool selected = SelectedIndex() >= 0;
  FUpdate->setEnabled(selected && !FUpdateRunning);
  FReset->setEnabled(selected);
}

void DevicesInfoDialog::Refresh() {
  const auto info = FCore.Sources().Multi_GetDeviceInfo(FSerialNumber);
  // Without device information for this serial number the labels keep their previous text.
  if (!info) return;
  // ptColdfire shows "ORC", ptESP "ORC2" and any other peer type an empty label; an ESP's hardware
  // text uses only the low byte of FHardFeature.
  FProcessor->setText(info->FPeerType == ptColdfire ? QStringLiteral("ORC")
                      : info->FPeerType == ptESP    ? QStringLiteral("ORC2")
                                                    : QString());
  FHardware->setText(Q(info->FPeerType == ptESP ? EspFeatureText(static_cast<int>(info->FHardFeature & 0xFF))
                                                : ColdfireFeatureText(static_cast<int>(info->FHardFeature))));
  FAddress->setText(Q(info->FIPAddress));
  // An ESP counter reached over USB keeps its users in the second form.
  bool usb = false;
  // usb stays false unless the callback runs for the selected session.
  FCore.WithSession(SelectedIndex(), [&](TQMSessionItem& session) { usb = session.ConnectionType() == ctUSB; });
  const bool secondForm = info->FPeerType == ptESP && usb;
  // The info methods number the slots 1 to 4, hence i + 1.
  for (int i = 0; i < 4; ++i)
    FUsers[i]->setText(Q(secondForm ? info->GetConnectedUserU2(i + 1) : info->GetConnectedUser(i + 1)));
}

// Always refreshes; the "Update" button is only reset when a request was running.
void DevicesInfoDialog::DevicesChanged() {
  Refresh();
  if (!FUpdateRunning) return;
  FUpdateRunning = false;
  FUpdate->setText(QStringLiteral("Update"));
  UpdateButtons();
}

// Any n outside 1 to 4 gives an empty string.
QString DevicesInfoDialog::UserText(int n) const { return n >= 1 && n <= 4 ? FUsers[n - 1]->text() : QString(); }

// ---- Raw command -------------------------------------------------------------------------

RawCommandDialog::RawCommandDialog(TAppCore& core, IBeeper* beeper, QWidget* parent)
    : QDialog(parent), FCore(core), FBeeper(beeper) {
  setObjectName(QStringLiteral("FormIntern"));
  setWindowTitle(QStringLiteral("Raw Command"));
  auto* layout = new QFormLayout(this);
  FSessionBox = new QComboBox(this);
  for (int index = 0; index < core.SessionCount(); ++index) {
    TQMSessionItem* session = core.Session(index);
    if (session == nullptr || session->IsCopy()) continue;
    FSessionBox->addItem(Q(session->Letter() + ": " + session->FriendlyName()), index);
  }
  FCommand = new QLineEdit(QStringLiteral("60E8031000"), this);
  FCommand->setObjectName(QStringLiteral("EditCommand"));
  FCommand->installEventFilter(this);
  FSend = new QPushButton(QStringLiteral("Absenden"), this);
  layout->addRow(QStringLiteral("Session"), FSessionBox);
  layout->addRow(QStringLiteral("Command"), FCommand);
  layout->addRow(FSend);
  // With no session that is not a copy, both the command field and "Absenden" stay disabled.
  const bool any = FSessionBox->count() > 0;
  FCommand->setEnabled(any);
  FSend->setEnabled(any);
  connect(FSend, &QPushButton::clicked, this, [this] { Send(); });
}

void RawCommandDialog::Send() {
  if (FSessionBox->currentIndex() < 0) return;
  const std::string hex = FCommand->text().toStdString();
  // An empty conversion result beeps and sends nothing.
  const std::string bytes = HexToBytes(hex);
  if (bytes.empty()) {
    if (FBeeper != nullptr) FBeeper->Beep();
    return;
  }
  // The stored core index is used, not the combo row, since copies were skipped when filling the
  // box.
  const int index = FSessionBox->currentData().toInt();
  // The bytes go out together with "Test-Kommando: " plus the typed text.
  FCore.WithSession(index, [&](TQMSessionItem& session) { session.SetCommand(bytes, "Test-Kommando: " + hex); });
}

bool RawCommandDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only key events of the command field are filtered; all else goes to QDialog.
  if (watched == FCommand && FilterHexKey(event, FBeeper, true)) return true;
  return QDialog::eventFilter(watched, event);
}

// ---- Login -------------------------------------------------------------------------------

LoginDialog::LoginDialog(IPrompts* prompts, IBeeper* beeper, QWidget* parent)
    : QDialog(parent), FPrompts(prompts), FBeeper(beeper) {
  setObjectName(QStringLiteral("FormLogin"));
  setWindowTitle(QStringLiteral("Remote login"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please enter password for remote login at your Q+M \ndevice\n(8 hex digits):"), this));
  FPassword = new QLineEdit(this);
  FPassword->setObjectName(QStringLiteral("EditPassword"));
  // Together with the hex key filter this keeps the field to at most 8 hexadecimal digits.
  FPassword->setMaxLength(8);
  FPassword->installEventFilter(this);
  layout->addWidget(FPassword);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  // Being the default button, "Ok" takes the Enter key that the filter passes through.
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { TryAccept(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void LoginDialog::TryAccept() {
  std::string error;
  // Each try overwrites FValue, so a failed try also clears a value from an earlier try.
  FValue = ParseLoginPassword(FPassword->text().toStdString(), error);
  if (!FValue) {
    if (FPrompts != nullptr) FPrompts->Inform(error);
    FPassword->setFocus();
    return;
  }
  accept();
}

std::string LoginDialog::GetPassword(const TLoginRandom& random) const {
  // Without an accepted password this returns an empty string and never calls random; otherwise
  // random is called on every call.
  return FValue ? LoginBlock(*FValue, random()) : std::string();
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event) {
  // Same filter as the command field, applied only to the password field.
  if (watched == FPassword && FilterHexKey(event, FBeeper, true)) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace orb
