/*
 * Shows the device's heartbeat strings as a table, one row per string taken from the session's
 * data management. UpdateDisplay takes at most one string per call and adds it to FRows, which
 * holds the rows, their limit and each column's format. Fill then brings the QTreeWidget in line
 * with FRows.Rows(): it removes surplus items from the top, appends missing ones at the bottom and
 * rewrites only the cells whose text changed. The limit edit, header clicks and settings all
 * change FRows first and then redraw through Fill.
 */
#include "ui/views/HeartbeatView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/ORC_DataManagement.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

// One caption per column. The array is sized by THeartbeatRows::kColumns, so a column added there
// needs a caption here.
constexpr const char* kCaptions[THeartbeatRows::kColumns] = {
    "DeviceMs", "# Heartb.", "# FPGA Itr.", "# FPGA Byt.", "# FPGA Pck", "WritePtr", "ReadPtr",
    "4 low",    "4 high",    "5 low",       "5 high",      "6 low",      "6 high"};
// The first five columns ("DeviceMs" through "# FPGA Pck") get kWide pixels; the pointer and
// low/high columns get kNarrow.
constexpr int kWideColumns = 5;
constexpr int kWide = 80;
constexpr int kNarrow = 60;

}  // namespace

HeartbeatView::HeartbeatView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkDebug, session, seams, parent),
      FList(new QTreeWidget(this)),
      FLimit(new QLineEdit(QString::number(THeartbeatRows::kDefaultLimit))),
      FScrollDown(new QCheckBox(QStringLiteral("ScrollDown"))) {
  SetDefaultTitle("Heartbeat");
  FList->setRootIsDecorated(false);
  FList->setColumnCount(THeartbeatRows::kColumns);
  QStringList captions;
  for (const char* caption : kCaptions) captions << QString::fromLatin1(caption);
  FList->setHeaderLabels(captions);
  for (int column = 0; column < THeartbeatRows::kColumns; ++column) {
    // Example: column 4 ("# FPGA Pck") gets 80 and column 5 ("WritePtr") gets 60.
    FList->setColumnWidth(column, column < kWideColumns ? kWide : kNarrow);
  }
  FList->header()->setSectionsClickable(true);
  // Every header click goes to ToggleColumn, which ignores column 0.
  connect(FList->header(), &QHeaderView::sectionClicked, this, &HeartbeatView::ToggleColumn);
  FScrollDown->setChecked(true);
  // Only digits can be typed, so the text is never negative; it can still be empty or "0", which
  // eventFilter rejects.
  FLimit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), FLimit));
  // Return, Enter and Escape in the limit edit are handled by eventFilter below rather than by the
  // edit.
  FLimit->installEventFilter(this);
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  connect(clear, &QPushButton::clicked, this, &HeartbeatView::Clear);

  auto* bottom = new QWidget(this);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(new QLabel(QStringLiteral("Limit")));
  row->addWidget(FLimit);
  row->addWidget(clear);
  row->addWidget(FScrollDown);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FList, 1);
  layout->addWidget(bottom);
  UpdateCaption();
}

// Return or Enter commits the limit. Empty text fails toInt and "0" fails the positive test, so
// both beep and keep the old limit. Escape puts back the limit FRows holds. Both keys are
// swallowed; every other key and object goes to ViewBase.
bool HeartbeatView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FLimit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      bool ok = false;
      const int limit = FLimit->text().toInt(&ok);
      // Example: "250" becomes the limit, and Fill redraws from whatever FRows holds after
      // SetLimit.
      if (ok && limit > 0) {
        FRows.SetLimit(limit);
        Fill();
      } else {
        Beep();
      }
      return true;
    }
    if (key == Qt::Key_Escape) {
      FLimit->setText(QString::number(FRows.Limit()));
      return true;
    }
  }
  return ViewBase::eventFilter(watched, event);
}

void HeartbeatView::ToggleColumn(int column) {
  // Column 0 ("DeviceMs") keeps its format; only columns 1 and up toggle.
  if (column < 1) return;
  FRows.ToggleFormat(column);
  Fill();
}

// Empties the model and the widget directly, with no Fill.
void HeartbeatView::Clear() {
  FRows.Clear();
  FList->clear();
}

void HeartbeatView::Fill() {
  // Rows leave at the top and arrive at the bottom: the list follows.
  const auto& rows = FRows.Rows();
  while (FList->topLevelItemCount() > static_cast<int>(rows.size())) delete FList->takeTopLevelItem(0);
  // A new item right-aligns columns 1 onward; column 0 keeps the default alignment.
  while (FList->topLevelItemCount() < static_cast<int>(rows.size())) {
    auto* item = new QTreeWidgetItem(FList);
    for (int column = 1; column < THeartbeatRows::kColumns; ++column) item->setTextAlignment(column, Qt::AlignRight);
  }
  for (size_t n = 0; n < rows.size(); ++n) {
    QTreeWidgetItem* item = FList->topLevelItem(static_cast<int>(n));
    for (int column = 0; column < THeartbeatRows::kColumns; ++column) {
      const QString text = QString::fromStdString(rows[n][static_cast<size_t>(column)]);
      // Skipping equal texts avoids needless item updates when most rows are unchanged.
      if (item->text(column) != text) item->setText(column, text);
    }
  }
  // Follows the newest row only while "ScrollDown" is checked and the list has at least one item.
  if (FScrollDown->isChecked() && FList->topLevelItemCount() > 0) {
    FList->scrollToItem(FList->topLevelItem(FList->topLevelItemCount() - 1));
  }
}

void HeartbeatView::UpdateDisplay() {
  // Needs session 1 and no session change in progress. An empty heartbeat string adds no row and
  // skips the redraw.
  TQMSessionItem* session = Session(1);
  if (session == nullptr || InSessionChange(1)) return;
  const std::string text = session->ORC_DM().GetHeartbeatString();
  if (text.empty()) return;
  FRows.Add(text);
  Fill();
}

// The format is restored before Fill so the rows redraw in it. Extra stored widths beyond kColumns
// are ignored, and columns with no stored width keep their current one. The edit shows
// FRows.Limit() rather than the raw setting, so it matches what FRows accepted.
void HeartbeatView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  FRows.SetFormatText(settings.GetValue(prefix + "ColumnFormat", FRows.FormatText()));
  const std::vector<int> widths = SplitWidths(settings.GetValue(prefix + "ColumnWidth", ""));
  for (size_t column = 0; column < widths.size() && column < THeartbeatRows::kColumns; ++column) {
    FList->setColumnWidth(static_cast<int>(column), widths[column]);
  }
  FRows.SetLimit(settings.GetValue(prefix + "Limit", int32_t{THeartbeatRows::kDefaultLimit}));
  FLimit->setText(QString::number(FRows.Limit()));
  FScrollDown->setChecked(settings.GetValue(prefix + "ScrollDown", true));
  Fill();
}

// Writes the same keys ReadSettings reads. ColumnWidth always holds all kColumns widths, joined
// into one value.
void HeartbeatView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  settings.SetValue(prefix + "ColumnFormat", FRows.FormatText());
  std::vector<int> widths;
  for (int column = 0; column < THeartbeatRows::kColumns; ++column) widths.push_back(FList->columnWidth(column));
  settings.SetValue(prefix + "ColumnWidth", JoinWidths(widths));
  settings.SetValue(prefix + "Limit", int32_t{FRows.Limit()});
  settings.SetValue(prefix + "ScrollDown", FScrollDown->isChecked());
}

}  // namespace orb
