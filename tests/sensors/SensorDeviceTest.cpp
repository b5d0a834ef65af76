// The sensor device base and the demo sensor: the interval table, the
// one-byte commands, the sampling rhythm on a fake clock and a close that
// never waits out the interval.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sensors/DemoSensorDevice.h"
#include "settings/App_Settings.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

class SensorDeviceTest : public ::testing::Test {
 protected:
  std::unique_ptr<TORB_DemoSensorDevice> NewDemo(int tempUnit = 0) {
    TSensorDeviceServices services;
    services.Clock = &clock;
    services.ReceiveEvent = std::make_shared<TEvent>(clock);
    services.TempUnit = [tempUnit] { return tempUnit; };
    return std::make_unique<TORB_DemoSensorDevice>(services);
  }

  // The next sample set, after the clock moved on by `ms` (the sampler is
  // waiting for its tick first).
  std::vector<double> Sample(TORB_DemoSensorDevice& device, int64_t ms) {
    const uint64_t ticks = device.TickCount();
    clock.Advance(ms);
    EXPECT_TRUE(Eventually([&] { return device.TickCount() > ticks; }));
    std::vector<double> values;
    std::string message;
    EXPECT_EQ(device.GetReport(values, message), QM_No_Err);
    return values;
  }

  TFakeClock clock;
};

