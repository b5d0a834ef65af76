#pragma once
// What the text-like views share: the colour strip, grid and hidden channel
// grid laid out top to bottom, the caption cells and the channel boxes of
// the row headers.

#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>

#include "display/TextFitting.h"

class QPainter;
class QWidget;

namespace orb {

class ChannelGrid;
class StringGrid;

inline constexpr int32_t kTextCaptionColor = 0xC0C0C0;

// `strip` on top, `grid` taking the room, `bottom` (hidden, holding
// `channels`) below.
void LayOutTextView(QWidget& view, QWidget& strip, StringGrid& grid, QWidget& bottom, ChannelGrid& channels);

// The fitting's input for `grid` at the view's font size; the caller adds
// the samples and captions of its columns.
TTextFitInput TextFitInput(const StringGrid& grid, int fontSize);
// Row heights and column widths of a fit that succeeded.
void ApplyTextFit(StringGrid& grid, const TTextFit& fit);

// A caption cell: the fixed colour, `text` centred at `fontSize`.
void PaintCaptionCell(QPainter& painter, const QRect& rect, const QString& text, QFont font, int fontSize);

// A row header: white, with a box in the channel's colour and `text` in its
// contrast colour at `scale` × `fontSize` (at least one pixel smaller).
void PaintChannelBox(QPainter& painter, const QRect& rect, const QString& text, int32_t color, QFont font,
                     int fontSize, double scale);

}  // namespace orb
