/*
 * Tests the serial decoder through a report device built on a framed fake device. Frames fed into
 * the device are read back with GetReport. The bytes the decoder writes (acknowledgements, NAKs,
 * polls, command bytes) pile up in device.Written and are compared as hex. A fake counter answers
 * each written byte at once from inside the write, so the whole handshake runs on the test thread.
 * Use() builds a fresh decoder and clears Written, so table cases call it first; time-outs are
 * driven by advancing the fake clock.
 */
#include "devices/serial/SerialDecoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "debuglog/LogUnit.h"
#include "devices/FakeReportHost.h"
#include "devices/FramedTestDevice.h"
#include "protocol/BinaryFixtures.h"
#include "protocol/QM_TextUtils.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Bytes;
using test::TFakeReportHost;
using test::TFramedTestDevice;
using TRead = std::pair<TQM_Result, std::string>;

// The checks compare read text with these payloads unchanged, so the decoder must strip the
// framing and pass the payload through; after kStamp the first test expects DeviceMs 1000.
const std::string kStamp = Bytes({0x70, 0x16, 0x00, 0x00, 0x00, 0x0A});
const std::string kData = Bytes({0x09, 0x00, 0xBC, 0xBD, 0xBE, 0xBF, 0x01});

// An encode failure marks the test failed but still returns whatever frame holds, so the test runs
// on.
std::string Frame(std::string_view payload, uint8_t end) {
  std::string frame;
  EXPECT_TRUE(EncodeSerialFrame(payload, end, frame));
  return frame;
}

// The counter's side of the handshake: it sends one frame at a time with
// alternating end bytes, moves on when the host acknowledges, sends the
// frame again on a NAK, and echoes each byte of a command of
// `CommandLength` bytes through `Echo` (attempt, index, byte).
class TFakeSerialCounter {
 public:
  using TEcho = std::function<std::string(int, size_t, uint8_t)>;

  // Every byte the decoder writes reaches OnHostByte synchronously through the captured this, so
  // the counter must stay alive for as long as the decoder can write to this device.
  explicit TFakeSerialCounter(TFramedTestDevice& device) : FDevice(device) {
    device.OnWrite = [this](uint8_t value) { OnHostByte(value); };
  }

  // A payload is sent only when no frame is outstanding; otherwise it waits until the current
  // frame is acknowledged.
  void Queue(std::string payload) {
    FPending.push_back(std::move(payload));
    if (!FSent) SendFrame();
  }

  // Command bytes are counted against this to know when one echo attempt is complete; with 0 the
  // attempt count never advances.
  size_t CommandLength = 0;
  // The default echo returns the byte unchanged, which the decoder accepts as a correct echo.
  TEcho Echo = [](int, size_t, uint8_t value) { return std::string(1, static_cast<char>(value)); };

 private:
  // FSent turns false once the queue is empty, which lets the next Queue start sending at once.
  void SendFrame() {
    FSent = !FPending.empty();
    if (FSent) FDevice.Feed(Frame(FPending.front(), FEnd));
  }

  // With no command under way and a frame outstanding, the current end byte is the acknowledgement
  // and the end byte minus one (0xBE after 0xBF, 0xBC after 0xBD) is the NAK that resends the same
  // frame. Any other byte, and any byte once a command has begun, is echoed. The FCommandIndex
  // check keeps a command byte equal to the end byte, such as 0xBD at index 2 in one case below,
  // from being taken as an acknowledgement.
  void OnHostByte(uint8_t value) {
    if (FCommandIndex == 0 && FSent && value == FEnd) {
      FPending.pop_front();
      FEnd = FEnd == 0xBF ? 0xBD : 0xBF;
      SendFrame();
    } else if (FCommandIndex == 0 && FSent && value == FEnd - 1) {
      SendFrame();
    } else {
      FDevice.Feed(Echo(FAttempt, FCommandIndex, value));
      // After a full command the index restarts and the attempt count rises, so an Echo can behave
      // differently per attempt.
      if (++FCommandIndex == CommandLength) {
        FCommandIndex = 0;
        ++FAttempt;
      }
    }
  }

  TFramedTestDevice& FDevice;
  std::deque<std::string> FPending;
  bool FSent = false;
  uint8_t FEnd = 0xBF;
  size_t FCommandIndex = 0;
  int FAttempt = 0;
};

class SerialDecoderTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so folder and clock already exist when device is
  // built with the new logger.
  SerialDecoderTest() : device(clock, QM_Serial, NewLogger(folder)) { Use(); }

  static int NewLogger(const test::TTempFolder& folder) {
    static TFakeClock logClock;  // loggers outlive the test
    const int id = CreateLogger(logClock);
    SetLogFile(id, (folder / "serial.log").string(), false);
    return id;
  }

  std::string Logged() const { return test::ReadFile(folder / "serial.log"); }

  // The old report, and with it the decoder it owns, is destroyed first; decoder stays a raw
  // pointer into the new report and is valid only while that report holds it.
  void Use() {
    report.reset();
    auto owned = std::make_unique<TSerialDecoder>(host, clock);
    decoder = owned.get();
    report.emplace(device, codec, std::move(owned));
    device.Written.clear();
  }

  // QM_No_Err with empty text means no complete report was available on this call.
  TRead Read() {
    std::string text;
    const TQM_Result result = report->GetReport(text);
    return {result, text};
  }

  std::string Written() const { return BytesToHex(device.Written); }

  test::TTempFolder folder;
  TFakeClock clock;
  TFakeReportHost host;
  TSourceCodecState codec;
  TFramedTestDevice device;
  std::optional<TQM_ReportDevice> report;
  TSerialDecoder* decoder = nullptr;
};

TEST_F(SerialDecoderTest, AcknowledgesEachFrameWithItsAlternatingEndByte) {
  TFakeSerialCounter counter(device);
  // Only the first Queue sends; each later frame goes out when the host's acknowledgement arrives
  // inside GetReport.
  for (const std::string& payload : {kStamp, kData, kStamp}) counter.Queue(payload);
  EXPECT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
  EXPECT_EQ(Read(), (TRead{QM_No_Err, kData}));
  EXPECT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
  // The three acknowledgements alternate end bytes, 0xBF, 0xBD, 0xBF, matching the frames the
  // counter sent.
  EXPECT_EQ(Written(), "BFBDBF");
  EXPECT_EQ(report->DeviceMs(), 1000);
}

TEST_F(SerialDecoderTest, ReadsFramesSplitAtEveryByte) {
  const std::string frame = Frame(kData, 0xBF);
  // split runs from 0 to frame.size(), so the cases with an empty first part and an empty second
  // part are covered too. No Use() runs between splits, so each iteration also shows that the
  // previous one left nothing half-read.
  for (size_t split = 0; split <= frame.size(); ++split) {
    std::vector<TRead> reads;
    device.Feed(frame.substr(0, split));
    reads.push_back(Read());
    device.Feed(frame.substr(split));
    reads.push_back(Read());
    // The frame may complete on either call, so empty reads are removed before checking for
    // exactly one kData.
    std::erase(reads, TRead{QM_No_Err, ""});
    EXPECT_EQ(reads, std::vector<TRead>{TRead(QM_No_Err, kData)}) << split;
  }
}

TEST_F(SerialDecoderTest, AnswersBadFramesAndLoneEndBytes) {
  std::string badSum = Frame(kStamp, 0xBD);
  // The byte before the end byte is overwritten; the log then reports it as ChkClaimed=1.
  badSum[badSum.size() - 2] = '\x01';
  // One 0x05 byte plus 260 bytes of 0x11 makes 261 bytes, one past the logged maximum of 260.
  std::string tooLong(1, '\x05');
  tooLong += std::string(260, '\x11');
  struct TCase {
    const char* Name;
    std::string Stream;  // after a good frame that ended with 0xBF
    TRead Read;
    std::string Written;  // after the acknowledgement of that frame
    std::string Logged;
  };
  // Answers depend on the previous end byte 0xBF and on the bad frame's own end byte. The checksum
  // case ends in 0xBD and gets 0xBC. The length case ends in 0xBF and gets 0xBE. Repeating 0xBF is
  // acknowledged again with 0xBF, a lone 0xBD gets 0xBC, and a received 0xBE fails the read
  // without any write.
  const TCase cases[] = {
      {"checksum",
       badSum,
       {QM_No_Err, ""},
       "BC",
       "LEN or CHK error: LenFound=8 LenClaimed=8 ChkFound=153 ChkClaimed=1"},
      {"length",
       Bytes({0x09}) + kStamp + Bytes({0x67, 0xBF}),
       {QM_No_Err, ""},
       "BE",
       "LenFound=8 LenClaimed=9 ChkFound=0"},
      {"261 bytes",
       tooLong + "\xBF",
       {QM_No_Err, ""},
       "BE",
       "too many bytes received: 261, maximal length: 260"},
      {"repeated end byte", "\xBF", {QM_No_Err, ""}, "BF", "{lABF}"},
      {"other end byte", "\xBD", {QM_No_Err, ""}, "BC", "{ofBC}"},
      {"0xBE", "\x04\x70\xBE", {QM_Err_BadFormat, "SerialGetReport: received illegal $BE"}, "", ""},
  };
  for (const TCase& c : cases) {
    Use();
    device.Feed(Frame(kStamp, 0xBF));
    ASSERT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
    // This drops the acknowledgement of the good frame, so Written holds only the answer to the
    // case's stream.
    device.Written.clear();
    device.Feed(c.Stream);
    EXPECT_EQ(Read(), c.Read) << c.Name;
    EXPECT_EQ(Written(), c.Written) << c.Name;
    // An empty expected Logged string is found in any log, so the 0xBE case checks nothing here.
    EXPECT_NE(Logged().find(c.Logged), std::string::npos) << c.Name;
  }
}

