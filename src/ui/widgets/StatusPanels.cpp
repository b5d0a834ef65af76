/*
 * Lays out and paints the status bar by hand. SetPanels reshapes the remembered widths to the new
 * panel count. It then lets each width only grow, or fit its text exactly with FitText, and asks
 * for a new layout and a repaint. TextWidth measures texts through a bounded cache that both
 * sizing and painting use. paintEvent walks the panels from left to right and pushes right-aligned
 * ones against the widget's right edge.
 */
#include "ui/widgets/StatusPanels.h"

#include <QPainter>
#include <algorithm>

#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// Measured in place of the last panel's text when MinimumWindowWidth reserves room for it.
constexpr const char* kLongestStateText = "Logging       ";
constexpr size_t kMaxCachedWidths = 512;

}  // namespace

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) {}

int StatusPanels::TextWidth(const std::string& text) const {
  auto found = FTextWidths.find(text);
  if (found == FTextWidths.end()) {
    // Counts and times make new texts all the time: the cache starts over
    // rather than growing for the life of the program.
    if (FTextWidths.size() >= kMaxCachedWidths) FTextWidths.clear();
    found = FTextWidths.emplace(text, fontMetrics().horizontalAdvance(QString::fromStdString(text))).first;
  }
  return found->second;
}

void StatusPanels::Reshape(size_t count) {
  if (count == FWidths.size()) return;
  // With fewer than the two trailing panels on either side there is no session/trailing split to
  // keep, so the widths are simply cut or padded with zeros.
  if (FWidths.size() < kTrailingPanels || count < kTrailingPanels) {
    FWidths.resize(count, 0);
    return;
  }
  std::vector<int> widths(count, 0);
  const size_t oldSessionPanels = FWidths.size() - kTrailingPanels;
  const size_t sessionPanels = count - kTrailingPanels;
  for (size_t n = 0; n < sessionPanels; ++n) {
    if (n < oldSessionPanels) {
      widths[n] = FWidths[n];
    } else if (n % kPanelsPerSession < oldSessionPanels) {
      widths[n] = FWidths[n % kPanelsPerSession];
    }
  }
  for (size_t n = 0; n < kTrailingPanels; ++n) widths[sessionPanels + n] = FWidths[oldSessionPanels + n];
  FWidths = std::move(widths);
}

void StatusPanels::SetPanels(std::vector<TStatusPanel> panels) {
  Reshape(panels.size());
  for (size_t n = 0; n < panels.size(); ++n) {
    const TStatusPanel& panel = panels[n];
    int& width = FWidths[n];
    // FitText replaces the width outright, so such a panel may shrink; every other panel keeps the
    // largest of its old width, its requested Width and its text plus margin.
    if (panel.FitText) {
      width = TextWidth(panel.Label + panel.Text) + kTextMargin;
      continue;
    }
    width = std::max(width, panel.Width);
    if (!panel.Text.empty() || !panel.Label.empty()) {
      width = std::max(width, TextWidth(panel.Label + panel.Text) + kTextMargin);
    }
  }
  FPanels = std::move(panels);
  updateGeometry();
  update();
}

int StatusPanels::MinimumWindowWidth() const {
  int width = 0;
  // The n + 1 < size test skips the last panel and also keeps an empty vector from wrapping size()
  // - 1 around.
  for (size_t n = 0; n + 1 < FWidths.size(); ++n) width += FWidths[n];
  return width + TextWidth(kLongestStateText) + 2 + height();
}

QSize StatusPanels::sizeHint() const {
  int width = 0;
  for (int w : FWidths) width += w;
  return {width, fontMetrics().height() + 6};
}

void StatusPanels::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  int x = 0;
  for (size_t n = 0; n < FPanels.size(); ++n) {
    const TStatusPanel& panel = FPanels[n];
    int width = FWidths[n];
    if (panel.RightAligned) {
      // Example: in a 400-pixel widget, a 100-wide right-aligned panel reached at x = 250 moves to
      // x = 300; reached at x = 350 it stays there and shrinks to 50.
      x = std::max(x, this->width() - width);
      width = this->width() - x;
    }
    if (width <= 0) continue;
    // The box stops two pixels short of the panel's full width, and the separator line is drawn in
    // that gap at box.right() + 1.
    const QRect box(x, 1, width - 2, height() - 2);
    if (panel.Fill >= 0) painter.fillRect(box, ToQColor(panel.Fill));
    int textX = box.left() + kTextMargin / 2;
    if (!panel.Label.empty()) {
      const int labelWidth = TextWidth(panel.Label);
      if (panel.LabelFill >= 0) {
        // The label background spans the label plus half the margin, not the whole box.
        painter.fillRect(QRect(box.left(), box.top(), labelWidth + kTextMargin / 2, box.height()),
                         ToQColor(panel.LabelFill));
      }
      painter.setPen(Qt::black);
      painter.drawText(QRect(textX, box.top(), labelWidth, box.height()), Qt::AlignVCenter,
                       QString::fromStdString(panel.Label));
      textX += labelWidth;
    }
    painter.setPen(ToQColor(panel.TextColor));
    painter.drawText(QRect(textX, box.top(), box.right() - textX, box.height()), Qt::AlignVCenter,
                     QString::fromStdString(panel.Text));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(box.right() + 1, box.top(), box.right() + 1, box.bottom());
    x += width;
  }
}

}  // namespace orb
