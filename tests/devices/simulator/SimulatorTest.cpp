/*
 * Tests drive a simulated counter on a fake clock. Each test advances the clock, waits until the
 * simulator has generated everything due, and drains the records that the report device decodes
 * through the demo decoder. Header runs are compared as integer lists built with H, Repeat and +,
 * so an expected second reads as ten 0x7016 records followed by one 0x0900. Commands go straight
 * to DeviceWrite, and refusals are read back through TakeError. Options and storage sit in
 * TSimulShared, so a second simulator built on the same instance sees what the first one stored.
 */
#include "devices/simulator/QM_Simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/FakeReportHost.h"
#include "devices/simulator/DemoDecoder.h"
#include "protocol/ByteOrder.h"

namespace orb {
namespace {

using test::TFakeReportHost;
using TRecords = std::vector<TQM_ReportStruct>;

// Reduces records to their headers, so a whole run can be compared with one EXPECT_EQ and printed
// in full on failure.
std::vector<int> Headers(const TRecords& records) {
  std::vector<int> headers;
  for (const TQM_ReportStruct& record : records) headers.push_back(record.GetHeader());
  return headers;
}

// Turns a brace list into a vector that can be joined to Repeat results with +; H({}) gives an
// empty piece.
std::vector<int> H(std::initializer_list<int> headers) { return headers; }

// Gives count copies of one header; for example, Repeat(0x7016, 9) gives nine entries, and a count
// of zero gives an empty vector.
std::vector<int> Repeat(int header, int count) {
  return std::vector<int>(static_cast<size_t>(count), header);
}

// Takes the left operand by value and extends it, so chains keep their written order: Repeat(x,
// 10) + H({y}) puts y eleventh.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every record the report device has now; stops after an error, which a
// closed device gives on every call.
TRecords Drain(TQM_ReportDevice& report) {
  TRecords records;
  for (;;) {
    TQM_ReportStruct record;
    report.GetReportStruct(record);
    // rt_None means nothing is queued right now, which ends the drain without adding a record.
    if (record.GetReportType() == rt_None) return records;
    records.push_back(record);
    // The error record is kept as the last element, so a test can check its code and text.
    if (record.GetReportType() == rt_Error) return records;
  }
}

// 0x85 '#', the storage address and a 128-byte block.
std::string StorageWrite(uint32_t address, const std::string& block) {
  // StoreBE32 fills four bytes that are appended whole, and the block follows them, so the tests'
  // command is 2 + 4 + 128 bytes long.
  std::string command = "\x85#";
  uint8_t bytes[4];
  StoreBE32(bytes, address);
  command.append(reinterpret_cast<const char*>(bytes), 4);
  return command + block;
}

// The simulator on a fake clock, read through the report device and the demo
// decoder as a source reads it.
class SimulatorTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so clock, shared, host and codec already exist when
  // sim and report take them; declaring sim or report above them would hand over unconstructed
  // objects.
  SimulatorTest()
      : sim(-1, 0, clock, std::make_shared<TEvent>(clock), shared),
        report(sim, codec, std::make_unique<TDemoDecoder>(host)) {}

  // Tests call this before writes that must succeed, because a closed simulator refuses writes
  // with QM_DeviceNotConnected.
  void Open() {
    std::string message;
    ASSERT_EQ(sim.OpenPort(message), QM_No_Err);
  }

  // Lets `ms` pass and returns the records generated meanwhile.
  TRecords Run(int64_t ms) {
    // The clock moves first, then WaitGenerated waits until everything due by the new time is
    // produced, so Drain sees the whole interval rather than part of it.
    clock.Advance(ms);
    sim.WaitGenerated();
    return Drain(report);
  }

  // Returns only the result code; a refused write also leaves an error that TakeError returns.
  TQM_Result Write(const std::string& command) { return sim.DeviceWrite(command); }

