#pragma once
// The about box "Info": product, version, what the program is for, the
// version of its device library, where its manual and its files are.

#include <QDialog>
#include <string>

class QLabel;

namespace orb {

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kDescription = "Multi Source GUI for Q+M Phase + Frequency Counters";

  // `programFolder`: where the settings, the log files and the manuals are.
  AboutBox(QWidget* parent, const std::string& version, const std::string& programFolder);

  // Every line of the box, top to bottom.
  QStringList Lines() const;
};

}  // namespace orb
