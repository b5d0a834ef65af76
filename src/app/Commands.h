#pragma once
// Each orb-cli subcommand lives in its own file and registers itself here.
// A command's callback sets the exit code; the program's options (--home)
// are applied before any callback runs.

#include <CLI/CLI.hpp>

#include <string>

namespace orb::cli {

// The exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitCannotStart = 1;    // program folder, settings, another instance
constexpr int kExitBadInput = 2;       // arguments or input files
constexpr int kExitSourceFailed = 3;   // no source could be opened
constexpr int kExitNotWritten = 4;     // measurement data, settings or a plot not (all) written
// A second stop signal ends a stuck shut-down at once: 128 + the signal.
constexpr int kExitSignalBase = 128;

// The help text's list of them.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 all well; 1 could not start (program folder, settings, another instance); "
    "2 bad arguments or input; 3 no source could be opened; 4 measurement data, settings or a plot "
    "could not be written; 128+N ended by a second signal N during shut-down.";

struct TCliContext {
  std::string Home;  // --home, empty when not given
  int ExitCode = 0;
};

void AddInfoCommand(CLI::App& app, TCliContext& context);
void AddAdevCommand(CLI::App& app, TCliContext& context);
void AddAnalyzeCommand(CLI::App& app, TCliContext& context);
void AddDecodeCommand(CLI::App& app, TCliContext& context);
void AddRunCommand(CLI::App& app, TCliContext& context);
void AddMailCommand(CLI::App& app, TCliContext& context);
void AddSimulateCommand(CLI::App& app, TCliContext& context);
void AddConfigCommand(CLI::App& app, TCliContext& context);

}  // namespace orb::cli
