#pragma once
// "New Digital Inputs Window": the session whose digital-input cards a new
// view shows, chosen from a combo box beside the session's colour.

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace orb {

struct TDigitalInputsSource {
  int Index = -1;       // session index
  std::string Caption;  // letter + ": " + friendly name
  int32_t Color = 0;
};

class DigitalInputsViewSelection : public QDialog {
  Q_OBJECT

 public:
  DigitalInputsViewSelection(QWidget* parent, std::vector<TDigitalInputsSource> sources);

  QComboBox& Source() const { return *FSource; }
  // The chosen session's index; -1 without sessions.
  int SessionIndex() const;

 private:
  void ShowColor();

  std::vector<TDigitalInputsSource> FSources;
  QComboBox* FSource;
  QWidget* FStrip;
};

}  // namespace orb
