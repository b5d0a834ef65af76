#pragma once
// The large message window of pop-up notifications ("ORB Message"). There
// is one per main window: a newer message replaces the text of the shown one
// instead of stacking windows. It holds its entry, so the notification list
// may update or drop the entry while the window shows it. "Don't Show This
// Message Again" switches the entry off.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace orb {

class TNotification;

class PopupMessage : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMargin = 20;
  static constexpr int kMinFontSize = 10;
  static constexpr int kMaxFontSize = 48;

  explicit PopupMessage(QWidget* parent);

  // Shows `entry` (not modal); `letter` is its source letter, "" for the
  // program's own messages.
  void ShowEntry(std::shared_ptr<TNotification> entry, const std::string& letter);

  const std::shared_ptr<TNotification>& Entry() const { return FEntry; }
  const std::vector<std::string>& Lines() const { return FLines; }
  QPlainTextEdit& Memo() const { return *FMemo; }
  QCheckBox& DontShow() const { return *FDontShow; }
  QPushButton& OkButton() const { return *FOk; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The largest font size from kMinFontSize at which the lines fit the memo.
  void FitFont();
  bool TextFits(int pointSize) const;

  std::shared_ptr<TNotification> FEntry;
  std::vector<std::string> FLines;
  QPlainTextEdit* FMemo;
  QCheckBox* FDontShow;
  QPushButton* FOk;
};

}  // namespace orb
