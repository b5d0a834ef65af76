#pragma once
// The seams of the running program: message boxes, the system beep, and the
// first source until the connection dialog exists.

#include "ui/dialogs/UiSeams.h"

namespace orb {

// Message boxes over the active window.
class TQtPrompts final : public IPrompts {
 public:
  bool Ask(const std::string& text) override;
  void Inform(const std::string& text) override;
};

class TQtBeeper final : public IBeeper {
 public:
  void Beep() override;
};

// The program's dialogs. Until the connection dialog exists a new source is
// the simulated counter "DemoData" in the session's colour.
class TQtDialogs final : public IDialogFactory {
 public:
  explicit TQtDialogs(IBeeper* beeper) : FBeeper(beeper) {}
  std::optional<TNewSource> NewSource(int index) override;
  std::optional<TTextViewChoice> SelectTextView(const TTextViewRequest& request) override;

 private:
  IBeeper* FBeeper;
};

}  // namespace orb
