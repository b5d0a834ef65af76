/*
 * Tests RunAnalyze, which reads one column of samples and writes one table per deviation kind at
 * the chosen taus, with warnings and errors on the error stream. Analyze feeds a string in, checks
 * the exit code and returns output and errors joined, so each expectation covers both streams. The
 * tests cover the tables with and without confidence intervals, missing values, refusal limits,
 * the kind-list parser and the SVG plot file.
 */
#include "app/StabilityReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace orb::cli {
namespace {

using namespace analysis;

std::string Analyze(const std::string& input, const TAnalyzeOptions& options, int expectedCode = 0) {
  std::istringstream in(input);
  std::ostringstream out, errors;
  EXPECT_EQ(RunAnalyze(in, out, errors, options), expectedCode) << errors.str();
  return out.str() + errors.str();
}

TEST(StabilityReport, TablesWithAndWithoutIntervals) {
  // Nine frequencies (the values of the adev command's test): MTIE is the
  // largest sum of 1 and of 2 neighbours.
  const std::string input = "# y\n892\n809\n823\n798\n671\n644\n883\n903\n677\n";
  TAnalyzeOptions options;
  // The ADEV rows match the adev command's table. MTIE at tau 1 is 903 over nine estimates, and at
  // tau 2 it is 883 + 903 = 1786 over eight pairs.
  options.Kinds = {dkAdev, dkMtie};
  options.Taus = {1, 2};
  EXPECT_EQ(Analyze(input, options),
            "# ADEV\n1 1 8 9.122945e+01\n2 2 3 1.158082e+02\n"
            "# MTIE\n1 1 9 9.030000e+02\n2 2 8 1.786000e+03\n");
  // Confidence adds three more fields to each row. The second line read is the first ADEV row,
  // whose lower and upper bounds must enclose the deviation.
  options.Confidence = true;
  std::istringstream table(Analyze(input, options));
  std::string line;
  std::getline(table, line);
  std::getline(table, line);
  std::istringstream fields(line);
  double tau, factor, terms, dev, alpha, low, high;
  fields >> tau >> factor >> terms >> dev >> alpha >> low >> high;
  EXPECT_LT(low, dev);
  EXPECT_GT(high, dev);
  // MTIE rows also get the extra fields, but their interval is written as nan nan.
  EXPECT_NE(Analyze(input, options).find("\n1 1 9 9.030000e+02 "), std::string::npos);
  EXPECT_NE(Analyze(input, options).find(" nan nan\n"), std::string::npos);  // MTIE: no interval
}

TEST(StabilityReport, ZeroAndNaNAreMissingValuesInBothModes) {
  TAnalyzeOptions options;
  options.Kinds = {dkOadev};
  options.Taus = {1};
  for (const bool phase : {false, true}) {
    options.Phase = phase;
    // zero serves as the reference: replacing the 0 with NaN or an infinity must change nothing
    // but the extra warning line.
    const std::string zero = Analyze("1\n3\n2\n0\n5\n4\n6\n2\n", options);
    // A value the counter did not have is counted on the error stream.
    for (const char* missing : {"NaN", "inf", "-inf"}) {
      const std::string result = Analyze("1\n3\n2\n" + std::string(missing) + "\n5\n4\n6\n2\n", options);
      EXPECT_EQ(result, zero + "1 missing values (nan, inf or -inf)\n") << missing;
    }
    // Frequencies: 9 phases, 7 second differences, the two across step 3
    // gone; phases: 8, 6 terms, the three that read phase 3 gone.
    EXPECT_NE(zero.find(phase ? "\n1 1 3 " : "\n1 1 5 "), std::string::npos) << zero;
  }
}

TEST(StabilityReport, InputWithoutSamplesOrBeyondTheLimitsIsRefused) {
  TAnalyzeOptions options;
  // With a limit of five samples, a sixth line is refused by its line number.
  options.MaxSamples = 5;
  const struct {
    const char* input;
    std::vector<double> taus;
    const char* error;
  } cases[] = {
      {"", {}, "no samples\n"},
      {"# only a comment\n", {}, "no samples\n"},
      {"0\n0\n0\n", {}, "no samples\n"},
      {"nan\ninf\n", {}, "2 missing values (nan, inf or -inf)\nno samples\n"},
      {"1\n1e308\n", {}, "line 2: field 1 is out of range (beyond ±1e100): \"1e308\"\n"},
      {"1\n2\n3\n4\n5\n6\n", {}, "line 6: more than 5 samples (--max-samples)\n"},
      {"1\n2\n3\n4\n", {1e308}, "--taus: 1E308 s is outside the data (1 s to 2 s)\n"},
      {"1\n2\n3\n4\n", {0.0001}, "--taus: 0.0001 s is outside the data (1 s to 2 s)\n"},
  };
  // Four samples allow taus from 1 s to 2 s. A tau outside that range is refused and echoed in the
  // error, 1e308 printed as 1E308.
  for (const auto& c : cases) {
    options.Taus = c.taus;
    EXPECT_EQ(Analyze(c.input, options, 2), c.error) << c.input;
  }
  options.Taus = {1, 2};
  // Five samples are within the limit; with no kinds set, the output starts with the OADEV table.
  EXPECT_EQ(Analyze("1\n2\n3\n4\n5\n", options).substr(0, 8), "# OADEV\n");
}

TEST(StabilityReport, BadLinesAndListsAndThePlotFile) {
  TAnalyzeOptions options;
  EXPECT_EQ(Analyze("1\nx\n", options, 2), "line 2: field 1 is not a number: \"x\"\n");

  std::vector<TDeviationKind> kinds;
  std::string bad;
  // Duplicates are dropped and the first-seen order is kept; "all" yields every kind. Trailing or
  // doubled commas, upper case and the empty list are rejected.
  EXPECT_TRUE(ParseDeviationList("mdev,adev,mdev", kinds, bad));
  EXPECT_EQ(kinds, (std::vector<TDeviationKind>{dkMdev, dkAdev}));
  EXPECT_TRUE(ParseDeviationList("all", kinds, bad));
  EXPECT_EQ(kinds.size(), static_cast<size_t>(kDeviationKindCount));
  for (const char* list : {"adev,", "ADEV", "", "adev,,mdev"}) {
    EXPECT_FALSE(ParseDeviationList(list, kinds, bad)) << list;
  }

  test::TTempFolder folder;
  options.PlotFile = (folder.Path() / "plot.svg").string();
  options.Kinds = {dkOadev, dkTdev};
  options.Confidence = true;
  // The plot includes an axis label for each kind, here TDEV.
  Analyze("1\n3\n2\n4\n5\n4\n6\n2\n7\n1\n", options);
  std::ifstream plot(options.PlotFile);
  std::stringstream svg;
  svg << plot.rdbuf();
  EXPECT_NE(svg.str().find("<svg"), std::string::npos);
  EXPECT_NE(svg.str().find(">TDEV (s)</text>"), std::string::npos);
  options.PlotFile = (folder.Path() / "no" / "such" / "plot.svg").string();
  // A plot path in a folder that does not exist makes the run exit with 4 and report "plot not
  // written: ".
  const std::string result = Analyze("1\n2\n3\n4\n", options, 4);
  EXPECT_NE(result.find("plot not written: "), std::string::npos);
}

}  // namespace
}  // namespace orb::cli
