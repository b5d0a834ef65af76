// The channel setting dialogs' rules: virtual channel definitions checked
// on "Apply" and "Ok" and compared for the log files; high-resolution rows
// checked on "Ok"; calibration values shown and read back.

#include <gtest/gtest.h>

#include "display/HighResolutionRules.h"
#include "display/NominalFrequencyRules.h"
#include "display/VirtualChannelRules.h"

namespace orb {
namespace {

// Copies the given factors into the front of Factors and leaves the later entries as default
// construction made them, so callers must pass no more factors than Factors holds.
TVirtualDefinition Definition(const std::string& id, const std::string& name, std::vector<double> factors) {
  TVirtualDefinition definition;
  definition.Id = id;
  definition.Name = name;
  std::copy(factors.begin(), factors.end(), definition.Factors.begin());
  return definition;
}

TEST(ChannelSettingRulesTest, VirtualDefinitionsAreRefusedUntilComplete) {
  // "Apply" asks for factors first, then id and name.
  EXPECT_EQ(CheckVirtualDefinition(Definition("V1", "Sum", {0, 0})), kMissingFactors);
  // An id made only of a blank is refused like an empty one. Factors are checked before id and
  // name, so these cases give non-zero factors to reach the later checks.
  EXPECT_EQ(CheckVirtualDefinition(Definition(" ", "Sum", {1, -1})), kMissingId);
  EXPECT_EQ(CheckVirtualDefinition(Definition("V1", "", {1, -1})), kMissingName);
  // An empty error string means the definition is accepted.
  EXPECT_EQ(CheckVirtualDefinition(Definition("V1", "Sum", {1, -1})), "");

  // "Ok" asks for the description, then names the first incomplete channel.
  const std::vector<TVirtualDefinition> complete = {Definition("V1", "Sum", {1, 1}), Definition("V2", "D", {0, 2})};
  // The description is checked before any channel, so complete channels still give
  // kMissingDescription when it is empty.
  EXPECT_EQ(CheckVirtualDefinitions("", complete).Error, kMissingDescription);
  EXPECT_EQ(CheckVirtualDefinitions("Virtual ORC Channels", complete).Error, "");
  // Each case pairs a faulty second definition with an expected message that names the channel and
  // the missing field.
  struct {
    TVirtualDefinition Second;
    const char* Error;
  } const cases[] = {
      {Definition("", "D", {1}), "Virtual channel 2: missing Id"},
      {Definition("V2", "", {1}), "Virtual channel 2: missing Name"},
      {Definition("V2", "D", {0}), "Virtual channel 2: missing Factors"},
  };
  for (const auto& c : cases) {
    // The first definition is complete, so the first incomplete one is the second. The message and
    // Channel both count from one and give 2.
    const TVirtualCheck check = CheckVirtualDefinitions("Lab", {complete[0], c.Second});
    EXPECT_EQ(check.Error, c.Error);
    EXPECT_EQ(check.Channel, 2);
  }
}

TEST(ChannelSettingRulesTest, VirtualFactorsAsTextAndBack) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  // With a count of 3, only the first three factors are written, each followed by ';' and using
  // the format's separator. The trailing 2 at index 3 is left out.
  EXPECT_EQ(VirtualFactorsText(Definition("V1", "S", {1, -0.5, 0, 2}).Factors, 3, comma), "1;-0,5;0;");
  EXPECT_EQ(ReadFactorCell("-0,5", comma), -0.5);
  // The other decimal separator is read as well.
  EXPECT_EQ(ReadFactorCell("0.25", comma), 0.25);  // either separator
  // Empty and unreadable cells both read as 0, with no error.
  EXPECT_EQ(ReadFactorCell("", comma), 0);
  EXPECT_EQ(ReadFactorCell("x", comma), 0);
}

// Changes to Id or Color alone do not count. Changes to a name, a factor or the number of
// definitions do.
TEST(ChannelSettingRulesTest, OnlyCountFactorsAndNamesRestartTheLogFiles) {
  const std::vector<TVirtualDefinition> before = {Definition("V1", "Sum", {1, 1})};
  std::vector<TVirtualDefinition> after = before;
  after[0].Id = "S";
  after[0].Color = 0xFF;
  EXPECT_FALSE(VirtualDefinitionsChanged(before, after));
  after[0].Name = "Sum2";
  EXPECT_TRUE(VirtualDefinitionsChanged(before, after));
  // The same definition given twice changes the count from 1 to 2.
  EXPECT_TRUE(VirtualDefinitionsChanged(before, {before[0], before[0]}));
  after = before;
  after[0].Factors[1] = -1;
  EXPECT_TRUE(VirtualDefinitionsChanged(before, after));
}

// Each case gives the inputs, the expected error, and the row as it should look after a successful
// check.
TEST(ChannelSettingRulesTest, HighResolutionRowsAreCheckedPerChannel) {
  struct {
    double Nominal;
    double LO;
    bool Enabled;
    const char* Error;
    double NominalAfter;
    double LOAfter;
    bool EnabledAfter;
  } const cases[] = {
      {0, 0, true, "", 0, 0, false},                     // nothing set: off
      {10e6, 10e6, false, kLOTooLarge, 10e6, 10e6, false},
      {10e6, 10.1e6, true, kLOTooLarge, 10e6, 10.1e6, true},
      {10e6, 0, true, kLOMissing, 10e6, 0, true},
      {10e6, 0, false, "", 0, 0, false},                 // a lone nominal of a channel that is off is dropped
      {0, 9e6, true, kNominalMissing, 0, 9e6, true},
      {0, 9e6, false, "", 0, 0, false},
      {10e6, 9.99e6, true, "", 10e6, 9.99e6, true},
  };
  for (const auto& c : cases) {
    TOHRSettings settings;
    // Row index 2 is reported as channel 3. The check counts channels from one.
    settings.OHRChannels[2] = {c.Nominal, c.LO, 1, c.Enabled};
    const TOHRCheck check = CheckOHRSettings(settings);
    EXPECT_EQ(check.Error, c.Error) << c.Nominal << "/" << c.LO;
    // On success the check rewrites the row in place. A disabled row with only one frequency is
    // cleared, and an enabled row with neither frequency is switched off.
    if (check.Error.empty()) {
      EXPECT_EQ(settings.OHRChannels[2].NomFreq, c.NominalAfter);
      EXPECT_EQ(settings.OHRChannels[2].LOFreq, c.LOAfter);
      EXPECT_EQ(settings.OHRChannels[2].enabled, c.EnabledAfter);
    } else {
      // The LO must be below the nominal frequency even on a disabled row, so an LO equal to the
      // nominal is refused there too.
      EXPECT_EQ(check.Channel, 3);
    }
  }
  TOHRSettings usable;
  usable.OHRChannels[0] = {10e6, 9.99e6, 1, true};
  ASSERT_EQ(CheckOHRSettings(usable).Error, "");
  // The factor is the nominal divided by nominal minus LO: 10e6 / (10e6 - 9.99e6) = 10e6 / 1e4 =
  // 1000.
  EXPECT_NEAR(static_cast<double>(usable.OHRChannels[0].Factor), 1000, 1e-6);
  // Only the one usable row is counted.
  EXPECT_EQ(usable.OHRChannelCount, 1);
}

TEST(ChannelSettingRulesTest, HighResolutionAndCalibrationTexts) {
  const NumberFormat dot = NumberFormat::WithDecimalSeparator('.');
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  EXPECT_EQ(OHRValueText(0, dot), "");
  // Zero shows as an empty cell. Other values get thousands grouping and twelve fraction digits in
  // the given format.
  EXPECT_EQ(OHRValueText(10e6, comma), "10.000.000,000000000000");
  EXPECT_EQ(ReadOHRValueText("10.000.000,5", comma), 10000000.5);
  EXPECT_EQ(ReadOHRValueText("", comma), 0.0);
  // An unreadable value gives no value, unlike ReadFactorCell, which gives 0.
  EXPECT_FALSE(ReadOHRValueText("1e", comma).has_value());

  EXPECT_EQ(CalibrationText(0, dot), "0");
  // Zero shows without decimals, and other values show with three.
  EXPECT_EQ(CalibrationText(-12.5, comma), "-12,500");
  EXPECT_EQ(ReadCalibrationText("-12.5", comma).Value, -12.5);
  // A thousands comma is refused under a dot format. The error is kInvalidFloatInput followed by
  // the text as typed.
  EXPECT_EQ(ReadCalibrationText("1,234.5", dot).Error, std::string(kInvalidFloatInput) + "1,234.5");
  EXPECT_EQ(CalibrationOutOfRange("2e9"), "Calibration value 2e9 out of range");
}

}  // namespace
}  // namespace orb
