#pragma once
// The lamps of one digital-input card: a rounded square per input whose
// front shows the present level and whose shadow the acknowledged one, the
// input numbers (and names) beside them; a press on a lamp is its click.

#include <QWidget>
#include <array>
#include <string>

#include "display/SignalLamps.h"

namespace orb {

class SignalPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSignalSize = 11;
  static constexpr int kMargin = 4;

  explicit SignalPanel(QWidget* parent = nullptr);

  TSignalLamps& Lamps() { return FLamps; }
  const TSignalLamps& Lamps() const { return FLamps; }
  void SetHorizontal(bool value);
  void SetLowBitFirst(bool value);
  void SetShowAll(bool value);
  void SetNames(const std::array<std::string, TSignalLamps::kInputs>& names);
  // The inputs shown, in drawing order.
  std::vector<int> ShownInputs() const;
  // Centre of the lamp of input 1..32 (when shown).
  QPoint LampCentre(int input) const;
  void Refresh() { update(); }
  QSize sizeHint() const override;

 signals:
  void lampClicked(int input);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect LampRect(int position) const;
  int Pitch() const;

  TSignalLamps FLamps;
  bool FHorizontal = true;
  bool FLowBitFirst = true;
  bool FShowAll = true;
  std::array<std::string, TSignalLamps::kInputs> FNames;
};

}  // namespace orb
