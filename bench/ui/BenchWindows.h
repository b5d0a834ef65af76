/*
 * Shared by the window benchmarks: one QApplication built on the first call and reused by every
 * later caller, and a dialog factory that answers each new-source request with one fixed
 * connection string and declines every other dialog.
 */
#pragma once
// What the window benchmarks share: one offscreen application and a dialog
// double whose every new source is one connection string.

#include <QApplication>
#include <string>

#include "ui/dialogs/UiSeams.h"

namespace orb::bench {

inline QApplication& OffscreenApp() {
  // These are static because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "orb_bench";
  static char* argv[] = {name, nullptr};
  // This must run before the QApplication constructor reads the variable. A platform already
  // chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

class TOpenDialogs final : public IDialogFactory {
 public:
  explicit TOpenDialogs(std::string open) : FOpen(std::move(open)) {}
  std::optional<TNewSource> NewSource(int, TAppSettings&) override { return TNewSource{FOpen, 0, "", 0xFFFF00}; }
  std::optional<TNewSource> ChangeSource(const TSessionItem&, TAppSettings&) override { return std::nullopt; }
  std::optional<TTextViewChoice> SelectTextView(const TTextViewRequest&) override { return std::nullopt; }
  std::optional<TGraphicViewChoice> SelectGraphicView(const TGraphicViewRequest&) override { return std::nullopt; }
  std::unique_ptr<TLogDefinition> EditLogDefinition(const TLogDefinitionRequest&) override { return nullptr; }
  std::optional<std::string> ChooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }

 private:
  std::string FOpen;
};

}  // namespace orb::bench
