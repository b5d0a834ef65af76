/*
 * Draws one rounded lamp per shown input of FLamps and reports clicks on them. ShownInputs fixes
 * which inputs appear and in what order, and LampRect turns a position in that list into a
 * rectangle, so painting, hit testing, LampCentre and sizeHint all agree. Lamps are laid out in
 * groups of eight with a gap between groups.
 */
#include "ui/widgets/SignalPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kNumberSpace = 16;  // the number strip above (or beside) the lamps
constexpr int kByteGap = 6;       // separator between byte groups

}  // namespace

SignalPanel::SignalPanel(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void SignalPanel::SetHorizontal(bool value) {
  // Orientation and ShowAll change the size hint, hence updateGeometry; bit order only repaints.
  FHorizontal = value;
  updateGeometry();
  update();
}

void SignalPanel::SetLowBitFirst(bool value) {
  FLowBitFirst = value;
  update();
}

void SignalPanel::SetShowAll(bool value) {
  FShowAll = value;
  updateGeometry();
  update();
}

void SignalPanel::SetNames(const std::array<std::string, TSignalLamps::kInputs>& names) {
  FNames = names;
  update();
}

std::vector<int> SignalPanel::ShownInputs() const {
  std::vector<int> inputs;
  for (int n = 1; n <= TSignalLamps::kInputs; ++n) {
    // Low bit first counts up from input 1, otherwise down from the last.
    const int input = FLowBitFirst ? n : TSignalLamps::kInputs + 1 - n;
    if (FShowAll || FLamps.State(input) != ssInactive) inputs.push_back(input);
  }
  // Never empty: with nothing active the first input in order still shows, so sizeHint never asks
  // for position -1.
  if (inputs.empty()) inputs.push_back(FLowBitFirst ? 1 : TSignalLamps::kInputs);
  return inputs;
}

// Lamp, a shadow offset of a fifth of the lamp, and 3 pixels.
int SignalPanel::Pitch() const { return kSignalSize + static_cast<int>(std::lround(0.2 * kSignalSize)) + 3; }

QRect SignalPanel::LampRect(int position) const {
  // Groups of eight by position, not input number: position 9 lies 9 pitches and one group gap
  // from the margin.
  const int along = kMargin + position * Pitch() + (position / 8) * kByteGap;
  return FHorizontal ? QRect(along, kNumberSpace, kSignalSize, kSignalSize)
                     : QRect(kMargin, along, kSignalSize, kSignalSize);
}

QPoint SignalPanel::LampCentre(int input) const {
  const std::vector<int> inputs = ShownInputs();
  for (size_t p = 0; p < inputs.size(); ++p) {
    if (inputs[p] == input) return LampRect(static_cast<int>(p)).center();
  }
  return {-1, -1};
}

QSize SignalPanel::sizeHint() const {
  const QRect last = LampRect(static_cast<int>(ShownInputs().size()) - 1);
  return FHorizontal ? QSize(last.right() + kMargin + 4, kNumberSpace + kSignalSize + 8)
                     : QSize(kSignalSize + 200, last.bottom() + kMargin + 4);
}

void SignalPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const int shadow = static_cast<int>(std::lround(0.2 * kSignalSize));
  const QColor high = ToQColor(TSignalLamps::kHighColor);
  const QColor low = ToQColor(TSignalLamps::kLowColor);
  const QColor inactive = palette().color(QPalette::Button);
  QFont small = font();
  small.setPointSize(7);
  painter.setFont(small);
  const std::vector<int> inputs = ShownInputs();
  for (size_t p = 0; p < inputs.size(); ++p) {
    const int input = inputs[p];
    const QRect lamp = LampRect(static_cast<int>(p));
    const TSignalState state = FLamps.State(input);
    QColor front = inactive;
    QColor back = inactive;
    bool showShadow = true;
    // A single state fills the lamp alone; the double states also show a shadow lamp in the second
    // colour, and an inactive lamp shows both in the button colour.
    switch (state) {
      case ssHigh: front = high; showShadow = false; break;
      case ssLow: front = low; showShadow = false; break;
      case ssHighHigh: front = high; back = high; break;
      case ssHighLow: front = high; back = low; break;
      case ssLowLow: front = low; back = low; break;
      case ssLowHigh: front = low; back = high; break;
      case ssInactive: break;
    }
    if (showShadow) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(back);
      painter.drawRoundedRect(lamp.translated(shadow, shadow), 3, 3);
    }
    painter.setPen(Qt::black);
    painter.setBrush(front);
    painter.drawRoundedRect(lamp, 3, 3);
    painter.setPen(Qt::black);
    // Inputs are numbered from 0 and padded to two characters.
    const QString number = QStringLiteral("%1").arg(input - 1, 2);
    if (FHorizontal) {
      painter.drawText(QRect(lamp.left() - 4, 0, lamp.width() + 8, kNumberSpace), Qt::AlignCenter, number);
    } else {
      QString text = number;
      const std::string& name = FNames[static_cast<size_t>(input - 1)];
      // Vertical layout adds the input's name when it has one.
      if (!name.empty()) text += QStringLiteral(": ") + QString::fromStdString(name);
      painter.drawText(QRect(lamp.right() + shadow + 6, lamp.top() - 2, 200, lamp.height() + 4),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }
}

void SignalPanel::mousePressEvent(QMouseEvent* event) {
  const std::vector<int> inputs = ShownInputs();
  for (size_t p = 0; p < inputs.size(); ++p) {
    // The hit area reaches 1 pixel beyond the top left and 3 beyond the bottom right; the first
    // lamp hit is reported.
    if (LampRect(static_cast<int>(p)).adjusted(-1, -1, 3, 3).contains(event->position().toPoint())) {
      emit lampClicked(inputs[p]);
      return;
    }
  }
  // Presses beside the lamps go to the default handling.
  QWidget::mousePressEvent(event);
}

}  // namespace orb
