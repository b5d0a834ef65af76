#pragma once
// "Local Server Settings" of a counter session: whether its data server
// runs and on which port ("auto": the system chooses), the local address
// clients reach it at, and the program-wide switch that lets a request name
// another address than its own for the data connection.

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;

namespace orb {

struct TLocalServerChoice {
  bool Run = false;
  uint16_t Port = 0;
  bool AllowOtherAddresses = false;
};

class LocalServerSettings : public QDialog {
  Q_OBJECT

 public:
  LocalServerSettings(QWidget* parent, int32_t sessionColor, const std::string& localAddress,
                      const TLocalServerChoice& choice);

  // What the controls hold; a port that does not read is 0.
  TLocalServerChoice Choice() const;

  QCheckBox& RunBox() const { return *FRun; }
  QLineEdit& PortEdit() const { return *FPort; }
  QCheckBox& OtherAddressesBox() const { return *FOtherAddresses; }

 private:
  QCheckBox* FRun;
  QLineEdit* FPort;
  QCheckBox* FOtherAddresses;
};

}  // namespace orb
