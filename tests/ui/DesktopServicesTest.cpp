// What the main window does with the desktop around it: keeping the system
// awake, counters that arrive on USB, the message window's buttons, and the
// status bar as sessions come and go.

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include "ui/WindowHarness.h"
#include "ui/models/MessageModel.h"
#include "ui/views/MessageView.h"
#include "ui/views/TextView.h"
#include "ui/widgets/StatusPanels.h"

namespace orb::test {
namespace {

using DesktopServicesTest = TWindowHarness;

// Find looks an action up by its object name among the window's children, so each name passed here
// must match an action's objectName for the dereferencing checks to work.
QAction* Find(MainWindow& window, const char* name) { return window.findChild<QAction*>(QString::fromLatin1(name)); }

TEST_F(DesktopServicesTest, TheSystemIsKeptAwakeFromTheFirstActivationUntilTheClose) {
  {
    // The inner scope destroys the cancelled window before the count is read, so the check after
    // it covers both the cancelled start and the destruction: neither takes the keep-awake hold.
    auto cancelled = NewWindow();  // no source chosen: the program ends
    EXPECT_FALSE(cancelled->LosGehts());
  }
  EXPECT_EQ(power.Taken, 0);

  // One scripted source, so the next window's start succeeds instead of being cancelled.
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  // Building the window takes nothing yet; the hold is taken by LosGehts.
  EXPECT_EQ(power.Taken, 0);
  ASSERT_TRUE(window->LosGehts());
  EXPECT_TRUE(power.Held());
  EXPECT_EQ(power.Why, MainWindow::kKeepAwakeReason);
  // Closing releases the hold while the object still exists; the reset afterwards must not release
  // it again, which the final counts of one take and one release confirm.
  window->close();
  EXPECT_FALSE(power.Held());
  window.reset();
  EXPECT_EQ(power.Taken, 1);
  EXPECT_EQ(power.Released, 1);
}

TEST_F(DesktopServicesTest, ACounterArrivingOnUsbOpensTheClosedSessionsThatNameIt) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  // The device listener already runs after construction, before LosGehts opens anything.
  ASSERT_TRUE(deviceEvents.Listening());
  ASSERT_TRUE(window->LosGehts());
  // Session 0 is closed so that a matching device arrival has something to reopen.
  window->Core().CloseSession(0);
  const TQMSessionItem& session = *window->Core().Session(0);
  ASSERT_FALSE(session.IsRunning());

  // The open string of the session is the device's name here.
  const auto event = [](bool attached, uint16_t vendor, const char* name) {
    // Only attached, vendor and name differ between the events built here, so each case below
    // differs from the accepted one in a single field.
    TDeviceEvent e;
    e.Attached = attached;
    e.Subsystem = "tty";
    e.Name = name;
    e.VendorId = vendor;
    e.PortPath = "/devices/usb1/1-1/1-1:1.0/tty/ttyACM0";
    return e;
  };
  constexpr uint16_t kOtherMaker = 0x0403;
  // Each event is ignored for its own reason: another vendor id, a detach instead of an attach,
  // and a name that differs from the session's open string.
  for (const TDeviceEvent& ignored : {event(true, kOtherMaker, "DemoData"),
                                      event(false, MainWindow::kCounterVendorId, "DemoData"),
                                      event(true, MainWindow::kCounterVendorId, "/dev/ttyACM0")}) {
    deviceEvents.Emit(ignored);
    // DescribeDeviceEvent names the failing case in the test output.
    EXPECT_FALSE(session.IsRunning()) << DescribeDeviceEvent(ignored);
  }
  // Let the timer stop while nothing is open.
  window->Tick();
  // The timer is seen to be stopped here, so the later check shows that the arrival restarts it.
  window->Tick();
  ASSERT_FALSE(window->TimerActive());

  // Attached, counter vendor and the session's open string as name: this one reopens the closed
  // session.
  deviceEvents.Emit(event(true, MainWindow::kCounterVendorId, "DemoData"));
  EXPECT_TRUE(session.IsRunning());
  EXPECT_TRUE(window->TimerActive());
  // Destroying the window ends the device listening.
  window.reset();
  EXPECT_FALSE(deviceEvents.Listening());
}

TEST_F(DesktopServicesTest, TheMessageWindowsButtonsServeItWhileItIsActive) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // Both messages go into the core's list; the view shows them only after the next Tick.
  for (const char* text : {"first", "second"}) {
    TMessageItem item;
    item.Text = text;
    window->Core().Messages().Add(std::move(item));
  }
  window->Tick();
  MessageView& messages = *window->Messages();
  // The frame is the view's parent, whose height grows and shrinks with the button panel, so its
  // height measures the panel.
  QWidget& frame = *messages.parentWidget();
  QMdiSubWindow* text = nullptr;
  // The text view's sub-window is found by its widget's type, so another window can be made
  // active.
  for (QMdiSubWindow* sub : window->Mdi().subWindowList()) {
    if (qobject_cast<TextView*>(sub->widget()) != nullptr) text = sub;
  }
  ASSERT_NE(text, nullptr);
  window->Mdi().setActiveSubWindow(text);
  // Taken with the text window active and the panel hidden, this is the base height for every
  // later comparison.
  const int height = frame.height();
  EXPECT_FALSE(messages.ButtonPanel().isVisibleTo(&messages));
  EXPECT_FALSE(Find(*window, "ActionSaveMessages")->isEnabled());
  EXPECT_FALSE(Find(*window, "ActionClearMessages")->isEnabled());

