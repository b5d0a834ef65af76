// The graphic view on demo sessions: drawing tick by tick gives the same
// image as a redraw from the ring, also after a wrap and with persistence; a
// view wider than the screen keeps its persistence inside its images; the
// image export; settings of new and old files; two sessions side by side.

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "session/ORB_Sessions.h"
#include "ui/dialogs/GraphChannelDialogs.h"
#include "settings/App_Settings.h"
#include "ui/views/GraphicView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/PlotWidget.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

// The harness is extended with helpers that start demo sessions, open a graphic view, advance it
// column by column and compare its images.
class GraphicViewTest : public TWindowHarness {
 protected:
  // One demo source is scripted per session, the first with a different argument from the rest;
  // LosGehts opens the first and NewSourceExecute each further one.
  std::unique_ptr<MainWindow> Started(int sessions = 1) {
    for (int n = 0; n < sessions; ++n) dialogs.Script.push_back(TScriptedDialogs::Demo(n == 0 ? 0xFFFF00 : 0x00FFFF));
    auto window = NewWindow();
    EXPECT_TRUE(window->LosGehts());
    for (int n = 1; n < sessions; ++n) window->NewSourceExecute();
    // Shown so that views get a real geometry before they are sized.
    window->show();
    return window;
  }
  // Returns the first child whose view is a GraphicView, or null.
  GraphicView* Graphic(MainWindow& window) {
    for (const auto& child : window.Children()) {
      if (auto* view = dynamic_cast<GraphicView*>(child.View)) return view;
    }
    return nullptr;
  }
  // Every channel is enabled on both sides, and the choice is scripted as the selection dialog's
  // answer before the view is opened.
  GraphicView& NewGraphic(MainWindow& window, int mode, TQMSessionItem* second = nullptr) {
    TGraphicViewChoice choice;
    choice.Session = window.Core().Session(0);
    choice.SecondSession = second;
    choice.Mode = mode;
    choice.ModeRight = mode;
    for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
      choice.Channels.SetChannelEnabled(k, true);
      choice.ChannelsRight.SetChannelEnabled(k, true);
    }
    dialogs.GraphicChoice = choice;
    window.ViewGraphicExecute(nullptr);
    GraphicView* view = Graphic(window);
    EXPECT_NE(view, nullptr);
    return *view;
  }
  // Ticks until the view has written `columns` columns more.
  void Sweep(MainWindow& window, GraphicView& view, int columns) {
    // Advances are added modulo Columns, so a wrap counts the forward distance: with 1000 columns,
    // going from 998 to 3 adds 5; max(1, …) keeps the modulo off zero, and 4000 ticks bound the
    // loop.
    int written = 0;
    for (int tick = 0; tick < 4000 && written < columns; ++tick) {
      const int before = view.PlotX();
      Step(window, 1000);
      written += (view.PlotX() - before + view.Columns()) % std::max(1, view.Columns());
    }
    ASSERT_GE(written, columns);
  }
  // Lists at most the first 12 differing positions, so a failure message stays short.
  static std::string Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (a.pixel(x, y) == b.pixel(x, y)) continue;
        if (count++ < 12) first += " " + IntToText(x) + "," + IntToText(y);
      }
    }
    return IntToText(count) + " pixels differ, first at " + first;
  }
  // DrawBitmaps runs first so the composite holds the current layers; the copy keeps the image
  // from changing with later drawing.
  QImage Shown(GraphicView& view) {
    view.Plot().DrawBitmaps();
    return view.Plot().Composite().copy();
  }
};

