#pragma once
// "Debug Files": the root folder of the debug files, whether the program's
// own debug file is kept when it holds no error, per session its debug file
// and per counter session its stream file and test data files too. "Ok" takes only a root folder
// that exists or can be made.

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialogs/UiSeams.h"

class QAbstractButton;
class QLineEdit;
class QRadioButton;

namespace orb {

// A session's debug switches as the dialog shows and returns them.
struct TDebugSessionChoice {
  int Index = 0;
  std::string Letter;
  std::string FriendlyName;
  int32_t Color = 0;
  bool Counter = true;  // sensor sessions have no stream and test data files
  bool Debug = false;   // "keep all files"
  bool Report = true;  // "HEX Reports"
  bool LowLevel = true;
  bool Stream = false;
  bool TestBinary = false;
  bool TestReports = false;
};

class DebugSelection : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kInvalidPath = "Invalid path ";

  DebugSelection(QWidget* parent, const TUiSeams& seams, const std::string& root, bool keepAppFile,
                 std::vector<TDebugSessionChoice> sessions);

  void accept() override;

  // After "Ok": the folder with a trailing "/".
  std::string Root() const;
  bool KeepAppFile() const;
  const std::vector<TDebugSessionChoice>& Sessions() const { return FSessions; }

  QLineEdit& RootEdit() const { return *FRoot; }
  // The session's control of that name ("Debug", "Report", "LowLevel",
  // "Stream", "TestBinary", "TestReports"), found as letter + "_" + name.
  QAbstractButton* Control(const std::string& letter, const std::string& name) const;

 private:
  TUiSeams FSeams;
  std::vector<TDebugSessionChoice> FSessions;
  QLineEdit* FRoot;
  QRadioButton* FKeepApp;
};

}  // namespace orb
