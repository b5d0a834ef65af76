/*
 * Tests the ESP decoder through a report device whose receive buffer is fed directly over a
 * loopback transport, with a fake clock and a fake report host. Each test encodes ESP blocks,
 * writes them into the receive buffer and pulls records back one call at a time, reducing each
 * record to a type, header or error code, and text for comparison. The rig is built per fixture,
 * and some tests build fresh rigs, because the firmware version, the last FPGA time and the outage
 * state persist across records. Covered are version gating, FPGA time continuity, time stamps,
 * heartbeat outages, recovery, bad input, storage answers and agreement between the binary and
 * text interfaces.
 */
#include "devices/decoders/ESPDecoder.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "devices/FakeReportHost.h"
#include "devices/LoopbackTransport.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

using test::TFakeReportHost;
using test::TLoopbackTransport;
namespace eb = esp_block;

constexpr uint8_t kPhase10ms = 0x03;  // mode 0, interval index 3
// The two version strings differ only in the firmware number and date, giving firmware numbers 114
// and 110, which select the interval-end convention and whether time stamps are generated.
constexpr std::string_view kVersion114 =
    "ORC2 4Ch / 1A2B3C4D 3 / FW: ORC2-1.14 2023-05-01 / HW:230101.0A / IP: 0501A8C0";
constexpr std::string_view kVersion110 =
    "ORC2 4Ch / 1A2B3C4D 3 / FW: ORC2-1.10 2021-05-01 / HW:230101.0A / IP: 0501A8C0";

std::string Block(const TESPBlock& block) { return ESPEncodeBlock(block); }

// Every measurement carries the two values 1.5 and 2.5, so only the FPGA time and the type byte
// vary between tests.
std::string Measurement(uint16_t fpgaTime, uint8_t type = kPhase10ms) {
  return Block(ESPMeasurementBlock(type, fpgaTime, std::vector<double>{1.5, 2.5}));
}

std::string Heartbeat() {
  TESPBlock block;
  block.Type = eb::kHeartbeat;
  block.Count = 1;
  block.SetWords(0, 7, 9);
  return Block(block);
}

// What a test sees of a record: type, header (or error code) and text.
struct TSeen {
  TQM_ReportType Type;
  int Header;
  std::string Text;
  // The defaulted equality lets whole vectors of records be compared with EXPECT_EQ.
  bool operator==(const TSeen&) const = default;
};

// Lets gtest print a mismatched record as its type name, a four-digit hex header and the quoted
// text, instead of raw bytes.
void PrintTo(const TSeen& seen, std::ostream* out) {
  *out << ReportTypeName(seen.Type) << ' ' << IntToHex(static_cast<uint64_t>(seen.Header), 4)
       << " '" << seen.Text << "'";
}

// The default header is the type byte shifted into the high byte, so kPhase10ms gives 0x0300 and
// type 0x13 gives 0x1300.
TSeen Data(int header = kPhase10ms << 8) { return {rt_Double, header, ""}; }
TSeen Msg(int header, std::string text = "") { return {rt_Message, header, std::move(text)}; }
// Error records keep the error code in the header field, matching how Records fills them.
TSeen Err(TQM_Result code) { return {rt_Error, code, ""}; }

// A report device with the ESP decoder on a loopback transport.
struct TESPRig {
  // The decoder is created here and handed to the report device; host and clock are declared
  // before device and report, so they already exist when these are constructed.
  explicit TESPRig(TQM_DeviceType type)
      : device(clock, type, ptESP),
        report(device, codec, std::make_unique<TESPDecoder>(host, clock)) {}

  TESPDecoder& Decoder() {
    // The report exposes its decoder only through a const pointer; the cast relies on it being the
    // TESPDecoder created in the constructor.
    return *const_cast<TESPDecoder*>(static_cast<const TESPDecoder*>(report.Decoder()));
  }

