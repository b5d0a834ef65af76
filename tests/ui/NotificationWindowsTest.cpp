// The notification windows: the one pop-up window, the e-mail notification
// and pop-up dialogs, and the mail-server dialog with a test e-mail to the
// SMTP sink.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "notify/SmtpPeers.h"
#include "settings/EMailServerLogin.h"
#include "ui/WindowHarness.h"
#include "ui/dialogs/ClockWarnings.h"
#include "ui/dialogs/ConfigEmailServer.h"
#include "ui/dialogs/EMailNotifications.h"
#include "ui/dialogs/PopupMessage.h"
#include "ui/dialogs/PopupNotifications.h"

namespace orb::test {
namespace {

using NotificationWindowsTest = TWindowHarness;

// Adds an error for session index 0 to the window core's message list; each caller follows it with
// Step so the window can act on the message before the pop-up is checked.
void AddError(MainWindow& window, int code, const std::string& text) {
  TMessageItem item;
  item.sIndex = 0;
  item.MsgType = mtError;
  item.Code = code;
  item.Text = text;
  window.Core().Messages().Add(std::move(item));
}

// Only one pop-up window exists, and a newer error replaces the older text in it. Ticking "don't
// show" before OK keeps that code hidden, even in a window built after the first one is closed. A
// different code still opens the pop-up after the restart.
TEST_F(NotificationWindowsTest, PopupsReplaceEachOtherAndStaySwitchedOffAfterARestart) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    AddError(*window, 72, "Connect failed");
    Step(*window, 100);
    // The second error comes after the first has been shown. The checks below expect that same
    // window with the new text, not a second PopupMessage child.
    AddError(*window, 76, "Send Command Failed");
    Step(*window, 100);
    ASSERT_NE(window->Popup(), nullptr);
    EXPECT_EQ(window->findChildren<PopupMessage*>().size(), 1);
    PopupMessage& popup = *window->Popup();
    EXPECT_TRUE(popup.isVisible());
    // The memo puts the session's letter before the text (A for index 0), and errors are drawn in
    // red.
    EXPECT_EQ(popup.Memo().toPlainText(), QStringLiteral("A: Send Command Failed"));
    EXPECT_EQ(popup.Memo().palette().color(QPalette::Text), QColor(Qt::red));

    // With the box checked, OK suppresses code 76: the later error with that code leaves the
    // pop-up hidden.
    popup.DontShow().setChecked(true);
    popup.OkButton().click();
    EXPECT_FALSE(popup.isVisible());
    AddError(*window, 76, "Send Command Failed again");
    Step(*window, 100);
    EXPECT_FALSE(popup.isVisible());
    // The window is closed inside the block, so the first window is gone before the second is
    // built over the same harness state.
    window->close();
  }
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  AddError(*window, 76, "Send Command Failed after the restart");
  Step(*window, 100);
  // After the restart, the suppressed code may give no pop-up at all or only a hidden one; either
  // passes.
  EXPECT_TRUE(window->Popup() == nullptr || !window->Popup()->isVisible());
  // Code 72 was never suppressed, so it still shows the pop-up in the new window.
  AddError(*window, 72, "Connect failed after the restart");
  Step(*window, 100);
  ASSERT_NE(window->Popup(), nullptr);
  EXPECT_TRUE(window->Popup()->isVisible());
}

// ShowEntry takes a notification and a session letter. The prefix before "count0" is dropped, the
// long line wraps into several lines, warnings are blue, and the memo font grows with the window
// but shrinks no lower than kMinFontSize.
TEST_F(NotificationWindowsTest, PopupTextIsTrimmedWrappedAndFitted) {
  TestApp();
  PopupMessage popup(nullptr);
  auto entry = std::make_shared<TNotification>();
  entry->Notify = ntBig;
  entry->BigMsgType = mtWarning;
  entry->Codes = {32546};
  std::string words = "7F22: ; ";
  // Thirty words are far wider than the pop-up, so at least two lines must result.
  for (int i = 0; i < 30; ++i) words += "count" + std::to_string(i) + " ";
  entry->Lines = {words};
  popup.ShowEntry(entry, "B");
  ASSERT_GE(popup.Lines().size(), 2u);
  // rfind starting at position 0 only matches at the start, so this checks what the first line
  // begins with.
  EXPECT_EQ(popup.Lines().front().rfind("B: count0 count1", 0), 0u);
  EXPECT_EQ(popup.Memo().palette().color(QPalette::Text), QColor(Qt::blue));
  const int before = popup.Memo().font().pointSize();
  popup.resize(popup.width() * 3, popup.height() * 3);
  EXPECT_GT(popup.Memo().font().pointSize(), before);
  popup.resize(popup.minimumSize());
  EXPECT_EQ(popup.Memo().font().pointSize(), PopupMessage::kMinFontSize);
}

