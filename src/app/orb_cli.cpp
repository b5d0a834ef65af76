// orb-cli: the headless ORB program.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "app/Commands.h"
#include "debuglog/LogUnit.h"
#include "platform/Files.h"
#include "settings/App_Settings.h"

int main(int argc, char** argv) {
  using namespace orb::cli;
  CLI::App app{"ORB: measurement program for multi-channel phase and frequency counters"};
  app.footer(kExitStatusHelp);
  TCliContext context;
  app.add_option("--home", context.Home,
                 "Folder for settings and logs (default: the program's folder)");
  app.require_subcommand(1);
  // "orb-cli run --home DIR" as well as "orb-cli --home DIR run".
  app.fallthrough();
  app.parse_complete_callback([&context] {
    if (!context.Home.empty()) orb::SetHomeFolder(context.Home);
  });

  AddInfoCommand(app, context);
  AddAdevCommand(app, context);
  AddAnalyzeCommand(app, context);
  AddDecodeCommand(app, context);
  AddRunCommand(app, context);
  AddMailCommand(app, context);
  AddSimulateCommand(app, context);
  AddConfigCommand(app, context);
  for (CLI::App* command : app.get_subcommands({})) command->footer(kExitStatusHelp);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  } catch (const std::exception& e) {
    // What a command did not handle itself: never a crash with a signal.
    std::cerr << "orb-cli: " << orb::DescribeSettingsError(e) << "\n";
    orb::FinalizeLoggers();
    return kExitCannotStart;
  }
  orb::FinalizeLoggers();
  return context.ExitCode;
}
