/*
 * Tests the file device that replays recordings: the device type taken from a file name, serial
 * numbers given out per item, refusals at open, text lines read across receive-buffer refills with
 * a length cap and looping, pauses on a fake clock, and the detecting decoder that tries stream
 * kinds one after the other. Each test writes its files into a temporary folder and opens them
 * with OpenPort before reading. Text is read either directly with ReadTextLine or through a report
 * device with the text decoder.
 */
#include "devices/file/QM_FileDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/FakeReportHost.h"
#include "devices/file/FileDecoders.h"
#include "devices/simulator/DemoDecoder.h"
#include "protocol/ByteOrder.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::TTempFolder;

// A report of the simulator's stream format: marker, header, count, values.
std::string DemoData(uint16_t header, double value) {
  // Four 0xFB bytes, the header high byte first, a count of one and then the value as eight
  // little-endian bytes: 15 bytes per report.
  std::string bytes = "\xFB\xFB\xFB\xFB";
  bytes += static_cast<char>(header >> 8);
  bytes += static_cast<char>(header & 0xFF);
  bytes += '\x01';
  uint8_t raw[8];
  StoreLE(raw, value);
  bytes.append(reinterpret_cast<const char*>(raw), 8);
  return bytes;
}

class FileDeviceTest : public ::testing::Test {
 protected:
  // Writes the file into the test's temporary folder and returns its full path.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (folder / name).string();
    test::WriteFile(path, content);
    return path;
  }

  // Every text line until the device reports an error.
  std::vector<std::string> TextLines(TQM_FileDeviceItem& file, TQM_Result& end,
                                     std::string& message) {
    // A report device with the text decoder on the file; each successful call gives one line.
    TQM_ReportDevice report(file, codec, std::make_unique<TFileTextDecoder>(file));
    std::vector<std::string> lines;
    std::string line;
    // The guard stops the loop after a million calls, so a device that never reports an error ends
    // the test instead of hanging it.
    for (int guard = 0; guard < 1'000'000; ++guard) {
      line.clear();
      end = report.GetReport(line);
      if (end != QM_No_Err) break;
      lines.push_back(line);
    }
    // line is cleared before each call, so after the failing one it holds that call's error text.
    message = line;
    return lines;
  }

  TTempFolder folder;
  TFakeClock clock;
  TSourceCodecState codec;
};

TEST_F(FileDeviceTest, TypeFromTheNameAndOneSerialNumberAfterTheOther) {
  struct Case {
    std::string Name;
    TQM_DeviceType Type;
  };
  // Only the "_QM_ReportData.txt" and "_QM_RawData.bin" endings pick the text and raw types; any
  // other name, even one ending in .txt, is a binary file.
  const Case cases[] = {{"20240101_120000_3_QM_ReportData.txt", QM_TxtFile},
                        {"x_QM_RawData.bin", QM_RawFile},
                        {"rec.bin", QM_BinFile},
                        {"notes.txt", QM_BinFile}};
  for (const Case& c : cases) EXPECT_EQ(TQM_FileDeviceItem::DeviceTypeOfName(c.Name), c.Type);

  const std::string path = Write("rec.bin", "x");
  // Two items on the same path: the second construction takes the serial number after the first's,
  // and the first's top byte is 0x11.
  TQM_FileDeviceItem first(-1, path, false, 0, clock);
  TQM_FileDeviceItem second(-1, path, false, 0, clock);
  EXPECT_EQ(second.Identity().SerialNumberValue(), first.Identity().SerialNumberValue() + 1);
  EXPECT_EQ(first.Identity().SerialNumberValue() & 0xFF000000u, 0x11000000u);
}

