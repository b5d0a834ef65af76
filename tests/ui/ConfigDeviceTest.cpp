// The configure-device dialog headless: on a simulated counter (read, write
// through the main window's write action, sessions closed and reopened) and
// on a scripted counter for the faults it must not make.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "config/ConfigCommands.h"
#include "config/FakeConfigLink.h"
#include "devices/simulator/SimulShared.h"
#include "session/ORB_Sessions.h"
#include "support/Eventually.h"
#include "ui/MainMenus.h"
#include "ui/WindowHarness.h"
#include "ui/dialogs/ConfigDevice.h"
#include "ui/dialogs/DeviceDialogs.h"

namespace orb::test {
namespace {

// Adds a ready demo window, dialogs whose counter is a scripted fake link, and a record of every
// write action a dialog asks for.
class ConfigDeviceTest : public TWindowHarness {
 protected:
  // Opens the demo counter and steps the window by 200, so session A is running before a dialog
  // attaches to it.
  std::unique_ptr<MainWindow> DemoWindow() {
    dialogs.Script = {TScriptedDialogs::Demo()};
    auto window = NewWindow();
    EXPECT_TRUE(window->LosGehts());
    Step(*window, 200);
    return window;
  }

  // Lets the dialog's thread and the report thread work until the thread
  // ended. (Not through Step: the write closes the simulators Step waits for.)
  bool Settle(MainWindow& window, ConfigDeviceDialog& dialog) {
    // Each round moves the harness clock by 20, ticks the window and runs pending events, until
    // the dialog's thread stops or Eventually gives up.
    return Eventually([&] {
      clock.Advance(20);
      window.Tick();
      QApplication::processEvents();
      return !dialog.ThreadRunning();
    });
  }

  // A dialog on session A whose counter is `link`.
  std::unique_ptr<ConfigDeviceDialog> ScriptedDialog(MainWindow& window, TFakeConfigLink& link, IClock& linkClock) {
    ConfigDeviceDialog::TServices services;
    services.Prompts = &prompts;
    services.Beeper = &beeper;
    services.Clock = &linkClock;
    // Ignores its arguments. TForward passes every call to the test's fake link, except
    // ContextToolActive, which always reports true.
    services.NewLink = [&link](TSourceList&, int, const std::string&) {
      struct TForward final : IConfigLink {
        explicit TForward(TFakeConfigLink& to) : To(to) {}
        bool Open(bool c, std::string& e) override { return To.Open(c, e); }
        bool ContextToolActive() const override { return true; }
        void Close() override { To.Close(); }
        bool SendCommand(const std::string& c, std::string& e) override { return To.SendCommand(c, e); }
        int ReadServiceData(size_t n, std::string& d) override { return To.ReadServiceData(n, d); }
        int ReadServiceString(std::string& t) override { return To.ReadServiceString(t); }
        int PendingCommands() override { return To.PendingCommands(); }
        void SetFirmwareVersion(int f) override { To.SetFirmwareVersion(f); }
        bool TransferInterrupted() override { return To.TransferInterrupted(); }
        std::string TcpAddressText() override { return To.TcpAddressText(); }
        TFakeConfigLink& To;
      };
      return std::make_unique<TForward>(link);
    };
    auto dialog = std::make_unique<ConfigDeviceDialog>(services, false, &window);
    // Replaces the window's write step: the dialog calls this, which records whether a sender was
    // given and answers AllowWrite.
    dialog->SetWriteAction([this](ConfigDeviceDialog* sender) {
      WriteActions.push_back(sender != nullptr);
      return AllowWrite;
    });
    // Binds the dialog to session A; callers Settle afterwards before looking at the read's
    // result.
    dialog->InitSession(*window.Core().Session(0), window.Core().Sources());
    return dialog;
  }

