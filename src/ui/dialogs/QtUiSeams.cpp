/*
 * Implements the program's seams with Qt: message boxes and dialogs open over the active window,
 * while beeps and file opening go to QApplication and QDesktopServices. Every dialog runs modally
 * with exec(), and a dialog closed without Ok gives the caller nullopt or nullptr. NewSource and
 * ChangeSource share the connection dialog through RunConnectionDialog, which returns the dialog's
 * five open parameters.
 */
#include "ui/dialogs/QtUiSeams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>

#include <array>

#include "session/App_Sessions.h"
#include "settings/App_Settings.h"
#include "sources/DeviceEnumeration.h"
#include "sources/QM_ConnectionString.h"
#include "ui/dialogs/ConnectionSettings.h"
#include "ui/dialogs/LogDefinitionDialog.h"
#include "ui/dialogs/SelectIPFromHost.h"
#include "ui/dialogs/GraphicViewSelection.h"
#include "ui/dialogs/TextViewSelection.h"

namespace orb {
namespace {

// Colours of new sessions by index, the first the one of a session that
// never chose its colour.
constexpr std::array<int32_t, 4> kNewSessionColors = {0xFFFF00, 0xFF00FF, 0x808000, 0x000080};

// The index wraps around the table: index 5 gives 5 % 4 = 1, the second colour.
int32_t NewSessionColor(int index) { return kNewSessionColors[static_cast<size_t>(index) % kNewSessionColors.size()]; }

// Matches the resolver the connection dialog expects; it takes whatever addresses the system
// resolver returns and reports success without touching the error.
bool ResolveHost(const std::string& name, std::vector<std::string>& addresses, std::string& /*error*/) {
  addresses = TSystemConnectionEnvironment().ResolveHost(name);
  return true;
}

std::optional<std::string> ChooseAddress(const std::string& host, const std::vector<std::string>& addresses) {
  SelectIPFromHost dialog(QApplication::activeWindow());
  dialog.SetHost(host);
  dialog.SetIPs(addresses);
  // A cancelled dialog and Ok without a chosen address both give nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.GetIP().empty()) return std::nullopt;
  return dialog.GetIP();
}

}  // namespace

bool TQtPrompts::Ask(const std::string& text) {
  // True only for Yes; any other answer counts as No.
  return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQtPrompts::Inform(const std::string& text) {
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(text));
}

void TQtBeeper::Beep() { QApplication::beep(); }

bool TQtDesktopOpener::Open(const std::string& path) {
  // The path becomes a file URL; the result is whether the desktop could open it.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::optional<TNewSource> TQtDialogs::NewSource(int index, TAppSettings& settings) {
  // Without prompts no dialog is shown: the simulator with the demo connection type and the
  // index's colour is returned directly.
  if (FPrompts == nullptr) {
    TNewSource source;
    source.OpenString = std::string(kSimulatorName);
    source.ConnectionType = ctDemoNone;
    source.Color = NewSessionColor(index);
    return source;
  }
  TNewSource start;
  // Without a remembered choice (a first start) the dialog offers the
  // built-in simulator, so that "Ok" gives a running demo.
  start.ConnectionType = settings.GetValue("ConnectionType", int32_t{ctDemoNone});
  start.Color = NewSessionColor(index);
  return RunConnectionDialog(start, settings);
}

std::optional<TNewSource> TQtDialogs::ChangeSource(const TSessionItem& session, TAppSettings& settings) {
  // Without prompts nothing is asked and the session keeps its source.
  if (FPrompts == nullptr) return std::nullopt;
  TNewSource start;
  // The dialog starts from the session's current parameters.
  start.OpenString = session.OpenString();
  start.ConnectionType = session.ConnectionType();
  start.SessionType = session.SessionType();
  start.FriendlyName = session.FriendlyName();
  start.Color = session.Color();
  return RunConnectionDialog(start, settings);
}

std::optional<TNewSource> TQtDialogs::RunConnectionDialog(const TNewSource& start, TAppSettings& settings) {
  // Devices are enumerated each time the dialog opens. The dialog gets this object as its dialog
  // factory, so it can open further dialogs through it.
  ConnectionSettings dialog(QApplication::activeWindow(), settings, {FPrompts, FBeeper, this}, ResolveHost,
                            ChooseAddress, EnumerateDevices());
  dialog.SetOpenParams(start.OpenString, start.ConnectionType, start.SessionType, start.FriendlyName, start.Color);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  TNewSource source;
  source.OpenString = dialog.GetOpenString();
  source.ConnectionType = dialog.GetConnectionType();
  source.SessionType = dialog.GetSessionType();
  source.FriendlyName = dialog.GetFriendlyName();
  source.Color = dialog.GetColor();
  return source;
}

std::optional<TTextViewChoice> TQtDialogs::SelectTextView(const TTextViewRequest& request) {
  TextViewSelection dialog(QApplication::activeWindow(), FBeeper);
  // The request fills the dialog before it runs.
  dialog.Open(request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::optional<TGraphicViewChoice> TQtDialogs::SelectGraphicView(const TGraphicViewRequest& request) {
  GraphicViewSelection dialog(QApplication::activeWindow(), FBeeper);
  dialog.Open(request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::unique_ptr<TLogDefinition> TQtDialogs::EditLogDefinition(const TLogDefinitionRequest& request) {
  TUiSeams seams;
  seams.Prompts = FPrompts;
  seams.Beeper = FBeeper;
  seams.Dialogs = this;
  LogDefinitionDialog dialog(QApplication::activeWindow(), seams, request);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  // The accepted dialog hands over its definition, which the caller then owns.
  return dialog.TakeDefinition();
}

std::optional<std::string> TQtDialogs::ChooseSaveFile(const std::string& defaultName, const std::string& filter) {
  const QString name = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                                    QString::fromStdString(defaultName), QString::fromStdString(filter));
  // A cancelled file dialog returns an empty name.
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

}  // namespace orb
