#pragma once
// The options that "adev" and "analyze" share: how the samples are read.

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <string>

namespace orb::cli {

struct TSampleCommandOptions {
  std::string Mode = "freq";  // "freq" or "phase"
  int IntervalMs = 1000;
  int Column = 1;
  std::string File = "-";
};

// --mode, --interval-ms and --column; FILE is added by AddSampleFileArgument
// so that a command's own options come before it in the help.
void AddSampleOptions(CLI::App& command, TSampleCommandOptions& options);
void AddSampleFileArgument(CLI::App& command, TSampleCommandOptions& options);

// Runs `analysis` on standard input ("-") or on the opened file; 2 with a
// message when the file cannot be opened.
int RunOnSampleFile(const std::string& file, const std::function<int(std::istream&)>& analysis);

}  // namespace orb::cli
