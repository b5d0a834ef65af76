#pragma once
// What the text-like views share: the colour strip, grid and hidden channel
// grid laid out top to bottom, the caption cells and the channel boxes of
// the row headers.

#include <QFont>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "display/TextFitting.h"
#include "session/ORB_ChannelData.h"

class QPainter;
class QWidget;

namespace orb {

class ChannelGrid;
class StringGrid;

inline constexpr int32_t kTextCaptionColor = 0xC0C0C0;

// `strip` on top, `grid` taking the room, `bottom` (hidden, holding
// `channels`) below.
void LayOutTextView(QWidget& view, QWidget& strip, StringGrid& grid, QWidget& bottom,
                    ChannelGrid& channels);

// The fitting's input for `grid` at the view's font size; the caller adds
// the samples and captions of its columns.
TTextFitInput TextFitInput(const StringGrid& grid, int fontSize);
// Row heights and column widths of a fit that succeeded.
void ApplyTextFit(StringGrid& grid, const TTextFit& fit);

// A caption cell: the fixed colour, `text` centred at `fontSize`.
void PaintCaptionCell(QPainter& painter, const QRect& rect, const QString& text, QFont font,
                      int fontSize);

// A row header: white, with a box in the channel's colour and `text` in its
// contrast colour at `scale` × `fontSize` (at least one pixel smaller).
void PaintChannelBox(QPainter& painter, const QRect& rect, const QString& text, int32_t color,
                     QFont font, int fontSize, double scale);

struct TChannelRows;

// The fixed cells of a one-value text view: the caption row and the
// channel boxes of the row headers (at 0.75 of the font). A data cell is
// filled white and left to the caller: returns true for it.
bool PaintFixedTextCell(QPainter& painter, const QRect& rect, const StringGrid& grid, const TChannelRows& rows,
                        int column, int row, int captionFontSize, int fontSize);
// The corner shows or hides `panel` ("-" while shown, "+" otherwise); a
// row header switches its channel off.
void ClickFixedTextCell(StringGrid& grid, QWidget& panel, ChannelGrid& channels, const TChannelRows& rows, int column,
                        int row);

// A click on a text view with a column per value kind: the corner asks for
// the selection dialog, a caption hides its kind (not the last one shown:
// that beeps), a row header switches its channel off.
enum class TKindClick { None, Selection, ColumnHidden, Refused };
TKindClick ClickKindTextCell(std::span<bool> kindEnabled, const std::vector<int>& columnKind, ChannelGrid& channels,
                             const TChannelRows& rows, int column, int row);

// A row header's hint names its channel (`rows` and `channels` outlive the grid).
void SetRowHeaderHints(StringGrid& grid, const TChannelRows& rows, const ChannelGrid& channels);

// Which grid row shows which channel: the enabled channels of 1..count in
// channel order, from row 1 on.
struct TChannelRows {
  std::array<int, TQM_ChannelData::kChannels + 1> RowIndex{};  // by channel; 0: not shown
  std::vector<int> RowChannel;                                 // by grid row; 0: none
  std::vector<int32_t> RowColor;                               // by grid row

  // How many of the channels 1..count are enabled.
  static int Shown(const TQM_ChannelData& channels, int count);
  // Maps the channels onto the grid's rows as they are now and writes each
  // shown channel's id into its row header.
  void Map(StringGrid& grid, const TQM_ChannelData& channels, int count, int32_t fixedColor);
};

}  // namespace orb