  TFakeClock clock;
  TSimulShared shared;
  TFakeReportHost host;
  TSourceCodecState codec;
  TQM_SimulDevice sim;
  TQM_ReportDevice report;
};

TEST_F(SimulatorTest, FirstReportIsTimeStampOneThenPhasesFollowEveryTenthStamp) {
  Open();
  // At 100 ms only the first stamp is due, and it carries timestamp 1 and device time 100.
  const TRecords first = Run(100);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].GetHeader(), 0x7016);
  EXPECT_EQ(first[0].GetTimestamp(), 1u);
  EXPECT_EQ(first[0].GetDeviceMs(), 100);

  // The next 900 ms bring stamps 2 to 10 as nine 0x7016 records, and the tenth stamp is followed
  // by the 0x0900 data report.
  const TRecords second = Run(900);
  ASSERT_EQ(Headers(second), Repeat(0x7016, 9) + H({0x0900}));
  const TQM_ReportStruct& data = second.back();
  EXPECT_EQ(data.GetReportType(), rt_Double);
  ASSERT_EQ(data.GetValueCount(), 4);
  // Each of the four channels reads 1e7 after one second at 10 MHz.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(data.GetDoubles()[static_cast<size_t>(i)], 1e7, 0.1);
  EXPECT_EQ(data.GetDeviceMs(), 1000);

  const TRecords third = Run(1000);
  // Another second repeats the pattern: ten stamps, then data.
  ASSERT_EQ(Headers(third), Repeat(0x7016, 10) + H({0x0900}));
  EXPECT_NEAR(third.back().GetDoubles()[0], 2e7, 0.1);  // phases accumulate
  EXPECT_EQ(sim.TimeStampMs(), 2000);
}

TEST_F(SimulatorTest, IntervalCommandSwitchesAfterTheNextDataReportAndIsConfirmed) {
  Open();
  // The first second runs before the command, so the command is pending when the next data report
  // comes.
  Run(1000);
  ASSERT_EQ(Write("\x23"), QM_No_Err);  // 10 ms
  const TRecords toSwitch = Run(1000);
  // The switch waits for the next data report, which still comes as 0x0900, and then the 0x7020
  // confirmation follows; its first payload byte 0x03 is the high byte of the new header 0x0300.
  ASSERT_EQ(Headers(toSwitch), Repeat(0x7016, 10) + H({0x0900, 0x7020}));
  EXPECT_EQ(toSwitch.back().GetPayload(), std::string("\x03\x00", 2));

  // At 10 ms, 100 ms give ten data reports and no stamp.
  const TRecords afterSwitch = Run(100);
  ASSERT_EQ(Headers(afterSwitch), Repeat(0x0300, 10));
  // The 0x7020 restarted the phases: 10 ms of 10 MHz per report.
  EXPECT_NEAR(afterSwitch.front().GetDoubles()[0], 1e5, 0.1);
  // The tenth report covers 100 ms × 1e7 = 1e6 cycles.
  EXPECT_NEAR(afterSwitch.back().GetDoubles()[0], 1e6, 0.1);
  const TRecords nextStamp = Run(100);
  // The stamp at the next 100 ms comes before that interval's ten reports.
  EXPECT_EQ(Headers(nextStamp), H({0x7016}) + Repeat(0x0300, 10));
}

TEST_F(SimulatorTest, ModeCommandsSelectWhatTheDataReportsCarry) {
  struct TCase {
    const char* Command;
    int Header;
    double Channel1;
    double Others;
  };
  const TCase cases[] = {
      {"\x41", 0x1900, 1e7, 1e7},  // phase average: cycles since the 0x7020
      {"\x42", 0x2900, 1e4, 1e4},  // frequency
      {"\x44", 0x4900, 0.0, 0.0},  // differences to channel 1: noise only
  };
  Open();
  Run(1000);
  // Each mode needs two seconds: one to reach the data report after which it switches (plus the
  // confirmation), and one to see data in the new mode.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Header);
    ASSERT_EQ(Write(c.Command), QM_No_Err);
    const TRecords toSwitch = Run(1000);
    ASSERT_EQ(toSwitch.back().GetHeader(), 0x7020);
    // The confirmation's first payload byte is the new header's high byte, for example 0x19 for
    // 0x1900.
    EXPECT_EQ(static_cast<uint8_t>(toSwitch.back().GetPayload()[0]), c.Header >> 8);
    const TRecords data = Run(1000);
    ASSERT_EQ(data.back().GetHeader(), c.Header);
    const TQM_Doubles values = data.back().GetDoubles();
    // Only the differences mode expects channel 1 to be exactly zero; the NEAR checks below hold
    // for it trivially.
    if (c.Channel1 == 0.0) {
      EXPECT_EQ(values[0], 0.0);
    }
    EXPECT_NEAR(values[0], c.Channel1, 0.1);
    EXPECT_NEAR(values[3], c.Others, 0.1);
  }
}