  static std::string Block(std::string_view name) {
    TQM_FlashVariables vars;
    vars.Clear(false);
    vars.NickName = name;
    vars.SerialNumber = 7;
    vars.IPAddress = "10.0.0.5";
    vars.Subnetmask = "255.255.255.0";
    vars.Gateway = "10.0.0.1";
    vars.HardFeature = 1;
    vars.CANRxID = 0x100;
    vars.CANTxID = 0x101;
    return EncodeColdFireBlock(vars);
  }

  // Processes events only, without ticking a window, for dialogs whose counter is a fake link.
  void Settle(ConfigDeviceDialog& dialog) {
    ASSERT_TRUE(Eventually([&] {
      QApplication::processEvents();
      return !dialog.ThreadRunning();
    }));
  }

  // One entry per write-action call: true when the dialog passed itself, false when it passed no
  // sender.
  std::vector<bool> WriteActions;
  bool AllowWrite = true;
};

// The whole path on the simulator: read, change the name, apply, user check, write, and session A
// closed and reopened.
TEST_F(ConfigDeviceTest, WriteOnTheSimulatedCounterClosesAndReopensItsSession) {
  auto window = DemoWindow();
  ASSERT_NE(window->findChild<QAction*>(QStringLiteral("ActionConfigDevice")), nullptr);
  EXPECT_EQ(window->Menus().DevicesMenu().title(), QStringLiteral("&Devices"));

  ConfigDeviceDialog* dialog = window->OpenConfigDevice(0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("[A] Config Device"));
  // The read runs on the dialog's thread; Settle waits until it ends.
  ASSERT_TRUE(Settle(*window, *dialog));
  EXPECT_EQ(dialog->ProgressText(), QStringLiteral("Reading configuration successful"));
  ASSERT_TRUE(dialog->Stored().updated);
  EXPECT_FALSE(dialog->ApplyButton().isEnabled());

  TConfigForm form = dialog->Form();
  form.Name = "lab-7";
  dialog->SetForm(form);
  // Changing a field marks it, enables Apply and shows the warning.
  EXPECT_TRUE(dialog->Marks()[cf_Name]);
  EXPECT_TRUE(dialog->ApplyButton().isEnabled());
  EXPECT_TRUE(dialog->WarningShown());
  dialog->ApplyButton().click();
  // The user check runs first: one user (this program) asks nothing.
  ASSERT_TRUE(Settle(*window, *dialog));
  EXPECT_TRUE(prompts.Asked.empty());
  // The write closed the session; the thread writes on a connection of its own.
  ASSERT_TRUE(Settle(*window, *dialog));
  EXPECT_EQ(dialog->ErrorText(), QString());
  EXPECT_EQ(dialog->Stored().NickName, "lab-7");
  EXPECT_TRUE(dialog->Marks().none());
  EXPECT_FALSE(dialog->ApplyButton().isEnabled());
  // The stored block now starts with "lab-7" followed by a NUL byte, six bytes in all.
  EXPECT_EQ(SimulShared().ConfigBlock().substr(0, 6), std::string("lab-7\0", 6));
  EXPECT_TRUE(window->Core().Session(0)->IsRunning());
  // After the write, session A runs again with its old open string.
  EXPECT_EQ(window->Core().Session(0)->OpenString(), "DemoData");
  // OpenConfigDevice hands out a raw pointer, which the caller deletes.
  delete dialog;
}

// A silent link makes the read time out. Fields then stay disabled and Apply stays disabled, and
// even a direct Apply call sends nothing.
TEST_F(ConfigDeviceTest, AfterAFailedReadNothingCanBeWritten) {
  auto window = DemoWindow();
  TJumpClock jump;
  TFakeConfigLink link;
  link.Silent = true;
  auto dialog = ScriptedDialog(*window, link, jump);
  Settle(*dialog);
  EXPECT_EQ(dialog->ProgressText(), QStringLiteral("Reading configuration failed: Timeout"));
  EXPECT_FALSE(dialog->FieldWidget(cf_Name)->isEnabled());
  TConfigForm form = dialog->Form();
  form.Name = "other";
  dialog->SetForm(form);
  EXPECT_FALSE(dialog->ApplyButton().isEnabled());
  dialog->Apply();
  // The only command that went out was the read, and no write action was requested.
  EXPECT_EQ(link.SentCommands().size(), 1u);  // only the read
  EXPECT_TRUE(WriteActions.empty());
}

TEST_F(ConfigDeviceTest, InputChecksKeyFiltersAndTheUnchangedRecord) {
  auto window = DemoWindow();
  TJumpClock jump;
  TFakeConfigLink link;
  link.ColdFireBlock = Block("bench");
  auto dialog = ScriptedDialog(*window, link, jump);
  Settle(*dialog);
  ASSERT_TRUE(dialog->Stored().updated);

  // Commas become dots in an address; letters beep there, not in a name.
  auto* ip = qobject_cast<QLineEdit*>(dialog->FieldWidget(cf_IPAddress));
  ip->clear();
  // Each comma becomes a dot and 'x' is dropped with one beep. The octet 300 passes the key filter
  // and is caught only by Apply.
  QTest::keyClicks(ip, "10,0,300,1x");
  EXPECT_EQ(ip->text(), QStringLiteral("10.0.300.1"));
  EXPECT_EQ(beeper.Beeps, 1);
  auto* name = qobject_cast<QLineEdit*>(dialog->FieldWidget(cf_Name));
  // '_' and '!' are dropped from the name without a beep, so the name stays "bench" and the beep
  // count stays 1.
  QTest::keyClicks(name, "_!");
  EXPECT_EQ(name->text(), QStringLiteral("bench"));
  EXPECT_EQ(beeper.Beeps, 1);
  // Escape gives a field its stored value back.
  auto* gateway = qobject_cast<QLineEdit*>(dialog->FieldWidget(cf_Gateway));
  gateway->clear();
  auto* canRx = qobject_cast<QLineEdit*>(dialog->FieldWidget(cf_CANRxID));
  canRx->clear();
  // Apply lists every faulty field in one error text, in the order of the form, and asks for no
  // write.
  dialog->Apply();
  EXPECT_EQ(dialog->ErrorText(),
            QStringLiteral("Invalid input IP address: 10.0.300.1, Missing input Standard gateway, "
                           "Missing input CAN Receive ID"));
  QTest::keyClick(gateway, Qt::Key_Escape);
  EXPECT_EQ(gateway->text(), QStringLiteral("10.0.0.1"));
  // Restoring the stored value also clears the field's mark.
  EXPECT_FALSE(dialog->Marks()[cf_Gateway]);
  EXPECT_TRUE(WriteActions.empty());

  // Every field back: nothing to write.
  dialog->SetForm(StoredForm(dialog->Stored(), GroupsFor(false, 0, 1)));
  dialog->Apply();
  EXPECT_EQ(dialog->ProgressText(), QStringLiteral("Configuration already set; remain unchanged"));
  EXPECT_TRUE(WriteActions.empty());
}

TEST_F(ConfigDeviceTest, UserCheckAsksUnlessExactlyOneUser) {
  struct TCase {
    std::string users;
    bool asked;
  };
  // Each case pairs a user block for the fake link with whether the dialog is expected to ask
  // before writing.
  const TCase cases[] = {
      {std::string("\0\0\0\x02", 4) + std::string(12, '\0'), false},
      {std::string(16, '\0'), true},
      {std::string("\0\0\0\x02\x0a\0\0\x07", 8) + std::string(8, '\0'), true},
  };
  auto window = DemoWindow();
  // Each case gets a fresh link, clock and dialog, and clears the questions and write records.
  // Answer false means each question is answered "No".
  for (const TCase& c : cases) {
    TJumpClock jump;
    TFakeConfigLink link;
    link.ColdFireBlock = Block("bench");
    link.UserBlock = c.users;
    prompts.Asked.clear();
    prompts.Answer = false;
    WriteActions.clear();
    auto dialog = ScriptedDialog(*window, link, jump);
    Settle(*dialog);
    TConfigForm form = dialog->Form();
    form.Name = "lab-8";
    dialog->SetForm(form);
    dialog->Apply();
    Settle(*dialog);
    EXPECT_EQ(prompts.Asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // rfind at position 0 checks that the question starts with this heading.
      EXPECT_EQ(prompts.Asked[0].rfind("Other users connected: \r\n", 0), 0u);
      EXPECT_TRUE(WriteActions.empty());  // "No" writes nothing
      EXPECT_TRUE(dialog->ApplyButton().isEnabled());
    } else {
      // Without a question, the write action is requested twice: first with the dialog as sender,
      // then with none.
      EXPECT_EQ(WriteActions, (std::vector<bool>{true, false}));
    }
  }
}

TEST_F(ConfigDeviceTest, FailedWriteKeepsTheMarksAndStillReopens) {
  auto window = DemoWindow();
  TJumpClock jump;
  TFakeConfigLink link;
  link.ColdFireBlock = Block("bench");
  link.UserBlock = std::string("\0\0\0\x02", 4) + std::string(12, '\0');
  link.FailSendAt = 2;  // read, users, then the block write fails
  auto dialog = ScriptedDialog(*window, link, jump);
  Settle(*dialog);
  TConfigForm form = dialog->Form();
  form.CANTxID = "7FF";
  dialog->SetForm(form);
  dialog->Apply();
  // Two Settles: one for the user check and one for the write that fails.
  Settle(*dialog);
  Settle(*dialog);
  EXPECT_EQ(dialog->ErrorText(), QStringLiteral("Writing configuration failed: WriteError"));
  // The failed write keeps the change marked and Apply enabled for another try. The second,
  // sender-less write action was still requested.
  EXPECT_TRUE(dialog->Marks()[cf_CANTxID]);
  EXPECT_TRUE(dialog->ApplyButton().isEnabled());
  EXPECT_EQ(WriteActions, (std::vector<bool>{true, false}));
}

TEST_F(ConfigDeviceTest, CannotCloseWhileItsThreadRuns) {
  auto window = DemoWindow();
  TFakeConfigLink link;
  link.Silent = true;  // a read that waits its full 5 s on the system clock
  auto dialog = ScriptedDialog(*window, link, SystemClock());
  dialog->show();
  ASSERT_TRUE(dialog->ThreadRunning());
  // While the thread runs, Close is disabled, and neither reject nor close hides the dialog.
  EXPECT_FALSE(dialog->CloseButton().isEnabled());
  dialog->reject();
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  const auto started = std::chrono::steady_clock::now();
  dialog.reset();  // cancels and joins
  // Finishing well under 4 s shows that destruction cut the 5 s wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(ConfigDeviceTest, NetworkWriteWithoutLoginNeverStartsTheWrite) {
  auto window = DemoWindow();
  window->Core().WithSession(0, [](TQMSessionItem& session) {
    // Turns session A into a network connection, keeping its name and color.
    session.SetOpenParams("10.0.0.5:9999", ctNetwork, session.FriendlyName(), session.Color());
  });
  // A network counter with firmware that can be configured.
  window->Core().Sources().Multi_SetFirmwareVersion(window->Core().Session(0)->MultiId(), 50);
  // The login prompt gives no value, as if the login were cancelled.
  window->SetLoginPrompt([] { return std::nullopt; });
  TJumpClock jump;
  TFakeConfigLink link;
  link.ColdFireBlock = Block("bench");
  link.UserBlock = std::string("\x0a\0\0\x02", 4) + std::string(12, '\0');
  auto dialog = ScriptedDialog(*window, link, jump);
  // The window's own write action is used here, so its login step runs.
  dialog->SetWriteAction([&window](ConfigDeviceDialog* sender) { return window->ConfigWriteAction(sender); });
  Settle(*dialog);
  TConfigForm form = dialog->Form();
  form.Name = "lab-9";
  dialog->SetForm(form);
  dialog->Apply();
  Settle(*dialog);
  // The dialog's error text is printed only if this assertion fails.
  ASSERT_EQ(prompts.Informed.size(), 1u) << dialog->ErrorText().toStdString();
  EXPECT_EQ(prompts.Informed[0], "Network connection needs login to change configuration!");
  EXPECT_EQ(link.SentCommands().size(), 2u);  // the read and the user block only
  // Session A stays open because the write never started.
  EXPECT_TRUE(window->Core().Session(0)->IsRunning());
}

TEST_F(ConfigDeviceTest, LoginDevicesInfoAndRawCommand) {
  LoginDialog login(&prompts, &beeper);
  login.TryAccept();
  EXPECT_NE(login.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.Informed.size(), 1u);
  EXPECT_EQ(prompts.Informed[0], "Password input missing");
  // The password field takes hex digits only: 'x' is dropped with one beep, and "cafe" is read as
  // 0xCAFE.
  QTest::keyClicks(&login.PasswordEdit(), "cxafe");
  EXPECT_EQ(login.PasswordEdit().text(), QStringLiteral("cafe"));
  EXPECT_EQ(beeper.Beeps, 1);
  login.TryAccept();
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_EQ(login.Password(), 0xCAFEu);
  // GetPassword combines the password with the number its callback supplies, giving the same block
  // as LoginBlock of both.
  EXPECT_EQ(login.GetPassword([] { return 0x01020304u; }), LoginBlock(0xCAFE, 0x01020304));

  auto window = DemoWindow();
  const uint32_t serial = window->Core().Sources().Multi_GetSerialNumber(window->Core().Session(0)->MultiId());
  DevicesInfoDialog info(window->Core(), serial);
  // The title shows the serial number as 8 hex digits.
  EXPECT_EQ(info.windowTitle().toStdString(), "Q+M Device " + IntToHex(serial, 8));
  ASSERT_EQ(info.Sessions().topLevelItemCount(), 1);
  EXPECT_EQ(info.Sessions().topLevelItem(0)->text(2), QStringLiteral("DemoData"));
  EXPECT_TRUE(info.ResetButton().isEnabled());

  RawCommandDialog raw(window->Core(), &beeper);
  // The raw command dialog starts with a default command and lists one entry per open session.
  EXPECT_EQ(raw.CommandEdit().text(), QStringLiteral("60E8031000"));
  EXPECT_EQ(raw.SessionBox().count(), 1);
  EXPECT_TRUE(raw.SendButton().isEnabled());
}

// "Update" ends with the session's "Devices" notification, even when the
// users it reads are the ones shown before.
TEST_F(ConfigDeviceTest, UpdateEndsWithTheDevicesNotification) {
  auto window = DemoWindow();
  TQMSessionItem& session = *window->Core().Session(0);
  bool runningAfterClick = true;
  bool runningAfterNotice = true;
  // The timer runs inside the modal loop that DevicesInfoExecute starts.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<DevicesInfoDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->UpdateButton().click();
    // Right after the click, the update is running and the button reads "Running...".
    runningAfterClick = dialog->UpdateRunning() && dialog->UpdateButton().text() == QStringLiteral("Running...");
    TMainSyncData devices;
    devices.What = swDevices;
    devices.Sender = session.Ref();
    // A swDevices notice from session A, delivered by Tick, ends the update and gives the button
    // back its "Update" text.
    window->Core().Queue().AddSync(devices);
    window->Tick();
    runningAfterNotice = dialog->UpdateRunning();
    EXPECT_EQ(dialog->UpdateButton().text(), QStringLiteral("Update"));
    EXPECT_TRUE(dialog->UpdateButton().isEnabled());
    dialog->reject();
  });
  window->DevicesInfoExecute(0);
  EXPECT_TRUE(runningAfterClick);
  EXPECT_FALSE(runningAfterNotice);
}

}  // namespace
}  // namespace orb::test
