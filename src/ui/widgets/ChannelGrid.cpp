/*
 * Shows the channels as a grid of coloured squares and turns clicks into channel changes. The
 * state and its rules sit in FRules: each setter or click lets FRules fill a vector of
 * TChannelChange, and Raise repaints once and emits one signal per change, in order. LayOut
 * derives columns and rows from the orientation and the visible count and emits dimChanged on a
 * new shape, and resizes also refit the square size.
 */
#include "ui/widgets/ChannelGrid.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "settings/App_Settings.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kLine = 1;  // gap between squares
constexpr int kBorder = 4;
constexpr int32_t kRed = 0x0000FF;

// Rounds up for positive b: seven channels in two rows need CeilDiv(7, 2) = 4 columns.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

ChannelGrid::ChannelGrid(QWidget* parent, IBeeper* beeper) : QWidget(parent), FBeeper(beeper) {
  LayOut();
}

void ChannelGrid::InitChannels(const TQM_ChannelData& session) {
  // Ids, names and colours come from the session, while the enable and persist flags and the
  // selection are taken from the current data, so the view keeps its own.
  TQM_ChannelData copy = session;
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    copy.SetChannelEnabled(k, FRules.Data().ChannelEnabled(k));
    copy.SetPersistEnabled(k, FRules.Data().PersistEnabled(k));
  }
  copy.SetSelected(FRules.Data().Selected());
  FRules.SetData(copy);
  LayOut();
}

void ChannelGrid::Raise(const std::vector<TChannelChange>& changes) {
  if (changes.empty()) return;
  update();
  for (const TChannelChange& change : changes) {
    switch (change.Kind) {
      case TChannelChange::Enabled:
        emit channelEnabled(change.Channel, change.Value);
        break;
      case TChannelChange::Persist:
        emit persistEnabled(change.Channel, change.Value);
        break;
      case TChannelChange::Selected:
        emit channelSelected(change.Channel, change.Value);
        break;
    }
  }
}

void ChannelGrid::SetChannelEnabled(int channel, bool value) {
  std::vector<TChannelChange> changes;
  // A refused change beeps if a beeper was given; any changes still reported are raised.
  if (!FRules.SetChannelEnabled(channel, value, changes) && FBeeper != nullptr) FBeeper->Beep();
  Raise(changes);
}

void ChannelGrid::SetPersistEnabled(int channel, bool value) {
  std::vector<TChannelChange> changes;
  FRules.SetPersistEnabled(channel, value, changes);
  Raise(changes);
}

void ChannelGrid::SetSelectedChannel(int channel) {
  std::vector<TChannelChange> changes;
  FRules.SetSelected(channel, changes);
  update();
  Raise(changes);
}

void ChannelGrid::SetMaxChannels(int count) {
  if (FRules.SetMaxChannels(count)) LayOut();
}

void ChannelGrid::SetVisibleMask(uint32_t mask) {
  if (mask == FRules.VisibleMask()) return;
  FRules.SetVisibleMask(mask);
  LayOut();
}

void ChannelGrid::SetOrientation(TChannelOrientation orientation) {
  FOrientation = orientation;
  LayOut();
}

void ChannelGrid::SetFixedShape(int columns, int rows) {
  FOrientation = coFixed;
  // At least one of each; LayOut then derives the rows again from the columns and the visible
  // count.
  FColumns = std::max(1, columns);
  FRows = std::max(1, rows);
  LayOut();
}

void ChannelGrid::SetCellSize(int size) {
  FCellSize = std::max(kMinCellSize, size);
  updateGeometry();
  update();
}

void ChannelGrid::SetChannelFontSize(int size) {
  FFontSize = size;
  update();
}

void ChannelGrid::LayOut() {
  const int oldColumns = FColumns;
  const int oldRows = FRows;
  // At least one, so an empty mask still gives a 1 x 1 grid.
  const int offered = std::max(1, FRules.VisibleCount());
  switch (FOrientation) {
    case coHorizontal:
      // A second row only when one row is wider than the widget, and not while it has no width: 16
      // visible at 14 px need 16 x 15 = 240 > 200, giving 2 rows of 8.
      FRows = offered * (FCellSize + kLine) > width() && width() > 0 ? 2 : 1;
      FColumns = CeilDiv(offered, FRows);
      break;
    case coVertical:
      FColumns = offered * (FCellSize + kLine) > height() && height() > 0 ? 2 : 1;
      FRows = CeilDiv(offered, FColumns);
      break;
    case coFixed:
      FRows = CeilDiv(offered, FColumns);
      break;
  }
  updateGeometry();
  update();
  if (FColumns != oldColumns || FRows != oldRows) emit dimChanged();
}

void ChannelGrid::FitCellSize() {
  if (FOrientation == coFixed || width() <= 0 || height() <= 0) return;
  // Largest square fitting both ways, less the gap: 200 px over 8 columns gives 24.
  const int byWidth = width() / FColumns - kLine;
  const int byHeight = height() / FRows - kLine;
  FCellSize = std::max(kMinCellSize, std::min(byWidth, byHeight));
}

void ChannelGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (FOrientation == coFixed) return;
  // LayOut first, since the fit divides by the new columns and rows.
  LayOut();
  FitCellSize();
}

