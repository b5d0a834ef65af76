#pragma once
// "Log Files: Time Format": the format of the log files' time column, its
// time zone and whether the time is the PC's or the counter's. Nothing is
// checked on "Ok".

#include <QDialog>
#include <string>

class QLineEdit;
class QRadioButton;

namespace orb {

class LogTimeFormat : public QDialog {
  Q_OBJECT

 public:
  explicit LogTimeFormat(QWidget* parent);

  void SetTimeFormat(const std::string& format);
  std::string GetTimeFormat() const;
  void SetTimeZoneUTC(bool utc);
  bool GetTimeZoneUTC() const;
  void SetTimeSourceORC(bool orc);
  bool GetTimeSourceORC() const;

  QLineEdit& FormatEdit() const { return *FFormat; }

 private:
  QLineEdit* FFormat;
  QRadioButton* FLocal;
  QRadioButton* FUTC;
  QRadioButton* FPCTime;
  QRadioButton* FORCTime;
};

}  // namespace orb
