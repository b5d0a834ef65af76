/*
 * Shows the user messages in a table backed by a MessageModel, with a Save/Clear button panel that
 * is visible only while the window is active. ShowMessages keeps shared references to the items,
 * and Rebuild turns them into rows through BuildMessageRows, using the limit, the filter type and
 * the locale's date and time formats. A new alert emits showRequested and scrolls to the last row.
 * The settings keep the widths of the two fixed columns; the text column fills the rest of the
 * viewport.
 */
#include "ui/views/MessageView.h"

#include <QDateTime>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "display/MessageRows.h"
#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"
#include "ui/models/MessageModel.h"

namespace orb {
namespace {

// Only the date and the time down to the second are carried over.
QDateTime ToQDateTime(const TDateTime& value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  return {QDate(parts.Year, parts.Month, parts.Day), QTime(parts.Hour, parts.Minute, parts.Second)};
}

// The time format of the locale without a time zone.
QString TimeFormat() {
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return format.trimmed();
}

}  // namespace

MessageView::MessageView(const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkMessage, nullptr, seams, parent),
      FTable(new QTableView(this)),
      FModel(new MessageModel(this)),
      FButtons(new QWidget(this)),
      FSave(new QPushButton(QString::fromLatin1(kSaveCaption), FButtons)),
      FClear(new QPushButton(QString::fromLatin1(kClearCaption), FButtons)) {
  setMinimumWidth(kMinWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FTable, 1);
  layout->addWidget(FButtons);
  FButtons->setFixedHeight(kBottomHeight);
  auto* buttons = new QHBoxLayout(FButtons);
  buttons->setContentsMargins(4, 3, 4, 3);
  buttons->addWidget(FSave);
  buttons->addWidget(FClear);
  buttons->addStretch(1);
  FButtons->hide();
  connect(FSave, &QPushButton::clicked, this, &MessageView::saveRequested);
  connect(FClear, &QPushButton::clicked, this, &MessageView::clearRequested);
  FTable->setModel(FModel);
  FTable->verticalHeader()->hide();
  // Each row is the font's height plus 4 px.
  FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setShowGrid(false);
  FTable->setWordWrap(false);
  FTable->horizontalHeader()->setHighlightSections(false);
  // Columns 0 and 1 have fixed widths; the last column takes the remaining space.
  FTable->setColumnWidth(0, kLetterWidth);
  FTable->setColumnWidth(1, kTimeWidth);
  FTable->horizontalHeader()->setStretchLastSection(true);
  UpdateCaption();
}

void MessageView::UpdateCaption() { setWindowTitle(QString::fromLatin1(kCaption)); }

void MessageView::SetActive(bool active) {
  // The panel's own visibility state is compared, so repeated calls do not grow or shrink the
  // frame twice.
  if (active == FButtons->isVisibleTo(this)) return;
  FButtons->setVisible(active);
  QWidget* frame = Frame();
  // The frame is resized only when the view sits inside a separate frame. Example: a 300 px frame
  // becomes 334 px while active.
  if (frame != nullptr && frame != this) {
    frame->resize(frame->width(), frame->height() + (active ? kBottomHeight : -kBottomHeight));
  }
}

void MessageView::ShowMessages(const std::vector<std::shared_ptr<const TMessageItem>>& items) {
  // The old item count is taken before FItems is replaced, so HasNewAlert can compare against it.
  const size_t previous = FItems.size();
  FItems = items;
  Rebuild();
  if (HasNewAlert(FItems, previous, FFilterType)) {
    emit showRequested();
    JumpToLastMessage();
  }
}

void MessageView::SetLimit(int limit) {
  // Negative limits are ignored; zero is accepted.
  if (limit < 0) return;
  FLimit = limit;
  Rebuild();
}

void MessageView::Rebuild() {
  TMessageRowOptions options;
  options.Limit = FLimit;
  options.FilterType = FFilterType;
  const QString timeFormat = TimeFormat();
  options.DateText = [](const TDateTime& t) {
    return QLocale().toString(ToQDateTime(t).date(), QLocale::ShortFormat).toStdString();
  };
  // The time format is captured by reference, so this lambda is valid only while Rebuild runs.
  options.TimeText = [&](const TDateTime& t) {
    return QLocale().toString(ToQDateTime(t).time(), timeFormat).toStdString();
  };
  FModel->SetRows(BuildMessageRows(FItems, options));
}

void MessageView::JumpToLastMessage() {
  if (FModel->rowCount() > 0) FTable->scrollTo(FModel->index(FModel->rowCount() - 1, 0));
}

void MessageView::StretchTextColumn() {
  const int rest = FTable->viewport()->width() - FTable->columnWidth(0) - FTable->columnWidth(1);
  // Nothing changes when the fixed columns already fill the viewport.
  if (rest > 0) FTable->setColumnWidth(2, rest);
}

void MessageView::resizeEvent(QResizeEvent* event) {
  ViewBase::resizeEvent(event);
  StretchTextColumn();
}

void MessageView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  FSaveFileName = settings.GetValue(prefix + "SaveFileName", FSaveFileName);
  FAutoSave = settings.GetValue(prefix + "AutoSave", FAutoSave);
  const std::string columns = settings.GetValue(prefix + "Columns", "");
  std::vector<int> widths;
  size_t start = 0;
  // Widths are separated by spaces; items that do not parse are skipped. Example: "20 60 " gives
  // 20 and 60. With fewer than two widths the current ones stay.
  while (start < columns.size()) {
    size_t end = columns.find(' ', start);
    if (end == std::string::npos) end = columns.size();
    int32_t width = 0;
    if (TryTextToInt32(std::string_view(columns).substr(start, end - start), width)) widths.push_back(width);
    start = end + 1;
  }
  if (widths.size() >= 2) {
    FTable->setColumnWidth(0, widths[0]);
    FTable->setColumnWidth(1, widths[1]);
  }
  StretchTextColumn();
}

void MessageView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  // The button panel belongs to the active window only: stored without it.
  if (FButtons->isVisibleTo(this) && Frame() != this) {
    // Example: an active 334 px frame is stored as 300.
    settings.SetValue(prefix + "Height", int32_t{Frame()->height() - kBottomHeight});
  }
  settings.SetValue(prefix + "Visible", Frame()->isVisible());
  settings.SetValue(prefix + "SaveFileName", FSaveFileName);
  settings.SetValue(prefix + "AutoSave", FAutoSave);
  settings.SetValue(prefix + "Columns", IntToText(FTable->columnWidth(0)) + " " +
                                            IntToText(FTable->columnWidth(1)) + " ");
}

}  // namespace orb
