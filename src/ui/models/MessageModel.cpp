/*
 * Serves a vector of message rows to Qt item views as a flat three-column table of letter, time
 * and text. SetRows replaces all rows at once inside a model reset. data() works out each cell per
 * role from the row and the item it points to: the display text, the background from the item's
 * colour, the foreground by column and message type, and a bold font for one message code.
 */
#include "ui/models/MessageModel.h"

#include <QBrush>
#include <QFont>

#include "display/ContrastColor.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// Column order of the table; kColumns is the column count that columnCount returns.
enum TColumn { kLetter, kTime, kText, kColumns };

// Text colour by message type: errors and warnings get the model's colour constants, while info
// falls through to kBlack.
int32_t TypeColor(TMsgType type) {
  switch (type) {
    case mtError:
      return MessageModel::kErrorColor;
    case mtWarning:
      return MessageModel::kWarningColor;
    case mtInfo:
      break;
  }
  return kBlack;
}

}  // namespace

void MessageModel::SetRows(std::vector<TMessageRow> rows) {
  // The swap sits between beginResetModel and endResetModel, so attached views drop their cached
  // rows and indexes before the new vector is read.
  beginResetModel();
  FRows = std::move(rows);
  endResetModel();
}

int MessageModel::rowCount(const QModelIndex& parent) const {
  // A flat table has no children, so a valid parent yields zero rows.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int MessageModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant MessageModel::data(const QModelIndex& index, int role) const {
  // An index past the vector gives an empty QVariant, so a view holding a stale index gets nothing
  // instead of reading out of range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TMessageRow& row = FRows[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kLetter:
          return QString::fromStdString(row.Letter);
        case kTime:
          return QString::fromStdString(row.Time);
        // Every column other than letter and time shows the text.
        default:
          return QString::fromStdString(row.Text);
      }
    case Qt::BackgroundRole:
      // Rows without an item keep the view's default background.
      if (row.Item) return QBrush(ToQColor(row.Item->sColor));
      return {};
    case Qt::ForegroundRole:
      if (!row.Item) return {};
      // The letter cell sits on the session colour, so its text takes the contrasting colour; the
      // other cells take the message type's colour.
      return QBrush(ToQColor(index.column() == kLetter ? ContrastTextColor(row.Item->sColor)
                                                       : TypeColor(row.Item->MsgType)));
    case Qt::FontRole:
      // Rows whose item carries kCompatibilityCode are bold in every column.
      if (row.Item && row.Item->Code == kCompatibilityCode) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display headers are supplied; vertical headers and other roles fall back to
  // the view's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kLetter:
      return QStringLiteral("S");
    case kTime:
      return QStringLiteral("Time");
    default:
      return QStringLiteral("Text");
  }
}

}  // namespace orb