TEST_F(SensorDeviceTest, IntervalAcceptsOnlyTheTableValues) {
  auto device = NewDemo();
  const int table[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  for (int index = 0; index < 14; ++index) {
    EXPECT_TRUE(device->SetInterval(table[index])) << table[index];
    EXPECT_EQ(device->Rate(), index);
    EXPECT_EQ(device->GetInterval(), table[index]);
    EXPECT_EQ(device->ReportHeader(), index << 8);
  }
  for (const int refused : {0, 300, 999, 30000, -5}) {
    EXPECT_FALSE(device->SetInterval(refused)) << refused;
    EXPECT_EQ(device->Rate(), 13);
  }
  ASSERT_TRUE(device->SetInterval(500));
  EXPECT_EQ(device->Rate(), 8);
  EXPECT_TRUE(device->GetHeaderChanged());
  EXPECT_FALSE(device->GetHeaderChanged()) << "reported once";
}

TEST_F(SensorDeviceTest, OneByteCommands) {
  struct Case {
    std::string command;
    TQM_Result result;
    int rate;
    int channels;
    std::string message;
  };
  // Starting at 1000 ms (index 9) and six channels.
  const Case cases[] = {
      {"\x2D", QM_No_Err, 13, 6, ""},
      {"\x26", QM_No_Err, 6, 6, ""},
      {"\x2E", QM_CmdIgnored, 9, 6, "Unknown command 2E"},
      {"\x2F", QM_CmdIgnored, 9, 6, "Unknown command 2F"},
      {"\x33", QM_No_Err, 9, 3, ""},
      {"\x30", QM_No_Err, 9, 6, ""},  // back to the hardware's channels
      {"\x3F", QM_No_Err, 9, 6, ""},  // limited to them
      {"\x40", QM_CmdIgnored, 9, 6, "Unknown command 40"},
      {"\xA3", QM_No_Err, 3, 6, ""},  // the top bit is not part of the kind
      {std::string("\x23\x24"), QM_CmdIgnored, 9, 6, ""},
      {"", QM_CmdIgnored, 9, 6, ""},
  };
  for (const Case& c : cases) {
    auto device = NewDemo();
    ASSERT_EQ(device->Rate(), 9);
    EXPECT_EQ(device->SendCommand(c.command), c.result) << int(c.command[0]);
    EXPECT_EQ(device->Rate(), c.rate) << int(c.command[0]);
    EXPECT_EQ(device->ChannelCount(), c.channels) << int(c.command[0]);
    EXPECT_EQ(device->CommandMessage(), c.message);
  }
}

TEST_F(SensorDeviceTest, DemoSamplesAtTheIntervalWithTheDocumentedChannels) {
  auto device = NewDemo();
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  EXPECT_EQ(device->OpenConnection("DemoSensor"), "Already open");
  double ramp = 0;
  for (int n = 0; n < 45; ++n) {
    const std::vector<double> values = Sample(*device, 1000);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_GE(values[0], 8.0);
    EXPECT_LT(values[0], 9.0);
    ramp += 0.5;
    EXPECT_EQ(values[1], ramp);
    if (ramp > 20) ramp = 0;
    for (const size_t k : {2u, 4u}) {
      EXPECT_GE(values[k], 21.5);
      EXPECT_LT(values[k], 22.5);
    }
    for (const size_t k : {3u, 5u}) {
      EXPECT_GE(values[k], 45.5);
      EXPECT_LT(values[k], 50.5);
    }
  }
  // Fewer channels asked for, fewer delivered.
  ASSERT_EQ(device->SendCommand("\x32"), QM_No_Err);
  EXPECT_EQ(Sample(*device, 1000).size(), 2u);
  device->CloseConnection();
  EXPECT_FALSE(device->IsOpen());
}

TEST_F(SensorDeviceTest, FahrenheitSettingConvertsTheTemperatures) {
  auto device = NewDemo(1);
  EXPECT_EQ(device->GetChannelUnitName(3), "\xC2\xB0" "F");
  EXPECT_EQ(device->GetSignalInfo(1).NullValue, 70.0);
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  const std::vector<double> values = Sample(*device, 1000);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_GE(values[2], 21.5 * 1.8 + 32);
  EXPECT_LT(values[2], 22.5 * 1.8 + 32);
}

TEST_F(SensorDeviceTest, ScheduleKeepsItsRhythmAndRestartsWhenBehind) {
  auto device = NewDemo();
  ASSERT_TRUE(device->SetInterval(1000));
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  // On time: a tick at every whole second, none in between.
  Sample(*device, 1000);
  clock.Advance(999);
  std::vector<double> values;
  std::string message;
  device->GetReport(values, message);
  EXPECT_TRUE(values.empty());
  Sample(*device, 1);
  // Three intervals late: one sample now, then a full interval from here,
  // not three quick ones to catch up.
  Sample(*device, 3500);
  const uint64_t ticks = device->TickCount();
  clock.Advance(999);
  device->GetReport(values, message);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(device->TickCount(), ticks);
  Sample(*device, 1);
}

TEST_F(SensorDeviceTest, NewIntervalTakesEffectAtOnce) {
  auto device = NewDemo();
  ASSERT_TRUE(device->SetInterval(20000));
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  ASSERT_TRUE(device->SetInterval(100));
  // Not after the 20 s wait that was running.
  Sample(*device, 100);
}

TEST_F(SensorDeviceTest, CloseDoesNotWaitOutTheInterval) {
  auto device = NewDemo();
  ASSERT_TRUE(device->SetInterval(20000));
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  // The fake clock stands still: a close that waited for the tick would
  // never return.
  const auto start = std::chrono::steady_clock::now();
  device->CloseConnection();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(device->IsOpen());
  // And it opens again.
  ASSERT_EQ(device->OpenConnection("DemoSensor"), "");
  Sample(*device, 20000);
}

TEST_F(SensorDeviceTest, SignalsAndChannelsOfTheDemo) {
  auto device = NewDemo();
  EXPECT_EQ(device->GetChannelSignalName(1), "Voltage");
  EXPECT_EQ(device->GetChannelSignalName(3), "Temperature");
  EXPECT_EQ(device->GetChannelSignalName(4), "Humidity");
  EXPECT_EQ(device->GetChannelUnitName(4), "%");
  EXPECT_EQ(device->GetChannelUnitName(3), "\xC2\xB0" "C");
  EXPECT_EQ(device->GetChannelUnitName(7), "") << "no signal";
  EXPECT_EQ(device->ChannelToSignal(0), 0);
  EXPECT_EQ(device->ChannelToSignal(25), 0);
  EXPECT_EQ(device->GetSignalName(9), "Temperature") << "outside 1..5 gives type 1";
  EXPECT_EQ(device->GetSignalInfo(3).NullValue, 11.0);
}

TEST_F(SensorDeviceTest, RangeInfoKeys) {
  TAppSettings settings;
  settings.SetValue("P_RangeInfo_1", "1.5, 9.25, True");
  settings.SetValue("P_RangeInfo_2", "1, 2");             // two parts: ignored
  settings.SetValue("P_RangeInfo_3", "x, 2, True");       // not a number: ignored
  settings.SetValue("P_RangeInfo_4", "-3, 4, False, 1");  // four parts: ignored
  settings.SetValue("P_RangeInfo_7", "0, 1, True");       // beyond the channels
  auto device = NewDemo();
  device->SetRangeInfo(2, {5, 6, true});
  device->ReadSettings(settings, "P_");
  EXPECT_EQ(device->GetRangeInfo(1), (TSensorRangeInfo{1.5, 9.25, true}));
  EXPECT_EQ(device->GetRangeInfo(2), (TSensorRangeInfo{5, 6, true}));
  EXPECT_EQ(device->GetRangeInfo(3), TSensorRangeInfo{});
  EXPECT_EQ(device->GetRangeInfo(7), TSensorRangeInfo{});
  device->SetRangeInfo(0, {1, 2, true});
  device->SetRangeInfo(25, {1, 2, true});
  EXPECT_EQ(device->GetRangeInfo(25), TSensorRangeInfo{});

  device->SaveSettings(settings, "Q_");
  EXPECT_EQ(settings.GetValue("Q_RangeInfo_1", ""), "1.5, 9.25, True");
  EXPECT_EQ(settings.GetValue("Q_RangeInfo_6", ""), "0, 0, False");
  EXPECT_EQ(settings.GetValue("Q_RangeInfo_7", ""), "");
}

}  // namespace
}  // namespace orb
