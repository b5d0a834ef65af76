/*
 * Exercises the adev command from both ends. ParseSampleLine turns one text line and a 1-based
 * column into a kind, a value and the raw field. RunAdev reads a stream of such lines and writes a
 * table of tau, averaging factor, number of estimates and deviation to the output, with messages
 * on the error stream. It returns 0 when a table is written and 2 when the input is refused.
 * Frequency input is the default; the mode option switches to phases, scaled by the interval in
 * milliseconds.
 */
#include "app/AdevAnalysis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/NumberFormat.h"
#include "support/TempFolder.h"

namespace orb::cli {
namespace {

// Fields are split on runs of blanks and tabs or on single semicolons, so "1;;3" has an empty
// second field and trailing blanks add no field. A comma alone is read as the decimal point, but a
// field holding both a comma and a point is not a number. Magnitudes beyond 1e100 are out of range
// rather than values.
TEST(AdevAnalysis, SampleLineFields) {
  const struct {
    const char* line;
    int column;
    TSampleLineKind kind;
    double value;
  } cases[] = {
      {"1.5", 1, slValue, 1.5},
      {"  2,5\t", 1, slValue, 2.5},
      {"1 \t 2   3e-9\r", 3, slValue, 3e-9},
      {"a;b; -4,25 ;d", 3, slValue, -4.25},
      {"1;;3", 3, slValue, 3},
      {"", 1, slSkip, 0},
      {" \t", 1, slSkip, 0},
      {"# tau adev", 1, slSkip, 0},
      {"  #", 2, slSkip, 0},
      {"1 2", 3, slNoField, 0},
      {"1;2 ", 3, slNoField, 0},
      {"1;;3", 2, slNotANumber, 0},
      {"1;", 2, slNotANumber, 0},
      {"x 2", 1, slNotANumber, 0},
      {"1.000,5", 1, slNotANumber, 0},
      {"1,5.0", 1, slNotANumber, 0},
      {"inf", 1, slMissing, 0},
      {"1 -Inf", 2, slMissing, 0},
      {"nan", 1, slMissing, 0},
      {"-1e100", 1, slValue, -1e100},
      {"-1e101", 1, slOutOfRange, 0},
      {"1.7e308", 1, slOutOfRange, 0},
  };
  for (const auto& c : cases) {
    const TSampleLine result = ParseSampleLine(c.line, c.column);
    EXPECT_EQ(result.Kind, c.kind) << '"' << c.line << "\" column " << c.column;
    if (c.kind == slValue) {
      // Only slValue carries a number worth comparing; the other kinds are checked by Kind alone.
      EXPECT_EQ(result.Value, c.value) << c.line;
    }
  }
  // Field keeps the raw text of the requested field, which the error messages quote.
  EXPECT_EQ(ParseSampleLine("1 abc 3", 2).Field, "abc");
}

// The NBS 9-point frequency set with comments, both separators and a
// second column.
constexpr const char* kNbsFrequencyFile =
    "# time;y\n"
    "1;892\n2; 809,0\n\n3;823\n4;798\n5;671\n6;644\n7;883\n8;903.0\n9;677\n";

// At tau 1 the eight first differences of 892, 809, 823, 798, 671, 644, 883, 903, 677 have squares
// summing to 133165, and sqrt(133165 / (2 * 8)) = 91.229. At tau 2 the pair means 850.5, 810.5,
// 657.5 and 893 leave three differences, and sqrt(80469.25 / 6) = 115.81; the ninth sample is in
// no pair.
TEST(AdevAnalysis, FrequencyTableOfAFile) {
  test::TTempFolder folder;
  test::WriteFile(folder / "freq.txt", kNbsFrequencyFile);
  std::ifstream input(folder / "freq.txt", std::ios::binary);
  std::ostringstream output, errors;
  TAdevOptions options;
  options.Column = 2;
  EXPECT_EQ(RunAdev(input, output, errors, options), 0) << errors.str();
  EXPECT_EQ(output.str(),
            "# tau_s factor estimates adev\n"
            "1 1 8 9.122945e+01\n"
            "2 2 3 1.158082e+02\n");
}

TEST(AdevAnalysis, PhaseTableUsesTheInterval) {
  // The same set integrated to phases in seconds at 0.5 s per sample.
  std::string text;
  // Each step adds y * 0.5 s, so a second difference of x is half a frequency difference. Divided
  // by tau 0.5 it gives back that difference, and the first row equals the frequency table's.
  double x = 1;
  text += "1\n";
  for (const double y : {892, 809, 823, 798, 671, 644, 883, 903, 677}) {
    x += y * 0.5;
    text += FloatToFixed(x, 1) + "\n";
  }
  std::istringstream input(text);
  std::ostringstream output, errors;
  TAdevOptions options;
  options.Mode = amPhaseRes;
  options.IntervalMs = 500;
  EXPECT_EQ(RunAdev(input, output, errors, options), 0) << errors.str();
  EXPECT_EQ(output.str(),
            "# tau_s factor estimates adev\n"
            "0.5 1 8 9.122945e+01\n"
            "1 2 3 3.693576e+01\n");
}

// Each refusal exits with 2 and leaves the output empty. The error names only the first bad line,
// counted from 1 with comment lines included.
TEST(AdevAnalysis, BadLinesStopWithTheLineNumber) {
  const struct {
    const char* text;
    int column;
    const char* error;
  } cases[] = {
      {"1;2\n# c\n3;x4\n5;6\n", 2, "line 3: field 2 is not a number: \"x4\"\n"},
      {"1 2\n3\n", 2, "line 2: no field 2\n"},
      // Control bytes of a bad line never reach the terminal as they are.
      {"1\n\x1b[2J\x07x\n", 1, "line 2: field 1 is not a number: \"\\x1b[2J\\x07x\"\n"},
      // Squares of such values overflow: the table would show "inf".
      {"1e308\n-1e308\n1e308\n", 1, "line 1: field 1 is out of range (beyond ±1e100): \"1e308\"\n"},
      {"", 1, "no samples\n"},
      {"nan\n-inf\n", 1, "2 missing values (nan, inf or -inf)\nno samples\n"},
  };
  for (const auto& c : cases) {
    std::istringstream input(c.text);
    std::ostringstream output, errors;
    TAdevOptions options;
    options.Column = c.column;
    EXPECT_EQ(RunAdev(input, output, errors, options), 2);
    EXPECT_EQ(errors.str(), c.error);
    EXPECT_EQ(output.str(), "");
  }
}

// A log cut off by a crash: its last line has no line end and may be any
// part of a number, so it is no sample.
TEST(AdevAnalysis, ACutOffLastLineIsSkippedWithAWarning) {
  // The cut stream's fourth line has no newline. The expectation is the same table as for the
  // three whole lines, exit 0, and one warning line.
  std::istringstream cut("1e-12\n2e-12\n3e-12\n4e-1");
  std::istringstream whole("1e-12\n2e-12\n3e-12\n");
  std::ostringstream cutOutput, wholeOutput, errors, wholeErrors;
  TAdevOptions options;
  EXPECT_EQ(RunAdev(cut, cutOutput, errors, options), 0);
  EXPECT_EQ(RunAdev(whole, wholeOutput, wholeErrors, options), 0);
  EXPECT_EQ(cutOutput.str(), wholeOutput.str());
  EXPECT_EQ(errors.str(), "line 4: no line end, skipped as cut off\n");
}

}  // namespace
}  // namespace orb::cli
