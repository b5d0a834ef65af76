/*
 * Shows the local TCP server options from a TLocalServerChoice: the run flag, the port and whether
 * data connections may go to other addresses. The port is shown through LocalServerPortText.
 * Choice reads the widgets back, passing the trimmed port text to LocalServerPortFromText.
 */
#include "ui/dialogs/LocalServerSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/LocalServerRules.h"
#include "ui/dialogs/DialogButtons.h"

namespace orb {

LocalServerSettings::LocalServerSettings(QWidget* parent, int32_t sessionColor, const std::string& localAddress,
                                         const TLocalServerChoice& choice)
    : QDialog(parent),
      FRun(new QCheckBox(QStringLiteral("Run Local TCP-Server on"))),
      FPort(new QLineEdit(QString::fromStdString(LocalServerPortText(choice.Port)))),
      FOtherAddresses(new QCheckBox(QStringLiteral("Allow data connections to other addresses"))) {
  setWindowTitle(QStringLiteral("Local Server Settings"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);
  FRun->setChecked(choice.Run);
  layout->addWidget(FRun);
  auto* form = new QFormLayout;
  // The local address is shown as a label and cannot be edited.
  form->addRow(QStringLiteral("IP:"), new QLabel(QString::fromStdString(localAddress)));
  FPort->setToolTip(QStringLiteral("System selects next free port number if auto or 0"));
  form->addRow(QStringLiteral("use Port:"), FPort);
  layout->addLayout(form);
  FOtherAddresses->setChecked(choice.AllowOtherAddresses);
  FOtherAddresses->setToolTip(
      QStringLiteral("A client may ask for its data at another address than its own, as behind address "
                     "translation. Applies to every local server."));
  layout->addWidget(FOtherAddresses);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  setMinimumWidth(320);
}

TLocalServerChoice LocalServerSettings::Choice() const {
  // Fills the choice in order: run flag, port, other addresses. Spaces around the port text are
  // trimmed before it is parsed.
  return {FRun->isChecked(), LocalServerPortFromText(FPort->text().trimmed().toStdString()),
          FOtherAddresses->isChecked()};
}

}  // namespace orb
