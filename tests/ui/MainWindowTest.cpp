// The main window: first start, restore, saving with renumbering, the
// display timer and the queue's reactions.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <stdexcept>

#include "logging/LogDefinitionRules.h"
#include "session/ORB_Sync.h"
#include "ui/models/MessageModel.h"
#include "ui/views/GraphicView.h"
#include "ui/views/MessageView.h"
#include "ui/views/TextView.h"
#include "ui/widgets/StringGrid.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using MainWindowTest = TWindowHarness;

// True when line stands as a whole line of text, either after a newline or at the start, and ends
// with a newline, so "SessionCount=1" does not match "SessionCount=10".
bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

// Returns the text views in the order of the window's children.
std::vector<TextView*> TextViews(const MainWindow& window) {
  std::vector<TextView*> views;
  for (const MainWindow::TChildItem& child : window.Children()) {
    if (auto* view = dynamic_cast<TextView*>(child.View)) views.push_back(view);
  }
  return views;
}

TEST_F(MainWindowTest, FirstStartCancelledTwiceEndsWithoutSettings) {
  {
    // An empty script cancels each connection dialog. After the first cancel, the user is told to
    // choose a connection and is asked once more.
    auto window = NewWindow();
    EXPECT_FALSE(window->LosGehts());
    EXPECT_TRUE(window->AppCanceled());
    EXPECT_EQ(dialogs.Asked.size(), 2u);
    EXPECT_EQ(prompts.Informed, std::vector<std::string>{MainWindow::kChooseConnection});
  }
  // The block scope destroys the window first, so anything closing writes is already in the file.
  // A cancelled start leaves no session count of -1 and no view keys.
  EXPECT_FALSE(Has(Ini(), "SessionCount=-1"));
  EXPECT_EQ(Ini().find("View_"), std::string::npos);
}

// A settings file the program cannot read stops the start and stays as it is.
TEST_F(MainWindowTest, AnUnreadableSettingsValueStopsTheStartAndSavesNothing) {
  // SessionCount holds text where a number is needed.
  const std::string stored = "SessionCount=two\nChildCount=1\n";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(folder.Path() / "ORB_App.ini", stored, error)) << error;
  {
    auto window = NewWindow();
    EXPECT_FALSE(window->LosGehts());
    // The error names the file, the key and the offending value, and the same text is shown to the
    // user.
    EXPECT_NE(window->StartUpError().find("ORB_App.ini: SessionCount: 'two'"), std::string::npos)
        << window->StartUpError();
    EXPECT_EQ(prompts.Informed, std::vector<std::string>{window->StartUpError()});
  }
  // The file is left byte for byte as it was written.
  EXPECT_EQ(Ini(), stored);
}

// A place saved smaller than a view's least size shows the view whole, not
// cut off at the frame's edge.
TEST_F(MainWindowTest, AViewRestoredBelowItsLeastSizeIsShownWhole) {
  // One demo session and one view with Id 1, saved with a place of 470 by 200 at the top left.
  // That view is restored as a GraphicView.
  const std::string stored =
      "INI_Version=6\nSessionCount=1\nSession_0_SessionType=0\nSession_0_OpenString=DemoData\n"
      "Session_0_ConnectionType=8\nChildCount=1\nView_1_Id=1\nView_1_Session=0\nView_1_Left=0\n"
      "View_1_Top=0\nView_1_Width=470\nView_1_Height=200\n";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(folder.Path() / "ORB_App.ini", stored, error)) << error;
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  GraphicView* graphic = nullptr;
  for (const MainWindow::TChildItem& child : window->Children()) {
    if (auto* view = dynamic_cast<GraphicView*>(child.View)) graphic = view;
  }
  ASSERT_NE(graphic, nullptr);
  QWidget* frame = graphic->parentWidget();
  ASSERT_NE(frame, nullptr);
  EXPECT_GE(graphic->width(), GraphicView::kMinWidth);
  // With its bottom panel (active) and without it (another view active).
  for (const bool active : {true, false, true}) {
    graphic->SetActive(active);
    QApplication::processEvents();
    EXPECT_TRUE(frame->rect().contains(graphic->geometry()))
        << active << ": " << frame->width() << "x" << frame->height() << " holds " << graphic->width() << "x"
        << graphic->height();
  }
}

