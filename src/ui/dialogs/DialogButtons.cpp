/*
 * Helpers that add shared rows to a dialog's box layout: a right-aligned Ok/Cancel row wired to
 * accept and reject, a thin bar in a given colour, and the two warning-setting rows followed by a
 * check box. Each helper creates its widgets and sub-layouts without a parent and hands them to
 * the given layout.
 */
#include "ui/dialogs/DialogButtons.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/widgets/Colors.h"

namespace orb {

void AddOkCancelRow(QDialog& dialog, QBoxLayout& layout, QPushButton* ok) {
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout.addLayout(buttons);
  // The caller's button is connected to QDialog::accept, which is virtual, so a dialog that
  // overrides accept to check its fields runs those checks on Ok.
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

void AddColorBar(QBoxLayout& layout, int32_t color) {
  auto* bar = new QFrame;
  bar->setFixedHeight(6);
  // Auto-fill makes the bar paint its palette's Window colour as its background; without it the
  // colour set below would not show.
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  bar->setPalette(palette);
  layout.addWidget(bar);
}

void AddWarningSettingsRows(QBoxLayout& layout, QLineEdit* repeat, QLineEdit* idle, QCheckBox* log) {
  auto* repeatRow = new QHBoxLayout;
  repeatRow->addWidget(new QLabel(QStringLiteral("Min. count before warning:")));
  repeatRow->addWidget(repeat);
  repeatRow->addStretch(1);
  layout.addLayout(repeatRow);
  auto* idleRow = new QHBoxLayout;
  idleRow->addWidget(new QLabel(QStringLiteral("Next warning after")));
  idleRow->addWidget(idle);
  idleRow->addWidget(new QLabel(QStringLiteral("minutes")));
  idleRow->addStretch(1);
  layout.addLayout(idleRow);
  // Both edits are capped at 60 pixels so the rows stay compact; the stretch after each edit
  // pushes them left.
  repeat->setMaximumWidth(60);
  idle->setMaximumWidth(60);
  layout.addWidget(log);
}

}  // namespace orb
