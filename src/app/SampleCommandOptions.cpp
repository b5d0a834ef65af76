/*
 * Adds the sample options that several commands share to a CLI11 command and opens the sample
 * source for an analysis callback; capture_default_str shows each struct default in the help.
 */
#include "app/SampleCommandOptions.h"

#include <climits>
#include <fstream>
#include <iostream>

#include "app/Commands.h"

namespace orb::cli {

void AddSampleOptions(CLI::App& command, TSampleCommandOptions& options) {
  command
      .add_option("--mode", options.Mode,
                  "freq: relative frequencies; phase: phases (time error) in seconds")
      ->check(CLI::IsMember({"freq", "phase"}))
      ->capture_default_str();
  command.add_option("--interval-ms", options.IntervalMs, "Time between two samples")
      ->check(CLI::Range(1, INT_MAX))
      ->capture_default_str();
  command
      .add_option("--column", options.Column,
                  "Field number (from 1); fields are separated by blanks, tabs or \";\"")
      ->check(CLI::Range(1, INT_MAX))
      ->capture_default_str();
}

void AddSampleFileArgument(CLI::App& command, TSampleCommandOptions& options) {
  command.add_option("FILE", options.File, "Input file, \"-\" for standard input")
      ->capture_default_str();
}

int RunOnSampleFile(const std::string& file, const std::function<int(std::istream&)>& analysis) {
  // Unties the C++ streams from C stdio for faster reading; this is process-wide and stays in
  // effect after return.
  std::ios::sync_with_stdio(false);
  // "-" reads standard input; any other name is opened in binary so line ends reach the parser as
  // they are.
  if (file == "-") return analysis(std::cin);
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    std::cerr << "cannot open \"" << file << "\"\n";
    // The analysis never runs when the file cannot be opened.
    return kExitBadInput;
  }
  return analysis(input);
}

}  // namespace orb::cli
