// The channel grid, the text view's clicks and fitting, and the message
// window, each on its own.

#include <QHelpEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <cstdlib>
#include <thread>

#include "session/ORB_Sessions.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/dialogs/TextViewSelection.h"
#include "ui/models/MessageModel.h"
#include "ui/views/MessageView.h"
#include "ui/views/TextView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/StatusPanels.h"
#include "ui/widgets/StringGrid.h"
#include "ui/widgets/WaitWindow.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using WidgetsTest = TWindowHarness;

// A grid of twelve channels in one row, all off but 1 and 2.
std::unique_ptr<ChannelGrid> SmallGrid(IBeeper* beeper) {
  auto grid = std::make_unique<ChannelGrid>(nullptr, beeper);
  grid->SetFixedShape(12, 2);
  for (int k = 3; k <= 24; ++k) grid->Rules().Data().SetChannelEnabled(k, false);
  grid->Rules().Data().SetChannelColor(1, 0x00FF00);
  grid->resize(grid->sizeHint());
  return grid;
}

// Clicking cell 3 turns channel 3 on, since SmallGrid left it off, so the one signal carries the
// channel number 3 and the new state true. Channel 3 then stays on for the rest of this test.
TEST_F(WidgetsTest, ChannelGridClicksRaiseSignalsAndPaintTheRules) {
  auto grid = SmallGrid(&beeper);
  QSignalSpy enabled(grid.get(), &ChannelGrid::channelEnabled);
  QTest::mouseClick(grid.get(), Qt::LeftButton, {}, grid->CellCentre(3));
  ASSERT_EQ(enabled.count(), 1);
  EXPECT_EQ(enabled[0][0].toInt(), 3);
  EXPECT_TRUE(enabled[0][1].toBool());

  // Channel 1 in its colour, a disabled one in silver, an empty cell dark grey.
  grid->SetMaxChannels(20);
  // grab renders the widget into an image, and each cell is sampled five pixels up and left of its
  // centre, which must still lie inside that cell's fill. Colours are written as 0xBBGGRR values
  // for ToQColor, so 0xC0C0C0 is silver and 0x808080 dark grey.
  const QImage image = grid->grab().toImage();
  const auto pixel = [&](int n) { return image.pixelColor(grid->CellCentre(n) + QPoint(-5, -5)); };
  EXPECT_EQ(pixel(1), ToQColor(0x00FF00));
  // Channel 5 is one of those SmallGrid switched off. Channel 22 lies beyond the maximum of 20 set
  // above, so its cell is empty rather than disabled.
  EXPECT_EQ(pixel(5), ToQColor(0xC0C0C0));
  EXPECT_EQ(pixel(22), ToQColor(0x808080));

  // The first cell shows channel 2 when channel 1 is not offered.
  grid->SetVisibleMask(0xFFFFFFFE);
  QTest::mouseClick(grid.get(), Qt::LeftButton, {}, grid->CellCentre(1));
  EXPECT_EQ(enabled.last()[0].toInt(), 2);

  // Channels 1 and 3 are on; the last one stays on, with a beep.
  grid->Rules().SetForceOneEnabled(true);
  grid->SetVisibleMask(0xFFFFFFFF);
  // With force-one set, switching off channel 1 emits one signal. Switching off channel 3 would
  // leave no channel on, so it is refused: no second signal, channel 3 stays enabled, and the
  // harness beeper counts exactly one beep.
  const int before = enabled.count();
  grid->SetChannelEnabled(1, false);
  grid->SetChannelEnabled(3, false);
  EXPECT_EQ(enabled.count(), before + 1);
  EXPECT_TRUE(grid->Data().ChannelEnabled(3));
  EXPECT_EQ(beeper.Beeps, 1);
}

