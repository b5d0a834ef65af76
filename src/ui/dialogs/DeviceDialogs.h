#pragma once
// The small dialogs around a counter's configuration: the connected users
// with "Update" and "Reset Device" ("Q+M Device ..."), the raw command of
// professional mode and the login of a network counter.

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/LoginBlock.h"
#include "ui/dialogs/UiSeams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orb {

class TAppCore;

// "Q+M Device " + serial number: processor, hardware, address, the sessions
// of the counter and its four user slots.
class DevicesInfoDialog final : public QDialog {
  Q_OBJECT

 public:
  DevicesInfoDialog(TAppCore& core, uint32_t serialNumber, QWidget* parent = nullptr);
  QTreeWidget& Sessions() const { return *FSessions; }
  QString UserText(int n) const;  // 1..4
  QPushButton& UpdateButton() const { return *FUpdate; }
  QPushButton& ResetButton() const { return *FReset; }
  // The device information again.
  void Refresh();
  // A session took new device information (the "Devices" notification):
  // shown, and a running "Update" has its answer.
  void DevicesChanged();
  bool UpdateRunning() const { return FUpdateRunning; }

 private:
  int SelectedIndex() const;
  void UpdateButtons();

  TAppCore& FCore;
  const uint32_t FSerialNumber;
  QLabel* FProcessor;
  QLabel* FHardware;
  QLabel* FAddress;
  QTreeWidget* FSessions;
  QLabel* FUsers[4];
  QPushButton* FUpdate;
  QPushButton* FReset;
  bool FUpdateRunning = false;
};

// Raw command (professional mode): hexadecimal bytes to a session.
class RawCommandDialog final : public QDialog {
  Q_OBJECT

 public:
  RawCommandDialog(TAppCore& core, IBeeper* beeper, QWidget* parent = nullptr);
  QComboBox& SessionBox() const { return *FSessionBox; }
  QLineEdit& CommandEdit() const { return *FCommand; }
  QPushButton& SendButton() const { return *FSend; }
  void Send();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TAppCore& FCore;
  IBeeper* FBeeper;
  QComboBox* FSessionBox;
  QLineEdit* FCommand;
  QPushButton* FSend;
};

// "Remote login": up to 8 hexadecimal digits of the counter's password.
class LoginDialog final : public QDialog {
  Q_OBJECT

 public:
  LoginDialog(IPrompts* prompts, IBeeper* beeper, QWidget* parent = nullptr);
  QLineEdit& PasswordEdit() const { return *FPassword; }
  // "Ok": an empty or wrong field keeps the dialog open.
  void TryAccept();
  std::optional<uint32_t> Password() const { return FValue; }
  // The 8-byte login block of the accepted password.
  std::string GetPassword(const TLoginRandom& random) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IPrompts* FPrompts;
  IBeeper* FBeeper;
  QLineEdit* FPassword;
  std::optional<uint32_t> FValue;
};

}  // namespace orb
