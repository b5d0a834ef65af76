// The session information windows in the main window: one per session that
// cannot be closed, choices that reach the device and come back confirmed,
// places and panels kept under the session's number.

#include <QComboBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>

#include "session/ORB_Sessions.h"
#include "ui/InfoWindows.h"
#include "ui/views/InfoChild.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using InfoWindowsTest = TWindowHarness;

bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST_F(InfoWindowsTest, EachSessionHasAWindowThatCannotBeClosedAndFollowsTheDevice) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  Step(*window, 100);
  InfoChild* child = window->Infos().Child(0);
  ASSERT_NE(child, nullptr);
  QMdiSubWindow* frame = window->Infos().Frame(0);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("   Info[A]"));
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(window->Infos().Frame(0), frame);
  EXPECT_EQ(child->RateBox().count(), 14);  // a counter's whole range

  // A user's choice reaches the simulator; its confirmation selects the
  // entry and restores the label.
  const TQMSessionItem& session = *window->Core().Session(0);
  emit child->ModeBox().activated(2);
  EXPECT_FALSE(child->ModeLabel().styleSheet().isEmpty());
  for (int tick = 0; tick < 40 && session.Mode() != 2; ++tick) Step(*window, 100);
  ASSERT_EQ(session.Mode(), 2);
  Step(*window, 100);
  EXPECT_EQ(child->ModeBox().currentIndex(), 2);
  EXPECT_TRUE(child->ModeLabel().styleSheet().isEmpty());

  // A second session gets its own window; removing it takes the window away.
  dialogs.Script = {TScriptedDialogs::Demo(0xFF00FF)};
  window->NewSourceExecute();
  ASSERT_NE(window->Infos().Child(1), nullptr);
  EXPECT_EQ(window->Infos().Frame(1)->windowTitle(), QStringLiteral("   Info[B]"));
  window->RemoveSourceExecute(1);
  EXPECT_EQ(window->Infos().Child(1), nullptr);
  EXPECT_EQ(window->Infos().Child(0), child);
}

// Places and panels are saved under the number the session is saved under,
// and come back with it.
TEST_F(InfoWindowsTest, PlaceAndPanelsAreKeptUnderTheSavedSessionNumber) {
  dialogs.Script = {TScriptedDialogs::Demo(), TScriptedDialogs::Demo(0xFF00FF)};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    window->NewSourceExecute();
    InfoChild* child = window->Infos().Child(1);
    ASSERT_NE(child, nullptr);
    window->Infos().Frame(1)->move(300, 40);
    child->findChild<QToolButton*>(QStringLiteral("PanelClose_2"))->click();
    EXPECT_FALSE(child->PanelVisible(2));
    EXPECT_EQ(child->ShowAllButton().text(), QStringLiteral("Show all"));
    window->RemoveSourceExecute(0);  // session B is saved as number 0
  }
  const std::string ini = Ini();
  for (const char* line : {"Info_0_Left=300", "Info_0_Top=40", "Info_0_Panel_1=True", "Info_0_Panel_2=False",
                           "Info_0_Panel_7=False"}) {
    EXPECT_TRUE(Has(ini, line)) << line;
  }
  EXPECT_FALSE(Has(ini, "Info_1_Left=300"));

  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  InfoChild* child = window->Infos().Child(0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(window->Infos().Frame(0)->pos(), QPoint(300, 40));
  EXPECT_FALSE(child->PanelVisible(2));
  EXPECT_TRUE(child->PanelVisible(1));
  child->ShowAllButton().click();
  EXPECT_TRUE(child->PanelVisible(2));
  EXPECT_EQ(child->ShowAllButton().text(), QStringLiteral("Show less"));
}

}  // namespace
}  // namespace orb::test