// The dialog gets two sessions, A and B. Row 0 of each checklist stands for all codes and stays in
// step with the specific rows. The Add button is enabled only while some row is checked.
TEST_F(NotificationWindowsTest, EmailDialogChecksListsAndBuildsNotifications) {
  EMailNotifications dialog(nullptr, {&prompts, &beeper, &dialogs}, {{true, "A", "", 0}, {true, "B", "Maser", 0}});
  QListWidget& hw = dialog.Messages(ncHW);
  dialog.Class().setCurrentIndex(ncHW);
  // Takes a snapshot of all ten check states, so a whole list can be compared at once.
  const auto checked = [&] {
    std::vector<bool> states;
    for (int row = 0; row < hw.count(); ++row) states.push_back(hw.item(row)->checkState() == Qt::Checked);
    return states;
  };
  EXPECT_FALSE(dialog.AddButton().isEnabled());
  dialog.ClickRow(ncHW, 0);  // all codes
  EXPECT_EQ(checked(), std::vector<bool>(10, true));
  // Unchecking row 3 also clears row 0, because not every code is selected any more.
  dialog.ClickRow(ncHW, 3);  // one off: no longer all
  std::vector<bool> expected(10, true);
  expected[0] = expected[3] = false;
  EXPECT_EQ(checked(), expected);
  dialog.ClickRow(ncHW, 3);  // all specific rows again
  EXPECT_EQ(checked(), std::vector<bool>(10, true));
  dialog.ClickRow(ncHW, 0);  // all off
  EXPECT_EQ(checked(), std::vector<bool>(10, false));
  EXPECT_FALSE(dialog.AddButton().isEnabled());

  // Two specific rows are enough to enable Add. The address and the subject are only checked on
  // the click, in that order, and each gap is reported through the prompts.
  dialog.ClickRow(ncHW, 1);
  dialog.ClickRow(ncHW, 2);
  ASSERT_TRUE(dialog.AddButton().isEnabled());
  dialog.AddButton().click();
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{"Email Address missing"});
  dialog.Address().setText(QStringLiteral("ops@example.org"));
  // The subject is cleared so that the second check, for a missing subject, is reached.
  dialog.Subject().clear();
  dialog.AddButton().click();
  EXPECT_EQ(prompts.Informed.back(), "Email Subject missing");
  dialog.Subject().setText(QStringLiteral("PLL"));
  // Source index 2 is the entry that the table then shows as B.
  dialog.Source().setCurrentIndex(2);
  dialog.Notify().setCurrentIndex(1);
  dialog.Additional().setPlainText(QStringLiteral("rack 4\nroom 2"));
  dialog.AddButton().click();
  ASSERT_EQ(dialog.Notifications().size(), 1u);
  // The two additional lines become separate fields in ToString, while table column 3 joins them
  // with a slash. After a successful add, the Add button is disabled again.
  EXPECT_EQ(dialog.Notifications()[0]->ToString(), "True, Always, 1, HW, ops@example.org, PLL, 32767, 32766, rack 4, room 2");
  EXPECT_FALSE(dialog.AddButton().isEnabled());
  EXPECT_EQ(dialog.Defined().item(0, 1)->text(), QStringLiteral("B"));
  EXPECT_EQ(dialog.Defined().item(0, 3)->text(), QStringLiteral("rack 4/room 2"));

  // Selecting loads it back; with the first row the codes become "all".
  dialog.Defined().setCurrentCell(0, 2);
  // Selecting a cell in row 0 loads that notification back into the checklists, so row 1 is
  // checked again.
  EXPECT_EQ(hw.item(1)->checkState(), Qt::Checked);
  // Clicking row 0 selects all codes. Change then rewrites the existing entry instead of adding
  // one, and stores "all" as the single code -3.
  dialog.ClickRow(ncHW, 0);
  dialog.ChangeButton().click();
  ASSERT_EQ(dialog.Notifications().size(), 1u);
  EXPECT_EQ(dialog.Notifications()[0]->Codes, std::vector<int>{-3});
  // Unchecking column 0 of the table clears enabled on the stored notification at once, without
  // pressing Change.
  dialog.Defined().item(0, 0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(dialog.Notifications()[0]->enabled);
}