  // The assertion returns only from this helper when the buffer refuses the write, not from the
  // calling test.
  void Feed(const std::string& bytes) {
    ASSERT_TRUE(device.ReceiveBuffer().Write(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  }

  TQM_ReportStruct Next() {
    TQM_ReportStruct record;
    report.GetReportStruct(record);
    return record;
  }

  // Every record until the buffer, the saved ring and the command queue are
  // empty; messages keep their text, data records none.
  std::vector<TSeen> Records() {
    std::vector<TSeen> seen;
    // The limit of 200 calls keeps a decoder that never becomes idle from hanging the test. An
    // empty record ends the loop only once buffer, saved records and pending commands are all
    // drained; otherwise the loop keeps calling.
    for (int call = 0; call < 200; ++call) {
      const TQM_ReportStruct record = Next();
      const TQM_ReportType type = record.GetReportType();
      if (type == rt_Error) {
        seen.push_back({type, record.GetErrorCode(), ""});
      } else if (type == rt_Message) {
        seen.push_back({type, record.GetHeader(), std::string(record.PayloadView())});
      } else if (type != rt_None) {
        seen.push_back({type, record.GetHeader(), ""});
      } else if (device.BufferAmount() == 0 && report.SavedReportCount() == 0 &&
                 report.GetPendingCmdsCount() == 0) {
        break;
      }
    }
    return seen;
  }

  void ReceiveVersion(std::string_view text) {
    Feed(Block(ESPMessageBlock(0x7001, text)));
    const TQM_ReportStruct record = Next();
    // The version record must be the very next record, so anything queued before it would fail
    // here.
    ASSERT_EQ(record.GetHeader(), 0x7001);
  }

  TFakeClock clock;
  TFakeReportHost host;
  TSourceCodecState codec;
  TLoopbackTransport device;
  TQM_ReportDevice report;
};

class ESPDecoderTest : public ::testing::Test, public TESPRig {
 protected:
  ESPDecoderTest() : TESPRig(QM_Remote) {}
};

class ESPFileDecoderTest : public ::testing::Test, public TESPRig {
 protected:
  ESPFileDecoderTest() : TESPRig(QM_BinFile) {}
};

TEST_F(ESPDecoderTest, MeasurementsWaitForTheVersion) {
  Feed(Measurement(9));
  // A measurement that arrives before any version message on a network device produces no record
  // at all.
  EXPECT_EQ(Records(), std::vector<TSeen>{}) << "a network counter without version";
  ReceiveVersion(kVersion114);
  EXPECT_EQ(Decoder().FirmwareNumber(), 114);
  EXPECT_TRUE(Decoder().IntervalEnd());
  EXPECT_EQ(device.Identity().FirmwareVersionNumber(), 114);
  Feed(Measurement(19));
  const TQM_ReportStruct record = Next();
  EXPECT_EQ(record.GetReportType(), rt_Double);
  EXPECT_EQ(record.GetValueCount(), 2);
  EXPECT_EQ(record.GetDoubles()[1], 2.5);
}

TEST_F(ESPFileDecoderTest, RecordingsInferTheConvention) {
  struct TCase {
    uint16_t First;
    int Version;
    bool IntervalEnd;
  };
  // Without a version message, a file recording infers the convention from its first FPGA time: 9
  // selects firmware 114 with interval ends, 3 selects 110 without. A fresh rig is used for each
  // case because the inference is made only once.
  for (const TCase& c : {TCase{9, 114, true}, TCase{3, 110, false}}) {
    SCOPED_TRACE(c.First);
    TESPRig fresh(QM_BinFile);
    fresh.Feed(Measurement(c.First));
    const std::vector<TSeen> seen = fresh.Records();
    ASSERT_FALSE(seen.empty());
    // Only the last record is checked because other records may precede the data record.
    EXPECT_EQ(seen.back(), Data());
    EXPECT_EQ(fresh.Decoder().FirmwareNumber(), c.Version);
    EXPECT_EQ(fresh.Decoder().IntervalEnd(), c.IntervalEnd);
  }
}

TEST_F(ESPDecoderTest, FPGATimeChecks) {
  struct TCase {
    const char* Name;
    std::vector<uint16_t> Times;
    std::vector<TSeen> Expected;
  };
  const TCase cases[] = {
      {"interval ends", {9, 19, 29}, {Data(), Data(), Data()}},
      {"gap", {9, 29}, {Data(), Msg(0x7FF4, "FPGA time Error, expected=19 found=29"), Data()}},
      {"wrap at 20000",
       {19995, 5},
       {Msg(0x7FF4, "FPGA time Error, expected=19990 found=19995"), Data(), Data()}},
      {"wrap at the interval end", {19999, 9}, {Data(), Data()}},
      {"start error", {10}, {Msg(0x7FF4, "FPGA time Error, expected=10 found=10"), Data()}},
  };
  ReceiveVersion(kVersion114);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing the last FPGA time lets each case start its continuity check afresh.
    report.ResetLastFPGA();
    for (const uint16_t t : c.Times) Feed(Measurement(t));
    EXPECT_EQ(Records(), c.Expected);
  }
  // Another mode starts the checks again.
  report.ResetLastFPGA();
  // The change of type at 39 restarts the check, so the step from 9 to 39 raises no error, while
  // 39 to 49 continues normally.
  Feed(Measurement(9) + Measurement(39, 0x13) + Measurement(49, 0x13));
  EXPECT_EQ(Records(), (std::vector<TSeen>{Data(), Data(0x1300), Data(0x1300)}));
}

TEST_F(ESPDecoderTest, TimeStamps) {
  Feed(Block(ESPTimestampBlock(250, 7)));
  EXPECT_EQ(Records(), std::vector<TSeen>{}) << "a time stamp between two tenths is ignored";
  // An ignored stamp does not set the last FPGA time either.
  EXPECT_EQ(report.LastFPGA(), -1);
  Feed(Block(ESPTimestampBlock(300, 12)));
  const TQM_ReportStruct stamp = Next();
  EXPECT_EQ(stamp.GetHeader(), 0x7016);
  EXPECT_EQ(stamp.GetCardinal(), 12u);
  EXPECT_EQ(stamp.GetDeviceMs(), 1200);
  EXPECT_EQ(report.DeviceMs(), 1200);
  // Measurements take the device time from their FPGA time.
  ReceiveVersion(kVersion114);
  Feed(Measurement(359));
  // Worked example: FPGA time 359 lies 59 past the stamp at 300, so the device time is 59 plus the
  // stamp's 1200.
  EXPECT_EQ(Next().GetDeviceMs(), 59 + 1200);
}

TEST_F(ESPDecoderTest, OldFirmwareGetsGeneratedTimeStamps) {
  ReceiveVersion(kVersion110);
  ASSERT_FALSE(Decoder().IntervalEnd());
  // With firmware 110, crossing FPGA time 200 inserts a generated 0x7016 stamp with a four-byte
  // payload before that measurement's data record.
  Feed(Measurement(190) + Measurement(200) + Measurement(210));
  EXPECT_EQ(Records(),
            (std::vector<TSeen>{Data(), Msg(0x7016, std::string("\0\0\0\2", 4)), Data(), Data()}));
}

TEST_F(ESPDecoderTest, RecoveryDeliversSavedRecordsInOrder) {
  ReceiveVersion(kVersion110);
  Feed(Measurement(100));
  device.SetError(QM_No_Err_Recovered, "Data transmission recovered");
  // The recovered error overtakes the saved records; those follow in their original order,
  // generated stamp first.
  const TQM_ReportStruct first = Next();
  EXPECT_EQ(first.GetReportType(), rt_Error);
  EXPECT_EQ(first.GetErrorCode(), QM_No_Err_Recovered);
  EXPECT_EQ(first.GetErrorText(), "Data transmission recovered");
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7016, std::string("\0\0\0\1", 4)), Data()}));

  Feed(Block(ESPMessageBlock(0x7040, "text")));
  device.SetError(QM_No_Err_Recovered, "again");
  // An error set after a message was fed is still delivered ahead of that message.
  EXPECT_EQ(Records(), (std::vector<TSeen>{Err(QM_No_Err_Recovered), Msg(0x7040, "text")}));
}

