#pragma once
// Asks which address of a host name with several to use. "Ok" stays disabled
// until an address is clicked.

#include <QDialog>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orb {

class SelectIPFromHost : public QDialog {
  Q_OBJECT

 public:
  explicit SelectIPFromHost(QWidget* parent);

  void SetHost(const std::string& name);
  void SetIPs(const std::vector<std::string>& addresses);
  // Empty while none is chosen.
  std::string GetIP() const;

  QPushButton& OkButton() const { return *FOk; }
  QButtonGroup& Addresses() const { return *FAddresses; }

 private:
  QLabel* FText;
  QVBoxLayout* FList;
  QButtonGroup* FAddresses;
  QPushButton* FOk;
};

}  // namespace orb