QSize ChannelGrid::sizeHint() const {
  // One gap per cell plus a trailing one: 6 columns of 14 give 91.
  return {FColumns * (FCellSize + kLine) + kLine, FRows * (FCellSize + kLine) + kLine};
}

QPoint ChannelGrid::CellCentre(int n) const {
  const int index = n - 1;
  const int column = index % FColumns;
  const int row = index / FColumns;
  return {column * (FCellSize + kLine) + FCellSize / 2, row * (FCellSize + kLine) + FCellSize / 2};
}

int ChannelGrid::CellAt(const QPoint& point) const {
  const int column = point.x() / (FCellSize + kLine);
  const int row = point.y() / (FCellSize + kLine);
  // Negatives are checked apart since integer division rounds toward zero: x = -5 would else be
  // column 0.
  if (point.x() < 0 || point.y() < 0 || column >= FColumns || row >= FRows) return 0;
  return TChannelGridRules::CellNumber(column, row, FColumns, FRows, true);
}

void ChannelGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont font = painter.font();
  // Font size times 4/3, at least 6 pixels: 8 gives 10.
  font.setPixelSize(std::max(6, FFontSize * 4 / 3));
  for (int row = 0; row < FRows; ++row) {
    for (int column = 0; column < FColumns; ++column) {
      const int channel =
          FRules.ChannelOfCell(TChannelGridRules::CellNumber(column, row, FColumns, FRows, true));
      const TSquareLook look = FRules.Look(channel, FAction);
      const QRect square(column * (FCellSize + kLine), row * (FCellSize + kLine), FCellSize, FCellSize);
      painter.fillRect(square, ToQColor(look.Frame));
      const int inset = look.FrameWidth;
      // The frame colour fills the square and the background refills it inset by FrameWidth,
      // leaving a frame that wide.
      const QRect inner = square.adjusted(inset, inset, -inset, -inset);
      painter.fillRect(inner, ToQColor(look.Background));
      if (look.Persist) {
        const int third = FCellSize / 3;
        // The lower right third, one pixel larger so it reaches the square's edge.
        const QRect corner(square.right() - third, square.bottom() - third, third + 1, third + 1);
        painter.fillRect(corner, ToQColor(TChannelGridRules::kPersistColor));
        QFont small = font;
        small.setPixelSize(std::max(4, font.pixelSize() / 2));
        painter.setFont(small);
        painter.setPen(Qt::black);
        painter.drawText(corner, Qt::AlignCenter, QStringLiteral("P"));
      }
      if (look.ShowId && channel > 0) {
        font.setBold(look.Bold);
        // Set again each time, since a persist mark leaves its small font in the painter.
        painter.setFont(font);
        painter.setPen(ToQColor(look.Text));
        const QString id = QString::fromStdString(FRules.Data().ChannelId(channel));
        // Too wide ids are left aligned so their start stays visible.
        const bool wide = painter.fontMetrics().horizontalAdvance(id) > inner.width();
        painter.drawText(inner, (wide ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, id);
      }
    }
  }
  if (FRules.DrawBorder()) {
    painter.setPen(QPen(ToQColor(kRed), kBorder));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle, so pulling in by half its width keeps the whole border
    // inside.
    painter.drawRect(rect().adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2));
  }
}

void ChannelGrid::mousePressEvent(QMouseEvent* event) { FPressedCell = CellAt(event->position().toPoint()); }

void ChannelGrid::mouseReleaseEvent(QMouseEvent* event) {
  const int cell = CellAt(event->position().toPoint());
  const int pressed = FPressedCell;
  FPressedCell = 0;
  // Only a press and release on the same cell counts; FPressedCell is cleared first so no later
  // release reuses it.
  if (cell == 0 || cell != pressed) return;
  std::vector<TChannelChange> changes;
  if (!FRules.Click(FRules.ChannelOfCell(cell), FAction, changes) && FBeeper != nullptr) {
    FBeeper->Beep();
  }
  update();
  Raise(changes);
}

bool ChannelGrid::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int channel = FRules.ChannelOfCell(CellAt(help->pos()));
    if (channel > 0) {
      QToolTip::showText(help->globalPos(), QString::fromStdString(FRules.Data().ChannelName(channel)), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

void ChannelGrid::ReadSettingsView(TAppSettings& settings, const std::string& key) {
  // Data() is const, so the flags go into a copy that is set back whole.
  TQM_ChannelData copy = FRules.Data();
  copy.ReadViewFlags(settings, key);
  FRules.SetData(copy);
  FRules.SetSelectedColors(settings.GetValue(key + "SelectedColor1", FRules.SelectedColor1()),
                           settings.GetValue(key + "SelectedColor2", FRules.SelectedColor2()));
  LayOut();
}

void ChannelGrid::SaveSettingsView(TAppSettings& settings, const std::string& key) const {
  FRules.Data().SaveViewFlags(settings, key);
  settings.SetValue(key + "SelectedColor1", FRules.SelectedColor1());
  settings.SetValue(key + "SelectedColor2", FRules.SelectedColor2());
}

}  // namespace orb
