#include "ui/dialogs/QtUiSeams.h"

#include <QApplication>
#include <QMessageBox>

#include <array>

#include "session/App_Sessions.h"
#include "ui/dialogs/TextViewSelection.h"
#include "sources/QM_ConnectionString.h"

namespace orb {
namespace {

// Colours of new sessions by index, the first the one of a session that
// never chose its colour.
constexpr std::array<int32_t, 4> kNewSessionColors = {0xFFFF00, 0xFF00FF, 0x808000, 0x000080};

}  // namespace

bool TQtPrompts::Ask(const std::string& text) {
  return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQtPrompts::Inform(const std::string& text) {
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(text));
}

void TQtBeeper::Beep() { QApplication::beep(); }

std::optional<TNewSource> TQtDialogs::NewSource(int index) {
  TNewSource source;
  source.OpenString = std::string(kSimulatorName);
  source.ConnectionType = ctDemoNone;
  source.Color = kNewSessionColors[static_cast<size_t>(index) % kNewSessionColors.size()];
  return source;
}

}  // namespace orb

namespace orb {

std::optional<TTextViewChoice> TQtDialogs::SelectTextView(const TTextViewRequest& request) {
  TextViewSelection dialog(QApplication::activeWindow(), FBeeper);
  dialog.Open(request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace orb