TEST_F(GraphicViewTest, TickByTickDrawingEqualsARedrawFromTheRingAlsoAfterResizeAndWrapWithPersistence) {
  auto window = Started();
  GraphicView& view = NewGraphic(*window, gmFreqAbs);
  // 1000 pixels give more than 900 columns, so the 700-column sweep below ends before the wrap.
  view.parentWidget()->resize(1000, 360);
  QApplication::processEvents();
  ASSERT_GT(view.Columns(), 900);
  view.PersistEnable(1, 1, true);
  view.PersistEnable(1, 2, true);
  // A scale that keeps the demo's offsets on the plot.
  for (int press = 0; press < 4; ++press) view.DoRange(0, 1);
  // The demo's first reports settle its mode; drawing starts after them.
  Sweep(*window, view, 5);
  // The graph is cleared after the settling sweep, so both images hold only what came afterwards.
  view.ClearGraph();
  Sweep(*window, view, 700);
  QImage incremental = Shown(view);
  // A redraw from the ring must match the image drawn value by value, pixel for pixel.
  view.Redraw();
  const QImage redrawn = Shown(view);
  EXPECT_EQ(redrawn, incremental) << "before the wrap: " << Difference(redrawn, incremental);

  // Fewer columns than the write position: drawing goes on at 80 %.
  view.parentWidget()->resize(700, 360);
  QApplication::processEvents();
  ASSERT_LT(view.Columns(), 700);
  // The window's own timer may have drawn a value or two since.
  EXPECT_GE(view.PlotX(), view.Columns() * 8 / 10);
  // For example, with 690 columns the 80 % position is 552, so PlotX must lie between 552 and 555.
  EXPECT_LE(view.PlotX(), view.Columns() * 8 / 10 + 3);
  // From 80 % another half of the width runs past the end, 0.8 + 0.5 = 1.3 widths, so the position
  // ends below the middle after wrapping.
  Sweep(*window, view, view.Columns() / 2);
  ASSERT_LT(view.PlotX(), view.Columns() / 2);  // wrapped
  incremental = Shown(view);
  // Persistence is still allocated after the resize, so the comparison covers it.
  ASSERT_TRUE(view.Persist(1, 1).Allocated());
  view.Redraw();
  const QImage redrawnAfter = Shown(view);
  EXPECT_EQ(redrawnAfter, incremental) << "after the wrap: " << Difference(redrawnAfter, incremental);
  // Something was drawn in the channel colours.
  const QColor first = ToQColor(view.ChannelSelection(1).Data().ChannelColor(1));
  int coloured = 0;
  // Four pixels are left out at each side, and rows from 9 down to the plot's lower edge are
  // counted.
  for (int x = 4; x < incremental.width() - 4; ++x) {
    for (int y = 9; y < view.Plot().Geometry().Unten; ++y) coloured += incremental.pixelColor(x, y) == first ? 1 : 0;
  }
  EXPECT_GT(coloured, view.Columns() / 2);
}

TEST_F(GraphicViewTest, AViewWiderThanTheScreenKeepsItsPersistenceInsideItsImages) {
  auto window = Started();
  GraphicView& view = NewGraphic(*window, gmFreqAbs);
  const GraphicView::TScreens screens = GraphicView::DesktopScreens();
  view.parentWidget()->resize(GraphicView::kMaxWidth, 300);
  QApplication::processEvents();
  // The view must be wider than every screen, or persistence beyond the screen's width would go
  // untested.
  ASSERT_GT(view.Columns(), screens.WidestX);
  // The demo's first reports settle its interval, which clears the
  // persistence images: they are switched on after that.
  Sweep(*window, view, 5);
  for (int k = 1; k <= 4; ++k) view.PersistEnable(1, k, true);
  // Counts the columns of channel 1's persistence that have at least one bit set, scanning
  // Words()·32 rows and stopping at the first set bit.
  const auto columnsSet = [&] {
    int set = 0;
    for (int x = 0; x < view.Persist(1, 1).Columns(); ++x) {
      for (int y = 0; y < view.Persist(1, 1).Words() * 32; ++y) {
        if (view.Persist(1, 1).Test(x, y)) {
          ++set;
          break;
        }
      }
    }
    return set;
  };
  // A reset of the session's data (on a loaded machine it can come after
  // the first columns) rightly clears the images and starts drawing at
  // column 0 again, which the sweep counts as a wrap: it is then done again.
  int set = 0;
  // Up to three full sweeps of the width plus 10, stopping once more columns are set than the
  // widest screen has.
  for (int attempt = 0; attempt < 3 && set <= screens.WidestX; ++attempt) {
    Sweep(*window, view, view.Columns() + 10);
    // The persistence image is at least as wide as the view, not limited to the screen.
    EXPECT_GE(view.Persist(1, 1).Columns(), view.Columns());
    set = columnsSet();
  }
  EXPECT_GT(set, screens.WidestX);  // beyond the screen's width too
}

