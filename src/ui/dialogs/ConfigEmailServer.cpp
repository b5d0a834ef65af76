/*
 * A dialog for choosing between the built-in e-mail account and the user's own SMTP account. The
 * constructor builds the form and fills the own-account fields from the login stored under
 * kConfigLoginPrefix. UpdateEnabled keeps each field's enabled state in step with the two check
 * boxes, and FieldsLogin turns the fields into a login. SendTest runs the test e-mail on a worker
 * thread while a local event loop keeps the main thread serving the program. accept saves the own
 * login only when the own account is chosen, and always saves the default flag.
 */
#include "ui/dialogs/ConfigEmailServer.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "debuglog/LogUnit.h"
#include "notify/Notifications.h"
#include "platform/NumberFormat.h"
#include "settings/ORB_Settings.h"
#include "ui/dialogs/DialogButtons.h"

namespace orb {

namespace {
constexpr int kMainLog = 1;
// Passes the size explicitly, so the view does not need to end in a null character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
}  // namespace

ConfigEmailServer::ConfigEmailServer(QWidget* parent, TORBSettings& settings, const TUiSeams& seams,
                                     TSmtpTimeouts timeouts)
    : QDialog(parent),
      FSettings(settings),
      FSeams(seams),
      FTimeouts(timeouts),
      FUseDefault(new QCheckBox(QStringLiteral("Use Default EMail Server"))),
      FServer(new QGroupBox(QStringLiteral(" Outgoing Mail Server: "))),
      FHost(new QLineEdit),
      FPort(new QLineEdit(QString::number(kDefaultSmtpPort))),
      FAuth(new QCheckBox(QStringLiteral("Authentification needed"))),
      FAccount(new QLineEdit),
      FPassword(new QLineEdit),
      FShowPassword(new QCheckBox(QStringLiteral("Show Password"))),
      FSender(new QLineEdit(Text(kDefaultEMailSender))),
      FTestAddress(new QLineEdit),
      FSend(new QPushButton(QStringLiteral("Send"))) {
  setWindowTitle(QStringLiteral("Configure Email Server"));
  FHost->setPlaceholderText(QStringLiteral("smtp.example.org"));
  FAccount->setPlaceholderText(QStringLiteral("name@example.org"));
  FPassword->setEchoMode(QLineEdit::Password);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FUseDefault);
  auto* server = new QFormLayout(FServer);
  server->addRow(QStringLiteral("SMTP Host: "), FHost);
  server->addRow(QStringLiteral("Port:"), FPort);
  server->addRow(FAuth);
  server->addRow(QStringLiteral("Account Name:"), FAccount);
  server->addRow(QStringLiteral("Password:"), FPassword);
  server->addRow(FShowPassword);
  server->addRow(QStringLiteral("Email Sender:"), FSender);
  layout->addWidget(FServer);
  auto* test = new QGroupBox(QStringLiteral(" Test Email Server Configuration: "));
  auto* testRow = new QHBoxLayout(test);
  testRow->addWidget(new QLabel(QStringLiteral("Email Address")));
  testRow->addWidget(FTestAddress, 1);
  testRow->addWidget(FSend);
  layout->addWidget(test);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));

  // The own-account fields are overwritten only when a stored login exists; otherwise the default
  // port and the default sender set in the initializer list stay.
  FUseDefault->setChecked(settings.MailIsDefault());
  if (const auto own = ReadLogin(settings, kConfigLoginPrefix)) {
    FHost->setText(Text(own->Host()));
    FPort->setText(QString::number(own->Port()));
    FAccount->setText(Text(own->User()));
    FAuth->setChecked(own->AuthNeeded());
    FPassword->setText(Text(own->GetPassword()));
    FSender->setText(Text(own->EMailSender()));
  }
  connect(FUseDefault, &QCheckBox::toggled, this, &ConfigEmailServer::UpdateEnabled);
  connect(FAuth, &QCheckBox::toggled, this, &ConfigEmailServer::UpdateEnabled);
  connect(FShowPassword, &QCheckBox::toggled, this, [this](bool show) {
    FPassword->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
  });
  connect(FSend, &QPushButton::clicked, this, &ConfigEmailServer::SendTest);
  // The toggled signals fire only on later changes, so one explicit call is needed to match the
  // enabled states to the values loaded above.
  UpdateEnabled();
  resize(460, sizeHint().height());
}