// NotifyMessage turns the warning into a pop-up entry. The added default TNotification is left out
// of the table.
TEST_F(NotificationWindowsTest, PopupDialogSwitchesEntriesAtOnce) {
  TFakeClock fake;
  TNotificationList list(fake, "host");
  list.UpdateSessionList({{true, "A", "", 0x00FFFF}});
  TMessageItem warning;
  warning.sIndex = 0;
  warning.MsgType = mtWarning;
  warning.Code = 45;
  warning.Text = "ORC time resetted";
  list.NotifyMessage(warning);
  list.Add(std::make_shared<TNotification>());  // an e-mail rule: not listed
  PopupNotifications dialog(nullptr, list, {{true, "A", "", 0x00FFFF}});
  ASSERT_EQ(dialog.Table().rowCount(), 1);
  EXPECT_EQ(dialog.Table().item(0, 1)->text(), QStringLiteral("A"));
  // Session colours keep red in the low byte: 0x00FFFF gives red FF, green FF, blue 00, which is
  // yellow.
  EXPECT_EQ(dialog.Table().item(0, 1)->background().color(), QColor(0xFF, 0xFF, 0x00));
  EXPECT_EQ(dialog.Table().item(0, 2)->text(), QStringLiteral("W"));
  EXPECT_EQ(dialog.Table().item(0, 3)->text(), QStringLiteral("ORC time resetted"));
  // The new entry starts unchecked. Checking its cell enables the list item directly.
  EXPECT_EQ(dialog.Table().item(0, 0)->checkState(), Qt::Unchecked);
  dialog.Table().item(0, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(list.GetItem(0)->enabled);
}

TEST_F(NotificationWindowsTest, MailServerDialogSendsATestMailAndStoresTheOwnAccount) {
  // The sink accepts only this account and password. The dialog is pointed at it through
  // sink.Port().
  TSmtpSink sink("orb-user", "secret");
  TORBSettings settings((folder / "ORB_App.ini").string(), folder.Path().string());
  ConfigEmailServer dialog(nullptr, settings, {&prompts, &beeper, &dialogs});
  EXPECT_TRUE(dialog.UseDefault().isChecked());
  EXPECT_FALSE(dialog.ServerGroup().isEnabled());
  dialog.TestAddress().setText(QStringLiteral("ops@example.org"));
  dialog.SendButton().click();
  EXPECT_EQ(prompts.Informed.back(), "SMTP Host name missing");  // ORB has no built-in relay

  dialog.UseDefault().setChecked(false);
  EXPECT_TRUE(dialog.ServerGroup().isEnabled());
  EXPECT_FALSE(dialog.Account().isEnabled());
  dialog.Host().setText(QStringLiteral("127.0.0.1"));
  dialog.Port().setText(QString::number(sink.Port()));
  dialog.Account().setText(QStringLiteral("orb-user"));  // disabled: reads as empty
  dialog.SendButton().click();
  // With AuthNeeded off, the account is not used and the send is reported as failed. The full
  // prompt text is printed if the check fails.
  EXPECT_EQ(prompts.Informed.back().rfind("send eMail failed: ", 0), 0u) << prompts.Informed.back();

  dialog.AuthNeeded().setChecked(true);
  ASSERT_TRUE(dialog.Account().isEnabled());
  dialog.Password().setText(QStringLiteral("secret"));
  dialog.Sender().setText(QStringLiteral("orb@example.org"));
  dialog.SendButton().click();
  // With authentication, a password and a sender, exactly one mail reaches the sink.
  EXPECT_EQ(prompts.Informed.back(), "Test Email Server Configuration: Ok");
  ASSERT_EQ(sink.Received().size(), 1u);
  // Mail lines end in CRLF, so the subject header is searched with \r\n on both sides.
  EXPECT_NE(sink.Received()[0].find("\r\nSubject: Test EMail\r\n"), std::string::npos);

  // Accept writes the server settings, so the login can be read back below.
  dialog.accept();
  EXPECT_FALSE(settings.MailIsDefault());
  const auto stored = ChooseLogin(settings);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Port(), sink.Port());
  EXPECT_EQ(stored->GetPassword(), "secret");
  EXPECT_TRUE(stored->UsesAuth());

  // A second dialog on the same settings reads the login back: the default box stays off, and the
  // password is filled in but masked.
  ConfigEmailServer reopened(nullptr, settings, {&prompts, &beeper, &dialogs});
  EXPECT_FALSE(reopened.UseDefault().isChecked());
  EXPECT_EQ(reopened.Password().text(), QStringLiteral("secret"));
  EXPECT_EQ(reopened.Password().echoMode(), QLineEdit::Password);
}

