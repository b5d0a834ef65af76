/*
 * Builds the "Debug Files" dialog from a root folder, the program's own debug-file choice and one
 * TDebugSessionChoice per session, and copies the user's picks back into those choices on "Ok".
 * Each session's buttons are named by the session letter plus a suffix, so accept() finds them
 * again through Control() instead of keeping pointers; only counter sessions get the stream and
 * test-data controls. accept() first makes sure the root folder exists, creating it if needed, and
 * only then reads the buttons into FSessions and closes.
 */
#include "ui/dialogs/DebugSelection.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "ui/dialogs/DialogButtons.h"

namespace orb {
namespace {

// "delete error-free files" / "keep all files" (or another pair) in a row;
// the second is returned, named `name`.
QRadioButton* AddChoice(QBoxLayout& layout, const QString& title, const QString& first, const QString& second,
                        bool secondChosen, const QString& name) {
  // The two radio buttons exclude each other because Qt groups auto-exclusive radio buttons by
  // parent widget, which here is the group box; only the second is named, so a caller reads the
  // choice as "second checked or not".
  auto* group = new QGroupBox(title);
  auto* row = new QHBoxLayout(group);
  auto* one = new QRadioButton(first);
  auto* two = new QRadioButton(second);
  two->setObjectName(name);
  row->addWidget(one);
  row->addWidget(two);
  row->addStretch(1);
  (secondChosen ? two : one)->setChecked(true);
  layout.addWidget(group);
  return two;
}

// The name lets Control() find the box later as letter + "_" + suffix.
QCheckBox* AddSwitch(QBoxLayout& layout, const QString& caption, bool checked, const QString& name) {
  auto* box = new QCheckBox(caption);
  box->setObjectName(name);
  box->setChecked(checked);
  layout.addWidget(box);
  return box;
}

}  // namespace

DebugSelection::DebugSelection(QWidget* parent, const TUiSeams& seams, const std::string& root, bool keepAppFile,
                               std::vector<TDebugSessionChoice> sessions)
    : QDialog(parent), FSeams(seams), FSessions(std::move(sessions)), FRoot(new QLineEdit(QString::fromStdString(root))) {
  setWindowTitle(QStringLiteral("Debug Files"));
  auto* layout = new QVBoxLayout(this);
  auto* rootGroup = new QGroupBox(QStringLiteral(" Select Root Folder for Debug Files: "));
  auto* rootRow = new QHBoxLayout(rootGroup);
  auto* browse = new QPushButton(QStringLiteral("Browse"));
  rootRow->addWidget(FRoot, 1);
  rootRow->addWidget(browse);
  layout->addWidget(rootGroup);
  // A cancelled folder dialog returns an empty string and leaves the field alone; a chosen folder
  // gets a trailing "/", e.g. "/tmp/dbg" becomes "/tmp/dbg/".
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), FRoot->text());
    if (!folder.isEmpty()) FRoot->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
  });
  // KeepAppFile() reports whether this "keep all files" button is checked.
  FKeepApp = AddChoice(*layout, QStringLiteral("App Debug File"), QStringLiteral("delete error-free files"),
                       QStringLiteral("keep all files"), keepAppFile, QStringLiteral("KeepAppFile"));
  for (const TDebugSessionChoice& session : FSessions) {
    const QString letter = QString::fromStdString(session.Letter);
    // Letter "A" with friendly name "Pump" gives " [A: Pump] ", and with an empty name gives " [A]
    // ".
    const QString caption = session.FriendlyName.empty()
                                ? QStringLiteral(" [%1] ").arg(letter)
                                : QStringLiteral(" [%1: %2] ").arg(letter, QString::fromStdString(session.FriendlyName));
    auto* group = new QGroupBox(caption);
    group->setObjectName(letter + QStringLiteral("_SourceGroup"));
    auto* column = new QVBoxLayout(group);
    AddColorBar(*column, session.Color);
    auto* debug = new QGroupBox(QStringLiteral("Source Debug File"));
    auto* debugColumn = new QVBoxLayout(debug);
    debugColumn->addWidget(new QLabel(QStringLiteral("include")));
    // The returned button is not kept; accept() finds it by its name letter + "_Debug".
    AddChoice(*debugColumn, QString(), QStringLiteral("delete error-free files"), QStringLiteral("keep all files"),
              session.Debug, letter + QStringLiteral("_Debug"));
    AddSwitch(*debugColumn, QStringLiteral("HEX Reports"), session.Report, letter + QStringLiteral("_Report"));
    AddSwitch(*debugColumn, QStringLiteral("Low Level"), session.LowLevel, letter + QStringLiteral("_LowLevel"));
    column->addWidget(debug);
    layout->addWidget(group);
    // Sensor sessions stop here, so their "Stream", "TestBinary" and "TestReports" controls never
    // exist and accept() reads them as off.
    if (!session.Counter) continue;
    AddChoice(*column, QStringLiteral("Source Stream File"), QStringLiteral("off"), QStringLiteral("on"), session.Stream,
              letter + QStringLiteral("_Stream"));
    auto* test = new QGroupBox(QStringLiteral("Generate Test Data File"));
    auto* testRow = new QHBoxLayout(test);
    AddSwitch(*testRow, QStringLiteral("Test Data Binary"), session.TestBinary, letter + QStringLiteral("_TestBinary"));
    AddSwitch(*testRow, QStringLiteral("Test Data Reports"), session.TestReports, letter + QStringLiteral("_TestReports"));
    column->addWidget(test);
  }
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  setMinimumWidth(420);
}

QAbstractButton* DebugSelection::Control(const std::string& letter, const std::string& name) const {
  // findChild searches all descendants by object name, e.g. letter "B" and name "Report" looks for
  // "B_Report"; if two sessions share a letter it returns just one match.
  return findChild<QAbstractButton*>(QString::fromStdString(letter + "_" + name));
}

std::string DebugSelection::Root() const {
  // Surrounding spaces are trimmed and a "/" added, so " /tmp/dbg " gives "/tmp/dbg/"; an empty
  // field stays empty so accept() can refuse it.
  std::string folder = FRoot->text().trimmed().toStdString();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool DebugSelection::KeepAppFile() const { return FKeepApp->isChecked(); }

void DebugSelection::accept() {
  const std::string folder = Root();
  std::error_code code;
  // The error_code overload does not throw; a failed creation shows up in the is_directory check
  // below.
  if (!folder.empty()) std::filesystem::create_directories(folder, code);
  // An empty field, or a path that is still no directory (for example an existing file), beeps,
  // reports kInvalidPath plus the raw field text and keeps the dialog open.
  if (folder.empty() || !std::filesystem::is_directory(folder, code)) {
    if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
    if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(kInvalidPath + FRoot->text().toStdString());
    FRoot->setFocus();
    return;
  }
  // The choices are only overwritten after the folder check passes, so a refused "Ok" leaves
  // FSessions unchanged.
  for (TDebugSessionChoice& session : FSessions) {
    // A control the session's group lacks reads as off.
    const auto checked = [&](const char* name) {
      const QAbstractButton* control = Control(session.Letter, name);
      return control != nullptr && control->isChecked();
    };
    session.Debug = checked("Debug");
    session.Report = checked("Report");
    session.LowLevel = checked("LowLevel");
    session.Stream = checked("Stream");
    session.TestBinary = checked("TestBinary");
    session.TestReports = checked("TestReports");
  }
  QDialog::accept();
}

}  // namespace orb