TEST_F(MainWindowTest, FirstStartMakesADemoSessionATextViewAndTheMessageWindow) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    EXPECT_TRUE(prompts.Informed.empty());
    ASSERT_EQ(TextViews(*window).size(), 1u);
    EXPECT_NE(window->Messages(), nullptr);
    // A text view made at first start shows the standard absolute frequency columns.
    EXPECT_EQ(TextViews(*window)[0]->ColumnEnabled(), TextView::StdColumnFreqAbs());
  }
  const std::string ini = Ini();
  // These are the keys written on close. View_1_Columns holds six column flags with only the third
  // set, and -1 means no second session.
  for (const char* line : {"SessionCount=1", "Session_0_OpenString=DemoData", "ChildCount=1", "View_1_Id=3",
                           "View_1_Session=0", "View_1_SessionCopy=False", "View_1_SecondSession=-1",
                           "View_1_Columns=001000", "View_1_DefaultSettings=False", "ViewMessage_Session=-1",
                           "ViewMessage_SessionCopy=False", "Main_DefaultSettings=False"}) {
    EXPECT_TRUE(Has(ini, line)) << line;
  }
}

TEST_F(MainWindowTest, ARestoredDemoSessionFillsItsTextViewWithinAFewTicks) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  // The temporary window is destroyed at the end of this statement, which saves the settings that
  // the second window restores.
  NewWindow()->LosGehts();  // first start, saved on close
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  EXPECT_EQ(dialogs.Asked.size(), 1u);  // no dialog the second time
  ASSERT_EQ(TextViews(*window).size(), 1u);
  TextView& view = *TextViews(*window)[0];
  const auto value = [&] { return view.Grid().Cell(view.ColumnOf(tmFreqAbs), view.RowOf(1)); };
  // The simulator's frequency averages need about four seconds of reports.
  for (int tick = 0; tick < 60 && !value().contains(QLatin1Char('.')); ++tick) Step(*window, 100);
  EXPECT_TRUE(value().contains(QLatin1Char('.'))) << value().toStdString();
  // Row 1 is the first channel row, so the five rows are row 0 plus four channel rows.
  EXPECT_EQ(view.Grid().RowCount(), 5);  // the simulator's four channels
}

// Sessions 0, 2 and 3 (1 removed) with a view each and one view closed.
TEST_F(MainWindowTest, SavingRenumbersSessionsAndViewsOnlyWhenClosing) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    TAppCore& core = window->Core();
    std::string error;
    // AddSession returns consecutive indexes after the first session.
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(core.AddSession("none", ctUnknown, error), n) << error;
    for (int n = 1; n <= 3; ++n) window->CreateChildView(vkText, core.Session(n), false);
    // Views now in entries 1..4 for sessions 0..3; the one of session 1 goes.
    TextView* ofSession1 = TextViews(*window)[1];
    ASSERT_EQ(ofSession1->SessionIndex(1), 1);
    // Deleting the MDI frame closes the view, and only then is its session removed.
    delete ofSession1->parentWidget();
    core.RemoveSession(1);

    // SaveViewSettings(false) writes the live numbering, so entries 2 and 3 keep sessions 2 and 3.
    window->SaveViewSettings(false);
    const std::string unchanged = window->Core().Settings().Text();
    EXPECT_TRUE(Has(unchanged, "ChildCount=3"));
    EXPECT_TRUE(Has(unchanged, "View_2_Session=2"));
    EXPECT_TRUE(Has(unchanged, "View_3_Session=3"));
  }
  const std::string ini = Ini();
  // On close, session 2 becomes 1 and session 3 becomes 2, the views are renumbered 1 to 3, and no
  // key of a fourth session or view remains.
  for (const char* line : {"SessionCount=3", "Session_1_OpenString=none", "Session_2_OpenString=none",
                           "ChildCount=3", "View_1_Session=0", "View_2_Session=1", "View_3_Session=2"}) {
    EXPECT_TRUE(Has(ini, line)) << line;
  }
  EXPECT_EQ(ini.find("Session_3_"), std::string::npos);
  EXPECT_EQ(ini.find("View_4_"), std::string::npos);

  // And back: three views on three sessions.
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  ASSERT_EQ(TextViews(*window).size(), 3u);
  // After the restore, the third text view is bound to session 2.
  EXPECT_EQ(TextViews(*window)[2]->SessionIndex(1), 2);
}

TEST_F(MainWindowTest, TwinCaptionsAreNumberedAndRenumberedAfterAClose) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TextView* first = TextViews(*window)[0];
  // A second text view on the same session with the same columns is a twin, so both captions get a
  // number.
  auto* second = static_cast<TextView*>(window->CreateChildView(vkText, window->Core().Session(0), false));
  second->SetColumnEnabled(TextView::StdColumnFreqAbs());
  EXPECT_TRUE(first->windowTitle().endsWith(QStringLiteral("   (1)"))) << first->windowTitle().toStdString();
  EXPECT_TRUE(second->windowTitle().endsWith(QStringLiteral("   (2)")));
  // A custom title drops the number from both views, since no twins remain.
  second->SetTitle("Mine");
  EXPECT_EQ(second->windowTitle(), QStringLiteral("Mine"));
  EXPECT_FALSE(first->windowTitle().contains(QLatin1Char('(')) && first->windowTitle().endsWith(QLatin1Char(')')));
  second->SetTitle("");
  EXPECT_TRUE(first->windowTitle().endsWith(QStringLiteral("   (1)")));
  // After the twin closes, the remaining view loses its number.
  delete second->parentWidget();
  EXPECT_FALSE(first->windowTitle().endsWith(QLatin1Char(')')));
}

