#pragma once
// The "Ok" / "Cancel" row at the bottom of the dialogs, right-aligned; "Ok"
// runs the dialog's accept (with its checks), "Cancel" rejects.

class QBoxLayout;
class QDialog;
class QPushButton;

namespace orb {

void AddOkCancelRow(QDialog& dialog, QBoxLayout& layout, QPushButton* ok);

}  // namespace orb
