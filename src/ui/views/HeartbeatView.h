#pragma once
// The heartbeat view: the device's heartbeat status words as a list, one row
// per heartbeat, each column in hexadecimal or decimal (a header click
// switches it), at most "Limit" rows with the newest kept.

#include "display/HeartbeatRows.h"
#include "ui/views/ViewBase.h"

class QCheckBox;
class QLineEdit;
class QTreeWidget;

namespace orb {

class HeartbeatView : public ViewBase {
  Q_OBJECT

 public:
  HeartbeatView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  QTreeWidget& List() const { return *FList; }
  QLineEdit& LimitEdit() const { return *FLimit; }
  QCheckBox& ScrollDown() const { return *FScrollDown; }
  const THeartbeatRows& Rows() const { return FRows; }
  void ToggleColumn(int column);
  void Clear();

  void UpdateDisplay() override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();

  THeartbeatRows FRows;
  QTreeWidget* FList;
  QLineEdit* FLimit;
  QCheckBox* FScrollDown;
};

}  // namespace orb