TEST_F(WidgetsTest, ChannelGridMarksTheSelectionAndPersistence) {
  auto grid = SmallGrid(&beeper);
  // In 0xBBGGRR, 0x0000FF is red, and against red the selection frame is drawn yellow (0x00FFFF)
  // instead of its usual colour.
  grid->Rules().Data().SetChannelColor(2, 0x0000FF);  // red: the frame turns yellow
  grid->SetSelectedChannel(2);
  grid->SetPersistEnabled(1, true);
  const QImage image = grid->grab().toImage();
  // Half the minimum cell size less one, taken up and left from the centre, lands on the cell's
  // top-left edge, where the selection frame is painted. The same offset down and right on cell 1
  // lands where the persistence mark is painted.
  const QPoint corner = grid->CellCentre(2) - QPoint(ChannelGrid::kMinCellSize / 2 - 1, ChannelGrid::kMinCellSize / 2 - 1);
  EXPECT_EQ(image.pixelColor(corner), ToQColor(0x00FFFF));
  const QPoint persist = grid->CellCentre(1) + QPoint(ChannelGrid::kMinCellSize / 2 - 1, ChannelGrid::kMinCellSize / 2 - 1);
  EXPECT_EQ(image.pixelColor(persist), ToQColor(TChannelGridRules::kPersistColor));
}

class TextViewTest : public TWindowHarness {
 protected:
  // Every test here runs on one demo session and its text view. If the window holds several text
  // views, the loop keeps the last one it finds.
  void SetUp() override {
    dialogs.Script = {TScriptedDialogs::Demo()};
    window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    for (const MainWindow::TChildItem& child : window->Children()) {
      if (auto* text = dynamic_cast<TextView*>(child.View)) view = text;
    }
    ASSERT_NE(view, nullptr);
    // Waits up to 60 steps of 100 ms until the first data cell holds a decimal point, so that the
    // tests see measured values rather than an empty grid.
    for (int tick = 0; tick < 60 && !view->Grid().Cell(1, 1).contains(QLatin1Char('.')); ++tick) Step(*window, 100);
  }
  // Arguments run column first, then row; row 0 is the header row and column 0 the row headers.
  QPoint CellCentre(int column, int row) const { return view->Grid().CellRect(column, row).center(); }

  std::unique_ptr<MainWindow> window;
  TextView* view = nullptr;
};

TEST_F(TextViewTest, HeaderClicksDropColumnsButNeverTheLast) {
  StringGrid& grid = view->Grid();
  // The standard layout has a single value column, and dropping the only column is refused with
  // one beep, leaving the columns as they were.
  QTest::mouseClick(&grid, Qt::LeftButton, {}, CellCentre(1, 0));
  EXPECT_EQ(beeper.Beeps, 1);
  EXPECT_EQ(view->ColumnEnabled(), TextView::StdColumnFreqAbs());

  // Two value columns plus the row header column make three grid columns. Grid column 2 shows the
  // second enabled value column, index 3, so clicking its header drops it and leaves index 2
  // alone, which is the standard layout. The window title follows the column change.
  view->SetColumnEnabled({false, false, true, true, false, false});
  const QString caption = view->windowTitle();
  Step(*window, 100);
  ASSERT_EQ(grid.ColumnCount(), 3);
  QTest::mouseClick(&grid, Qt::LeftButton, {}, CellCentre(2, 0));
  Step(*window, 100);
  EXPECT_EQ(view->ColumnEnabled(), TextView::StdColumnFreqAbs());
  EXPECT_EQ(grid.ColumnCount(), 2);
  EXPECT_NE(view->windowTitle(), caption);

  // A click in the top-left corner asks for the selection dialog instead of dropping a column.
  QSignalSpy selection(view, &TextView::selectionRequested);
  QTest::mouseClick(&grid, Qt::LeftButton, {}, CellCentre(0, 0));
  EXPECT_EQ(selection.count(), 1);
}

TEST_F(TextViewTest, ARowHeaderClickHidesItsChannel) {
  const int rows = view->Grid().RowCount();
  // Clicking row 1's header hides channel 1. RowOf then gives 0 for channel 1, and channel 2 moves
  // up into the first data row.
  QTest::mouseClick(&view->Grid(), Qt::LeftButton, {}, CellCentre(0, 1));
  Step(*window, 100);
  EXPECT_EQ(view->Grid().RowCount(), rows - 1);
  EXPECT_EQ(view->RowOf(1), 0);
  EXPECT_EQ(view->RowOf(2), 1);
}