// The first read at time 0 writes nothing; after 1200 ms without bytes, a single 0xBC poll is
// written.
TEST_F(SerialDecoderTest, PollsAfterASecondWithoutBytesAndDropsTheHalfFrame) {
  EXPECT_EQ(Read(), (TRead{QM_No_Err, ""}));
  clock.Advance(1200);
  EXPECT_EQ(Read(), (TRead{QM_No_Err, ""}));
  EXPECT_EQ(Written(), "BC");
  // Timing counts from the last poll: 900 ms after it nothing is written, and at 1100 ms a second
  // 0xBC goes out.
  clock.Advance(900);
  Read();
  EXPECT_EQ(Written(), "BC");
  clock.Advance(200);
  Read();
  EXPECT_EQ(Written(), "BCBC");

  const std::string frame = Frame(kStamp, 0xBF);
  device.Feed(frame.substr(0, 3));
  Read();
  // 1001 ms after the last three bytes the decoder polls and drops them, which is why the complete
  // frame fed next reads cleanly.
  clock.Advance(1001);
  Read();
  EXPECT_EQ(Written(), "BCBCBC");
  device.Feed(frame);
  EXPECT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
}

TEST_F(SerialDecoderTest, SendsCommandsInPlaceOfTheAcknowledgementWithEcho) {
  // garble(n) zeroes the echo of byte index 1 for attempts before n. garble(1) spoils only the
  // first attempt, so the command goes out twice. garble(9) spoils every attempt, so the command
  // goes out four times, ends in QM_WriteError and gets no closing 0xBD.
  const auto garble = [](int attempts) {
    return [attempts](int attempt, size_t index, uint8_t value) {
      return std::string(1, static_cast<char>(attempt < attempts && index == 1 ? 0 : value));
    };
  };
  struct TCase {
    const char* Name;
    std::string Command;
    TFakeSerialCounter::TEcho Echo;
    TQM_Result Result;  // of the dialogue
    std::string Written;
    bool BufferCleared;
  };
  const TCase cases[] = {
      {"plain", "\x41\x42", nullptr, QM_No_Err,
       "BF"
       "4142"
       "BD",
       false},
      {"one bad echo", "\x41\x42", garble(1), QM_No_Err,
       "BF"
       "4142"
       "4142"
       "BD",
       false},
      // The frame before the command ended with 0xBD.
      {"value holding the end byte", Bytes({0x10, 0x00, 0xBD, 0x01}), nullptr, QM_No_Err,
       "BF"
       "1000BD01"
       "BD",
       false},
      {"stray end byte", "\x41\x42",
       [](int, size_t index, uint8_t value) {
         // A 0xBD placed before the first echoed byte is skipped; the written bytes match the
         // plain case.
         return index == 0 ? "\xBD" + std::string(1, static_cast<char>(value))
                           : std::string(1, static_cast<char>(value));
       },
       QM_No_Err,
       "BF"
       "4142"
       "BD",
       false},
      {"echo never right", "\x41\x42", garble(9), QM_WriteError,
       "BF"
       "4142"
       "4142"
       "4142"
       "4142",
       false},
      {"buffer-clearing command", "\x81", nullptr, QM_No_Err,
       "BF"
       "81"
       "BD",
       true},
      {"user command", "\x85\x42\x01", nullptr, QM_No_Err,
       "BF"
       "854201"
       "BD",
       false},
  };
  for (const TCase& c : cases) {
    Use();
    TFakeSerialCounter counter(device);
    // The counter needs the command length to tell echo bytes apart from the acknowledgement that
    // follows.
    counter.CommandLength = c.Command.size();
    if (c.Echo) counter.Echo = c.Echo;
    counter.Queue(kStamp);
    ASSERT_EQ(Read(), (TRead{QM_No_Err, kStamp})) << c.Name;
    std::string command = c.Command;
    ASSERT_EQ(report->SendCommand(command), QM_No_Err);
    // The stamp was acknowledged and the queue emptied, so this kData frame goes out at once with
    // end byte 0xBD.
    counter.Queue(kData);
    ASSERT_EQ(Read(), (TRead{QM_No_Err, kData})) << c.Name;
    // After the frame is read, the acknowledgement is held back while a command waits, and the
    // next Read runs the echo dialogue and then writes the 0xBD acknowledgement.
    EXPECT_EQ(report->RxMode(), rxCommand) << c.Name;
    EXPECT_EQ(Read().first, c.Result) << c.Name;
    EXPECT_EQ(report->RxMode(), rxData) << c.Name;
    EXPECT_EQ(Written(), c.Written) << c.Name;
    EXPECT_EQ(decoder->SerialBufferCleared(), c.BufferCleared) << c.Name;
    // The counter's cleared buffer reaches the source as a 0x7022 report.
    if (c.BufferCleared) {
      EXPECT_EQ(Read(), (TRead{QM_No_Err, Bytes({0x70, 0x22})})) << c.Name;
      EXPECT_FALSE(decoder->SerialBufferCleared()) << c.Name;
    }
  }
}

