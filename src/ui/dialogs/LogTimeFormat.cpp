/*
 * Builds the time-format dialog: a format edit and two pairs of radio buttons whose states the Set
 * and Get methods write and read directly. The values live only in the widgets, so a caller sets
 * them before showing the dialog and reads them after.
 */
#include "ui/dialogs/LogTimeFormat.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogButtons.h"

namespace orb {
namespace {

// A group of two exclusive choices side by side.
QGroupBox* ChoiceGroup(const QString& title, QRadioButton* first, QRadioButton* second) {
  // Both buttons become children of the group box, which makes them exclusive with each other but
  // not with the other group's pair.
  auto* group = new QGroupBox(title);
  auto* row = new QHBoxLayout(group);
  row->addWidget(first);
  row->addWidget(second);
  row->addStretch(1);
  return group;
}

}  // namespace

LogTimeFormat::LogTimeFormat(QWidget* parent)
    : QDialog(parent),
      FFormat(new QLineEdit),
      FLocal(new QRadioButton(QStringLiteral("Local"))),
      FUTC(new QRadioButton(QStringLiteral("UTC+0"))),
      FPCTime(new QRadioButton(QStringLiteral("PC Time"))),
      FORCTime(new QRadioButton(QStringLiteral("ORC Time"))) {
  setWindowTitle(QStringLiteral("Log Files: Time Format"));
  auto* layout = new QVBoxLayout(this);
  auto* format = new QGroupBox(QStringLiteral("Format string"));
  auto* formatRow = new QHBoxLayout(format);
  FFormat->setToolTip(QStringLiteral("NN=minutes, ZZZ=milliseconds"));
  formatRow->addWidget(FFormat);
  layout->addWidget(format);
  layout->addWidget(ChoiceGroup(QStringLiteral("Time zone"), FLocal, FUTC));
  layout->addWidget(ChoiceGroup(QStringLiteral("Time source"), FPCTime, FORCTime));
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  // Local and PC Time start checked, so each pair has a choice before any Set call.
  FLocal->setChecked(true);
  FPCTime->setChecked(true);
  setMinimumWidth(320);
}

void LogTimeFormat::SetTimeFormat(const std::string& format) { FFormat->setText(QString::fromStdString(format)); }

std::string LogTimeFormat::GetTimeFormat() const { return FFormat->text().toStdString(); }

// Checking one button clears its partner, so the Get methods read back what was set.
void LogTimeFormat::SetTimeZoneUTC(bool utc) { (utc ? FUTC : FLocal)->setChecked(true); }

bool LogTimeFormat::GetTimeZoneUTC() const { return FUTC->isChecked(); }

void LogTimeFormat::SetTimeSourceORC(bool orc) { (orc ? FORCTime : FPCTime)->setChecked(true); }

bool LogTimeFormat::GetTimeSourceORC() const { return FORCTime->isChecked(); }

}  // namespace orb