TEST_F(TextViewTest, RowHeadersHintTheirChannelNames) {
  StringGrid& grid = view->Grid();
  const TQM_ChannelData& channels = view->ChannelSelection().Data();
  // The two names must differ, or the test could not tell whether the hint was replaced.
  ASSERT_NE(channels.ChannelName(1), channels.ChannelName(2));
  const auto moveTo = [&](int column, int row) {
    QMouseEvent move(QEvent::MouseMove, CellCentre(column, row), grid.mapToGlobal(CellCentre(column, row)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &move);
  };
  // A tool-tip help event opens the first hint. After that, plain mouse moves update the hint
  // directly without another help event.
  QHelpEvent help(QEvent::ToolTip, CellCentre(0, 1), grid.mapToGlobal(CellCentre(0, 1)));
  QApplication::sendEvent(&grid, &help);
  EXPECT_EQ(QToolTip::text().toStdString(), channels.ChannelName(1));
  // The next row header's hint replaces the shown one without a pause.
  moveTo(0, 2);
  EXPECT_EQ(QToolTip::text().toStdString(), channels.ChannelName(2));
  EXPECT_EQ(grid.CurrentHint().toStdString(), channels.ChannelName(2));
  // Data and header cells have none.
  for (const auto& [column, row] : {std::pair{1, 2}, std::pair{1, 0}}) {
    moveTo(column, row);
    EXPECT_TRUE(grid.CurrentHint().isEmpty()) << column << "," << row;
  }
}

TEST_F(TextViewTest, FittingEndsForTinyWindowsAndFillsWideOnes) {
  QWidget* frame = view->parentWidget();
  // Widths of 10 and 60 are too narrow for any fit, and the only check there is that the font size
  // stays within 200. From 240 up, the last column must end within 20 pixels of the grid's right
  // edge, without passing it.
  for (const int width : {10, 60, 240, 900}) {
    frame->resize(width, 300);
    Step(*window, 100);
    const StringGrid& grid = view->Grid();
    EXPECT_LE(view->FontSize(), 200);
    if (width < 240) continue;
    // The columns fill the grid without passing its edge.
    const QRect last = grid.CellRect(grid.ColumnCount() - 1, 0);
    EXPECT_LE(last.right(), grid.width()) << width;
    EXPECT_GT(last.right(), grid.width() - 20) << width;
  }
}

TEST_F(TextViewTest, TheSelectionDialogEnablesOkOnlyWithAColumnAndAChannel) {
  TextViewSelection dialog(nullptr, &beeper);
  TTextViewRequest request;
  request.ChangeMode = true;
  request.Session = view->Session();
  request.Columns = view->ColumnEnabled();
  request.Channels = view->ChannelSelection().Data();
  dialog.Open(request);
  // ChangeMode picks the change title. With the default title checked, the title edit is disabled.
  EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(TextViewSelection::kChangeTitle));
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  EXPECT_TRUE(dialog.DefaultTitle().isChecked());
  EXPECT_FALSE(dialog.TitleEdit().isEnabled());
  // Dropping the only column disables OK and adding another one enables it again; switching every
  // one of the 24 channels off disables it as well.
  dialog.ColumnBox(tmFreqAbs).setChecked(false);
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  dialog.ColumnBox(tmFreqRel).setChecked(true);
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  for (int channel = 1; channel <= 24; ++channel) dialog.Channels().SetChannelEnabled(channel, false);
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  dialog.Channels().SetChannelEnabled(3, true);
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  dialog.DefaultTitle().setChecked(false);
  dialog.TitleEdit().setText(QStringLiteral("Mine"));
  // Only the relative-frequency column at index 3 is chosen, and channel 1 stays off because
  // channel 3 alone was switched back on.
  const TTextViewChoice choice = dialog.Choice();
  EXPECT_EQ(choice.Columns, (std::vector<bool>{false, false, false, true, false, false}));
  EXPECT_EQ(choice.Title, "Mine");
  EXPECT_FALSE(choice.Channels.ChannelEnabled(1));

  // A request without ChangeMode opens the new-view form with no column chosen. Each entry in
  // Sessions becomes one item of the session box.
  TTextViewRequest fresh;
  fresh.Sessions = {view->Session()};
  dialog.Open(fresh);
  EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(TextViewSelection::kNewTitle));
  EXPECT_FALSE(dialog.OkButton().isEnabled());  // no column yet
  EXPECT_EQ(dialog.SessionBox().count(), 1);
}

