// The connection dialog: typing rules with their beeps, the address check,
// the refusals of "Ok", the demo defaults and the remembered entries.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "settings/App_Settings.h"
#include "ui/dialogs/ConnectionSettings.h"
#include "ui/dialogs/QtUiSeams.h"
#include "ui/dialogs/SelectIPFromHost.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

// Dialogs use a fake host resolver over hosts and an address chooser that always takes the last
// resolved address.
class ConnectionSettingsTest : public TWindowHarness {
 protected:
  std::unique_ptr<ConnectionSettings> Dialog(TDeviceEnumeration devices = {}) {
    const TResolveHost resolve = [this](const std::string& name, std::vector<std::string>& addresses,
                                        std::string& error) {
      // Any name not in hosts fails with "unknown host".
      const auto found = hosts.find(name);
      if (found == hosts.end()) {
        error = "unknown host";
        return false;
      }
      addresses = found->second;
      return true;
    };
    const TChooseAddress choose = [this](const std::string&, const std::vector<std::string>& addresses) {
      // For "twin" this chooses 10.0.0.3.
      return std::optional<std::string>(addresses.back());
    };
    return std::make_unique<ConnectionSettings>(nullptr, settings, TUiSeams{&prompts, &beeper, &dialogs}, resolve,
                                                choose, std::move(devices));
  }

  TAppSettings settings;
  std::map<std::string, std::vector<std::string>> hosts = {{"twin", {"10.0.0.2", "10.0.0.3"}}};
};

TEST_F(ConnectionSettingsTest, FieldsTakeOnlyTheirCharactersAndBeepForTheRest) {
  auto dialog = Dialog();
  dialog->SetOpenParams("", 2, 0, "", 0xFFFF00);
  struct TCase {
    QLineEdit* Edit;
    const char* Typed;
    const char* Shown;
    int Beeps;
  };
  // Address: the comma becomes a dot, ':' beeps once, and 'x' is kept. Port: 'a' and '+' beep once
  // each. Server: the comma becomes a dot, ':' is kept, and 'h' beeps once.
  const TCase cases[] = {
      {&dialog->AddressEdit(), "lab-1,2:x", "lab-1.2x", 1},
      {&dialog->PortEdit(), "99a9+", "999", 2},
      {&dialog->ServerEdit(), "10,0.0.1:80h", "10.0.0.1:80", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    c.Edit->clear();
    beeper.Beeps = 0;
    QTest::keyClicks(c.Edit, QString::fromLatin1(c.Typed));
    EXPECT_EQ(c.Edit->text().toStdString(), c.Shown);
    EXPECT_EQ(beeper.Beeps, c.Beeps);
  }
  // Enter with a port out of range beeps and stores nothing; Escape restores.
  dialog->PortEdit().setText(QStringLiteral("70000"));
  beeper.Beeps = 0;
  QTest::keyClick(&dialog->PortEdit(), Qt::Key_Return);
  EXPECT_EQ(beeper.Beeps, 1);
  EXPECT_EQ(settings.GetValue("LocalDataPort", ""), "9999");
  QTest::keyClick(&dialog->PortEdit(), Qt::Key_Escape);
  EXPECT_EQ(dialog->PortEdit().text(), QStringLiteral("9999"));
}

TEST_F(ConnectionSettingsTest, AddressCheckAndOkRefusals) {
  auto dialog = Dialog();
  dialog->SetOpenParams("", 2, 0, "", 0xFFFF00);
  dialog->AddressEdit().setText(QStringLiteral("192.168.1.300"));
  // 300 is no valid octet, so Enter clears the edit and the error label shows "invalid IP".
  QTest::keyClick(&dialog->AddressEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog->AddressEdit().text(), QString());
  EXPECT_EQ(dialog->AddressError().text(), QStringLiteral("invalid IP"));
  // A port alone names no device: Ok refuses instead of making a session that cannot open.
  dialog->accept();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(prompts.Informed, std::vector<std::string>({"Network address missing"}));

  dialog->AddressEdit().setText(QStringLiteral("twin"));
  QTest::keyClick(&dialog->AddressEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog->GetOpenString(), "HOST:/twin:9999");
  EXPECT_EQ(dialog->GetPortDisplayString(), "10.0.0.3:9999");
  EXPECT_EQ(settings.GetValue("RemoteIP", ""), "twin");
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  // CAN without an adapter.
  auto can = Dialog();
  // No CAN device was enumerated, so Ok refuses with kNoCan.
  can->SetOpenParams("CAN:RACK3 CHANNEL1 TYPE=0x21", 5, 0, "", 0xFFFF00);
  can->accept();
  EXPECT_NE(can->result(), QDialog::Accepted);
  EXPECT_EQ(prompts.Informed.back(), ConnectionSettings::kNoCan);
}

TEST_F(ConnectionSettingsTest, StoredStringsComeBackUnchanged) {
  TDeviceEnumeration devices;
  devices.Usb = {"/dev/ttyACM0", "/dev/ttyACM1"};
  devices.Serial = {"/dev/ttyUSB0"};
  devices.Can = {"can0"};
  struct TCase {
    const char* OpenString;
    int ConnectionType;
    int SessionType;
  };
  const TCase cases[] = {
      {"/dev/ttyACM1", 0, 0},
      {"/dev/ttyUSB0:9600 USERID=2", 1, 0},
      {"10.1.2.3:9999", 2, 0},
      {"TCW122B-CM: 10.1.2.4", 2, 1},
      {"TCP:127.0.0.1:4000", 3, 0},
      {"/data/x.bin LOOP_FOR_EVER", 4, 0},
      {"CAN:RACK3 CHANNEL1 TYPE=0x21", 5, 0},
      {"ARCHIVE:127.0.0.1:4001 2026-01-01 2026-01-02", 6, 0},
      {"DemoData", 8, 0},
      {"none", 8, 0},
      {"DemoSensor", 8, 1},
  };
  // Each open string, with its connection and session type, comes back unchanged from the getters
  // after SetOpenParams.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.OpenString);
    auto dialog = Dialog(devices);
    dialog->SetOpenParams(c.OpenString, c.ConnectionType, c.SessionType, "Bench", 0x00FF00);
    EXPECT_EQ(dialog->GetOpenString(), c.OpenString);
    EXPECT_EQ(dialog->GetConnectionType(), c.ConnectionType);
    EXPECT_EQ(dialog->GetSessionType(), c.SessionType);
  }
}

