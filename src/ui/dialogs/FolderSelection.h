#pragma once
// Asks for a folder: a description, the folder's text and "Browse ...". "Ok"
// takes only a folder that exists or can be made and where files can be
// written; anything else beeps, names the folder and the reason, and keeps
// the dialog open.

#include <QDialog>
#include <string>

#include "ui/dialogs/UiSeams.h"

class QLabel;
class QLineEdit;

namespace orb {

class FolderSelection : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kInvalidPath = "Invalid path ";

  FolderSelection(QWidget* parent, const TUiSeams& seams);

  void SetDescription(const std::string& text);
  void SetFolder(const std::string& folder);
  // With a trailing "/".
  std::string GetFolder() const;

  void accept() override;
  QLineEdit& FolderEdit() const { return *FFolder; }

 private:
  TUiSeams FSeams;
  QLabel* FDescription;
  QLineEdit* FFolder;
};

}  // namespace orb