TEST_F(ESPDecoderTest, HeartbeatReportsAnOutageOnce) {
  const std::string noData = "Device does not send measurement data: Please check reference!";
  const TSeen beat = {rt_Int32, 0x7EFF, ""};
  Feed(Heartbeat());
  EXPECT_EQ(Records(), std::vector<TSeen>{beat});
  // 5001 ms without measurement data triggers the outage message ahead of the heartbeat; after
  // that it stays silent however long the outage lasts.
  clock.Advance(5001);
  Feed(Heartbeat());
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7FF7, noData), beat}));
  clock.Advance(6000);
  Feed(Heartbeat() + Heartbeat());
  EXPECT_EQ(Records(), (std::vector<TSeen>{beat, beat})) << "quiet until data resume";

  // A time stamp counts as data: it ends the outage, so 3000 ms later there is no message, while
  // 5001 ms after it the outage is reported again.
  Feed(Block(ESPTimestampBlock(0, 40)));
  EXPECT_EQ(Records().size(), 1u);
  clock.Advance(3000);
  Feed(Heartbeat());
  EXPECT_EQ(Records(), std::vector<TSeen>{beat});
  clock.Advance(2001);
  Feed(Heartbeat());
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7FF7, noData), beat}));
}

TEST_F(ESPDecoderTest, HeartbeatAfterAPowerUpWithoutReference) {
  // A stamp with count 0 changes the outage text to the one that asks for a re-power.
  Feed(Block(ESPTimestampBlock(0, 0)));
  EXPECT_EQ(Records().size(), 1u);
  clock.Advance(5001);
  Feed(Heartbeat());
  const std::vector<TSeen> seen = Records();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Text,
            "Device does not send measurement data: Please check reference clock and re-power!");
}

