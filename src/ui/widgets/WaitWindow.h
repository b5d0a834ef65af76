#pragma once
// The wait window: a borderless, always-on-top sky-blue box with one line
// of text, centred on the main window, shown while the main thread waits
// for a device to open or close. It is painted at once, as the main thread
// is about to block. Calls from other threads show nothing.

#include <QPointer>
#include <string_view>

#include "sources/QM_SourceItem.h"

class QLabel;
class QWidget;

namespace orb {

class WaitWindow final : public IBusyNotifier {
 public:
  static constexpr int kMargin = 24;

  explicit WaitWindow(QWidget* centreOn);
  ~WaitWindow() override;
  WaitWindow(const WaitWindow&) = delete;
  WaitWindow& operator=(const WaitWindow&) = delete;

  // A second call while shown replaces the text.
  void Show(std::string_view text) override;
  void Hide() override;

  // Null while hidden.
  QWidget* Window() const { return FWindow; }
  QLabel* Label() const { return FLabel; }

 private:
  QWidget* FCentreOn;
  QPointer<QWidget> FWindow;
  QLabel* FLabel = nullptr;
};

}  // namespace orb
