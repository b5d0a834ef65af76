// Every menu and submenu of the main window opened as a user opens them, in
// the states a user reaches through the menus: no session, one, two with a
// log definition over both, a definition changed and removed, a session
// removed while its view is open. Under AddressSanitizer an action that a
// menu still refers to after it was rebuilt shows here.

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include "logging/LogDefinitionRules.h"
#include "session/ORB_Sessions.h"
#include "ui/MainMenus.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

class MenuCrawlTest : public TWindowHarness {
 protected:
  // Opens `menu` and, depth first, each of its submenus; returns how many were opened.
  static int Crawl(QMenu& menu) {
    menu.popup(QPoint(0, 0));
    int opened = 1;
    for (QAction* action : menu.actions()) {
      if (QMenu* submenu = action->menu()) opened += Crawl(*submenu);
    }
    menu.hide();
    return opened;
  }

  // What a returning event loop would have freed is freed first.
  static int CrawlMenuBar(MainWindow& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int opened = 0;
    for (QAction* action : window.menuBar()->actions()) {
      if (QMenu* menu = action->menu()) opened += Crawl(*menu);
    }
    return opened;
  }

  static QAction* Find(const MainWindow& window, const char* name) {
    return window.findChild<QAction*>(QString::fromLatin1(name));
  }

  void WaitForCounterData(MainWindow& window, int index) {
    for (int tick = 0; tick < 40 && !window.Core().Session(index)->HasORC(); ++tick) Step(window, 100);
    ASSERT_TRUE(window.Core().Session(index)->HasORC());
  }
};

TEST_F(MenuCrawlTest, NoStateReachedThroughTheMenusBreaksAMenu) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  const int single = CrawlMenuBar(*window);
  EXPECT_GT(single, 10);

  dialogs.Script = {TScriptedDialogs::Demo(0xFF00FF)};
  Find(*window, "ActionNewSource")->trigger();
  ASSERT_NE(window->Core().Session(1), nullptr);
  WaitForCounterData(*window, 0);
  WaitForCounterData(*window, 1);
  EXPECT_GT(CrawlMenuBar(*window), single);

  // A definition over both sessions, made through the dialog: the menus
  // are rebuilt behind the open ones.
  dialogs.LogChoice = PhaseAndFrequencyDefinition({0, 1}, (folder.Path() / "AB.txt").string());
  Find(*window, "ActionNewLogConfiguration")->trigger();
  ASSERT_EQ(window->Core().Sampler().DefinitionCount(), 1);
  CrawlMenuBar(*window);
  Step(*window, 100);
  CrawlMenuBar(*window);

  const auto entry = [&window] { return window->findChild<QMenu*>(QStringLiteral("LogMenu_1")); };
  ASSERT_NE(entry(), nullptr);
  entry()->actions().at(0)->trigger();  // "Close Log File"
  CrawlMenuBar(*window);
  entry()->actions().at(1)->trigger();  // "Change Log Configuration..."
  CrawlMenuBar(*window);
  entry()->actions().at(2)->trigger();  // "Remove Log Configuration"
  EXPECT_EQ(window->Core().Sampler().DefinitionCount(), 0);
  CrawlMenuBar(*window);

  // Sessions removed while their text views are open, down to none.
  // (The display tick alone: the harness's simulators of removed sessions are gone.)
  Find(*window, "ActionRemoveSource_1")->trigger();
  EXPECT_EQ(window->Core().Session(1), nullptr);
  CrawlMenuBar(*window);
  window->Tick();
  CrawlMenuBar(*window);
  Find(*window, "ActionRemoveSource")->trigger();
  EXPECT_EQ(window->Core().Session(0), nullptr);
  window->Tick();
  CrawlMenuBar(*window);
}

}  // namespace
}  // namespace orb::test