TEST_F(ESPDecoderTest, ReferenceClockErrorSilencesTheHeartbeat) {
  // After a reference clock error, a later heartbeat produces no outage message, even 6000 ms
  // later.
  Feed(Block(ESPMessageBlock(0x7FF9, "reference lost")));
  clock.Advance(6000);
  Feed(Heartbeat());
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7FF9, "reference lost"), {rt_Int32, 0x7EFF, ""}}));
}

TEST_F(ESPDecoderTest, InvalidBlocksNeverCrash) {
  std::string tooMany = Measurement(9);
  // Byte 5 is overwritten with 25, the invalid count the case name refers to.
  tooMany[5] = 25;
  ReceiveVersion(kVersion114);
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<TSeen> Expected;
  };
  const TCase cases[] = {
      {"bad magic",
       "ORX2" + Measurement(9).substr(4) + Measurement(9),
       {Err(QM_Err_BadFormat), Data()}},
      {"count 25",
       tooMany + std::string(200, '\xFF') + Measurement(9),
       {Err(QM_Err_BadFormat), Data()}},
      {"interval index 14", Measurement(9, 0x0E) + Measurement(9, 0x0F) + Measurement(9), {Data()}},
      {"garbage", std::string(3000, 'O'), {Err(QM_Err_BadFormat)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    report.ResetLastFPGA();
    Feed(c.Bytes);
    EXPECT_EQ(Records(), c.Expected);
  }
  // With all input consumed, three bytes of the garbage stay in the buffer, one fewer than the
  // four-byte magic, so a magic split across reads could still be completed.
  EXPECT_EQ(device.BufferAmount(), 3u) << "the last bytes may begin a magic";
}

TEST_F(ESPDecoderTest, LostDataHidesTheFirstFormatError) {
  Feed("x");
  device.ReceiveBuffer().Clear();
  // The truncated measurement after the cleared buffer still yields its format error, after the
  // 0x7022 message.
  Feed(Measurement(9).substr(5) + Block(ESPMessageBlock(0x7040, "a")));
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7022, "Buffer cleared"), Err(QM_Err_BadFormat),
                                           Msg(0x7040, "a")}));
  device.SetError(QM_Err_ReceiveBufferOverflow, "full");
  Feed("x");
  device.ReceiveBuffer().Clear();
  EXPECT_EQ(Next().GetHeader(), 0x7022);
  const TQM_ReportStruct overflow = Next();
  EXPECT_EQ(overflow.GetErrorCode(), QM_Err_ReceiveBufferOverflow);
  EXPECT_EQ(overflow.GetErrorText(), "Buffer cleared after buffer overflow");
  // After an overflow-cleared buffer, the first format error is hidden, so only the message after
  // the garbage appears.
  Feed("garbage-garbage-garbage" + Block(ESPMessageBlock(0x7040, "b")));
  EXPECT_EQ(Records(), std::vector<TSeen>{Msg(0x7040, "b")});
}

TEST_F(ESPDecoderTest, VersionMessage) {
  std::string command(1, '\x01');
  // The single byte 0x01 is queued as a pending request that the version message answers.
  ASSERT_EQ(report.SendCommand(command), QM_No_Err);
  ASSERT_EQ(report.GetPendingCmdsCount(), 1);
  Feed(Block(ESPMessageBlock(0x7001, kVersion114)));
  const TQM_ReportStruct version = Next();
  // The raw version text is rewritten into this normalized form before it reaches the record.
  EXPECT_EQ(version.PayloadView(),
            "VERSION ORC2 4Ch / # 1A2B3C4D User 3 / ORC2-1.14 2023-05-01 / HW: 230101.0A / IP: "
            "192.168.1.5");
  EXPECT_EQ(report.GetPendingCmdsCount(), 0) << "the answered request leaves the queue";
  // Answering the version must not have written anything to the device.
  EXPECT_TRUE(device.Written().empty());
  Feed(Block(ESPMessageBlock(0x7001, kVersion110)));
  EXPECT_EQ(Records(), std::vector<TSeen>{}) << "a second version is ignored";
  EXPECT_EQ(Decoder().FirmwareNumber(), 114);
}