TEST_F(TextViewTest, TheSelectionChangesTheViewOrMakesANewOne) {
  TTextViewChoice choice;
  choice.Session = view->Session();
  choice.Columns = {true, false, true, false, false, false};
  choice.Channels = view->ChannelSelection().Data();
  choice.Channels.SetChannelEnabled(2, false);
  choice.Title = "Both";
  // The scripted dialogs return this choice, so the corner click below applies it straight to the
  // view.
  dialogs.TextChoice = choice;
  QTest::mouseClick(&view->Grid(), Qt::LeftButton, {}, CellCentre(0, 0));
  ASSERT_EQ(dialogs.TextRequests.size(), 1u);
  EXPECT_TRUE(dialogs.TextRequests[0].ChangeMode);
  EXPECT_EQ(view->ColumnEnabled(), choice.Columns);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("Both"));
  EXPECT_FALSE(view->ChannelSelection().Data().ChannelEnabled(2));

  // A null view asks for a new view, and accepting it adds a second text view. Once there are two,
  // the first view's title gains the suffix "   (1)".
  window->ViewTextExecute(nullptr);
  ASSERT_EQ(dialogs.TextRequests.size(), 2u);
  EXPECT_FALSE(dialogs.TextRequests[1].ChangeMode);
  int views = 0;
  for (const MainWindow::TChildItem& child : window->Children()) views += dynamic_cast<TextView*>(child.View) ? 1 : 0;
  EXPECT_EQ(views, 2);
  EXPECT_TRUE(view->windowTitle().endsWith(QStringLiteral("   (1)")));

  window->ViewTextExecute(window->Messages());  // not a text view: nothing
  EXPECT_EQ(dialogs.TextRequests.size(), 2u);
}

TEST_F(WidgetsTest, StatusPanelsGrowWithTheirTextButNeverShrink) {
  StatusPanels panels;
  auto panel = [](const std::string& text, int width) {
    TStatusPanel made;
    made.Text = text;
    made.Width = width;
    return made;
  };
  // The second panel starts at its given width of 50, which is enough for "ORC: 4".
  panels.SetPanels({panel("[A]", 20), panel("ORC: 4", 50), panel("", 0)});
  const int narrow = panels.MinimumWindowWidth();
  EXPECT_EQ(panels.PanelWidth(1), 50);
  panels.SetPanels({panel("[A]", 20), panel("ORC: 24, ODI: 2, LTV: 4", 50), panel("", 0)});
  const int wide = panels.PanelWidth(1);
  EXPECT_GT(wide, 50);
  EXPECT_GT(panels.MinimumWindowWidth(), narrow);
  // Going back to the short text keeps the grown width, because panel widths only grow. A FitText
  // panel is the exception: it is sized to its own text plus the margin, here narrower than 50, so
  // the minimum window width drops below the first one.
  panels.SetPanels({panel("[A]", 20), panel("ORC: 4", 50), panel("Logging       ", 0)});
  EXPECT_EQ(panels.PanelWidth(1), wide);
  // The "-" of a part a session does not have is sized to its text.
  TStatusPanel dash = panel("-", 0);
  dash.FitText = true;
  panels.SetPanels({panel("[A]", 20), dash, panel("", 0)});
  EXPECT_EQ(panels.PanelWidth(1), panels.fontMetrics().horizontalAdvance(QStringLiteral("-")) + StatusPanels::kTextMargin);
  EXPECT_LT(panels.MinimumWindowWidth(), narrow);
}