TEST_F(NotificationWindowsTest, ClockWarningsTakeTheCellsOnlyWhenAllReadBack) {
  TestApp();
  // The dialog edits a copy of the harness's alarm definitions. Definition 2's alarm, set here,
  // shows as Yes in grid row 1, so rows 0 and 1 hold definitions 1 and 2.
  TClockAlarmDefs copy(clock);
  copy.GetDefinition(2)->Alarm = true;
  ClockWarnings dialog(nullptr, {&prompts, &beeper, &dialogs}, "B", 0xFF00FF,
                       {{1, "Maser", 0x0000FF}, {2, "Rubidium", 0x00FF00}}, copy, NumberFormat::WithDecimalSeparator(','));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[B] Clock Warnings"));
  QTableWidget& grid = dialog.Grid();
  // With ',' as the decimal separator, the dot groups thousands: ten million is shown as
  // 10.000.000,00 Hz.
  EXPECT_EQ(grid.item(0, ClockWarnings::colFrequency)->text(), QStringLiteral("10.000.000,00 Hz"));
  EXPECT_EQ(grid.item(0, ClockWarnings::colMargin)->text(), QStringLiteral("0,001 Hz"));
  EXPECT_EQ(grid.item(1, ClockWarnings::colAlarm)->text(), QStringLiteral("Yes"));
  EXPECT_EQ(grid.item(0, ClockWarnings::colChannel)->toolTip(), QStringLiteral("Maser"));

  struct TCase {
    int row;
    int column;
    const char* text;
    const char* error;
  };
  const TCase refusals[] = {
      {0, ClockWarnings::colFrequency, "131.072.000,01 Hz", "Frequency out of range (4kHz ... 130 MHz)"},
      {1, ClockWarnings::colMargin, "a bit", "Invalid floating point input a bit"},
  };
  // Each refused cell makes accept show its error and leave the result Rejected. The old text is
  // then put back, so the next case fails only on its own cell.
  for (const TCase& c : refusals) {
    const QString old = grid.item(c.row, c.column)->text();
    grid.item(c.row, c.column)->setText(QString::fromLatin1(c.text));
    dialog.accept();
    EXPECT_EQ(prompts.Informed.back(), c.error);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    grid.item(c.row, c.column)->setText(old);
  }
  // The repeat count is refused as well. The copy still holds the default, because nothing is
  // written until every field reads back.
  dialog.RepeatCount().setText(QStringLiteral("x"));
  dialog.accept();
  EXPECT_EQ(prompts.Informed.back(), "Invalid integer input x");
  EXPECT_EQ(copy.RepeatCount(), TClockAlarmDefs::kDefaultRepeatCount);  // nothing taken yet

  // The unit's case is ignored and a bare number is taken: "5.000.000 hz" becomes 5'000'000 and
  // "0,01" becomes 0.01.
  grid.item(0, ClockWarnings::colFrequency)->setText(QStringLiteral("5.000.000 hz"));
  grid.item(0, ClockWarnings::colMargin)->setText(QStringLiteral("0,01"));
  // Emitting cellClicked toggles a flag cell: row 0's reference alarm goes on, and row 1's alarm,
  // set above, goes off.
  emit grid.cellClicked(0, ClockWarnings::colRefAlarm);
  emit grid.cellClicked(1, ClockWarnings::colAlarm);
  dialog.RepeatCount().setText(QStringLiteral("3"));
  dialog.IdleTime().setText(QStringLiteral("10"));
  dialog.LogAlarm().setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Grid row 0 is definition 1, so the edited cells land there.
  EXPECT_EQ(copy.GetDefinition(1)->Frequence, 5'000'000);
  EXPECT_EQ(copy.GetDefinition(1)->Epsilon, 0.01);
  EXPECT_TRUE(copy.GetDefinition(1)->RefAlarm);
  EXPECT_FALSE(copy.GetDefinition(2)->Alarm);
  EXPECT_EQ(copy.RepeatCount(), 3);
  EXPECT_EQ(copy.IdleTime(), 10);
  EXPECT_TRUE(copy.LogAlarm());
}

}  // namespace
}  // namespace orb::test