  // Making the message window active shows the panel, adds kBottomHeight to the frame and enables
  // both message actions.
  window->ShowMessagesExecute();
  EXPECT_EQ(window->ActiveChild(), messages.Tag());
  EXPECT_TRUE(messages.ButtonPanel().isVisibleTo(&messages));
  EXPECT_EQ(frame.height(), height + MessageView::kBottomHeight);
  EXPECT_EQ(messages.SaveButton().text(), "Save Messages");
  EXPECT_EQ(messages.ClearButton().text(), "Clear Messages");
  EXPECT_TRUE(Find(*window, "ActionSaveMessages")->isEnabled());
  EXPECT_TRUE(Find(*window, "ActionClearMessages")->isEnabled());

  // The stored height is the window's without the panel.
  window->SaveViewSettings(false);
  // The settings hold the base height even though the frame is taller by the panel at this moment.
  EXPECT_EQ(window->Core().Settings().GetValue("ViewMessage_Height", int32_t{0}), height);

  const auto file = folder / "Saved.txt";
  // The scripted save dialog answers with this path, so the button writes there without a real
  // dialog.
  dialogs.SaveFile = file.string();
  messages.SaveButton().click();
  const std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("first"), std::string::npos);
  EXPECT_NE(saved.find("second"), std::string::npos);

  // Clearing empties the core's list as well as the view's model.
  messages.ClearButton().click();
  EXPECT_EQ(window->Core().Messages().Count(), 0u);
  EXPECT_TRUE(messages.Model().Rows().empty());
  // A message after clearing is the only one shown.
  TMessageItem later;
  later.Text = "third";
  window->Core().Messages().Add(std::move(later));
  window->Tick();
  ASSERT_EQ(messages.Model().Rows().size(), 2u);  // its date row and itself
  EXPECT_EQ(messages.Model().Rows().back().Text, "third");

  // Activating the text window again hides the panel and brings the frame back to exactly the base
  // height.
  window->Mdi().setActiveSubWindow(text);
  EXPECT_FALSE(messages.ButtonPanel().isVisibleTo(&messages));
  EXPECT_EQ(frame.height(), height);
  EXPECT_FALSE(Find(*window, "ActionSaveMessages")->isEnabled());
}

TEST_F(DesktopServicesTest, TheStatusBarFollowsSessionsAddedAndRemoved) {
  // Each session has kPer panels, and the kTrailingPanels follow after all sessions' groups.
  constexpr size_t kPer = StatusPanels::kPanelsPerSession;
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  StatusPanels& status = window->Status();
  ASSERT_EQ(status.Panels().size(), kPer + StatusPanels::kTrailingPanels);
  std::vector<int> first;
  // The first session's widths and the two trailing widths are kept to compare after a second
  // session is added.
  for (size_t n = 0; n < kPer; ++n) first.push_back(status.PanelWidth(n));
  const int highRes = status.PanelWidth(kPer);
  const int state = status.PanelWidth(kPer + 1);

  // Rebuilt at once, not at the next display tick.
  dialogs.Script = {{"none", 0, "", 0x00FF00}};
  // Adding a second source rebuilds the status bar within this call.
  window->NewSourceExecute();
  ASSERT_EQ(status.Panels().size(), 2 * kPer + StatusPanels::kTrailingPanels);
  // The second session's group begins at index kPer with its letter in brackets.
  EXPECT_EQ(status.Panels()[kPer].Text, "[B]");
  for (size_t n = 0; n < kPer; ++n) {
    EXPECT_EQ(status.PanelWidth(n), first[n]) << n;
    EXPECT_EQ(status.PanelWidth(kPer + n), first[n]) << n;  // as wide as the first session's
  }
  // The trailing panels move behind the new group and keep their widths.
  EXPECT_EQ(status.PanelWidth(2 * kPer), highRes);
  EXPECT_EQ(status.PanelWidth(2 * kPer + 1), state);
  // The window is never narrower than the panels need.
  EXPECT_GE(window->minimumWidth(), status.MinimumWindowWidth());

  // Removing session 1 leaves its group in place with "-" in each panel, so the panel count stays
  // the same.
  window->RemoveSourceExecute(1);
  ASSERT_EQ(status.Panels().size(), 2 * kPer + StatusPanels::kTrailingPanels);
  for (size_t n = kPer; n < 2 * kPer; ++n) EXPECT_EQ(status.Panels()[n].Text, "-") << n;
  EXPECT_EQ(status.Panels()[0].Text, "[A]");
}

}  // namespace
}  // namespace orb::test
