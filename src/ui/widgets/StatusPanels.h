#pragma once
// The panels of the main window's status bar, painted by hand because a
// panel is filled in a session's colour and grows with its text but never
// shrinks, which labels in a layout would not keep.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

namespace orb {

struct TStatusPanel {
  std::string Text;
  int Width = 50;          // the panel's width when it was created
  int32_t Fill = -1;       // $00BBGGRR; -1: none
  int32_t TextColor = 0;   // $00BBGGRR
  std::string Label;       // drawn on LabelFill before the text ("High Res. ")
  int32_t LabelFill = -1;
  bool RightAligned = false;
  // Exactly as wide as the text needs, narrower than before if need be.
  bool FitText = false;
};

class StatusPanels : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTextMargin = 8;
  // The layout: five panels per session, then the high-resolution panel
  // and the debug/logging panel.
  static constexpr size_t kPanelsPerSession = 5;
  static constexpr size_t kTrailingPanels = 2;

  explicit StatusPanels(QWidget* parent = nullptr);

  // Keeps each panel's width where it was wider than its new text needs.
  // When the number of sessions changed, the sessions' panels keep their
  // widths, the last two keep theirs, and a new session's panels start as
  // wide as the first session's.
  void SetPanels(std::vector<TStatusPanel> panels);
  const std::vector<TStatusPanel>& Panels() const { return FPanels; }
  int PanelWidth(size_t n) const { return FWidths[n]; }
  // Width of every panel but the last, plus room for the last one's longest text.
  int MinimumWindowWidth() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int TextWidth(const std::string& text) const;
  void Reshape(size_t count);

  std::vector<TStatusPanel> FPanels;
  std::vector<int> FWidths;
  mutable std::map<std::string, int> FTextWidths;  // measured once per text
};

}  // namespace orb