// FAuth sits inside FServer, so while the default account is checked it is disabled together with
// the group. FieldsLogin relies on this through FAuth->isEnabled().
void ConfigEmailServer::UpdateEnabled() {
  FServer->setEnabled(!FUseDefault->isChecked());
  const bool account = !FUseDefault->isChecked() && FAuth->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{FAccount, FPassword, FShowPassword}) widget->setEnabled(account);
}

// The port must parse as an integer in 1..65535, so "0", "70000" or "abc" give no login. Account
// name and password are taken only while their fields are enabled; otherwise they are sent as
// empty strings.
std::optional<TEMailServerLogin> ConfigEmailServer::FieldsLogin() const {
  int32_t port = 0;
  if (!TryTextToInt32(FPort->text().trimmed().toStdString(), port) || port < 1 || port > 65535) return std::nullopt;
  const bool account = FAccount->isEnabled();
  return TEMailServerLogin(account ? FAccount->text().toStdString() : "", FAuth->isEnabled() && FAuth->isChecked(),
                           FSender->text().trimmed().toStdString(), account ? FPassword->text().toStdString() : "",
                           FHost->text().trimmed().toStdString(), port);
}

void ConfigEmailServer::Error(const std::string& text) {
  if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(text);
}

// The checks run in this order: the host (own account only), then the test address, then the
// login. With the default account the login always exists, so the port message can only come from
// the own fields.
void ConfigEmailServer::SendTest() {
  const bool useDefault = FUseDefault->isChecked();
  if (!useDefault && FHost->text().trimmed().isEmpty()) return Error(std::string(kHostMissing));
  const std::string address = FTestAddress->text().trimmed().toStdString();
  if (address.empty()) return Error(std::string(kAddressMissing));
  std::optional<TEMailServerLogin> login = useDefault ? std::optional(BuiltInLogin()) : FieldsLogin();
  if (!login) return Error("Invalid integer input " + FPort->text().toStdString());
  if (!useDefault) {
    // Only whether a password is set goes to the log, never the password itself.
    LogDebug(kMainLog, "ConfigEmailServer TestMail Login=" + login->Host() + ", " + login->User() + ", " +
                           (login->CryptPassword().empty() ? "" : "mit Password, ") +
                           (login->UsesAuth() ? "mit Auth" : "ohne Auth") + ", SenderName=" + login->EMailSender());
  }
  // The main thread keeps serving the program while the worker waits for
  // the server (up to the sender's time-out).
  setEnabled(false);
  // The worker captures result, loop and login by reference. The join before leaving keeps them
  // alive until the worker is done, and it makes the write to result visible here.
  TTestMailResult result;
  QEventLoop loop;
  // The quit call is queued into the main thread. It is delivered even if the worker finishes
  // before exec starts, because exec processes the queued event. The dialog is disabled first so a
  // second Send cannot start during the nested loop.
  std::thread worker([&] {
    result = SendTestEMail(login, address, FTimeouts);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  setEnabled(true);
  // The sender's answer is shown whether the test succeeded or failed.
  Error(result.Text);
}

// If the host or port is invalid, the dialog stays open and nothing is saved. With the default
// account, the stored own-account keys are left untouched.
void ConfigEmailServer::accept() {
  const bool useDefault = FUseDefault->isChecked();
  if (!useDefault) {
    if (FHost->text().trimmed().isEmpty()) return Error(std::string(kHostMissing));
    const std::optional<TEMailServerLogin> login = FieldsLogin();
    if (!login) return Error("Invalid integer input " + FPort->text().toStdString());
    login->SaveSettings(FSettings, kConfigLoginPrefix);
  }
  FSettings.SetMailIsDefault(useDefault);
  QDialog::accept();
}

}  // namespace orb