TEST_F(ESPDecoderTest, UnreadableVersionsAskAgainAFewTimes) {
  for (int i = 0; i < 6; ++i) Feed(Block(ESPMessageBlock(0x7001, "garbage")));
  const std::vector<TSeen> seen = Records();
  EXPECT_EQ(seen.size(), 6u);
  // Each unreadable version still yields a record, but the request is re-sent only
  // kMaxVersionRequests times.
  EXPECT_EQ(device.Written(),
            std::vector<std::string>(TESPDecoder::kMaxVersionRequests, std::string(1, '\x01')));
  EXPECT_FALSE(report.VersionReceived());
}

TEST_F(ESPDecoderTest, StorageAnswers) {
  std::string calibration(96, '\0');
  // Bytes 2 and 3 hold the big-endian value 0x03E8, which is 1000.
  calibration[3] = static_cast<char>(0xE8);  // 1000 / factor 1000 = 1.0
  calibration[2] = 0x03;
  TESPBlock block = ESPPayloadBlock(eb::kAccess, 'b', calibration);
  Feed(Block(block));
  const TQM_ReportStruct values = Next();
  EXPECT_EQ(values.GetHeader(), 0x7901);
  EXPECT_EQ(values.GetDoubles()[0], 1.0);

  // Setting the high byte of W to 2 changes the answer from decoded values 0x7901 to the hex text
  // form 0x7902.
  block.W = 2 << 8 | 'b';
  Feed(Block(block) + Block(ESPPayloadBlock(eb::kStorage, 0, "abcd")));
  EXPECT_EQ(Records(), (std::vector<TSeen>{Msg(0x7902, "000003E8"), Msg(0x7019, "abcd")}));
  EXPECT_EQ(host.Checked().size(), 1u);
}

// The same stream through both interfaces gives the same reports.
TEST_F(ESPDecoderTest, TextInterfaceMatchesRecords) {
  TESPBlock inputs;
  inputs.Type = eb::kInputs;
  inputs.Count = 1;
  inputs.SetWords(0, 0xABCD, 0);
  TESPBlock unknown;
  unknown.Type = 0x7E;
  TESPBlock status;
  status.Type = eb::kStatus;
  status.W = 0x03;
  TESPBlock ltv;
  ltv.Type = eb::kLTV;
  ltv.Count = 1;
  const std::string stream = Block(ESPMessageBlock(0x7040, "hello")) + Measurement(200) +
                             Measurement(210) + Block(ESPTimestampBlock(300, 3)) + Block(inputs) +
                             Block(unknown) + Block(status) + Block(ltv) + Heartbeat() +
                             Measurement(900) + "junk-junk-junk-junk" + Measurement(910);
  // The second rig receives the same stream and is read through the text interface. Both rigs
  // first get a version so that measurements are not held back.
  TESPRig text(QM_Remote);
  ReceiveVersion(kVersion110);
  text.ReceiveVersion(kVersion110);
  Feed(stream);
  text.Feed(stream);
  int compared = 0;
  // The binary form of each record from this rig must equal the text rig's line, including the
  // result code; empty results are matched too but not counted.
  for (int call = 0; call < 40; ++call) {
    TQM_ReportStruct record = Next();
    std::string expected;
    const TQM_Result code = ESPRecordToBinary(record, expected);
    std::string line;
    EXPECT_EQ(text.report.GetReport(line), code) << call;
    EXPECT_EQ(BytesToHex(line), BytesToHex(expected)) << call;
    if (!expected.empty()) ++compared;
  }
  // Fourteen of the forty reads produced non-empty output, so the comparison is not passed just by
  // two idle interfaces.
  EXPECT_EQ(compared, 14);
}

TEST_F(ESPDecoderTest, RestartedStreamForgetsPartialState) {
  ReceiveVersion(kVersion114);
  Feed("garbage-garbage-garbage" + Measurement(9) + "garbage-garbage-garbage");
  EXPECT_EQ(Records(), (std::vector<TSeen>{Err(QM_Err_BadFormat), Data(), Err(QM_Err_BadFormat)}));
  Feed("more-garbage-more-garbage");
  // Garbage that continues from earlier garbage is part of the same bad stretch, so it adds no new
  // error.
  EXPECT_EQ(Records(), std::vector<TSeen>{}) << "still looking for the magic";
  // A replayed file starts again from its first byte.
  report.ResetStreamState();
  Feed("more-garbage-more-garbage" + Measurement(9));
  // After the reset, the same garbage counts as a new bad stretch, and FPGA time 9, repeated, is
  // not checked against the earlier 9.
  EXPECT_EQ(Records(), (std::vector<TSeen>{Err(QM_Err_BadFormat), Data()}))
      << "a new bad spot, and no FPGA time error for the repeated time";
}

}  // namespace
}  // namespace orb
