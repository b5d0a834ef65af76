/*
 * These tests check NumberFormat's text conversions: floats in default, shortest, fixed,
 * padded-width, general and scientific form, text back to floats and integers, hex, digit grouping
 * and decimal separator swapping. Most float cases run through both a dot and a comma format, and
 * the expected strings differ only in the decimal character. Table cases pin exact strings. Seeded
 * random loops check that default text parses back within 1e-14 relative, that shortest text
 * parses back bit for bit, and that fixed output equals std::to_chars. The fixed seeds make the
 * random values the same on every run.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "platform/NumberFormat.h"
#include "platform/NumberFormatPrecision.h"

namespace orb {
namespace {

// These are the two formats the tests use: '.' or ',' as the first field, each paired with the
// other character.
const NumberFormat kDot{'.', ','};
const NumberFormat kComma{',', '.'};

TEST(NumberFormat, DefaultFloatFormatTable) {
  struct Case {
    double value;
    const char* dot;
    const char* comma;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Default text drops trailing zeros and writes plain digits from 1e-5 up to fifteen integer
  // digits, and an unpadded E exponent outside that range. For example, 9.99e-6 lies below 1e-5
  // and becomes 9.99E-6, while 999999999999999.9 rounds at fifteen digits to 1E15. Negative zero
  // prints as 0, and NaN and the infinities are upper-case words that are the same in both
  // formats.
  const Case cases[] = {
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {1.0, "1", "1"},
      {-2.5, "-2.5", "-2,5"},
      {10e6, "10000000", "10000000"},
      {0.1, "0.1", "0,1"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {1e-5, "0.00001", "0,00001"},
      {1.25e-5, "0.0000125", "0,0000125"},
      {9.99e-6, "9.99E-6", "9,99E-6"},
      {1e-9, "1E-9", "1E-9"},
      {-2.5e-7, "-2.5E-7", "-2,5E-7"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {999999999999999.4, "999999999999999", "999999999999999"},
      {999999999999999.9, "1E15", "1E15"},
      {1.5e20, "1.5E20", "1,5E20"},
      {1e100, "1E100", "1E100"},
      {std::nan(""), "NAN", "NAN"},
      {inf, "INF", "INF"},
      {-inf, "-INF", "-INF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToText(c.value, kDot), c.dot) << c.value;
    EXPECT_EQ(FloatToText(c.value, kComma), c.comma) << c.value;
  }
}

// Values span roughly 1e-30 to 1e31 with either sign. The tolerance is relative because default
// text keeps at most fifteen digits. Formatting the parsed value must reproduce the same text, so
// print-then-parse is stable.
TEST(NumberFormat, DefaultFloatFormatRoundTripsThroughTheParser) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    for (const NumberFormat& format : {kDot, kComma}) {
      const std::string text = FloatToText(value, format);
      double parsed = 0;
      ASSERT_TRUE(TryTextToFloat(text, parsed, format)) << text;
      EXPECT_NEAR(parsed, value, std::fabs(value) * 1e-14) << text;
      EXPECT_EQ(FloatToText(parsed, format), text);
    }
  }
}

// EXPECT_EQ on doubles demands a bit-exact read-back, which default text with fifteen digits would
// not give.
TEST(NumberFormat, ShortestTextReadsBackExactly) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (int i = 0; i < 10000; ++i) {
    const double value = any(random);
    double parsed = 0;
    ASSERT_TRUE(TryTextToFloat(FloatToShortestText(value, kComma), parsed, kComma));
    EXPECT_EQ(parsed, value);
  }
  EXPECT_EQ(FloatToShortestText(1.5, kComma), "1,5");
}

// Two decimals at precision 5: rounded to five significant digits, and the
// exponent form once the integer part needs more than five.
TEST(NumberFormat, FixedNotationWithPrecision) {
  // 12345.678 rounds to five significant digits, 12346, and is then padded to two decimals.
  // 99999.996 rounds up to 100000, which needs six integer digits, so it takes the exponent form
  // 1E5. 0.000123 has no significant digit within two decimals and prints 0,00.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {21.5, "21,50"},          {-1234.567, "-1234,60"},  {12345.678, "12346,00"},
      {99999.996, "1E5"},       {123456.0, "1,2346E5"},   {-2.5e30, "-2,5E30"},
      {0.000123, "0,00"},       {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToFixedPrecision(c.value, 2, 5, kComma), c.text) << c.value;
}

TEST(NumberFormat, FixedNotation) {
  EXPECT_EQ(FloatToFixed(2.0005, 3, kDot), "2.001");  // binary value just above the half
  // A negative value that rounds to zero keeps its minus sign.
  EXPECT_EQ(FloatToFixed(-0.0001, 3, kComma), "-0,000");
  // Width pads with spaces on the left up to the column count.
  EXPECT_EQ(FloatToFixedWidth(3.14159, 14, 3, kDot), "         3.142");
  EXPECT_EQ(FloatToFixedWidth(12345678.5, 22, 11, kComma), "  12345678,50000000000");
  EXPECT_EQ(FloatToFixedWidth(1e20, 5, 1, kDot), "100000000000000000000.0");  // never cut
  EXPECT_EQ(LongDoubleToFixed(1.0L / 3, 12, kComma), "0,333333333333");
  std::string limited;
  AppendFloatFixedSignificant(limited, 10000000.0, 16, 18, kDot);
  EXPECT_EQ(limited, "10000000.0000000000000000");
  limited.clear();
  // Digits past the fifth significant one are written as zeros, while all twelve decimals are
  // still written.
  AppendFloatFixedSignificant(limited, 1.0 / 3, 12, 5, kComma);
  EXPECT_EQ(limited, "0,333330000000");
  limited.clear();
  // The integer part is written whole even when it has more digits than the significant limit of
  // 3.
  AppendFloatFixedSignificant(limited, 123456.0, 2, 3, kDot);
  EXPECT_EQ(limited, "123456.00");
  limited.clear();
  AppendFloatFixedSignificant(limited, std::nan(""), 2, 13, kDot);
  EXPECT_EQ(limited, "NAN");
  // Three significant digits, counted from the first nonzero digit, so the leading zeros don't
  // count.
  EXPECT_EQ(FloatToGeneral(0.000123456, 3, kComma), "0,000123");
  // Scientific form uses a lower-case e, a signed exponent of at least two digits, and three
  // digits when needed.
  EXPECT_EQ(FloatToScientific(91.229450, 6, kDot), "9.122945e+01");
  EXPECT_EQ(FloatToScientific(-2.5e-123, 2, kComma), "-2,50e-123");
  EXPECT_EQ(FloatToScientific(0.0, 3, kDot), "0.000e+00");
}

// Fixed notation writes the exact binary value rounded half to even, also
// beyond the 17 digits a double holds (frequencies with 11 decimals).
TEST(NumberFormat, FixedNotationIsExact) {
  const struct {
    double Value;
    int Decimals;
    const char* Text;
  } cases[] = {
      {0.125, 2, "0.12"},  // ties go to the even digit
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {0.000244140625, 11, "0.00024414062"},
      {0.000244140625, 12, "0.000244140625"},
      {123456.0000005, 6, "123456.000001"},
      {0.1, 19, "0.1000000000000000056"},
      {0.1, 20, "0.10000000000000000555"},
      {10000000.123, 11, "10000000.12299999967"},
      {9999999.369295588, 11, "9999999.36929558776"},
      {5e-324, 3, "0.000"},
      {-0.0, 2, "-0.00"},
      {4611686018427387904.0, 2, "4611686018427387904.00"},
      {1e19, 0, "10000000000000000000"},
      {1.8e19, 1, "18000000000000000000.0"},
      // Beyond 2^63 and beyond 19 decimals the library's exact conversion
      // takes over.
      {1e22, 3, "10000000000000000000000.000"},
      {-1.7976931348623157e308, 1,
       "-1797693134862315708145274237317043567980705675258449965989174768031572607800285387"
       "6058955863276687817154045895351438246423432132688946418276846754670353751698604991"
       "0576551282076245490090389328944075868508455133942304583236903222948165808559332123"
       "348274797826204144723168738177180919299881250404026184124858368.0"},
  };
  // 0.125, 2.5 and 3.5 are exact binary ties, so they go to the even digit. 0.1 at 19 or 20
  // decimals shows the tail of its binary value, and 5e-324 rounds to 0.000.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToFixed(c.Value, c.Decimals, kDot), c.Text) << c.Value << " " << c.Decimals;
  }
  // Append keeps the existing text and pads only the appended number to 22 columns.
  std::string text = "x";
  AppendFloatFixedWidth(text, 9999999.369295588, 22, 11, kComma);
  EXPECT_EQ(text, "x   9999999,36929558776");
  EXPECT_EQ(FloatToFixed(2.5e20, 2, kComma), "250000000000000000000,00");
}

// The fast digit writer against the library's exact conversion, over values
// of every size the logs hold and every number of decimals.
TEST(NumberFormat, FixedNotationMatchesTheExactConversion) {
  // Each case draws a sign, a size below about 1e21 and 0 to 19 decimals. At most 22 integer
  // digits, a sign, a point and 19 decimals fit well within the 400-char buffer.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-25, 20);
  std::uniform_int_distribution<int> decimals(0, 19);
  std::array<char, 400> expected{};
  for (int i = 0; i < 100000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const int places = decimals(random);
    const auto end = std::to_chars(expected.data(), expected.data() + expected.size(), value,
                                   std::chars_format::fixed, places);
    // ASSERT stops at the first mismatch, so a fault does not flood 100000 failures.
    ASSERT_EQ(FloatToFixed(value, places, kDot), std::string_view(expected.data(), end.ptr))
        << value << " " << places;
  }
}

TEST(NumberFormat, IntegerTextAndHex) {
  std::string out;
  // INT64_MIN has no positive counterpart in int64, so it tests the negative edge.
  AppendIntText(out, INT64_MIN);
  EXPECT_EQ(out, "-9223372036854775808");
  out.clear();
  // The digit count is a minimum. 0xAB is padded to 00AB, while 0x123456789 needs nine digits and
  // is not cut.
  AppendIntHex(out, 0xAB, 4);
  AppendIntHex(out, 0x123456789ULL, 4);
  EXPECT_EQ(out, "00AB123456789");
  EXPECT_EQ(IntToHex(0x7f, 2), "7F");
  uint32_t value = 0;
  EXPECT_TRUE(TryHexTextToUInt32("7fFf", value));
  EXPECT_EQ(value, 0x7FFFu);
  // Only one to eight hex digits of either case are accepted: no sign, 0x prefix, space, ninth
  // digit or non-hex letter.
  for (const char* bad : {"", "-1", "+1", "12345678A", "0x12", " 12", "1G"}) {
    EXPECT_FALSE(TryHexTextToUInt32(bad, value)) << bad;
  }
}

TEST(NumberFormat, DigitGrouping) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1.000"},
                        {-1234567, "-1.234.567"},
                        {INT64_MIN, "-9.223.372.036.854.775.808"}};
  // Groups of three are counted from the right, and the minus sign stays outside the groups.
  for (const Case& c : cases) EXPECT_EQ(IntToGroupedText(c.value, '.'), c.text);
}

TEST(NumberFormat, HexText) {
  EXPECT_EQ(IntToHex(0, 8), "00000000");
  EXPECT_EQ(IntToHex(0x1A2B, 8), "00001A2B");
  EXPECT_EQ(IntToHex(0xFFFFFFFFu, 8), "FFFFFFFF");
  EXPECT_EQ(IntToHex(0x123456789ull, 8), "123456789");
}

TEST(NumberFormat, ParsingTable) {
  struct Case {
    const char* text;
    NumberFormat format;
    bool ok;
    double value;
  };
  // Surrounding spaces are trimmed and one leading sign is allowed. Only the format's own decimal
  // separator is accepted, with no group separator. Trailing junk and exponents beyond the double
  // range fail, and ",5" is enough for 0.5.
  const Case cases[] = {
      {"1.5", kDot, true, 1.5},      {" -1.5 ", kDot, true, -1.5}, {"+2", kDot, true, 2},
      {"1,5", kComma, true, 1.5},    {"1.5", kComma, false, 0},    {"1,5", kDot, false, 0},
      {"1.234,5", kComma, false, 0}, {"1E-9", kDot, true, 1e-9},   {"1,5E20", kComma, true, 1.5e20},
      {"", kDot, false, 0},          {"  ", kDot, false, 0},       {"abc", kDot, false, 0},
      {"1.5x", kDot, false, 0},      {"+-1", kDot, false, 0},      {"1e999", kDot, false, 0},
      {",5", kComma, true, 0.5},
  };
  for (const Case& c : cases) {
    // The -99 starting value shows that a failed parse leaves the output untouched.
    double value = -99;
    EXPECT_EQ(TryTextToFloat(c.text, value, c.format), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
  }
  double value = 0;
  // These calls pass no format and still accept NAN and -INF.
  EXPECT_TRUE(TryTextToFloat("NAN", value));
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(TryTextToFloat("-INF", value));
  EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
}

TEST(NumberFormat, IntegerParsing) {
  int64_t wide = 0;
  // A leading space and the exact INT64_MIN are accepted, while one above INT64_MAX fails.
  EXPECT_TRUE(TryTextToInt64(" -9223372036854775808", wide));
  EXPECT_EQ(wide, INT64_MIN);
  EXPECT_FALSE(TryTextToInt64("9223372036854775808", wide));
  EXPECT_FALSE(TryTextToInt64("12a", wide));
  EXPECT_FALSE(TryTextToInt64("", wide));
  int32_t narrow = 0;
  EXPECT_TRUE(TryTextToInt32("+2147483647", narrow));
  EXPECT_EQ(narrow, INT32_MAX);
  EXPECT_FALSE(TryTextToInt32("2147483648", narrow));
}

TEST(NumberFormat, DecimalSeparatorNormalisation) {
  struct Case {
    const char* text;
    char separator;
    const char* result;
  };
  // A separator at the start is left as it is. Every other '.' or ',' becomes the target, so 1.2,3
  // with ',' becomes 1,2,3.
  const Case cases[] = {{"1,5", '.', "1.5"},    {"1.5", ',', "1,5"}, {",5", '.', ",5"},
                        {".5", ',', ".5"},      {"1.5", '.', "1.5"}, {"12", ',', "12"},
                        {"1.2,3", ',', "1,2,3"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeDecimalSeparator(c.text, c.separator), c.result) << c.text;
  }
}

}  // namespace
}  // namespace orb
