#pragma once
// The connection settings dialog: which device a session talks to and how.
// It holds a TConnectionEntries and moves text between it and its fields; the
// strings themselves come from display/ConnectionCodec. Typed addresses and
// ports are checked as they are typed (refused keys beep) and "Ok" refuses a
// CAN connection without an adapter and a connection that names no device.
// The last entries are remembered in the application settings.

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "display/ConnectionCodec.h"
#include "sources/DeviceEnumeration.h"
#include "ui/dialogs/UiSeams.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace orb {

class TAppSettings;

class ConnectionSettings : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "ORB Connection Settings";
  static constexpr const char* kNoCan = "No CAN devices, please change connection type!";
  static constexpr int kConnectionTypes = 9;

  ConnectionSettings(QWidget* parent, TAppSettings& settings, const TUiSeams& seams, TResolveHost resolve,
                     TChooseAddress choose, TDeviceEnumeration devices);

  void SetOpenParams(const std::string& openString, int connectionType, int sessionType,
                     const std::string& friendlyName, int32_t color);
  std::string GetOpenString();
  std::string GetPortDisplayString();
  std::string GetFriendlyName() const;
  int GetSessionType() const;
  int GetConnectionType() const { return FEntries.ConnectionType; }
  int32_t GetColor() const { return FColor; }
  int GetChannels() const;
  void SetChannels(int index);
  void SetProfi(bool profi);

  // Runs the checks of "Ok"; closes the dialog when they pass.
  void accept() override;

  QComboBox& SessionTypeBox() const { return *FSessionType; }
  QRadioButton& ConnectionButton(int type) const { return *FTypeButtons[static_cast<size_t>(type)]; }
  QLineEdit& AddressEdit() const { return *FAddress; }
  QLineEdit& PortEdit() const { return *FPort; }
  QLineEdit& ServerEdit() const { return *FServer; }
  QLabel& AddressError() const { return *FAddressError; }
  QLineEdit& FriendlyNameEdit() const { return *FFriendlyName; }
  QComboBox& UserIdBox() const { return *FUserId; }
  QCheckBox& ClearBufferBox() const { return *FClearBuffer; }
  QCheckBox& CalibrateLtvBox() const { return *FCalibrateLtv; }
  QCheckBox& Reference20MHzBox() const { return *FReference20MHz; }
  QRadioButton& DemoDataButton() const { return *FDemoData; }
  QStackedWidget& Pages() const { return *FPages; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* UsbPage();
  QWidget* SerialPage();
  QWidget* CanPage();
  QWidget* NetworkPage();
  QWidget* ServerPage();
  QWidget* FilePage();
  QWidget* NonePage();
  void ReadRemembered();
  void SetSessionType(int sessionType);
  void SetConnectionType(int connectionType);
  void ConnectionTypeChosen(int connectionType);
  void DemoChoiceChanged();
  void EntriesFromFields();
  void FieldsFromEntries();
  // The address field's check; false leaves the field as it is.
  bool CheckAddressField();
  bool CheckPortField();
  bool CheckServerField();
  bool CheckField(QLineEdit* edit);
  void RestoreField(QLineEdit* edit);
  void MarkEdited(QLineEdit* edit, bool edited);
  void ShowColor();
  void Refuse(const std::string& text);

  TAppSettings& FSettings;
  TUiSeams FSeams;
  TResolveHost FResolve;
  TChooseAddress FChoose;
  TDeviceEnumeration FDevices;
  TConnectionEntries FEntries;
  int32_t FColor = 0xFFFF00;
  bool FProfi = false;
  bool FCanOk = false;

  QComboBox* FSessionType;
  QButtonGroup* FTypeGroup;
  std::array<QRadioButton*, kConnectionTypes> FTypeButtons{};
  QStackedWidget* FPages;
  QComboBox* FUsb = nullptr;
  QComboBox* FSerial = nullptr;
  QLineEdit* FBaud = nullptr;
  QLabel* FCanText = nullptr;
  QComboBox* FCanNode = nullptr;
  QComboBox* FCanChannel = nullptr;
  QComboBox* FCanType = nullptr;
  QLineEdit* FAddress = nullptr;
  QLineEdit* FPort = nullptr;
  QLabel* FAddressError = nullptr;
  QLabel* FHostLabel = nullptr;
  QLabel* FServerTitle = nullptr;
  QLineEdit* FServer = nullptr;
  QLabel* FPeriodLabel = nullptr;
  QLineEdit* FPeriod = nullptr;
  QLineEdit* FFileName = nullptr;
  QCheckBox* FFileLoop = nullptr;
  QCheckBox* FFileWait = nullptr;
  QRadioButton* FNoConnection = nullptr;
  QRadioButton* FDemoData = nullptr;
  QComboBox* FUserId;
  QComboBox* FChannels;
  QPushButton* FColorButton;
  QLineEdit* FFriendlyName;
  QCheckBox* FClearBuffer;
  QCheckBox* FCalibrateLtv;
  QCheckBox* FReference20MHz;
};

}  // namespace orb
