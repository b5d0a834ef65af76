/*
 * Asks for a folder path, with a Browse button that opens the standard directory picker. accept
 * checks the typed path before closing: it creates the folder if needed, probes whether files can
 * be written there, and on failure beeps, reports the path and the reason through the seams, and
 * stays open. GetFolder returns the typed text with a trailing slash.
 */
#include "ui/dialogs/FolderSelection.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "ui/dialogs/DialogButtons.h"

namespace orb {

FolderSelection::FolderSelection(QWidget* parent, const TUiSeams& seams)
    : QDialog(parent), FSeams(seams), FDescription(new QLabel), FFolder(new QLineEdit) {
  setWindowTitle(QStringLiteral("Select Folder"));
  auto* layout = new QVBoxLayout(this);
  FDescription->setAlignment(Qt::AlignCenter);
  layout->addWidget(FDescription);
  auto* row = new QHBoxLayout;
  auto* browse = new QPushButton(QStringLiteral("Browse ..."));
  row->addWidget(FFolder, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  resize(480, sizeHint().height());
  connect(browse, &QPushButton::clicked, this, [this] {
    // The picker opens at the typed folder with the description as its title; cancelling returns
    // an empty string, which leaves the text as it was.
    const QString folder = QFileDialog::getExistingDirectory(this, FDescription->text(), FFolder->text());
    if (!folder.isEmpty()) FFolder->setText(folder);
  });
}

void FolderSelection::SetDescription(const std::string& text) { FDescription->setText(QString::fromStdString(text)); }
void FolderSelection::SetFolder(const std::string& folder) { FFolder->setText(QString::fromStdString(folder)); }

std::string FolderSelection::GetFolder() const {
  std::string folder = FFolder->text().toStdString();
  // Empty text gives "/", "data/x" gives "data/x/", and text already ending in '/' is unchanged.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void FolderSelection::accept() {
  const std::string text = FFolder->text().toStdString();
  std::string reason = "empty path";
  std::error_code error;
  bool usable = !text.empty();
  if (usable) {
    // create_directories reports no error when the folder already exists, so only a failure to
    // create it sets error.
    std::filesystem::create_directories(text, error);
    usable = !error && ProbeWritableFolder(text, reason);
    // A filesystem error message replaces the probe's reason; with an empty path the reason stays
    // "empty path".
    if (error) reason = error.message();
  }
  if (!usable) {
    if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
    if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(std::string(kInvalidPath) + text + ": " + reason);
    // Focus returns to the field so the path can be corrected at once.
    FFolder->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace orb
