// The menus: flat and grouped session items, independent radio groups per
// session, the mode and interval items, and actions that reach the device.

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"
#include "ui/MainMenus.h"
#include "ui/views/ViewBase.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using MainMenusTest = TWindowHarness;

QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* action : menu.actions()) captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

QAction* Find(const MainWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

TEST_F(MainMenusTest, SessionItemsStandFlatForOneAndInSubmenusForMore) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  const QMenu& source = window->Menus().SourceMenu();
  const QStringList flat = {QStringLiteral("&Mode"), QStringLiteral("&Interval"), QStringLiteral("-"),
                            QStringLiteral("Clock Warnings..."), QStringLiteral("-"), QStringLiteral("Re-Open Source"), QStringLiteral("Remove Source"), QStringLiteral("-"),
                            QStringLiteral("&New Source...")};
  EXPECT_EQ(Captions(source), flat);
  EXPECT_EQ(window->Menus().Sessions().at(0).Modes->actions().size(), MainMenus::kModes);
  EXPECT_EQ(window->Menus().Sessions().at(0).Rates->actions().size(), 14);

  dialogs.Script = {TScriptedDialogs::Demo(0xFF00FF)};
  Find(*window, "ActionNewSource")->trigger();
  EXPECT_EQ(dialogs.Asked.size(), 2u);
  EXPECT_EQ(Captions(source), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"),
                                           QStringLiteral("&New Source...")}));
  EXPECT_EQ(Captions(window->Menus().ActionMenu()), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
  // The new session got its text view.
  int views = 0;
  for (const MainWindow::TChildItem& child : window->Children()) views += child.View != nullptr && child.View->SessionIndex(1) == 1;
  EXPECT_EQ(views, 1);

  // Radio groups of the two sessions are independent.
  Find(*window, "ActionMode2")->setChecked(true);
  Find(*window, "ActionMode0_1")->setChecked(true);
  EXPECT_TRUE(Find(*window, "ActionMode2")->isChecked());
  EXPECT_TRUE(Find(*window, "ActionMode0_1")->isChecked());

  Find(*window, "ActionRemoveSource_1")->trigger();
  EXPECT_EQ(window->Core().Session(1), nullptr);
  EXPECT_EQ(Captions(source), flat);
  for (const MainWindow::TChildItem& child : window->Children()) {
    EXPECT_TRUE(child.View == nullptr || child.View->SessionIndex(1) != 1);
  }
}

TEST_F(MainMenusTest, ModeAndIntervalActionsReachTheDevice) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  Step(*window, 100);
  Find(*window, "ActionMode2")->trigger();
  Find(*window, "ActionRate6")->trigger();
  const TQMSessionItem& session = *window->Core().Session(0);
  for (int tick = 0; tick < 40 && (session.Mode() != 2 || session.IntervalIndex() != 6); ++tick) Step(*window, 100);
  EXPECT_EQ(session.Mode(), 2);
  EXPECT_EQ(session.IntervalIndex(), 6);
  window->Menus().UpdateChecks();
  EXPECT_TRUE(Find(*window, "ActionMode2")->isChecked());
  EXPECT_TRUE(Find(*window, "ActionRate6")->isChecked());
}

TEST_F(MainMenusTest, SyncEnableStaysCheckedUntilTheCounterSyncsAgain) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  std::string error;
  ASSERT_EQ(window->Core().AddSession("none", ctUnknown, error), 1);
  window->Menus().Rebuild();
  QAction* first = Find(*window, "ActionSyncEnable");
  QAction* second = Find(*window, "ActionSyncEnable_1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (int use = 0; use < 2; ++use) first->trigger();  // used twice: still checked
  second->trigger();
  EXPECT_TRUE(first->isChecked());
  EXPECT_TRUE(second->isChecked());
  window->Core().Queue().AddSync({swReSync, 0, 0, "", window->Core().Session(1)->Ref()});
  window->Tick();
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
}

TEST_F(MainMenusTest, SaveMessagesWritesOneLinePerMessageAndNothingWithoutMessages) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  const auto file = folder / "Messages.txt";
  dialogs.SaveFile = file.string();
  ASSERT_EQ(window->Core().Messages().Count(), 0u);
  window->ShowMessagesExecute();  // the action serves the active message window
  Find(*window, "ActionSaveMessages")->trigger();
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{MainWindow::kNoMessageToSave});
  EXPECT_FALSE(std::filesystem::exists(file));
  for (const char* text : {"first", "second"}) {
    TMessageItem item;
    item.Text = text;
    window->Core().Messages().Add(std::move(item));
  }
  Find(*window, "ActionSaveMessages")->trigger();
  const std::string saved = ReadFile(file);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), static_cast<long>(window->Core().Messages().Count()));
  EXPECT_NE(saved.find("second"), std::string::npos);
}

}  // namespace
}  // namespace orb::test
