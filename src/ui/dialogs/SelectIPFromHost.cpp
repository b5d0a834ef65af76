/*
 * Lets the user pick one of several addresses, shown as radio buttons in one group. SetHost and
 * SetIPs fill the dialog before it runs, and GetIP reads the checked button's text afterwards.
 */
#include "ui/dialogs/SelectIPFromHost.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogButtons.h"

namespace orb {

SelectIPFromHost::SelectIPFromHost(QWidget* parent)
    : QDialog(parent), FText(new QLabel), FList(nullptr), FAddresses(new QButtonGroup(this)), FOk(new QPushButton(QStringLiteral("Ok"))) {
  setWindowTitle(QStringLiteral("Select IP"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FText);
  auto* group = new QGroupBox(QStringLiteral("IPs"));
  FList = new QVBoxLayout(group);
  layout->addWidget(group);
  AddOkCancelRow(*this, *layout, FOk);
  FOk->setEnabled(false);
  // A click on any address enables Ok; nothing disables it again until the next SetIPs.
  connect(FAddresses, &QButtonGroup::buttonClicked, this, [this] { FOk->setEnabled(true); });
}

void SelectIPFromHost::SetHost(const std::string& name) {
  FText->setText(QString::fromStdString(name) + QStringLiteral(" is not a unique host name. Please select IP address."));
}

void SelectIPFromHost::SetIPs(const std::vector<std::string>& addresses) {
  // Earlier buttons are deleted first, so a second call replaces the list instead of adding to it.
  for (QAbstractButton* button : FAddresses->buttons()) delete button;
  for (const std::string& address : addresses) {
    auto* button = new QRadioButton(QString::fromStdString(address));
    FAddresses->addButton(button);
    FList->addWidget(button);
  }
  // The new buttons start unchecked, so Ok waits for a click again.
  FOk->setEnabled(false);
}

std::string SelectIPFromHost::GetIP() const {
  QAbstractButton* chosen = FAddresses->checkedButton();
  return chosen == nullptr ? std::string() : chosen->text().toStdString();
}

}  // namespace orb
