// The LTV text view of a demo counter: chosen in the text dialog it shows
// the counter's LTV copy, its cells are the store's texts; switching all
// channels off keeps the rows; the font never outgrows the rows' height;
// the column choice in its own settings format; the text dialog's LTV
// source.

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "data/LTV_DataManagement.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/dialogs/TextViewSelection.h"
#include "ui/views/LtvTextView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

// Starts a main window with one demo counter session. It steps the simulated clock until that
// session has a linked session, LTV channels in its store and ORC data. NewLtv scripts the text
// dialog's answer, opens the view through ViewTextExecute and finds the new LtvTextView among the
// window's children. The tests read the grid, resize the frame, store and read settings, and click
// the grid to see how the view reacts. Grid cells are compared with the store's strings after both
// are trimmed of spaces.
class LtvTextViewTest : public TWindowHarness {
 protected:
  // A demo counter whose LTV copy has reported.
  std::unique_ptr<MainWindow> Started() {
    dialogs.Script = {TScriptedDialogs::Demo()};
    auto window = NewWindow();
    EXPECT_TRUE(window->LosGehts());
    window->show();
    TQMSessionItem& session = *window->Core().Session(0);
    // Its counter channels as well.
    for (int tick = 0; tick < 200 && (session.LinkedSession() == nullptr || session.LTV_DM().ChannelCount() == 0 ||
                                      !session.HasORC());
         ++tick) {
      Step(*window, 1000);
    }
    EXPECT_NE(session.LinkedSession(), nullptr);
    return window;
  }
  LtvTextView* Ltv(MainWindow& window) {
    for (const auto& child : window.Children()) {
      // The first LtvTextView found wins. With none, nullptr is returned, so NewLtv can throw
      // instead of dereferencing.
      if (auto* view = dynamic_cast<LtvTextView*>(child.View)) return view;
    }
    return nullptr;
  }
  LtvTextView& NewLtv(MainWindow& window, std::vector<bool> columns) {
    TTextViewChoice choice;
    choice.Session = window.Core().Session(0);
    choice.Ltv = true;
    choice.Columns = std::move(columns);
    // All channels are enabled, so the grid gets one row per channel in the store plus the header
    // row.
    for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) choice.Channels.SetChannelEnabled(k, true);
    dialogs.TextChoice = choice;
    // The scripted dialogs answer this call with the choice set just above.
    window.ViewTextExecute(nullptr);
    LtvTextView* view = Ltv(window);
    if (view == nullptr) throw std::runtime_error("no LTV view");
    return *view;
  }
  static std::string Trimmed(std::string text) {
    // An all-space string is emptied here, and the next erase then starts at npos + 1, which is 0,
    // on an empty string. "  1.5 " becomes "1.5".
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

TEST_F(LtvTextViewTest, ACounterSessionsViewShowsItsLtvCopysTextsAndKeepsItsRowsWhenAllChannelsGoOff) {
  auto window = Started();
  TQMSessionItem& counter = *window->Core().Session(0);
  LtvTextView& view = NewLtv(*window, {true, true, false, false});
  // The view shows the counter's linked copy, not the counter session itself.
  EXPECT_EQ(view.Session(), counter.LinkedSession());
  EXPECT_TRUE(view.SessionIsCopy());
  EXPECT_TRUE(view.IsLTVView(1));
  Step(*window, 1000);
  Step(*window, 1000);
  const TLTV_DataManagement& store = counter.LTV_DM();
  const int channels = store.ChannelCount();
  ASSERT_GT(channels, 0);
  ASSERT_EQ(view.Grid().RowCount(), channels + 1);
  // Two enabled columns plus the label column make three.
  ASSERT_EQ(view.Grid().ColumnCount(), 3);
  EXPECT_EQ(view.Grid().Cell(1, 0).toStdString().substr(0, 4),
            std::string(TLTV_DataManagement::GetTextModeCaption(tmLTV)).substr(0, 4));
  // The cells hold the store's texts as they are, trimmed; the window's own
  // timer cannot tick between the two reads here.
  view.UpdateDisplay();
  for (int channel = 1; channel <= channels; ++channel) {
    // The store is locked while its text is read, so it cannot change between the view's value and
    // the expected one.
    const auto lock = store.Lock();
    EXPECT_EQ(view.Grid().Cell(view.ColumnOf(tmLTVDiff), view.RowOf(channel)).toStdString(),
              Trimmed(store.GetTextModeString(tmLTVDiff, channel)))
        << channel;
  }
  EXPECT_NE(view.windowTitle().toStdString().find("Text: "), std::string::npos);

  // Channels go off from the highest down to 2, which leaves only channel 1 in the grid.
  for (int channel = TQM_ChannelData::kChannels; channel >= 2; --channel) view.ChannelEnable(channel, false);
  Step(*window, 1000);
  ASSERT_EQ(view.Grid().RowCount(), 2);
  // The last one off too: the rows stay, a grid without rows could not be clicked.
  view.ChannelEnable(1, false);
  Step(*window, 1000);
  EXPECT_EQ(view.Grid().RowCount(), 2);
  // Channel 1 keeps row 1 even though it is now off.
  EXPECT_EQ(view.RowOf(1), 1);
  view.ChannelEnable(2, true);
  Step(*window, 1000);
  // Once channel 2 is back on it takes the only data row, since channel 1 is off.
  EXPECT_EQ(view.RowOf(2), 1);
}

TEST_F(LtvTextViewTest, TheDataFontNeverOutgrowsTheHeightOfTheRows) {
  auto window = Started();
  LtvTextView& view = NewLtv(*window, {true, true, false, false});
  // The frame shrinks and then grows again, so the font limit is checked in both directions.
  for (const int height : {600, 160, 400}) {
    view.parentWidget()->resize(700, height);
    QApplication::processEvents();
    Step(*window, 1000);
    Step(*window, 1000);
    ASSERT_GT(view.MaxFontSize(), 0);
    // When the rows are too short for any size above kMinFontSize, the minimum wins; hence the
    // bound is the larger of the two.
    EXPECT_LE(view.FontSize(), std::max(LtvTextView::kMinFontSize, view.MaxFontSize())) << height;
    // All rows fit the grid.
    const QRect last = view.Grid().CellRect(0, view.Grid().RowCount() - 1);
    // Two pixels of slack are allowed below the grid's own height.
    EXPECT_LE(last.bottom(), view.Grid().height() + 2) << height;
  }
}

TEST_F(LtvTextViewTest, ColumnsAreStoredAsFourItemsEachFollowedByAComma) {
  auto window = Started();
  LtvTextView& view = NewLtv(*window, {true, false, true, false});
  TAppSettings& settings = window->Core().Settings();
  view.SaveSettings(settings, "View_9_");
  // Each of the four items is written as 1 or 0 followed by ", ".
  EXPECT_EQ(settings.GetValue("View_9_Columns", ""), "1, 0, 1, 0, ");
  struct {
    const char* Stored;
    std::vector<bool> Read;
  } const cases[] = {
      {"0, 1, 0, 1, ", {false, true, false, true}},
      {"1, 1", {true, true, false, false}},  // missing items are off
      {"1,0,x,1,", {true, false, false, true}},
  };
  for (const auto& c : cases) {
    settings.SetValue("View_9_Columns", std::string(c.Stored));
    view.ReadSettings(settings, "View_9_");
    EXPECT_EQ(view.ColumnEnabled(), c.Read) << c.Stored;
  }
  settings.RemoveKeys("View_9_");
  view.SetColumnEnabled({false, true, false, false});
  view.ReadSettings(settings, "View_9_");
  // Without a stored key, ReadSettings keeps the columns the view already had.
  EXPECT_EQ(view.ColumnEnabled(), (std::vector<bool>{false, true, false, false}));  // no key: kept
}

TEST_F(LtvTextViewTest, TheTextDialogOffersTheLtvSourceWithItsColumnsAndTheViewAsksForItsChange) {
  auto window = Started();
  TextViewSelection dialog(nullptr, &beeper);
  TTextViewRequest request;
  request.Sessions = {window->Core().Session(0)};
  dialog.Open(request);
  // The ORC source is preselected.
  EXPECT_TRUE(dialog.OrcSource().isChecked());
  ASSERT_TRUE(dialog.LtvSource().isEnabled());
  dialog.LtvSource().setChecked(true);
  EXPECT_FALSE(dialog.LtvColumnBox(tmLTV).isHidden());
  // LTV columns are hidden when the source lacks them; this demo shows tmLTV but not
  // tmLTVShortAvg.
  EXPECT_TRUE(dialog.LtvColumnBox(tmLTVShortAvg).isHidden());
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  dialog.ColumnBox(tmFreqAbs).setChecked(true);  // a counter column does not count
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  dialog.LtvColumnBox(tmLTVDiff).setChecked(true);
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  const TTextViewChoice choice = dialog.Choice();
  EXPECT_TRUE(choice.Ltv);
  EXPECT_EQ(choice.Columns, (std::vector<bool>{false, true, false, false}));

  LtvTextView& view = NewLtv(*window, {true, false, false, false});
  dialogs.TextRequests.clear();
  TTextViewChoice change = *dialogs.TextChoice;
  change.Columns = {false, true, false, false};
  dialogs.TextChoice = change;
  // A click on cell (0,0) asks the dialogs for a change of this view in LTV mode. It applies the
  // scripted columns to the same view.
  emit view.Grid().cellClicked(0, 0);
  ASSERT_EQ(dialogs.TextRequests.size(), 1u);
  EXPECT_TRUE(dialogs.TextRequests[0].Ltv);
  EXPECT_TRUE(dialogs.TextRequests[0].ChangeMode);
  EXPECT_EQ(view.ColumnEnabled(), change.Columns);
  int views = 0;
  for (const auto& child : window->Children()) views += dynamic_cast<LtvTextView*>(child.View) != nullptr ? 1 : 0;
  // The change reused the view instead of opening a second one.
  EXPECT_EQ(views, 1);
}

}  // namespace
}  // namespace orb::test
