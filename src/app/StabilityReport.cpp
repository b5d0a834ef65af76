/*
 * Turns one column of logged samples into stability tables and an optional sigma-tau plot.
 * RunAnalyze reads the values through ReadSampleColumn and turns an exact 0 into NaN as a missing
 * value. It builds phase data from phases or from frequencies and checks any requested taus
 * against the reach of the chosen statistics. Then, for each kind, it picks averaging factors,
 * runs AnalyzeStability, appends a text table and keeps the series for the plot.
 * ParseDeviationList fills the kind list from a comma-separated option.
 */
#include "app/StabilityReport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "analysis/SigmaTauPlot.h"
#include "app/Commands.h"
#include "app/SampleInput.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"

namespace orb::cli {

using namespace analysis;

namespace {

constexpr int kDigits = 6;  // after the point of the mantissa: 7 significant

// Any non-finite value, NaN or infinite, prints as "nan", so a point without a deviation or
// interval keeps its column.
std::string Scientific(double value) {
  return std::isfinite(value) ? FloatToScientific(value, kDigits) : "nan";
}

// Space-separated columns, one line per point; the order of the fields here is the table format of
// the command.
void AppendTable(std::string& text, TDeviationKind kind,
                 const std::vector<TStabilityPoint>& points, bool confidence) {
  text += "# " + std::string(DeviationName(kind)) + "\n";
  for (const TStabilityPoint& p : points) {
    text += FloatToText(p.Tau) + " " + IntToText(p.Factor) + " " + IntToText(p.Terms) + " " +
            Scientific(p.Deviation);
    if (confidence) {
      text += " " + IntToText(p.Noise.Alpha) + " " + Scientific(p.Lower) + " " +
              Scientific(p.Upper);
    }
    text += "\n";
  }
}

}  // namespace

bool ParseDeviationList(const std::string& list, std::vector<TDeviationKind>& kinds,
                        std::string& bad) {
  kinds.clear();
  // Only the whole string "all" selects every kind; in "all,adev" the piece "all" is looked up as
  // a key like any other name.
  if (list == "all") {
    for (int k = 0; k < kDeviationKindCount; ++k) kinds.push_back(static_cast<TDeviationKind>(k));
    return true;
  }
  size_t start = 0;
  // "<=" lets the piece after the last comma, or a list without commas, be read; for "adev,mdev"
  // the pieces are [0,4) and [5,9), then start becomes 10 and the loop ends.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    bool known = false;
    for (int k = 0; k < kDeviationKindCount && !known; ++k) {
      const auto kind = static_cast<TDeviationKind>(k);
      if (name == DeviationKey(kind)) {
        known = true;
        // A name given twice is kept once, in the order first seen.
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
      }
    }
    if (!known) {
      bad = name;
      return false;
    }
    start = end + 1;
  }
  return true;
}

namespace {

// A tau asked for by value must be a multiple of tau0 that some requested
// statistic reaches with the data at hand.
bool TausInsideTheData(const TAnalyzeOptions& options, const TPhaseData& data, std::ostream& errors) {
  int64_t maxFactor = 0;
  // A tau only has to fit the statistic with the longest reach, so the largest factor over all
  // requested kinds is the limit.
  for (const TDeviationKind kind : options.Kinds) maxFactor = std::max(maxFactor, MaxAveragingFactor(kind, data.Size()));
  for (const double tau : options.Taus) {
    // A tau is rounded to the nearest multiple of tau0. With tau0 = 1 s, 2.4 s becomes factor 2
    // and is accepted, while 0.4 s rounds to 0 and is refused.
    const double factor = std::round(tau / data.Tau0());
    if (factor < 1 || factor > static_cast<double>(maxFactor)) {
      errors << "--taus: " << FloatToText(tau) << " s is outside the data (" << FloatToText(data.Tau0())
             << " s to " << FloatToText(static_cast<double>(maxFactor) * data.Tau0()) << " s)\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int RunAnalyze(std::istream& input, std::ostream& output, std::ostream& errors,
               const TAnalyzeOptions& options) {
  std::vector<double> samples;
  int64_t present = 0;
  // present counts the real values, while samples also keeps the missing ones as NaN so that every
  // later sample stays at its own time step.
  const int status = ReadSampleColumn(input, errors, {options.Column, options.MaxSamples}, [&](double value) {
    // The log files write a missing value as an exact 0.
    present += value == 0 || std::isnan(value) ? 0 : 1;
    samples.push_back(value == 0 ? std::numeric_limits<double>::quiet_NaN() : value);
  });
  if (status != 0) return status;
  // ReadSampleColumn counts 0 as a value, so a column of only zeros gets past it and is refused
  // here.
  if (present == 0) {
    errors << kNoSamples << "\n";
    return kExitBadInput;
  }

  // IntervalMs 250 gives tau0 = 0.25 s.
  const double tau0 = options.IntervalMs / 1000.0;
  const TPhaseData data = options.Phase ? TPhaseData::FromPhases(samples, tau0)
                                        : TPhaseData::FromFrequencies(samples, tau0);
  if (!TausInsideTheData(options, data, errors)) return kExitBadInput;
  std::string text;
  std::vector<TPlotSeries> plot;
  for (const TDeviationKind kind : options.Kinds) {
    // Each kind reaches a different largest factor for the same data size, so the factors are
    // chosen per kind.
    const int64_t maxFactor = MaxAveragingFactor(kind, data.Size());
    const std::vector<int64_t> factors = options.Taus.empty()
                                             ? AveragingFactors(options.TauSet, maxFactor)
                                             : AveragingFactorsOf(options.Taus, tau0, maxFactor);
    TPlotSeries series{std::string(DeviationName(kind)), IsTimeDeviation(kind),
                       AnalyzeStability(kind, data, factors, options.Confidence)};
    AppendTable(text, kind, series.Points, options.Confidence);
    plot.push_back(std::move(series));
  }
  // The text goes out only after every table is built, so a refusal above leaves output empty.
  output << text;
  output.flush();
  // The table is already written when the plot fails, so kExitNotWritten still comes with a full
  // table.
  if (options.PlotFile.empty()) return kExitOk;
  std::string error;
  if (!WriteFileAtomic(options.PlotFile, SigmaTauSvg(plot, options.PlotTitle), error)) {
    errors << "plot not written: " << error << "\n";
    return kExitNotWritten;
  }
  return kExitOk;
}

}  // namespace orb::cli