TEST_F(SimulatorTest, RefusedCommandsSetTheErrorAndChangeNothing) {
  struct TCase {
    const char* Command;
    const char* Message;
  };
  const TCase cases[] = {
      {"\x46", "Unsupported command mode raw data"},
      {"\x0A", "Unsupported command 0A"},
      {"\x47", "Unknown command 47"},
  };
  // Before Open, every write is refused with QM_DeviceNotConnected and the message "SimulDevice
  // closed".
  EXPECT_EQ(Write("\x23"), QM_DeviceNotConnected);
  EXPECT_EQ(sim.TakeError().Message, "SimulDevice closed");
  Open();
  for (const TCase& c : cases) {
    // The expected message is printed only on failure; the error taken next is checked against it.
    EXPECT_EQ(Write(c.Command), QM_CmdIgnored) << c.Message;
    const TDeviceError error = sim.TakeError();
    EXPECT_EQ(error.Code, QM_CmdIgnored);
    EXPECT_EQ(error.Message, c.Message);
  }
  // No mode change, no confirmation.
  EXPECT_EQ(Headers(Run(2000)),
            Repeat(0x7016, 10) + H({0x0900}) + Repeat(0x7016, 10) + H({0x0900}));
}

TEST_F(SimulatorTest, VersionAnswerSetsTheHardFeaturesAndLTVDataFollowTheOption) {
  // Each option gets its own simulator and reader on the fixture's clock, so the clock keeps
  // running across iterations and each iteration adds 1000 ms.
  for (const bool ltv : {false, true}) {
    SCOPED_TRACE(ltv);
    TSimulShared options;
    options.SetOptions(false, ltv);
    TQM_SimulDevice device(-1, 0, clock, std::make_shared<TEvent>(clock), options);
    TQM_ReportDevice reader(device, codec, std::make_unique<TDemoDecoder>(host));
    std::string message;
    device.OpenPort(message);
    ASSERT_EQ(device.DeviceWrite("\x01"), QM_No_Err);
    clock.Advance(1000);
    device.WaitGenerated();
    const TRecords records = Drain(reader);
    const std::vector<int> ltvData = ltv ? H({0x7900}) : H({});
    // The LTV record sits after the fifth stamp, which makes it records[5], and the version answer
    // 0x7001 comes just before the data report, which is why versionAt is size − 2.
    EXPECT_EQ(Headers(records),
              Repeat(0x7016, 5) + ltvData + Repeat(0x7016, 5) + H({0x7001, 0x0900}));
    const size_t versionAt = records.size() - 2;
    EXPECT_EQ(records[versionAt].GetPayload(),
              ltv ? TQM_SimulDevice::kVersionTextLTV : TQM_SimulDevice::kVersionText);
    EXPECT_EQ(device.Identity().HardFeature(), ltv ? 0x4003 : 0x4001);
    if (ltv) {
      EXPECT_EQ(records[5].GetValueCount(), 4);
      // The first LTV value is checked only to within 1e5 of 3.3e6.
      EXPECT_NEAR(records[5].GetDoubles()[0], 3.3e6, 1e5);
    }
  }
}

