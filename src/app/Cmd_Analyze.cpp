// orb-cli analyze: the frequency-stability statistics of one logged column,
// with confidence intervals and a sigma-tau plot on request.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "app/Commands.h"
#include "app/SampleCommandOptions.h"
#include "app/StabilityReport.h"
#include "platform/NumberFormat.h"

namespace orb::cli {

namespace {

// Raw texts for --dev and --taus, parsed only in the callback, together with the options that
// RunAnalyze receives.
struct TAnalyzeArguments {
  TSampleCommandOptions Input;
  std::string Deviations = "oadev";
  std::string Taus = "decade";
  TAnalyzeOptions Options;
};

// Used to require the ".svg" ending of --plot; the comparison is case-sensitive, so ".SVG" is
// refused.
bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "decade", "octave", "all" or a comma-separated list of taus in s.
bool ParseTaus(const std::string& text, TAnalyzeOptions& options, std::string& bad) {
  // The three named sets are matched first; any other text is read as a list of taus.
  if (text == "decade" || text == "octave" || text == "all") {
    options.TauSet = text == "decade" ? analysis::tsDecade
                     : text == "octave" ? analysis::tsOctave
                                        : analysis::tsAll;
    return true;
  }
  size_t start = 0;
  // Because the condition is start <= size, the field after a trailing comma is also parsed. That
  // empty field ends up as the bad text, since tau stays 0 or parsing fails.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    double tau = 0;
    // !(tau > 0) also rejects NaN and isfinite rejects infinity, so only positive finite taus
    // reach options.Taus.
    if (!TryTextToFloat(text.substr(start, end - start), tau) || !(tau > 0) ||
        !std::isfinite(tau)) {
      bad = text.substr(start, end - start);
      return false;
    }
    options.Taus.push_back(tau);
    // For the last field, end equals size, so start becomes size + 1 and the loop stops. For
    // example, "1,10": the first pass has end 1 and start 2; the second has end 4 and start 5.
    start = end + 1;
  }
  return true;
}

}  // namespace

void AddAnalyzeCommand(CLI::App& app, TCliContext& context) {
  // Held by shared_ptr so the parsed values outlive AddAnalyzeCommand and reach the callback.
  auto arguments = std::make_shared<TAnalyzeArguments>();
  auto* analyze = app.add_subcommand(
      "analyze", "Frequency-stability statistics of one column of a log file, one sample per line");
  analyze->add_option("--dev", arguments->Deviations,
                      "Comma-separated: adev, oadev, mdev, tdev, hdev, ohdev, totdev, mtie, "
                      "tierms; or all")
      ->capture_default_str();
  analyze->add_option("--taus", arguments->Taus,
                      "decade (1, 2, 4, 10, ...), octave (1, 2, 4, 8, ...), all, or taus in s "
                      "separated by commas")
      ->capture_default_str();
  AddSampleOptions(*analyze, arguments->Input);
  analyze->add_flag("--ci", arguments->Options.Confidence,
                    "Add the noise type alpha and the 68.3 % confidence interval");
  analyze->add_option("--max-samples", arguments->Options.MaxSamples,
                      "Refuse input of more samples (each takes about 36 bytes of memory)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  analyze->add_option("--plot", arguments->Options.PlotFile,
                      "Write the sigma-tau plot with error bars to this SVG file");
  AddSampleFileArgument(*analyze, arguments->Input);

  analyze->callback([&context, arguments] {
    // A copy, so Kinds and Taus are filled in a local value and the shared arguments stay as
    // parsed.
    TAnalyzeOptions options = arguments->Options;
    options.Phase = arguments->Input.Mode == "phase";
    options.IntervalMs = arguments->Input.IntervalMs;
    options.Column = arguments->Input.Column;
    const std::string& file = arguments->Input.File;
    std::string bad;
    // Each check returns before RunOnSampleFile is called, so a bad option never reads any input.
    if (!ParseDeviationList(arguments->Deviations, options.Kinds, bad)) {
      std::cerr << "--dev: unknown statistic \"" << bad << "\"\n";
      context.ExitCode = kExitBadInput;
      return;
    }
    if (!ParseTaus(arguments->Taus, options, bad)) {
      std::cerr << "--taus: not a tau in s: \"" << bad << "\"\n";
      context.ExitCode = kExitBadInput;
      return;
    }
    if (!options.PlotFile.empty() && !EndsWith(options.PlotFile, ".svg")) {
      std::cerr << "--plot: only SVG plots (a name ending in \".svg\")\n";
      context.ExitCode = kExitBadInput;
      return;
    }
    // The title is built on every run, also without --plot; a file name of "-" is shown as
    // standard input.
    options.PlotTitle = (file == "-" ? std::string("standard input") : file) +
                        (options.Phase ? ", phases" : ", fractional frequencies") + ", τ0 = " +
                        FloatToText(options.IntervalMs / 1000.0) + " s";
    context.ExitCode = RunOnSampleFile(file, [&](std::istream& input) {
      return RunAnalyze(input, std::cout, std::cerr, options);
    });
  });
}

}  // namespace orb::cli
