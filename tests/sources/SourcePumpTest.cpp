/*
 * Drives one source's pump with records from a scripted device and checks, call by call, what it
 * hands out: repeated errors dropped, a held-back 7F22 timestamp complaint, 7015 second counts
 * made from 7016 ticks, an ignore span after 7114, overflow turned into 7F23, a write error that
 * closes the port, and a channel selection that is not delivered. The same cases also run through
 * the text pump, to show that both pumps keep the same rules. Two more tests check that a new
 * device version takes the old one's place in both log headers, and that only a device able to
 * reopen its lost link is read on while its port is closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedSource.h"
#include "debuglog/LogUnit.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

constexpr uint16_t k100ms = 0x0600;  // interval index 6
constexpr uint16_t k1s = 0x0900;     // interval index 9

// A data record with one double, 1.5, so Describe shows it by its header only.
TQM_ReportStruct Data(uint16_t header) {
  TQM_Doubles values{};
  values[0] = 1.5;
  TQM_ReportStruct record;
  record.SetDoubles(header, 1, values);
  return record;
}

// Stores the value big-endian in a 4-byte payload; Describe reads it back with GetCardinal for
// 7015 and 7016.
TQM_ReportStruct Value(uint16_t header, uint32_t value) {
  std::string payload(4, '\0');
  StoreBE32(reinterpret_cast<uint8_t*>(payload.data()), value);
  TQM_ReportStruct record;
  record.SetMessage(header, payload);
  return record;
}

TQM_ReportStruct Error(TQM_Result code, const std::string& text) {
  TQM_ReportStruct record;
  record.SetError(code, text);
  return record;
}

// "-" for nothing, "E<code>:<text>", "D<header>", "M<header>:<value or text>".
std::string Describe(const TQM_ReportStruct& record) {
  const std::string header = IntToHex(static_cast<uint64_t>(record.GetHeader()), 4);
  switch (record.GetReportType()) {
    case rt_None:
      return "-";
    case rt_Error:
      return "E" + IntToText(record.GetErrorCode()) + ":" + record.GetErrorText();
    case rt_Message:
      // Only 7015 and 7016 are shown as a number; any other message shows its payload text.
      if (record.GetHeader() == 0x7015 || record.GetHeader() == 0x7016) {
        return "M" + header + ":" + IntToText(record.GetCardinal());
      }
      return "M" + header + ":" + record.GetPayload();
    // Every report type other than none, error and message counts as data and is shown by its
    // header alone.
    default:
      return "D" + header;
  }
}

struct TPumpCase {
  std::string Name;
  std::vector<TQM_ReportStruct> Script;
  std::vector<std::string> Expected;  // one per call; the script runs out into "-"
};

std::vector<TQM_ReportStruct> Repeat(const TQM_ReportStruct& record, int times) {
  return std::vector<TQM_ReportStruct>(static_cast<size_t>(times), record);
}

std::vector<TQM_ReportStruct> Join(std::initializer_list<std::vector<TQM_ReportStruct>> parts) {
  std::vector<TQM_ReportStruct> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each case lists the records the device hands out, in order, and the described result of each
// pump call. Where the pump holds a report back, the calls outnumber the records: in
// TwoMeasurementsInOneTick seven records need nine calls, because the 7F22 complaint comes one
// call after the record that caused it. Once the script is used up, every call gives "-".
// ticks16(from, count) makes count 7016 messages valued from, from+1 and so on; ticks16(8, 1) is a
// single tick of 8.
std::vector<TPumpCase> PumpCases() {
  const auto ticks16 = [](uint32_t from, int count) {
    std::vector<TQM_ReportStruct> ticks;
    for (int i = 0; i < count; ++i) ticks.push_back(Value(0x7016, from + static_cast<uint32_t>(i)));
    return ticks;
  };
  // In RepeatedErrorsOnce an error equal to the one before is dropped, but "x" after "y" is passed
  // on again. Ten ticks make one second: ticks 10 and 20 give M7015:1 and M7015:2, and tick 40
  // gives M7015:4 while 35, which is not a whole second, gives nothing. In
  // IgnoreSpanAfterStreamRestart the 7114 call and the next three 1 s data give nothing, and the
  // fourth is delivered again. After the write error the data record is never read.
  return {
      {"RepeatedErrorsOnce",
       {Error(QM_Err_BadFormat, "x"), Error(QM_Err_BadFormat, "x"), Error(QM_Err_BadFormat, "y"),
        Error(QM_Err_BadFormat, "x")},
       {"E4:x", "-", "E4:y", "E4:x"}},
      // 100 ms: one measurement per tick; two give a held-back 7F22, but the
      // first check after a reset drops its complaint.
      {"TwoMeasurementsInOneTick",
       {Data(k100ms), Value(0x7016, 1), Data(k100ms), Value(0x7016, 2), Data(k100ms), Data(k100ms),
        Value(0x7016, 3)},
       {"D0600", "-", "D0600", "-", "D0600", "D0600", "-",
        "M7F22:Timestamp missing: expected 1, found 2", "-"}},
      {"OneSecondDataAfterSevenTicks",
       Join({{Data(k1s)}, ticks16(1, 7), {Data(k1s)}, ticks16(8, 1)}),
       {"D0900", "-", "-", "-", "-", "-", "-", "-", "D0900", "-",
        "M7F22:Timestamp missing: 1 measurements, found after 700ms"}},
      {"OneSecondDataEveryTenTicks",
       Join({{Data(k1s)},
             ticks16(1, 1),
             ticks16(2, 8),
             {Value(0x7016, 10)},
             {Data(k1s)},
             ticks16(11, 9),
             {Value(0x7016, 20)}}),
       {"D0900", "-", "-", "-", "-", "-", "-", "-", "-", "-",       "M7015:1", "D0900",
        "-",     "-", "-", "-", "-", "-", "-", "-", "-", "M7015:2", "-"}},
      {"WholeSecondsBecome7015", {Value(0x7016, 35), Value(0x7016, 40)}, {"-", "M7015:4"}},
      // 0x7114 with the last second arms the span with that second's count.
      {"IgnoreSpanAfterStreamRestart",
       Join({{Data(k1s), Value(0x7015, 5)},
             Repeat(Data(k1s), 3),
             {Value(0x7114, 5)},
             Repeat(Data(k1s), 4)}),
       {"D0900", "M7015:5", "D0900", "D0900", "D0900", "-", "-", "-", "-", "D0900"}},
      {"OverflowBecomes7F23",
       {Error(QM_Err_ReceiveBufferOverflow, "lost")},
       {"M7F23:Buffer cleared after buffer overflow"}},
      {"WriteErrorClosesTheConnection",
       {Error(QM_WriteError, "w"), Data(k1s)},
       {"E11:No connection to device. Port closed", "-", "-"}},
      {"ChannelSelectionIsNotDelivered", {Value(0x7021, 1)}, {"-"}},
  };
}

// Parameterised by TPumpCase; both tests below run every case that PumpCases lists.
class SourcePumpTest : public ::testing::TestWithParam<TPumpCase> {};

TEST_P(SourcePumpTest, HeaderSequences) {
  const TPumpCase& c = GetParam();
  TFakeClock clock;
  test::TScriptedSource scripted(clock);
  std::string message;
  ASSERT_EQ(scripted.Open(message), QM_No_Err) << message;
  // The script is loaded only after the open has succeeded.
  scripted.factory.Script.assign(c.Script.begin(), c.Script.end());
  std::vector<std::string> seen;
  TQM_ReportStruct record;
  for (size_t i = 0; i < c.Expected.size(); ++i) {
    // The same record object is reused, so each "-" means that this call left it with no report.
    scripted.source->GetReportStruct(record);
    seen.push_back(Describe(record));
  }
  EXPECT_EQ(seen, c.Expected);
}

// The text pump runs the same rules: its line is the record's line, its
// errors the record's text and code.
TEST_P(SourcePumpTest, TextPumpAgreesWithTheRecordPump) {
  const TPumpCase& c = GetParam();
  TFakeClock clock;
  // Two separate sources with the same script, because each pump uses up its own script; reading
  // both forms from one source would split the records between them.
  test::TScriptedSource records(clock);
  test::TScriptedSource lines(clock);
  std::string message;
  ASSERT_EQ(records.Open(message), QM_No_Err);
  ASSERT_EQ(lines.Open(message), QM_No_Err);
  records.factory.Script.assign(c.Script.begin(), c.Script.end());
  lines.factory.Script.assign(c.Script.begin(), c.Script.end());
  TQM_ReportStruct record;
  std::string line;
  int64_t deviceMs = 0;
  for (size_t i = 0; i < c.Expected.size(); ++i) {
    records.source->GetReportStruct(record);
    const TQM_Result code = lines.source->GetReport(line, deviceMs);
    // Errors are compared by their code and text; any other report must give the same line that
    // the record's own text conversion gives through the source's codec.
    if (record.GetReportType() == rt_Error) {
      EXPECT_EQ(code, record.GetErrorCode());
      EXPECT_EQ(line, record.GetErrorText());
    } else {
      EXPECT_EQ(code, QM_No_Err);
      EXPECT_EQ(line, ReportStructToText(records.source->Codec(), record)) << "call " << i;
    }
  }
}

TEST(SourceVersionTest, ANewDeviceVersionTakesTheOldOnesPlaceInTheLogHeaders) {
  TFakeClock clock;
  test::TScriptedSource scripted(clock);
  std::string message;
  ASSERT_EQ(scripted.Open(message), QM_No_Err) << message;
  TSourceItem& source = *scripted.source;
  const std::vector<std::string> own = GetHeaderLines(source.LogId());
  const std::vector<std::string> ownStream = GetHeaderLines(source.LogIdStream());
  ASSERT_FALSE(own.empty());

  // Five 0x7001 version messages, with one repeat and a return to A; in the end only C stands in
  // the headers.
  for (const char* text : {"VERSION A", "VERSION B", "VERSION B", "VERSION A", "VERSION C"}) {
    TQM_ReportStruct version;
    version.SetMessage(0x7001, text);
    scripted.factory.Script.push_back(version);
    TQM_ReportStruct record;
    source.GetReportStruct(record);
  }
  // DeviceVersion holds more than the device's text: " / SW: " and whatever follows it.
  ASSERT_TRUE(source.DeviceVersion().starts_with("VERSION C / SW: ")) << source.DeviceVersion();
  // The expected headers are the lines from before plus exactly one version line, so the earlier
  // versions left no trace.
  std::vector<std::string> expected = own;
  expected.push_back(source.DeviceVersion());
  EXPECT_EQ(GetHeaderLines(source.LogId()), expected);
  expected = ownStream;
  expected.push_back(source.DeviceVersion());
  EXPECT_EQ(GetHeaderLines(source.LogIdStream()), expected);
}

// A lost link whose device reopens it itself is read on while its port is
// closed: the reads run the device's link watch, and the data come back.
// Other devices are left alone while closed.
TEST(SourceLostLinkTest, ADeviceThatReopensItsLinkIsReadUntilItIsBack) {
  // The same steps run once with a device that reopens its link and once with one that does not.
  for (const bool reopens : {true, false}) {
    SCOPED_TRACE(reopens);
    TFakeClock clock;
    test::TScriptedSource scripted(clock);
    std::string message;
    ASSERT_EQ(scripted.Open(message), QM_No_Err) << message;
    test::TScriptedDevice& device = *scripted.factory.Last;
    device.ReopensLink = reopens;
    device.SetPortIsOpened(false);  // the link was lost
    TQM_ReportStruct record;
    scripted.source->GetReportStruct(record);
    // The script is still empty, so the first read gives nothing whichever device it is.
    EXPECT_EQ(record.GetReportType(), rt_None);
    scripted.factory.Script.push_back(Data(0x0910));
    scripted.source->GetReportStruct(record);
    // Watched counts the runs of the link watch: the reopening device is watched once and ends
    // with its port open, so the pushed data are delivered; the other device is not read, and its
    // data stay unread.
    EXPECT_EQ(device.Watched, reopens ? 1 : 0);
    EXPECT_EQ(device.PortIsOpened(), reopens);
    EXPECT_EQ(Describe(record), reopens ? "D0910" : "-");
  }
}

// Each case's Name becomes its test name, so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, SourcePumpTest, ::testing::ValuesIn(PumpCases()),
                         [](const auto& test) { return test.param.Name; });

}  // namespace
}  // namespace orb