TEST_F(SimulatorTest, StorageBlockIsAnsweredAndSurvivesReopening) {
  std::string block(128, '\0');
  // The bytes run from 2 to 129, so the block holds no zero, and the check's text starts with
  // 02030405.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i + 2);
  Open();
  ASSERT_EQ(Write(StorageWrite(0x7E080, block)), QM_No_Err);
  const TRecords answered = Run(1000);
  // The 0x7902 storage answer comes after the tenth stamp and before the data report.
  ASSERT_EQ(Headers(answered), Repeat(0x7016, 10) + H({0x7902, 0x0900}));
  // host.Checked collects every block passed to the check, in order.
  EXPECT_EQ(host.Checked(), std::vector<std::string>{block});
  EXPECT_EQ(answered[10].GetPayload(), "02030405");  // the check's text without "7902; "
  sim.ClosePort();
  // Once the port is closed, a run yields a single error record.
  const TRecords closed = Run(1000);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].GetErrorCode(), QM_DeviceNotConnected);
  EXPECT_EQ(closed[0].GetErrorText(), "SimulDevice closed");

  // Another simulator of the program reads the same storage.
  TQM_SimulDevice other(-1, 0, clock, std::make_shared<TEvent>(clock), shared);
  TQM_ReportDevice reader(other, codec, std::make_unique<TDemoDecoder>(host));
  std::string message;
  other.OpenPort(message);
  ASSERT_EQ(other.DeviceWrite("\x03\x01"), QM_No_Err);  // read block 1
  clock.Advance(1000);
  other.WaitGenerated();
  Drain(reader);
  // The host is shared, so its list now holds the written block and then the block read back.
  EXPECT_EQ(host.Checked(), (std::vector<std::string>{block, block}));
  EXPECT_EQ(other.Identity().SerialNumberValue(), 2u);
}

TEST_F(SimulatorTest, CalibrationWriteIsAnsweredWithItsValues) {
  TCalibrationValues values{};
  // Channels get the values 1 to 24; the last index checked is 23.
  for (size_t channel = 0; channel < values.size(); ++channel) values[channel] = channel + 1.0;
  Open();
  ASSERT_TRUE(sim.Service().SetCalibrationData(values));
  const TRecords records = Run(1000);
  // Twelve records: ten stamps, the 0x7901 answer at index 10, then the data report.
  ASSERT_EQ(records.size(), 12u);
  const TQM_ReportStruct& calibration = records[10];
  ASSERT_EQ(calibration.GetHeader(), 0x7901);
  EXPECT_DOUBLE_EQ(calibration.GetDoubles()[0], 1.0);  // divided by the factor 1000
  EXPECT_DOUBLE_EQ(calibration.GetDoubles()[23], 24.0);
}

TEST_F(SimulatorTest, ChannelCountAndScramblerShapeTheDataReports) {
  Open();
  ASSERT_EQ(Write("\x38"), QM_No_Err);
  // The count changes as soon as the write is made, and the next second's data report carries 8
  // values.
  EXPECT_EQ(sim.ORCChannelCount(), 8);
  EXPECT_EQ(Run(1000).back().GetValueCount(), 8);
  ASSERT_EQ(Write(std::string("\x3F\x10", 2)), QM_No_Err);
  ASSERT_EQ(Write("\x5E"), QM_No_Err);
  const TQM_ReportStruct data = Run(1000).back();
  // After both commands, the header becomes 0x0910 and the report carries 16 values.
  EXPECT_EQ(data.GetHeader(), 0x0910);
  EXPECT_EQ(data.GetValueCount(), 16);
  EXPECT_EQ(sim.ChannelCount(), 16);
}

TEST_F(SimulatorTest, NewBaseRestartsOneChannelsPhase) {
  Open();
  Run(1000);
  // Only channel 2 (index 1) gets a new base: channel 1 keeps accumulating to 2e7, while channel 2
  // restarts and reads 5e6 after one second.
  sim.ConfigChannel(2, 0.001, 5e6);
  sim.ConfigChannel(25, 1.0, 1.0);  // ignored
  const TQM_Doubles values = Run(1000).back().GetDoubles();
  EXPECT_NEAR(values[0], 2e7, 0.1);
  EXPECT_NEAR(values[1], 5e6, 0.1);
}

TEST_F(SimulatorTest, DigitalInputsToggleTheirBits) {
  // Options are set before Open, so the first second already carries the 0x7100 record before its
  // data report.
  shared.SetOptions(true, false);
  Open();
  const TRecords first = Run(1000);
  ASSERT_EQ(Headers(first), Repeat(0x7016, 10) + H({0x7100, 0x0900}));
  EXPECT_EQ(first[10].GetPayload(), " FFFFFFFE");
  EXPECT_EQ(Run(1000)[10].GetPayload(), " FFFFFFFB");  // bit 0 back, bit 2 on even counts
}

}  // namespace
}  // namespace orb