TEST_F(MainWindowTest, AReusedEntryStartsWithoutTheKeysOfItsLastView) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TextView* old = TextViews(*window)[0];
  old->SetTitle("Old");
  old->SetColumnEnabled({true, true, false, false, false, false});
  // The title and columns are saved under entry 1 before its view closes.
  window->SaveViewSettings(false);
  ASSERT_TRUE(Has(window->Core().Settings().Text(), "View_1_Title=Old"));
  delete old->parentWidget();
  auto* fresh = static_cast<TextView*>(window->CreateChildView(vkText, window->Core().Session(0), false));
  ASSERT_EQ(fresh->Tag(), 2);  // entry 1 again
  EXPECT_EQ(fresh->Title(), "");
  // The new view in that entry starts with the defaults: an empty title and all six columns on.
  EXPECT_EQ(fresh->ColumnEnabled(), std::vector<bool>(6, true));
}

TEST_F(MainWindowTest, TheDisplayTimerStopsAfterOneMoreRunWithoutAnOpenDevice) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // A "none" session has no open device. The timer survives one more tick and stops on the second.
  EXPECT_TRUE(window->TimerActive());
  window->Tick();
  EXPECT_TRUE(window->TimerActive());
  window->Tick();
  EXPECT_FALSE(window->TimerActive());
  const TextView& view = *TextViews(*window)[0];
  EXPECT_EQ(view.Grid().Cell(1, 1), QStringLiteral(" no connection"));
}

// Records what the main window asks of it.
class TSpyView final : public ViewBase {
 public:
  // A graphic-kind view with no options. ltvRight makes IsLTVView true for base 2 only.
  TSpyView(TQMSessionItem* session, bool ltvRight) : ViewBase(vkGraphic, session, {}), FLtvRight(ltvRight) {}
  void DataReset() override { Calls.push_back("DataReset"); }
  void ChannelCount() override { Calls.push_back("ChannelCount"); }
  void ChannelCount2nd() override { Calls.push_back("ChannelCount2nd"); }
  void ODICount() override { Calls.push_back("ODICount"); }
  void RateIndexChanged(int base) override { Calls.push_back("Rate" + std::to_string(base)); }
  void PhaseDiffReset() override { Calls.push_back("PhaseDiffReset"); }
  void LTVCalibrationChanged(int base) override { Calls.push_back("LTVCal" + std::to_string(base)); }
  void OHRDataChanged(int base) override { Calls.push_back("OHR" + std::to_string(base)); }
  void UpdateCaption() override { Calls.push_back("Caption"); }
  void UpdateSession(int base) override { Calls.push_back("Session" + std::to_string(base)); }
  // Base 1 stands for the view's own session and base 2 for its second session, as the Rate1 and
  // Rate2 calls below show.
  bool IsLTVView(int base) const override { return base == 2 && FLtvRight; }
  std::vector<std::string> Calls;

 private:
  bool FLtvRight;
};