TEST_F(GraphicViewTest, SavedImagesAreJpegByNameAndBitmapsOtherwise) {
  auto window = Started();
  GraphicView& view = NewGraphic(*window, gmFreqAbs);
  Sweep(*window, view, 20);
  const QImage image = view.ExportImage();
  EXPECT_EQ(image.width(), view.Plot().width());
  // The exported image has the plot's width and is taller than the plot.
  EXPECT_GT(image.height(), view.Plot().height());
  const struct {
    const char* Name;
    QByteArray Magic;
    const char* Format;
  } cases[] = {{"a.jpg", QByteArray("\xFF\xD8\xFF", 3), "jpeg"}, {"b.JPG", QByteArray("\xFF\xD8\xFF", 3), "jpeg"},
               {"c.bmp", QByteArray("BM"), "bmp"}, {"d.png", QByteArray("BM"), "bmp"}};
  for (const auto& c : cases) {
    const std::string path = (folder.Path() / c.Name).string();
    ASSERT_TRUE(view.SaveImage(path)) << c.Name;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the first bytes are compared, against the magic listed with each case.
    EXPECT_TRUE(file.read(3).startsWith(c.Magic)) << c.Name;
    file.close();
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format().toStdString(), c.Format) << c.Name;
    // The saved file has the export's size whatever its format.
    EXPECT_EQ(reader.size(), image.size()) << c.Name;
  }
  EXPECT_EQ(view.ImageFileName(0).substr(0, 2), "A_");
  EXPECT_TRUE(view.ImageFileName(0).ends_with(".jpg"));
  view.SetTitle("Lab: rack 3");
  // The title becomes the name's start with the colon replaced: "Lab: rack 3" gives "Lab_ rack
  // 3_".
  EXPECT_TRUE(view.ImageFileName(0).starts_with("Lab_ rack 3_"));
}

