#pragma once
// The "Ok" / "Cancel" row at the bottom of the dialogs, right-aligned; "Ok"
// runs the dialog's accept (with its checks), "Cancel" rejects.

#include <cstdint>

class QBoxLayout;
class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;

namespace orb {

void AddOkCancelRow(QDialog& dialog, QBoxLayout& layout, QPushButton* ok);

// The thin bar in the session's colour at the top of a session's dialog.
void AddColorBar(QBoxLayout& layout, int32_t color);

// The rows of the warning dialogs below their grid: "Min. count before
// warning:", "Next warning after" ... "minutes", and the log check box.
void AddWarningSettingsRows(QBoxLayout& layout, QLineEdit* repeat, QLineEdit* idle, QCheckBox* log);

}  // namespace orb