TEST_F(ConnectionSettingsTest, DemoDefaultsAndRememberedEntries) {
  auto dialog = Dialog({{"/dev/ttyACM0"}, {}, {}});
  dialog->SetOpenParams("/dev/ttyACM0", 0, 0, "", 0xFFFF00);
  // Button 8 selects the demo with its own name, color 0x0000FF and clear-buffer off. Button 0
  // brings back "ORC", the color given and the first USB device.
  dialog->ConnectionButton(8).click();
  EXPECT_TRUE(dialog->DemoDataButton().isChecked());
  EXPECT_EQ(dialog->GetFriendlyName(), "Demo ORC");
  EXPECT_EQ(dialog->GetColor(), 0x0000FF);
  EXPECT_FALSE(dialog->ClearBufferBox().isChecked());
  dialog->ConnectionButton(0).click();
  EXPECT_EQ(dialog->GetFriendlyName(), "ORC");
  EXPECT_EQ(dialog->GetColor(), 0xFFFF00);
  EXPECT_EQ(dialog->GetOpenString(), "/dev/ttyACM0");
  // User id 3 is remembered and appended as " USERID=3" when the next dialog starts from the
  // settings.
  dialog->UserIdBox().setCurrentIndex(3);
  dialog->accept();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);

  // The next dialog starts from what was chosen.
  auto next = Dialog({{"/dev/ttyACM0", "/dev/ttyACM9"}, {}, {}});
  // The connection type comes from the settings, defaulting to 8 when none is stored.
  next->SetOpenParams("", settings.GetValue("ConnectionType", int32_t{8}), 0, "", 0xFFFF00);
  EXPECT_EQ(next->GetOpenString(), "/dev/ttyACM0 USERID=3");
}

// A first start: the real dialog, confirmed as it opens, gives the
// built-in simulator.
TEST_F(ConnectionSettingsTest, OkOnAFirstStartGivesTheDemo) {
  TQtDialogs qtDialogs(&prompts, &beeper);
  // Accepts whatever modal dialog is open once NewSource's event loop runs.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  const std::optional<TNewSource> source = qtDialogs.NewSource(0, settings);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->OpenString, "DemoData");
  EXPECT_EQ(source->ConnectionType, 8);
}

TEST_F(ConnectionSettingsTest, AddressSelectionNeedsAClick) {
  // Nothing is selected at first: Ok is disabled and GetIP is empty until an address button is
  // clicked.
  SelectIPFromHost dialog(nullptr);
  dialog.SetHost("twin");
  dialog.SetIPs({"10.0.0.2", "10.0.0.3"});
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  EXPECT_EQ(dialog.GetIP(), "");
  dialog.Addresses().buttons().at(1)->click();
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  EXPECT_EQ(dialog.GetIP(), "10.0.0.3");
}

}  // namespace
}  // namespace orb::test
