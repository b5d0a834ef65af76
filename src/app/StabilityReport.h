#pragma once
// The core of "orb-cli analyze": one logged column read into phase data, the
// requested statistics over a tau set, their table and the optional plot.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/Deviations.h"
#include "analysis/StabilityAnalysis.h"

namespace orb::cli {

struct TAnalyzeOptions {
  bool Phase = false;        // phases in s; else fractional frequencies
  int IntervalMs = 1000;     // time between two samples
  int Column = 1;            // field number from 1
  std::vector<analysis::TDeviationKind> Kinds{analysis::dkOadev};
  analysis::TTauSetKind TauSet = analysis::tsDecade;
  std::vector<double> Taus;  // in s; replaces TauSet when not empty
  // Every sample is held in memory (about 36 bytes each); more is refused.
  int64_t MaxSamples = 100'000'000;
  bool Confidence = false;
  std::string PlotFile;      // SVG, none when empty
  std::string PlotTitle;
};

// Reads the samples with the rules of "orb-cli adev" (an exact 0, "nan",
// "inf" or "-inf" is a missing value) and writes per statistic a "# NAME"
// line, then per tau "tau_s af n dev", with Confidence also "alpha dev_min
// dev_max" ("nan" where a statistic has no interval). Returns 0; 2 for bad
// input, no samples, more than MaxSamples or a tau of Taus outside the data
// (nothing written to `output` then); 4 when the plot could not be written.
int RunAnalyze(std::istream& input, std::ostream& output, std::ostream& errors,
               const TAnalyzeOptions& options);

// "adev,mdev" or "all" into kinds; false with `bad` set to an unknown name.
bool ParseDeviationList(const std::string& list, std::vector<analysis::TDeviationKind>& kinds,
                        std::string& bad);

}  // namespace orb::cli
