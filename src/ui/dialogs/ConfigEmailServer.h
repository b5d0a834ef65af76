#pragma once
// "Configure Email Server": the built-in account or the user's own (host,
// port, authentication, account, password, sender), and a test e-mail that
// is sent and waited for without blocking the program's main thread. "Ok"
// stores "eMail_isDefault" and, for the own account, its keys.

#include <QDialog>
#include <optional>
#include <string>

#include "notify/EMailSender.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace orb {

class TORBSettings;

class ConfigEmailServer : public QDialog {
  Q_OBJECT

 public:
  ConfigEmailServer(QWidget* parent, TORBSettings& settings, const TUiSeams& seams, TSmtpTimeouts timeouts = {});

  // The own account as the fields give it; none when the port is no port.
  std::optional<TEMailServerLogin> FieldsLogin() const;
  // "Send": the test e-mail to the address field; its answer goes to the prompts.
  void SendTest();
  void accept() override;

  QCheckBox& UseDefault() const { return *FUseDefault; }
  QGroupBox& ServerGroup() const { return *FServer; }
  QLineEdit& Host() const { return *FHost; }
  QLineEdit& Port() const { return *FPort; }
  QCheckBox& AuthNeeded() const { return *FAuth; }
  QLineEdit& Account() const { return *FAccount; }
  QLineEdit& Password() const { return *FPassword; }
  QCheckBox& ShowPassword() const { return *FShowPassword; }
  QLineEdit& Sender() const { return *FSender; }
  QLineEdit& TestAddress() const { return *FTestAddress; }
  QPushButton& SendButton() const { return *FSend; }

 private:
  void UpdateEnabled();
  void Error(const std::string& text);

  TORBSettings& FSettings;
  TUiSeams FSeams;
  const TSmtpTimeouts FTimeouts;
  QCheckBox* FUseDefault;
  QGroupBox* FServer;
  QLineEdit* FHost;
  QLineEdit* FPort;
  QCheckBox* FAuth;
  QLineEdit* FAccount;
  QLineEdit* FPassword;
  QCheckBox* FShowPassword;
  QLineEdit* FSender;
  QLineEdit* FTestAddress;
  QPushButton* FSend;
};

}  // namespace orb