TEST_F(MainWindowTest, QueueRecordsReachTheViewsOfTheirSession) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TAppCore& core = window->Core();
  std::string error;
  ASSERT_EQ(core.AddSession("none", ctUnknown, error), 1);
  TQMSessionItem* a = core.Session(0);
  TQMSessionItem* b = core.Session(1);
  auto* onA = new TSpyView(a, false);
  auto* onBWithA = new TSpyView(b, false);
  auto* onBWithLtvA = new TSpyView(b, true);
  window->AddChildView(onA, false);
  window->AddChildView(onBWithA, false);
  window->AddChildView(onBWithLtvA, false);
  // Both views on b also show a as their second session, but only the last one treats a as LTV.
  onBWithA->SetSecondSession(a);
  onBWithLtvA->SetSecondSession(a);

  using V = std::vector<std::string>;
  // The expected calls for each record kind. Records from the view's own session use base 1, while
  // those from the second session use base 2 or the 2nd variants. LTV records reach only the view
  // that treats its second session as LTV, and the status kinds at the end of the table, together
  // with 99, reach no view.
  const struct {
    int What;
    TQMSessionItem* Sender;
    V OnA, OnBWithA, OnBWithLtvA;
  } cases[] = {
      {swDataReset, a, {"DataReset"}, {"DataReset"}, {}},
      {swDataResetLTV, a, {}, {}, {"DataReset"}},
      {swChannelCount, a, {"ChannelCount"}, {"ChannelCount2nd"}, {"ChannelCount2nd"}},
      {swChannelCount, b, {}, {"ChannelCount"}, {"ChannelCount"}},
      {swLTVChannels, a, {}, {}, {"ChannelCount"}},
      {swODICards, b, {}, {"ODICount"}, {"ODICount"}},
      {swRateIndex, a, {"Rate1"}, {"Rate2"}, {"Rate2"}},
      {swMode, a, {"Caption"}, {"Caption"}, {"Caption"}},
      {swPhaseDiffReset, b, {}, {"PhaseDiffReset"}, {"PhaseDiffReset"}},
      {swLTVCalibration, a, {"LTVCal1"}, {"LTVCal2"}, {"LTVCal2"}},
      {swOHRData, a, {"OHR1"}, {"OHR2"}, {"OHR2"}},
      {swClockPrecedence, a, {}, {}, {}},
      {swPLLState, a, {}, {}, {}},
      {swOperatingMode, a, {}, {}, {}},
      {swLTVMasterClock, a, {}, {}, {}},
      {swScrambler, a, {}, {}, {}},
      {99, a, {}, {}, {}},
  };
  for (const auto& c : cases) {
    for (TSpyView* view : {onA, onBWithA, onBWithLtvA}) view->Calls.clear();
    // Each record is queued and handled on the next tick. The calls were cleared first, so each
    // row is checked on its own.
    core.Queue().AddSync({c.What, 0, 0, "", c.Sender->Ref()});
    window->Tick();
    EXPECT_EQ(onA->Calls, c.OnA) << c.What;
    EXPECT_EQ(onBWithA->Calls, c.OnBWithA) << c.What;
    EXPECT_EQ(onBWithLtvA->Calls, c.OnBWithLtvA) << c.What;
  }
  // A record of a session that has gone reaches nobody.
  for (TSpyView* view : {onA, onBWithA, onBWithLtvA}) view->Calls.clear();
  TSessionRef gone = b->Ref();
  // Raising the generation makes the reference match no live session.
  gone.Generation += 1000;
  core.Queue().AddSync({swDataReset, 0, 0, "", gone});
  window->Tick();
  EXPECT_TRUE(onBWithA->Calls.empty());
}

TEST_F(MainWindowTest, ClosingWhileLoggingAsksFirst) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // An active log definition makes closing ask first.
  window->Core().Sampler().AddDefinition(PhaseAndFrequencyDefinition({0}, (folder.Path() / "log.txt").string()));
  // A No answer keeps the window open and the timer running. Yes closes the window, stops the
  // timer and saves the settings.
  prompts.Answer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{MainWindow::kLoggingActive});
  EXPECT_TRUE(window->TimerActive());
  prompts.Answer = true;
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->TimerActive());
  EXPECT_TRUE(Has(Ini(), "SessionCount=1"));
}

class TFailingView final : public ViewBase {
 public:
  explicit TFailingView(TQMSessionItem* session) : ViewBase(vkGraphic, session, {}) {}
  // Throws on every display update.
  void UpdateDisplay() override { throw std::runtime_error("broken"); }
};

TEST_F(MainWindowTest, AFailingViewBecomesAMessageAndTheTickGoesOn) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->AddChildView(new TFailingView(window->Core().Session(0)), false);
  // Two ticks raise the same exception twice. The message list folds the repeat into one item with
  // Count 2, and the message window appends "(2)".
  window->Tick();
  window->Tick();
  const auto items = window->Core().Messages().Items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back()->Text, "Internal Exception DisplayTimer Child.UpdateDisplay(std::runtime_error): broken");
  EXPECT_EQ(items.back()->Count, 2);
  EXPECT_EQ(window->Messages()->Model().Rows().back().Text,
            "Internal Exception DisplayTimer Child.UpdateDisplay(std::runtime_error): broken (2)");
}

TEST_F(MainWindowTest, AWarningBringsTheMessageWindowAnInformationDoesNot) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // Deleting the frame closes the message window.
  delete window->Messages()->parentWidget();
  ASSERT_EQ(window->Messages(), nullptr);
  TMessageItem info;
  info.Text = "just so";
  window->Core().Messages().Add(info);
  window->Tick();
  // An information message does not reopen the window. A warning on the next tick does, and shows
  // the warning as its last row.
  EXPECT_EQ(window->Messages(), nullptr);
  TMessageItem warning;
  warning.MsgType = mtWarning;
  warning.Text = "look here";
  window->Core().Messages().Add(warning);
  window->Tick();
  ASSERT_NE(window->Messages(), nullptr);
  EXPECT_EQ(window->Messages()->Model().Rows().back().Text, "look here");
}

}  // namespace
}  // namespace orb::test
