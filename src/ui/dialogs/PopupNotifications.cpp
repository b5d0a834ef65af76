/*
 * Lists the pop-up notification entries in a table whose check boxes write straight into those
 * entries. The constructor keeps the entries' shared pointers and fills one row per entry. Only
 * after that does it connect itemChanged, so filling the table changes no entry. From then on,
 * each click sets its entry's enabled flag at once, and Ok merely closes the dialog.
 */
#include "ui/dialogs/PopupNotifications.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/PopupText.h"
#include "ui/widgets/Colors.h"

namespace orb {

namespace {
constexpr const char* kTypeLetters[] = {"E", "W", "I"};
}  // namespace

PopupNotifications::PopupNotifications(QWidget* parent, const TNotificationList& list,
                                       const std::vector<TNotifySession>& sessions)
    : QDialog(parent), FTable(new QTableWidget(0, 4)) {
  setWindowTitle(QStringLiteral("Enable Popup Message Notifications"));
  for (int i = 0; i < list.Count(); ++i) {
    // Only ntBig entries are listed; a row's index equals its index in FEntries, which the
    // itemChanged handler relies on.
    if (list.GetItem(i)->Notify == ntBig) FEntries.push_back(list.GetItem(i));
  }
  FTable->setHorizontalHeaderLabels({QString(), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("Message")});
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setDefaultSectionSize(kRowHeight);
  FTable->horizontalHeader()->setFixedHeight(kCaptionHeight);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->setSelectionMode(QAbstractItemView::NoSelection);
  FTable->setRowCount(static_cast<int>(FEntries.size()));
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TNotification& entry = *FEntries[i];
    const int row = static_cast<int>(i);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    check->setCheckState(entry.enabled ? Qt::Checked : Qt::Unchecked);
    FTable->setItem(row, 0, check);
    // A SourceIndex outside the sessions, such as a negative one, is shown as All without a
    // colour.
    const bool known = entry.SourceIndex >= 0 && entry.SourceIndex < static_cast<int>(sessions.size());
    auto* source = new QTableWidgetItem(
        known ? QString::fromStdString(sessions[static_cast<size_t>(entry.SourceIndex)].Letter) : QStringLiteral("All"));
    if (known) {
      const QColor fill = ToQColor(sessions[static_cast<size_t>(entry.SourceIndex)].Color);
      source->setBackground(fill);
      // The text colour depends on the fill's lightness: below 128 it is white, otherwise black,
      // so a fill of lightness 60 gets white text.
      source->setForeground(fill.lightness() < 128 ? Qt::white : Qt::black);
    }
    FTable->setItem(row, 1, source);
    const QColor color = ToQColor(PopupTextColor(entry.BigMsgType));
    auto* type = new QTableWidgetItem(QString::fromLatin1(kTypeLetters[entry.BigMsgType]));
    type->setForeground(color);
    FTable->setItem(row, 2, type);
    auto* message = new QTableWidgetItem(entry.Lines.empty() ? QString() : QString::fromStdString(entry.Lines.front()));
    message->setForeground(color);
    FTable->setItem(row, 3, message);
  }
  connect(FTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only the check column maps to an entry, and the row must be within FEntries.
    if (item->column() == 0 && item->row() < static_cast<int>(FEntries.size())) {
      FEntries[static_cast<size_t>(item->row())]->enabled = item->checkState() == Qt::Checked;
    }
  });
  FTable->resizeColumnsToContents();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTable, 1);
  auto* ok = new QPushButton(QStringLiteral("Ok"));
  layout->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // As wide as the longest message, as high as the rows.
  int width = 2 * FTable->frameWidth();
  // Width is every column after resizeColumnsToContents plus both frames, at least 320. Height is
  // the caption plus at least 3 rows, so 2 entries give 32 + 72 plus the frames.
  for (int column = 0; column < FTable->columnCount(); ++column) width += FTable->columnWidth(column);
  FTable->setMinimumSize(std::max(320, width), kCaptionHeight + kRowHeight * std::max(3, FTable->rowCount()) +
                                                   2 * FTable->frameWidth());
}

}  // namespace orb
