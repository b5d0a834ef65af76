// orb-cli adev: Allan deviation of one logged column, computed by the same
// store the live views use.

#include <iostream>
#include <memory>
#include <string>

#include "app/AdevAnalysis.h"
#include "app/Commands.h"
#include "app/SampleCommandOptions.h"

namespace orb::cli {

namespace {

// Parsed option values, shared between the parser and the callback.
struct TAdevArguments {
  TSampleCommandOptions Input;
  int Decay = 0;
};

}  // namespace

void AddAdevCommand(CLI::App& app, TCliContext& context) {
  // Held by shared_ptr because the callback runs after AddAdevCommand has returned and still needs
  // the values CLI11 parsed into it.
  auto arguments = std::make_shared<TAdevArguments>();
  auto* adev = app.add_subcommand(
      "adev", "Allan deviation of one column of a log file, one sample per line");
  AddSampleOptions(*adev, arguments->Input);
  adev->add_option("--decay", arguments->Decay,
                   "0: mean of all differences; n: exponential forgetting with weight 1/(n+1)")
      ->check(CLI::Range(0, 99))
      ->capture_default_str();
  AddSampleFileArgument(*adev, arguments->Input);

  adev->callback([&context, arguments] {
    TAdevOptions options;
    // Any mode other than "phase" counts as fractional frequencies, which RunAdev leaves unscaled.
    options.Mode = arguments->Input.Mode == "phase" ? amPhaseRes : amFreq;
    options.IntervalMs = arguments->Input.IntervalMs;
    options.Decay = arguments->Decay;
    options.Column = arguments->Input.Column;
    // The lambda hands RunAdev's status to RunOnSampleFile, and that result becomes the exit code.
    context.ExitCode = RunOnSampleFile(arguments->Input.File, [&](std::istream& input) {
      return RunAdev(input, std::cout, std::cerr, options);
    });
  });
}

}  // namespace orb::cli