TEST_F(GraphicViewTest, ModeScalesSelectionAndHorizontalScaleSurviveSaveAndRestore) {
  {
    auto window = Started();
    GraphicView& view = NewGraphic(*window, gmPhaseTheo);
    EXPECT_NE(view.windowTitle().toStdString().find("Graph: Phase Residual"), std::string::npos)
        << view.windowTitle().toStdString();
    Sweep(*window, view, 5);
    view.SetSelectedChannel(1, 3);
    view.DoRange(1, 0);  // 2e-9
    view.DoRange(0, -1); // 2e-10
    view.SetHorizontalScale(hsShort);
    view.SetAdjustWidth256(true);
    // Closing the window writes its views' settings into the ini.
    window->close();
  }
  const std::string ini = Ini();
  EXPECT_NE(ini.find("_GraphicMode1=6\n"), std::string::npos) << ini;
  // The saved scale holds RangeDiff 2 and RangeFaktor −10 first, from which the restored axis gets
  // 2e-10 per division.
  EXPECT_NE(ini.find("_Scale_1_3=2, -10, 0, 0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("_HScale=1\n"), std::string::npos);
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  GraphicView* view = Graphic(*window);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GraphicMode(), gmPhaseTheo);
  EXPECT_EQ(view->SelectedChannel(), 3);
  EXPECT_EQ(view->Scale(1, 3).RangeDiff, 2);
  EXPECT_EQ(view->Scale(1, 3).RangeFaktor, -10);
  EXPECT_EQ(view->HorizontalScale(), hsShort);
  EXPECT_TRUE(view->AdjustWidth256());
  EXPECT_DOUBLE_EQ(view->Plot().Axis(1)->UnitsPerDiv, 2e-10);
}

TEST_F(GraphicViewTest, OldFilesGiveTheScalesUnderTheirFormerKeys) {
  auto window = Started();
  GraphicView& view = NewGraphic(*window, gmPhase);
  TAppSettings& settings = window->Core().Settings();
  // Version format 2 makes ReadSettings read the scales under the former keys.
  settings.SetVersionFormat(2);
  const std::string p = "Old_";
  settings.SetValue(p + "RangeChannels1", int32_t{2});
  settings.SetValue(p + "RangeFaktor1_2", int32_t{-7});
  settings.SetValue(p + "RangeDiff1_2", int32_t{5});
  settings.SetValue(p + "Selected1", int32_t{2});
  view.ReadSettings(settings, p);
  EXPECT_EQ(view.Scale(1, 2).RangeDiff, 5);
  EXPECT_EQ(view.Scale(1, 2).RangeFaktor, -7);
  // RangeDiff 5 and RangeFaktor −7 give 5 × 10⁻⁷ = 5e-7 per division.
  EXPECT_DOUBLE_EQ(view.Plot().Axis(1)->UnitsPerDiv, 5e-7);
}

TEST_F(GraphicViewTest, TwoDemoDevicesMatchTheirReportCountsAndDrawSideBySide) {
  auto window = Started(2);
  TQMSessionItem* second = window->Core().Session(1);
  ASSERT_NE(second, nullptr);
  // Both devices have reported for a while before the view opens.
  for (int tick = 0; tick < 5; ++tick) Step(*window, 1000);
  GraphicView& view = NewGraphic(*window, gmFreqAbs, second);
  EXPECT_NE(view.windowTitle().toStdString().find(" + [B] "), std::string::npos) << view.windowTitle().toStdString();
  EXPECT_FALSE(view.ChannelSelection(2).isHidden());
  for (int press = 0; press < 4; ++press) view.DoRange(0, 1);
  Sweep(*window, view, 5);
  view.ClearGraph();
  Sweep(*window, view, 40);
  // Side 2's axis follows the scale of side 2's channel 1.
  EXPECT_DOUBLE_EQ(view.Plot().Axis(2)->UnitsPerDiv, view.Scale(2, 1).UnitsPerDiv);
  const QImage incremental = Shown(view);
  view.Redraw();
  const QImage redrawn = Shown(view);
  EXPECT_EQ(redrawn, incremental) << Difference(redrawn, incremental);
}

TEST_F(GraphicViewTest, TheLtvDifferenceModeDrawsTheCountersLtvChannels) {
  auto window = Started();
  TQMSessionItem& session = *window->Core().Session(0);
  // Waits up to 200 ticks until the demo has reported LTV channels.
  for (int tick = 0; tick < 200 && session.LTV_DM().ChannelCount() == 0; ++tick) Step(*window, 1000);
  ASSERT_GT(session.LTV_DM().ChannelCount(), 0);
  GraphicView& view = NewGraphic(*window, gmLTVdiff);
  EXPECT_TRUE(view.IsLTVView(1));
  view.ChannelEnable(1, 1, true);  // off by default in this mode
  for (int press = 0; press < 6; ++press) view.DoRange(0, 1);
  Sweep(*window, view, 5);
  view.ClearGraph();
  Sweep(*window, view, 20);
  // The selection has as many channels as the session has LTV channels.
  EXPECT_EQ(view.ChannelSelection(1).Data().MaxChannels(), session.LTV_DM().ChannelCount());
  const QImage incremental = Shown(view);
  int coloured = 0;
  const QColor first = ToQColor(view.ChannelSelection(1).Data().ChannelColor(1));
  for (int x = 4; x < incremental.width() - 4; ++x) {
    for (int y = 9; y < view.Plot().Geometry().Unten; ++y) coloured += incremental.pixelColor(x, y) == first ? 1 : 0;
  }
  // At least 20 pixels in the first channel's colour show that the LTV values were drawn.
  EXPECT_GE(coloured, 20);
  view.Redraw();
  EXPECT_EQ(Shown(view), incremental) << Difference(Shown(view), incremental);
}

TEST_F(GraphicViewTest, ChannelSelectionDialogNeedsAChannelAndItsChoiceReachesTheView) {
  auto window = Started();
  GraphicView& view = NewGraphic(*window, gmFreqAbs);
  view.PersistEnable(1, 2, true);
  Sweep(*window, view, 10);
  // The harness's beeper counts beeps, which the refused close checks.
  PersistSelection dialog(nullptr, &beeper);
  dialog.SetTransmittedChannels(4);
  dialog.InitChannels(view.ChannelSelection(1).Data(), 0xFFFF00, "caption");
  EXPECT_EQ(dialog.Tabs().currentIndex(), PersistSelection::tabPersist);
  EXPECT_EQ(dialog.EnabledCount(), 24);
  dialog.Tabs().setCurrentIndex(PersistSelection::tabChannels);
  dialog.SetAll(false);
  // With no channel enabled, OK is disabled.
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  dialog.open();
  // The reject is refused while no channel is chosen: the dialog stays visible and beeps once.
  dialog.reject();  // refused without a channel
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(beeper.Beeps, 1);
  dialog.Grid(PersistSelection::tabChannels).SetChannelEnabled(1, true);
  dialog.Grid(PersistSelection::tabChannels).SetChannelEnabled(2, true);
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  // Persistence goes on for channel 3 and clearing is asked for channel 2.
  dialog.Grid(PersistSelection::tabPersist).SetPersistEnabled(3, true);
  dialog.Grid(PersistSelection::tabClear).SetChannelEnabled(2, true);
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  // Accepting changes nothing in the view by itself; channel 2's persistence is still allocated
  // until ApplyPersistChoice.
  ASSERT_TRUE(view.Persist(1, 2).Allocated());
  view.ApplyPersistChoice(dialog.Choice());
  EXPECT_TRUE(view.ChannelSelection(1).Data().ChannelEnabled(2));
  EXPECT_FALSE(view.ChannelSelection(1).Data().ChannelEnabled(3));
  EXPECT_TRUE(view.ChannelSelection(1).Data().PersistEnabled(3));
  EXPECT_TRUE(view.Persist(1, 3).Allocated());
  int set = 0;
  // Only row 540 of each column is checked for set bits.
  for (int x = 0; x < view.Persist(1, 2).Columns(); ++x) set += view.Persist(1, 2).Test(x, 540) ? 1 : 0;
  EXPECT_EQ(set, 0);  // cleared
}

TEST_F(GraphicViewTest, CentreDialogShowsTheModesFormatAndStopsAtTheFirstBadValue) {
  auto window = Started();
  // prompts collects the information messages shown by the dialog.
  GraphCenter dialog(nullptr, &prompts);
  TQM_ChannelData channels;
  dialog.InitSessionChannels(0xFFFF00, channels);
  dialog.InitCenterValues({1.5e-9, 2e-9, 3e-9}, CenterFloatFormat(gmFreqRel), NumberFormat::WithDecimalSeparator(','));
  // The relative frequency format writes the mantissa with seven decimals, the comma separator,
  // the exponent and a trailing space.
  EXPECT_EQ(dialog.Table().item(0, 1)->text().toStdString(), "1,5000000E-09 ");
  dialog.Table().item(0, 1)->setText(QStringLiteral("4,5"));
  dialog.Table().item(1, 1)->setText(QStringLiteral("x"));
  dialog.open();
  // Accepting stops at the bad value in row 2: row 1 is already converted, one message is shown
  // and the dialog stays open.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(prompts.Informed.size(), 1u);
  EXPECT_DOUBLE_EQ(dialog.GetCenterValue(1), 4.5);  // converted before the bad cell
  EXPECT_DOUBLE_EQ(dialog.GetCenterValue(2), 2e-9);
  // After ClearValues the accept goes through; cleared rows and rows beyond the table both read 0.
  dialog.ClearValues();
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.GetCenterValue(3), 0);
  EXPECT_EQ(dialog.GetCenterValue(4), 0);  // no such row

  GraphicView& view = NewGraphic(*window, gmFreqAbs);
  // A NaN leaves that channel's centre unchanged, while the other values are set.
  view.SetCenterValues(1, {0.25, std::nan(""), -1});
  EXPECT_EQ(view.Scale(1, 1).CenterVal, 0.25);
  EXPECT_EQ(view.Scale(1, 2).CenterVal, 0);  // no value: kept
  EXPECT_EQ(view.Scale(1, 3).CenterVal, -1);
}

}  // namespace
}  // namespace orb::test
