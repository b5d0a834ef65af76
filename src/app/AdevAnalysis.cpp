/*
 * Feeds each sample of one column into the Allan store shared with the live views, then prints one
 * table row per tau that has estimates. RunAdev sets interval, decay and virtual factors before
 * any data arrives. Phases are scaled to picoseconds. The table is built only after the whole
 * input was read without error.
 */
#include "app/AdevAnalysis.h"

#include <ostream>
#include <string>

#include "data/App_VirtAllanData.h"
#include "platform/NumberFormat.h"

namespace orb::cli {

namespace {

// The counter store's tau grid: 1 .. 2000000 samples.
constexpr int kTauMax = 19;

std::string Table(const TVirtAllanData& store) {
  std::string table = "# tau_s factor estimates adev\n";
  const TInt64Array counts = store.GetADEVCounts();
  for (size_t j = 0; j < counts.size(); ++j) {
    // Grid taus with no estimate, for example those longer than the data covers, get no row.
    if (counts[j] == 0) continue;
    const int64_t factor = store.Taus()[j];
    // Tau in seconds from the factor and the interval; for example, factor 20 at 1000 ms gives 20
    // s.
    const double tauSeconds = static_cast<double>(factor) * store.IntervalMs() / 1000.0;
    table += FloatToText(tauSeconds) + " " + std::to_string(factor) + " " +
             std::to_string(counts[j]) + " " +
             FloatToScientific(store.GetAdev(0, static_cast<int>(j)), 6) + "\n";
  }
  return table;
}

}  // namespace

int RunAdev(std::istream& input, std::ostream& output, std::ostream& errors,
            const TAdevOptions& options) {
  TVirtAllanData store(-1, kTauMax, options.Mode);
  store.SetIntervalMs(options.IntervalMs);
  store.SetDecayConst(options.Decay);
  store.SetVirtualFactors(1);
  // Phases come in seconds; the phase store takes picoseconds.
  const double scale = options.Mode == amFreq ? 1.0 : 1e12;

  const int status = ReadSampleColumn(input, errors, {options.Column}, [&](double sample) {
    const double value = sample * scale;
    store.AddData(std::span(&value, 1));
  });
  if (status != 0) return status;
  output << Table(store);
  return 0;
}

}  // namespace orb::cli
