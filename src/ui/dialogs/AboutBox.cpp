/*
 * Builds the modal "Info" box as a column of labels, each selectable with the mouse and named
 * AboutLine, over a right-aligned OK button that accepts the dialog. Lines() finds those labels
 * again by that name and returns their texts.
 */
#include "ui/dialogs/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orb {

AboutBox::AboutBox(QWidget* parent, const std::string& version, const std::string& programFolder) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Info"));
  auto* layout = new QVBoxLayout(this);
  auto* product = new QLabel(QStringLiteral("Q+M  ORB"));
  QFont big = product->font();
  // The product line is bold and 1.6 times the default point size.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  product->setFont(big);
  const QString folder = QString::fromStdString(programFolder);
  for (QLabel* label : {product, new QLabel(QStringLiteral("Version ") + QString::fromStdString(version)),
                        new QLabel(QString::fromLatin1(kDescription)),
                        new QLabel(QStringLiteral("Device library orb_devices ") + QString::fromStdString(version)),
                        new QLabel(QStringLiteral("Manual: \"ORB Manual.pdf\" in ") + folder),
                        new QLabel(QStringLiteral("Settings and log files: ") + folder)}) {
    // Lines() collects only labels that carry this object name, so a label added without it is
    // left out.
    label->setObjectName(QStringLiteral("AboutLine"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
  }
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QStringList AboutBox::Lines() const {
  QStringList lines;
  for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("AboutLine"))) lines << label->text();
  return lines;
}

}  // namespace orb