TEST_F(SerialDecoderTest, ACommandWithoutEchoIsDroppedAfterASecond) {
  TFakeSerialCounter counter(device);
  counter.CommandLength = 2;
  // An empty echo leaves the counter silent, so the decoder waits on the first command byte.
  counter.Echo = [](int, size_t, uint8_t) { return std::string(); };
  std::string command = "\x41\x42";
  ASSERT_EQ(report->SendCommand(command), QM_No_Err);
  counter.Queue(kStamp);
  ASSERT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
  // At exactly 1000 ms the decoder is still waiting in command mode; the command is dropped at
  // 1001 ms.
  clock.Advance(1000);
  EXPECT_EQ(Read(), (TRead{QM_No_Err, ""}));
  EXPECT_EQ(report->RxMode(), rxCommand);
  clock.Advance(1);
  const TRead dropped = Read();
  EXPECT_EQ(dropped.first, QM_WriteError);
  EXPECT_NE(dropped.second.find("4142"), std::string::npos) << dropped.second;
  EXPECT_EQ(report->RxMode(), rxData);
  // Only the first command byte was written: no acknowledgement for the stamp and no second byte
  // followed.
  EXPECT_EQ(Written(), "41");
}

TEST_F(SerialDecoderTest, OneCallHandlesABoundedNumberOfBytes) {
  device.Feed(std::string(2000, '\x11'));
  Read();
  // One GetReport takes exactly kMaxBytesPerCall bytes and leaves the rest in the device buffer;
  // this relies on 2000 being larger than that limit.
  EXPECT_EQ(device.BufferAmount(), 2000 - TSerialDecoder::kMaxBytesPerCall);
}

TEST_F(SerialDecoderTest, AFailedAcknowledgementEndsTheReadWithTheDeviceError) {
  device.Feed(Frame(kStamp, 0xBF));
  device.FailWrites = true;
  // The acknowledgement write fails, and the read returns the device's error text instead of the
  // frame's payload.
  EXPECT_EQ(Read(), (TRead{QM_WriteError, "write failed"}));
}

TEST_F(SerialDecoderTest, ARewoundStreamForgetsTheHalfFrame) {
  device.Feed(Frame(kStamp, 0xBF).substr(0, 4));
  Read();
  // Without this reset, the four buffered bytes would be prepended to the full frame that follows.
  report->ResetStreamState();
  device.Feed(Frame(kStamp, 0xBF));
  EXPECT_EQ(Read(), (TRead{QM_No_Err, kStamp}));
}

}  // namespace
}  // namespace orb