TEST_F(FileDeviceTest, FilesThatCannotBeReplayedAreRefusedAtOpen) {
  std::string message;
  // A missing file is refused, and its name appears in the message.
  TQM_FileDeviceItem missing(-1, (folder / "gone.bin").string(), false, 0, clock);
  EXPECT_EQ(missing.OpenPort(message), QM_DeviceNotFound);
  EXPECT_NE(message.find("gone.bin"), std::string::npos);

  // A raw-data recording opens to a format error even when the file has content.
  TQM_FileDeviceItem raw(-1, Write("a_QM_RawData.bin", "abc"), false, 0, clock);
  EXPECT_EQ(raw.OpenPort(message), QM_Err_BadFormat);
  EXPECT_EQ(message, "Raw-data recordings cannot be replayed: ");

  const std::string empty = Write("empty.bin", "");
  // An empty file is at its end before the first read.
  TQM_FileDeviceItem nothing(-1, empty, false, 0, clock);
  EXPECT_EQ(nothing.OpenPort(message), QM_Err_EndOfFile);
  EXPECT_EQ(message, "File " + empty + " EOF reached");
}

// A text recording larger than two receive buffers: a line ends with its CR
// exactly at the end of the first fill, long lines cross refills, and the
// last line has no line end. Every line arrives whole, then the end.
TEST_F(FileDeviceTest, TextLinesSurviveRefillsAndHaveNoLengthLimitBelowTheCap) {
  std::vector<std::string> expected;
  std::string content;
  const auto add = [&](const std::string& line) {
    expected.push_back(line);
    content += line + "\r\n";
  };
  // The receive buffer's capacity; the file is built to be more than twice as large.
  const size_t fill = TCircularBuffer::kCapacity;
  while (content.size() < fill - 200) add("7015;" + std::to_string(expected.size()));
  // Its length places the CR at index fill-1: with content at fill-150 bytes the line has 149
  // characters up to index fill-2, then CR at fill-1 and LF at fill, the first byte of the next
  // fill.
  add(std::string(fill - 1 - content.size(), 'a'));  // its CR is the last byte of the fill
  ASSERT_EQ(content[fill - 1], '\r');
  ASSERT_EQ(content[fill], '\n');
  // A 5000-byte line, far longer than any before it.
  add(std::string(5000, 'b'));
  while (content.size() < 2 * fill + 100'000) add("0910;1;" + std::to_string(expected.size()));
  expected.push_back("last line without end");
  content += expected.back();

  const std::string path = Write("t_QM_ReportData.txt", content);
  TQM_FileDeviceItem file(-1, path, false, 0, clock);
  std::string message;
  ASSERT_EQ(file.OpenPort(message), QM_No_Err) << message;
  TQM_Result end = QM_No_Err;
  const std::vector<std::string> lines = TextLines(file, end, message);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
  EXPECT_EQ(end, QM_Err_EndOfFile);
  EXPECT_EQ(message, "File " + path + " EOF reached");
  // TimestampReceived must be true once the file has been read to its end.
  EXPECT_TRUE(file.TimestampReceived());
}

TEST_F(FileDeviceTest, OverlongRunsAreCutAndLoopedFilesStartAgain) {
  // One run of kMaxTextLine+10 characters, then the lines "1" and "2" ended by bare LF, the last
  // one with no line end at all.
  const std::string path = Write(
      "t_QM_ReportData.txt", std::string(TQM_FileDeviceItem::kMaxTextLine + 10, 'x') + "\n1\n2");
  // The third argument makes the file start again when its end is reached.
  TQM_FileDeviceItem file(-1, path, true, 0, clock);
  std::string message;
  ASSERT_EQ(file.OpenPort(message), QM_No_Err);
  std::string line;
  std::vector<size_t> lengths;
  // Eight reads cover two rounds of four lines; the run gives a capped line and then its
  // 10-character rest.
  for (int n = 0; n < 8; ++n) {
    ASSERT_TRUE(file.ReadTextLine(line));
    lengths.push_back(line.size());
  }
  const size_t cap = TQM_FileDeviceItem::kMaxTextLine;
  // The "2" without line end does not run into the next round's first line.
  EXPECT_EQ(lengths, (std::vector<size_t>{cap, 10, 1, 1, cap, 10, 1, 1}));
  EXPECT_EQ(file.ErrorCode(), QM_No_Err);
}

TEST_F(FileDeviceTest, PauseHoldsBackNonBlockingReadsUntilItRunsOut) {
  const std::string path = Write("t_QM_ReportData.txt", "1\r\n2\r\n");
  TQM_FileDeviceItem file(-1, path, false, 0, clock);
  std::string message;
  ASSERT_EQ(file.OpenPort(message), QM_No_Err);
  std::string line;
  ASSERT_TRUE(file.ReadTextLine(line));
  // A 100 ms pause: reads give nothing until the fake clock has moved on the full 100 ms.
  file.SetWaitMs(100);
  EXPECT_FALSE(file.ReadTextLine(line));
  clock.Advance(99);
  EXPECT_FALSE(file.ReadTextLine(line));
  clock.Advance(1);
  ASSERT_TRUE(file.ReadTextLine(line));
  EXPECT_EQ(line, "2");
  EXPECT_EQ(file.DeviceWrite("\x01"), QM_No_Err);  // commands are ignored
}

// A recording in the simulator's format: the first kind tried does not know
// it and eats bytes while trying; the rewind lets the second kind start from
// the first byte, so the first record delivered is the first in the file.
TEST_F(FileDeviceTest, DetectionRewindsBetweenKindsAndKeepsTheOneThatWorks) {
  // Delivers nothing but takes five bytes from the file, so the next kind reads the file from its
  // start only because of the rewind.
  class TByteEater final : public TReportDecoder {
   public:
    std::string_view Name() const override { return "Eater"; }
    TQM_Result GetReport(TQM_ReportDevice&, std::string&) override { return QM_No_Err; }
    void GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct&) override {
      std::string eaten;
      device.Device().DeviceRead(5, eaten);
    }
  };
  test::TFakeReportHost host;
  const auto kinds = [&] {
    // A fresh list of kinds for each detecting decoder: the eater first, then the demo decoder,
    // then a fallback.
    return std::vector<TFileStreamKind>{
        {"eater", ptESP, [] { return std::make_unique<TByteEater>(); }},
        {"demo", ptColdfire, [&] { return std::make_unique<TDemoDecoder>(host); }},
        {"fallback", ptColdfire, [] { return std::make_unique<TByteEater>(); }}};
  };
  const std::string path = Write("rec.bin", DemoData(0x0910, 1.5) + DemoData(0x0910, 2.5));
  TQM_FileDeviceItem file(-1, path, false, 0, clock);
  std::string message;
  ASSERT_EQ(file.OpenPort(message), QM_No_Err);
  TQM_ReportDevice report(file, codec, std::make_unique<TFileDetectDecoder>(file, kinds()));
  TQM_ReportStruct record;
  // The first record comes from the demo kind starting at byte 0, so it holds 1.5, the first value
  // in the file.
  report.GetReportStruct(record);
  EXPECT_EQ(report.Decoder()->Name(), "Demo");
  // The peer type is the one listed with the chosen kind.
  EXPECT_EQ(file.PeerType(), ptColdfire);
  ASSERT_EQ(record.GetReportType(), rt_Double);
  EXPECT_DOUBLE_EQ(record.GetDoubles()[0], 1.5);
  // Cleared before reuse, so the record read next holds only the second report.
  record.Clear();
  report.GetReportStruct(record);
  EXPECT_DOUBLE_EQ(record.GetDoubles()[0], 2.5);

  // 64 bytes of 0x55 that the demo kind does not accept.
  const std::string garbage = Write("garbage.bin", std::string(64, '\x55'));
  TQM_FileDeviceItem other(-1, garbage, false, 0, clock);
  ASSERT_EQ(other.OpenPort(message), QM_No_Err);
  TQM_ReportDevice otherReport(other, codec, std::make_unique<TFileDetectDecoder>(other, kinds()));
  otherReport.GetReportStruct(record);
  EXPECT_EQ(otherReport.Decoder()->Name(), "Eater");  // the last kind takes over untested
}

}  // namespace
}  // namespace orb
