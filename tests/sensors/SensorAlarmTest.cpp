// The range supervision of a sensor session: counting per channel, the
// repeat count and the idle time, the text of one or more channels.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sensors/SensorAlarm.h"

namespace orb {
namespace {

constexpr int64_t kMinute = 60'000;

class SensorAlarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ranges.fill({0, 30, true});
    check.SetAlarm({3, 10, false});
  }
  // Channels 1..6; `bad` lists the channels out of range (value 99.5).
  std::string Set(std::vector<int> bad, int64_t atMs) {
    std::array<double, 6> values{1, 2, 3, 4, 5, 6};
    for (const int k : bad) values[static_cast<size_t>(k - 1)] = 99.5;
    return check.Check(values, ranges, atMs, NumberFormat{});
  }

  std::array<TSensorRangeInfo, 24> ranges{};
  TSensorAlarmCheck check;
};

TEST_F(SensorAlarmTest, RepeatCountThenIdleTime) {
  // Five sets in a row out of range: one warning, at the third.
  std::vector<std::string> texts;
  for (int n = 0; n < 5; ++n) texts.push_back(Set({3}, n * 1000));
  EXPECT_EQ(texts, (std::vector<std::string>{"", "", "Sensor warning on channel 3: 99.50", "", ""}));
  // The count is due again, but ten minutes have not passed.
  EXPECT_EQ(Set({3}, 5000), "");
  EXPECT_EQ(Set({3}, 2000 + 10 * kMinute - 1), "");
  EXPECT_EQ(Set({3}, 2000 + 10 * kMinute), "Sensor warning on channel 3: 99.50");
}

TEST_F(SensorAlarmTest, ChannelsReachingTheCountTogetherShareOneText) {
  Set({3, 5}, 0);
  Set({3, 5}, 1);
  EXPECT_EQ(Set({3, 5}, 2), "Sensor warning on channel 3: 99.50, 5: 99.50");
}

TEST_F(SensorAlarmTest, EachChannelCountsItsOwnViolations) {
  // Channel 3 stays out of range while channel 5 comes and goes: one
  // shared count would be set back by channel 5 and never warn of 3.
  EXPECT_EQ(Set({3, 5}, 0), "");
  EXPECT_EQ(Set({3}, 1), "");
  EXPECT_EQ(Set({3, 5}, 2), "Sensor warning on channel 3: 99.50");
  // A channel back in range starts again.
  EXPECT_EQ(Set({5}, 3), "");
  EXPECT_EQ(Set({}, 4), "");
  EXPECT_EQ(Set({5}, 5), "");
  EXPECT_EQ(Set({5}, 6), "");
  EXPECT_EQ(Set({5}, 7), "Sensor warning on channel 5: 99.50");
  // Channel 3's idle time does not hold back channel 5's first warning,
  // nor the other way round.
  EXPECT_EQ(Set({3}, 8), "");
}

TEST_F(SensorAlarmTest, ChannelWithWarningOffNeverCounts) {
  ranges[2].Warn = false;
  for (int n = 0; n < 10; ++n) EXPECT_EQ(Set({3}, n), "");
}

TEST_F(SensorAlarmTest, LimitsAreInsideAndNaNIsOutside) {
  check.SetAlarm({1, 0, false});
  ranges[0] = {-1.5, 2.5, true};
  const std::array<double, 1> onMin{-1.5}, onMax{2.5}, below{-1.51}, nan{std::nan("")};
  EXPECT_EQ(check.Check(onMin, ranges, 0, {}), "");
  EXPECT_EQ(check.Check(onMax, ranges, 0, {}), "");
  EXPECT_EQ(check.Check(below, ranges, 0, {}), "Sensor warning on channel 1: -1.51");
  EXPECT_NE(check.Check(nan, ranges, 0, {}), "");
}

TEST_F(SensorAlarmTest, NewSettingsStartAgain) {
  Set({3}, 0);
  Set({3}, 1);
  check.SetAlarm({3, 10, true});
  EXPECT_EQ(Set({3}, 2), "");
}

TEST(SensorAlarmText, SettingsValue) {
  TSensorAlarm alarm;
  ASSERT_TRUE(SensorAlarmFromText("5, 20, True", alarm));
  EXPECT_EQ(alarm, (TSensorAlarm{5, 20, true}));
  EXPECT_EQ(SensorAlarmToText(alarm), "5, 20, True");
  for (const char* bad : {"5, 20", "5, 20, True, 1", "x, 20, False", "5, -1, False", ""}) {
    TSensorAlarm kept{7, 8, false};
    EXPECT_FALSE(SensorAlarmFromText(bad, kept)) << bad;
    EXPECT_EQ(kept, (TSensorAlarm{7, 8, false})) << bad;
  }
}

TEST(SensorAlarmText, ValuesWithThousandsSeparators) {
  const NumberFormat dot{};
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  struct Case {
    double value;
    const NumberFormat* format;
    const char* text;
  };
  const Case cases[] = {{0, &dot, "0.00"},          {999.994, &dot, "999.99"},
                        {1234.5, &dot, "1,234.50"}, {-1234567.891, &dot, "-1,234,567.89"},
                        {1234.5, &comma, "1.234,50"}, {-0.004, &dot, "-0.00"}};
  for (const Case& c : cases) EXPECT_EQ(GroupedFixed2(c.value, *c.format), c.text) << c.value;
}

}  // namespace
}  // namespace orb
