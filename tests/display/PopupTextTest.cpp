/*
 * Checks PopupMessageText, which cuts a report code and the ":" or ";" after it from the front of
 * a text and puts the session letter and ": " before what remains. Also checks WrapPopupText,
 * which splits a long text at blanks into lines of at most kPopupLineWidth.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/PopupText.h"

namespace orb {
namespace {

TEST(PopupTextTest, ReportCodesAreTrimmedAndTheLetterPutInFront) {
  struct TCase {
    std::string text;
    int code;
    std::string letter;
    std::string shown;
  };
  // Where the text does not start with the code, as in the last two rows, it is kept whole. An
  // empty letter adds no prefix at all.
  const TCase cases[] = {
      {"7F22: ; Measurement Count Failure", 32546, "B", "B: Measurement Count Failure"},
      {"7FF9Reference invalid", 32761, "A", "A: Reference invalid"},
      {"7001 VERSION Simulator", 28673, "A", "A: VERSION Simulator"},
      {"7F2", 32546, "A", "A: "},          // shorter than the code
      {"7F22:", 32546, "A", "A: "},        // the colon, nothing after it
      {"7F22: ;", 32546, "A", "A: "},      // a lone semicolon
      {"Data Loss: 3", 31, "C", "C: Data Loss: 3"},
      {"Logfile closed", 92, "", "Logfile closed"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PopupMessageText(c.text, c.code, c.letter), c.shown) << c.text;
  }
}

TEST(PopupTextTest, LongTextsWrapAtBlanksWithinEightyColumns) {
  std::string words;
  while (words.size() < 200) words += "word" + std::to_string(words.size() % 10) + " ";
  // The cut at 200 characters can end inside a word. Joining the three lines with single blanks
  // must rebuild the text exactly, so wrapping only replaces blanks and never drops characters.
  words.resize(200);
  const auto lines = WrapPopupText(words);
  ASSERT_EQ(lines.size(), 3u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), kPopupLineWidth);
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, words);

  // Exactly 80 characters still fit on one line. A word longer than the width is not split and
  // gets a line of its own.
  EXPECT_EQ(WrapPopupText(std::string(80, 'x')).size(), 1u);
  const std::string longWord(100, 'y');
  EXPECT_EQ(WrapPopupText("short " + longWord + " tail"), (std::vector<std::string>{"short", longWord, "tail"}));
}

}  // namespace
}  // namespace orb
