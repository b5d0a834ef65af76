#pragma once
// The seams of the running program: message boxes, the system beep and the
// program's dialogs.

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

// QDesktopServices (xdg-open on Linux).
class TQtDesktopOpener final : public IDesktopOpener {
 public:
  bool Open(const std::string& path) override;
};

// The program's dialogs. Without prompts (a run that must end by itself) a
// new source is the simulated counter "DemoData" in the session's colour.
class TQtDialogs final : public IDialogFactory {
 public:
  TQtDialogs(IPrompts* prompts, IBeeper* beeper) : FPrompts(prompts), FBeeper(beeper) {}
  std::optional<TNewSource> NewSource(int index, TAppSettings& settings) override;
  std::optional<TNewSource> ChangeSource(const TSessionItem& session, TAppSettings& settings) override;
  std::optional<TTextViewChoice> SelectTextView(const TTextViewRequest& request) override;
  std::optional<TGraphicViewChoice> SelectGraphicView(const TGraphicViewRequest& request) override;
  std::unique_ptr<TLogDefinition> EditLogDefinition(const TLogDefinitionRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const std::string& defaultName, const std::string& filter) override;

 private:
  std::optional<TNewSource> RunConnectionDialog(const TNewSource& start, TAppSettings& settings);

  IPrompts* FPrompts;
  IBeeper* FBeeper;
};

}  // namespace orb
