/*
 * Keeps the decay entry in range with three checks in turn. eventFilter swallows, with a beep, any
 * key other than digits, Backspace, Return and Enter. The textEdited handler puts back the last
 * accepted text when an edit leaves 0 to 99. accept() checks once more before storing FValue,
 * which Decay() returns and which keeps the opening value until then.
 */
#include "ui/dialogs/AllanConfiguration.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogButtons.h"

namespace orb {

AllanConfiguration::AllanConfiguration(QWidget* parent, IBeeper* beeper, int decay)
    : QDialog(parent), FBeeper(beeper), FDecay(new QLineEdit), FValue(decay) {
  setWindowTitle(QStringLiteral("Configure Allan Calculation"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Decay"));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(new QLabel(QStringLiteral("Input value between 0 and 99")));
  FDecay->setText(QString::number(decay));
  FDecay->setMaximumWidth(80);
  FDecay->installEventFilter(this);
  FLastText = FDecay->text();
  groupLayout->addWidget(FDecay);
  groupLayout->addWidget(new QLabel(QStringLiteral("0: no decay")));
  layout->addWidget(group);
  connect(FDecay, &QLineEdit::textEdited, this, [this](const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // Empty text is let through so the field can be cleared while typing. Typing 1, 0, 0 gives
    // "100", which is out of range and reverts to "10".
    if (!text.isEmpty() && (!ok || value < 0 || value > kMaxDecay)) {
      FDecay->setText(FLastText);
      return;
    }
    FLastText = text;
  });
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
}

void AllanConfiguration::Beep() const {
  if (FBeeper != nullptr) FBeeper->Beep();
}

bool AllanConfiguration::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FDecay && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool allowed = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return ||
                         key->key() == Qt::Key_Enter || (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9);
    if (!allowed) {
      Beep();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AllanConfiguration::accept() {
  bool ok = false;
  const int value = FDecay->text().toInt(&ok);
  // Empty text fails toInt, so Ok on a cleared field beeps, refocuses the edit and leaves the
  // dialog open.
  if (!ok || value < 0 || value > kMaxDecay) {
    Beep();
    FDecay->setFocus();
    return;
  }
  FValue = value;
  QDialog::accept();
}

}  // namespace orb
