// Contrast colours, captions, decimal alignment and font fitting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/ContrastColor.h"
#include "display/DecimalAlignment.h"
#include "display/TextFitting.h"
#include "display/ViewCaption.h"
#include "display/ViewKinds.h"
#include "display/FixedMeasurer.h"

namespace orb {
namespace {

TEST(ContrastColorTest, WhiteOnDarkBlackOnTheRest) {
  const struct {
    int32_t Background;
    int32_t Text;
  } cases[] = {{0x00FF00, kBlack}, {0x0000FF, kWhite}, {0x000000, kWhite}, {0xFF80C0, kWhite},
               {0xFFFFFF, kBlack}, {0xC0C0C0, kBlack}, {0x20A5DA, kBlack}, {0x7F000000, kWhite}};
  // Pure blue gets white but pure green gets black, so the choice is not made by the plain sum of
  // the channels.
  for (const auto& c : cases) EXPECT_EQ(ContrastTextColor(c.Background), c.Text) << std::hex << c.Background;
}

TEST(ViewCaptionTest, TitlesAndTwinNumbers) {
  // Without an own title, the caption is "[session: name]" followed by the prefix. The name part
  // is dropped when empty, and an own title replaces all of it.
  EXPECT_EQ(ViewTitle("", "B", "Lab", "Text: Phase "), "[B: Lab] Text: Phase ");
  EXPECT_EQ(ViewTitle("", "A", "", "Text: "), "[A] Text: ");
  EXPECT_EQ(ViewTitle("Mine", "A", "Lab", "Text: "), "Mine");
  EXPECT_EQ(ViewCaption("Mine", 0), "Mine");
  // A non-zero number is appended after three blanks, in parentheses.
  EXPECT_EQ(ViewCaption("Mine", 2), "Mine   (2)");

  const struct {
    std::vector<std::string> Titles;
    std::vector<int> Numbers;
  } cases[] = {
      {{}, {}},
      {{"a", "b"}, {0, 0}},
      {{"a", "a"}, {1, 2}},
      {{"a", "b", "a", "b", "a"}, {1, 1, 2, 2, 3}},
      {{"x", "a", "x"}, {1, 0, 2}},
  };
  // A title that appears once gets 0. Each repeated title is numbered 1, 2, 3 in the order it
  // appears, separately per title.
  for (const auto& c : cases) EXPECT_EQ(SameCaptionNumbers(c.Titles), c.Numbers);
}

TEST(ViewKindsTest, OldNumbersConvert) {
  const int expected[] = {0, 1, 1, 1, 3, 3, 3, 3, 8, 9, 4, 7, 1, 1, 3, 6, 2, 5, 0};
  // The table is indexed by the old number from 0 to 18. An out-of-range number such as -1 gives
  // 0.
  for (int old = 0; old < 19; ++old) EXPECT_EQ(ConvertOldViewKind(old), expected[old]) << old;
  EXPECT_EQ(ConvertOldViewKind(-1), 0);
}

TEST(DecimalAlignmentTest, SeparatorBecomesTheWindowsOne) {
  const struct {
    const char* In;
    char Separator;
    const char* Out;
  } cases[] = {{"1.5", ',', "1,5"},     {"1,5", '.', "1.5"},   {"1.5", '.', "1.5"},
               {".5", ',', ".5"},       {"-0.25", ',', "-0,25"}, {"1,234.5", ',', "1,234,5"},
               {"12", ',', "12"}};
  // A dot or comma between digits becomes the given separator, and a thousands comma before the
  // dot stays. A separator at the very start is left as it is.
  for (const auto& c : cases) EXPECT_EQ(ToWindowSeparator(c.In, c.Separator), c.Out) << c.In;
}

// Width of the text right of the separator, as the right-aligned cell draws it.
double RightOfSeparator(const std::string& cell, const ITextMeasurer& measurer) {
  // When there is no ',', find returns npos, and npos + 1 wraps to 0, so the whole cell is
  // measured.
  return measurer.Width(cell.substr(cell.find(',') + 1), 10);
}

TEST(DecimalAlignmentTest, ShorterFractionsArePaddedFromTheTickAfter) {
  test::TFixedMeasurer measurer;
  TColumnSpan column;
  // The value is trimmed, the prefix character is put in front, and '.' becomes ','.
  EXPECT_EQ(AlignCell(" 1.5 ", ' ', ',', column, measurer, 10).Text, " 1,5");
  const TAlignedCell wide = AlignCell("12.25", ' ', ',', column, measurer, 10);
  EXPECT_TRUE(wide.Wider);
  const TAlignedCell padded = AlignCell("1.5", ' ', ',', column, measurer, 10);
  // "12.25" widened the column to two fraction digits. With this measurer a digit is 0.6 and a
  // blank 0.3 of the size, so "1,5" is padded with two blanks to match.
  EXPECT_EQ(padded.Text, " 1,5  ");  // two blanks are as wide as one "0"
  EXPECT_FALSE(padded.Wider);
  EXPECT_EQ(RightOfSeparator(padded.Text, measurer), RightOfSeparator(wide.Text, measurer));
  // The span remembers the length of the longest text, "12.25".
  EXPECT_EQ(column.MaxTextLength, 5);
}

TEST(DecimalAlignmentTest, PrefixAndEmptyValues) {
  test::TFixedMeasurer measurer;
  TColumnSpan column{5, 2, 3};
  EXPECT_EQ(AlignCell("3.25", 'A', '.', column, measurer, 10).Text, "A3.25");
  // An empty value pads to the fraction, then shows as dashes.
  EXPECT_EQ(AlignCell("", ' ', '.', column, measurer, 10).Text, "-----");
  // Text of blanks only is treated as empty.
  EXPECT_EQ(AlignCell("   ", ' ', '.', column, measurer, 10).Text, "-----");
}

// Client and outer widths are equal, so no scroll bar is assumed.
TTextFitInput SixColumns(int width) {
  TTextFitInput input;
  input.ClientWidth = width;
  input.OuterWidth = width;
  for (int k = 0; k < 6; ++k) {
    input.Samples.push_back(std::string(15, '0'));
    input.Captions.push_back("Frequency Absolute");
  }
  return input;
}

// Stepping by 7 up to 3000 shows that fitting finishes for every width. Unless the minimum size
// was reached, the header, 8 extra pixels and every column must fit, and each column must hold its
// sample.
TEST(TextFittingTest, EndsForEveryWidthAndFitsWhatItLaysOut) {
  test::TFixedMeasurer measurer;
  for (int width = 0; width <= 3000; width += 7) {
    const TTextFit fit = FitTextColumns(SixColumns(width), measurer);
    if (!fit.Fitted) continue;
    EXPECT_GE(fit.FontSize, TTextFit::kMinFontSize);
    EXPECT_LE(fit.FontSize, TTextFit::kMaxFontSize);
    if (fit.FontSize == TTextFit::kMinFontSize) continue;  // too narrow to fit at all
    int used = fit.HeaderWidth + 8;
    for (size_t k = 0; k < fit.ColumnWidths.size(); ++k) {
      used += fit.ColumnWidths[k];
      EXPECT_GE(fit.ColumnWidths[k], measurer.Width(std::string(15, '0'), fit.FontSize)) << width;
    }
    EXPECT_LE(used, width) << width;
    EXPECT_GE(fit.CaptionFontSize, TTextFit::kMinCaptionFontSize);
  }
  // Ten pixels cannot hold six columns at any size.
  EXPECT_FALSE(FitTextColumns(SixColumns(10), measurer).Fitted);
}

TEST(TextFittingTest, GrowsAndShrinksWithTheWindowWithinItsLimits) {
  test::TFixedMeasurer measurer;
  TTextFitInput one;
  one.Samples = {"000000"};
  one.Captions = {"Phase"};
  const struct {
    int Width;
    int Start;
    int Font;
  } cases[] = {{300, 13, 57}, {300, 100, 57}, {120, 13, 22}, {100000, 13, TTextFit::kMaxFontSize}};
  for (const auto& c : cases) {
    one.ClientWidth = one.OuterWidth = c.Width;
    one.StartFontSize = c.Start;
    const TTextFit fit = FitTextColumns(one, measurer);
    ASSERT_TRUE(fit.Fitted);
    EXPECT_EQ(fit.FontSize, c.Font) << c.Width;
    EXPECT_EQ(fit.RowHeight, TextRowHeight(fit.FontSize));
  }
  // A scroll bar costs one size.
  one.ClientWidth = 300;
  one.OuterWidth = 317;
  one.StartFontSize = 13;
  // An outer width larger than the client width means a scroll bar, which takes one size off: 57
  // becomes 56.
  EXPECT_EQ(FitTextColumns(one, measurer).FontSize, 56);

  // Four rows in 120 pixels: the height decides.
  one.OuterWidth = 300;
  one.ClientHeight = 120;
  one.Rows = 4;
  const TTextFit low = FitTextColumns(one, measurer);
  EXPECT_EQ(low.FontSize, 15);
  // The caption row plus four rows, each one pixel taller than RowHeight, plus one more pixel,
  // must fit into the 120 pixels.
  EXPECT_LE(low.CaptionRowHeight + 4 * (low.RowHeight + 1) + 1, 120);
}

}  // namespace
}  // namespace orb
