#pragma once
// "Configure Allan Calculation": the decay of a counter session's Allan
// estimates, 0 (none) to 99. The edit takes digits, Backspace and Enter
// (other keys beep) and keeps its text when an entry would leave the range;
// "Ok" with 100 or more beeps and keeps the dialog open.

#include <QDialog>

#include "ui/dialogs/UiSeams.h"

class QLineEdit;

namespace orb {

class AllanConfiguration : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxDecay = 99;

  AllanConfiguration(QWidget* parent, IBeeper* beeper, int decay);

  QLineEdit& DecayEdit() const { return *FDecay; }
  int Decay() const { return FValue; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Beep() const;

  IBeeper* FBeeper;
  QLineEdit* FDecay;
  QString FLastText;
  int FValue;
};

}  // namespace orb
