// orb: the desktop program. The main window restores the sessions and views
// of the program's folder (or starts with a simulated counter), measures
// until it is closed and saves its state. With --screenshot it renders the
// main window into a PNG after --after-ms and ends.

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "debuglog/LogUnit.h"
#include "notify/ClockAlarmDefs.h"
#include "platform/Files.h"
#include "sensors/SensorSessions.h"
#include "server/DataServerFactory.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/QtUiSeams.h"
#include "ui/system/LogindInhibitor.h"
#include "ui/system/UeventNotifier.h"

namespace {

// The word on the command line that switches professional mode on.
constexpr const char* kProfessionalWord = "profimodus";
constexpr int kDefaultScreenshotMs = 2000;

// SIGTERM, SIGINT and SIGHUP end the program in order: the handler only writes a
// byte that the main thread's event loop reads.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

bool IsProfessional(const QStringList& arguments) {
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName().contains(QStringLiteral("Profi")) ||
         arguments.contains(QString::fromLatin1(kProfessionalWord));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORB"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("ORB: measurement program for multi-channel phase and frequency counters"));
  parser.addHelpOption();
  const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Folder for settings and logs"), QStringLiteral("DIR"));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Render the main window into FILE (PNG) and end"), QStringLiteral("FILE"));
  const QCommandLineOption afterMs(QStringLiteral("after-ms"), QStringLiteral("Wait N ms before the screenshot"),
                                   QStringLiteral("N"), QString::number(kDefaultScreenshotMs));
  parser.addOptions({home, screenshot, afterMs});
  parser.process(app);
  if (parser.isSet(home)) orb::SetHomeFolder(parser.value(home).toStdString());

  orb::TQtPrompts prompts;
  orb::TQtBeeper beeper;
  orb::TMainWindowServices services;
  services.Core.Home = orb::ProgramFolder();
  services.Core.AppBaseName = "orb";
  services.Core.NewClockAlarms = [](const orb::IClock& clock) {
    return std::make_unique<orb::TClockAlarmDefs>(clock);
  };
  orb::TSensorSessionFactory sensors;
  services.Core.Sensors = &sensors;
  orb::TDataServerFactory dataServers{orb::TDataServerSettings{}};
  services.Core.DataServers = &dataServers;
  services.Core.Professional = IsProfessional(parser.positionalArguments());
  // A screenshot run asks nothing: it must end by itself.
  if (!parser.isSet(screenshot)) services.Seams.Prompts = &prompts;
  services.Seams.Beeper = &beeper;
  orb::TQtDesktopOpener opener;
  services.Seams.Opener = &opener;
  orb::TQtDialogs dialogs(services.Seams.Prompts, &beeper);
  services.Seams.Dialogs = &dialogs;
  orb::TLogindInhibitor keepAwake;
  services.Power = &keepAwake;
  orb::TUeventNotifier deviceEvents;
  services.Devices = &deviceEvents;
  int exitCode = 0;
  try {
    orb::MainWindow window(services);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window] { window.SetSessionEnding(); });
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
      stopNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
      QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(gSignalPipe[0], &byte, 1);
        window.SetSessionEnding();
        window.close();
      });
      for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) std::signal(stopSignal, OnStopSignal);
    }
    window.show();
    if (window.LosGehts()) {
      if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        QTimer::singleShot(std::max(0, parser.value(afterMs).toInt()), &window, [&] {
          if (!window.grab().save(file, "PNG")) {
            std::cerr << "orb: cannot write " << file.toStdString() << "\n";
            exitCode = 1;
          }
          window.close();
        });
      }
      const int code = QApplication::exec();
      if (exitCode == 0) exitCode = code;
    } else {
      if (!window.StartUpError().empty()) std::cerr << "orb: " << window.StartUpError() << "\n";
      exitCode = 1;
    }
  } catch (const std::exception& e) {
    // The program's folder or its settings cannot be used (another instance
    // holds it, a file is not what it should be): nothing was saved.
    std::cerr << "orb: " << e.what() << "\n";
    if (!parser.isSet(screenshot)) QMessageBox::critical(nullptr, QStringLiteral("ORB"), QString::fromStdString(e.what()));
    exitCode = 1;
  }
  orb::FinalizeLoggers();
  return exitCode;
}
