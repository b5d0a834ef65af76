/*
 * Shows one notification's first line in a reusable, non-modal window. ShowEntry takes the entry,
 * resets the check box, wraps the text into FLines and sizes the window to those lines at
 * kMinFontSize. After that, each resize while visible lets FitFont pick, with TextFits, the
 * largest size up to kMaxFontSize at which FLines fit. The check box and Ok act on the entry shown
 * last.
 */
#include "ui/dialogs/PopupMessage.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "display/PopupText.h"
#include "notify/NotificationList.h"
#include "ui/widgets/Colors.h"

namespace orb {

PopupMessage::PopupMessage(QWidget* parent)
    : QDialog(parent),
      FMemo(new QPlainTextEdit),
      FDontShow(new QCheckBox(QStringLiteral("Don't Show This Message Again"))),
      FOk(new QPushButton(QStringLiteral("Ok"))) {
  setWindowTitle(QStringLiteral("ORB Message"));
  setObjectName(QStringLiteral("PopupMessage"));
  setModal(false);
  setMinimumSize(308, 128);
  FMemo->setReadOnly(true);
  // No wrapping here: FLines are already wrapped, and both the sizing in ShowEntry and TextFits
  // measure them line by line.
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemo->setFrameShape(QFrame::NoFrame);
  QFont font = FMemo->font();
  font.setBold(true);
  font.setPointSize(kMinFontSize);
  FMemo->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(FMemo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FDontShow);
  buttons->addStretch(1);
  buttons->addWidget(FOk);
  layout->addLayout(buttons);
  // Ok only hides the window, so the next ShowEntry reuses it.
  connect(FOk, &QPushButton::clicked, this, &QWidget::hide);
  connect(FDontShow, &QCheckBox::toggled, this, [this](bool checked) {
    // Before the first ShowEntry there is no entry to switch.
    if (FEntry) FEntry->enabled = !checked;
  });
}

void PopupMessage::ShowEntry(std::shared_ptr<TNotification> entry, const std::string& letter) {
  hide();
  FEntry = std::move(entry);
  {
    // Blocked so that resetting the box does not set the new entry's enabled to true through the
    // toggled handler.
    const QSignalBlocker blocker(FDontShow);
    FDontShow->setChecked(false);
  }
  // Only the first line and the first code are shown; missing ones give an empty line and code 0.
  const std::string line = FEntry->Lines.empty() ? std::string() : FEntry->Lines.front();
  FLines = WrapPopupText(PopupMessageText(line, FEntry->Codes.empty() ? 0 : FEntry->Codes.front(), letter));
  QString text;
  for (const std::string& wrapped : FLines) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromStdString(wrapped);
  }
  QPalette palette = FMemo->palette();
  palette.setColor(QPalette::Text, ToQColor(PopupTextColor(FEntry->BigMsgType)));
  FMemo->setPalette(palette);
  FMemo->setPlainText(text);
  // The memo as large as its text at the smallest font, the window around it.
  QFont font = FMemo->font();
  font.setPointSize(kMinFontSize);
  FMemo->setFont(font);
  const QFontMetrics metrics(font);
  int width = 0;
  for (const std::string& wrapped : FLines) width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(wrapped)));
  const int height = metrics.lineSpacing() * static_cast<int>(FLines.size());
  // Text extent plus frame and document margin on both sides and 8 pixels of slack: a widest line
  // of 200, frame 1 and margin 4 give 200 + 2 + 8 + 8 = 218.
  const int memoWidth = width + 2 * FMemo->frameWidth() + 2 * static_cast<int>(FMemo->document()->documentMargin()) + 8;
  const int memoHeight = height + 2 * FMemo->frameWidth() + 2 * static_cast<int>(FMemo->document()->documentMargin()) + 8;
  const int buttons = std::max(FOk->sizeHint().height(), FDontShow->sizeHint().height()) + layout()->spacing();
  resize(std::max(minimumWidth(), memoWidth + 2 * kMargin),
         std::max(minimumHeight(), memoHeight + 2 * kMargin + buttons));
  if (parentWidget() != nullptr) {
    const QRect frame = parentWidget()->geometry();
    move(frame.center() - rect().center());
  }
  show();
  raise();
}

bool PopupMessage::TextFits(int pointSize) const {
  QFont font = FMemo->font();
  font.setPointSize(pointSize);
  const QFontMetrics metrics(font);
  // The room is 8 pixels smaller each way, and both comparisons are strict, so text exactly the
  // size of the room does not fit.
  const QRect room = FMemo->viewport()->contentsRect().adjusted(0, 0, -8, -8);
  int width = 0;
  for (const std::string& line : FLines) width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(line)));
  return width < room.width() && metrics.lineSpacing() * static_cast<int>(FLines.size()) < room.height();
}

void PopupMessage::FitFont() {
  if (FLines.empty()) return;
  // From the current size it grows while the next size fits, then shrinks while the current one
  // does not. From 10, with sizes up to 14 fitting, it ends at 14; kMinFontSize is kept even when
  // it does not fit. With no lines the font stays as it is.
  int size = FMemo->font().pointSize();
  while (size < kMaxFontSize && TextFits(size + 1)) ++size;
  while (size > kMinFontSize && !TextFits(size)) --size;
  QFont font = FMemo->font();
  font.setPointSize(size);
  FMemo->setFont(font);
}

void PopupMessage::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isVisible()) FitFont();
}

}  // namespace orb