TEST_F(WidgetsTest, MessageWindowRowsColoursAndAlerts) {
  MessageView view({});
  QSignalSpy shown(&view, &MessageView::showRequested);
  // Every item uses colour 0x0000FF, index 0 and the text "text"; only the type, code and count
  // vary.
  auto item = [](TMsgType type, int code, int count) {
    auto made = std::make_shared<TMessageItem>();
    made->MsgType = type;
    made->Code = code;
    made->Count = count;
    made->sIndex = 0;
    made->sColor = 0x0000FF;
    made->Text = "text";
    return std::shared_ptr<const TMessageItem>(made);
  };
  std::vector<std::shared_ptr<const TMessageItem>> items = {item(mtInfo, 151, 1)};
  // An info message alone raises no show request, while adding an error raises exactly one.
  view.ShowMessages(items);
  EXPECT_EQ(shown.count(), 0);
  items.push_back(item(mtError, 7, 5));
  view.ShowMessages(items);
  EXPECT_EQ(shown.count(), 1);
  const MessageModel& model = view.Model();
  // Row 0 is the date row, so the info message is row 1 and the error row 2; a count above one is
  // appended as "(5)". Column 2 takes the item's own colour and column 0 is drawn white. A limit
  // of 2 drops one row.
  ASSERT_EQ(model.rowCount(), 3);  // a date row and two messages
  EXPECT_EQ(model.data(model.index(2, 2), Qt::DisplayRole).toString(), QStringLiteral("text (5)"));
  EXPECT_TRUE(model.data(model.index(1, 2), Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(model.data(model.index(2, 2), Qt::ForegroundRole).value<QBrush>().color(), ToQColor(0x0000FF));
  EXPECT_EQ(model.data(model.index(2, 0), Qt::ForegroundRole).value<QBrush>().color(), Qt::white);
  view.SetLimit(2);
  EXPECT_EQ(model.rowCount(), 2);
}

// The wait window: its text at the margin, sized around it and centred on
// the main window; a second text replaces the first; gone once hidden. A
// worker thread shows nothing.
TEST_F(WidgetsTest, WaitWindowShowsOnTheMainThreadOnly) {
  QWidget main;
  main.setGeometry(100, 100, 800, 600);
  main.show();
  WaitWindow wait(&main);
  // Show called from a worker thread creates no window.
  std::thread worker([&wait] { wait.Show("from a worker"); });
  worker.join();
  EXPECT_EQ(wait.Window(), nullptr);

  wait.Show("Connecting to TCP-Server 127.0.0.1:6000. Please wait...");
  ASSERT_NE(wait.Window(), nullptr);
  EXPECT_TRUE(wait.Window()->isVisible());
  // The label sits at the margin, and the window is the label's width plus a margin on each side,
  // centred within one pixel of the main window's frame.
  EXPECT_EQ(wait.Label()->pos(), QPoint(WaitWindow::kMargin, WaitWindow::kMargin));
  EXPECT_EQ(wait.Window()->width(), wait.Label()->width() + 2 * WaitWindow::kMargin);
  EXPECT_LE(std::abs(wait.Window()->geometry().center().x() - main.frameGeometry().center().x()), 1);
  const int firstWidth = wait.Window()->width();
  // A second Show replaces the text and resizes the window around it. Hide removes the window, so
  // Window returns null again.
  wait.Show("Disconnecting from remote server. Please wait...");
  EXPECT_EQ(wait.Label()->text(), QStringLiteral("Disconnecting from remote server. Please wait..."));
  EXPECT_NE(wait.Window()->width(), firstWidth) << "sized around the new text";
  wait.Hide();
  EXPECT_EQ(wait.Window(), nullptr);
}

}  // namespace
}  // namespace orb::test
