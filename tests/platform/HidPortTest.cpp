// HID ports: the report lengths a report descriptor gives, the fake port's
// reports and cable pull, and hidraw where the machine has a HID device.
#include "platform/HidPort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace orb {
namespace {

// The numbered copy differs from plain only by two bytes inserted at offset 7. The table expects
// the same lengths for both, with only NumberedReports set. A descriptor that stops inside an
// item, and an empty one, must give zero lengths and no numbering rather than partial results.
TEST(HidCapsTest, ReportLengthsComeFromTheDescriptor) {
  // Vendor page, one collection: 64 bytes in and out, optionally numbered.
  const std::vector<uint8_t> plain = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                      0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x20, 0x09, 0x01,
                                      0x91, 0x02, 0xC0};
  std::vector<uint8_t> numbered = plain;
  numbered.insert(numbered.begin() + 7, {0x85, 0x03});
  std::vector<uint8_t> cut = plain;
  cut.resize(16);  // ends inside an item
  struct TCase {
    const char* name;
    std::vector<uint8_t> descriptor;
    THidCaps caps;
  } cases[] = {
      {"plain", plain, {65, 33, false}},
      {"numbered", numbered, {65, 33, true}},
      {"cut short", cut, {0, 0, false}},
      {"empty", {}, {0, 0, false}},
      {"long item", {0xFE, 0x03, 0x00, 1, 2, 3, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, {3, 0, false}},
  };
  for (const TCase& c : cases) {
    const THidCaps caps = HidCapsFromDescriptor(c.descriptor);
    EXPECT_EQ(caps.InputReportLength, c.caps.InputReportLength) << c.name;
    EXPECT_EQ(caps.OutputReportLength, c.caps.OutputReportLength) << c.name;
    EXPECT_EQ(caps.NumberedReports, c.caps.NumberedReports) << c.name;
  }
}

TEST(FakeHidPortTest, ReportsFlowUntilTheCableIsPulled) {
  TFakeHidPort port({65, 65, false});
  ASSERT_TRUE(port.Open("/dev/hidraw9").Ok());
  // This is a 5-byte report whose first byte is zero. The explicit length keeps the embedded NUL
  // from ending the string early.
  port.QueueInput(std::string("\0\x0B" "abc", 5));
  std::vector<uint8_t> buffer(65);
  // The queued report comes back whole (Count 5) even though the buffer has room for 65 bytes.
  TTtyResult got = port.ReadReport(buffer, 1000);
  EXPECT_EQ(got.Count, 5u);
  // With a zero timeout and nothing queued, the read must report TimedOut instead of blocking.
  got = port.ReadReport(buffer, 0);
  EXPECT_TRUE(got.TimedOut);
  const uint8_t report[3] = {0, 1, 0x01};
  EXPECT_TRUE(port.WriteReport(report).Ok());
  EXPECT_EQ(port.Written().size(), 1u);
  // The reader blocks for up to 60 s, and Unplug from this thread must wake it with
  // kOperationAborted. got is written by the reader and checked only after join.
  std::thread reader([&] { got = port.ReadReport(buffer, 60000); });
  port.Unplug();
  reader.join();
  EXPECT_EQ(got.Error, TSysErr::kOperationAborted);
  port.Close();
  // After Unplug the fake treats the path as gone, so reopening fails with kFileNotFound.
  EXPECT_EQ(port.Open("/dev/hidraw9").Error, TSysErr::kFileNotFound);
}

TEST(HidrawPortTest, OpensARealHidDevice) {
  std::error_code error;
  if (!std::filesystem::exists("/dev/hidraw0", error))
    GTEST_SKIP() << "no /dev/hidraw0: this kernel has no HID device and no uhid to make one";
  THidrawPort port;
  const TTtyResult opened = port.Open("/dev/hidraw0");
  if (!opened.Ok()) GTEST_SKIP() << "/dev/hidraw0 cannot be opened: " << opened.Text();
  // Only a nonzero sum is checked, because the real device's report sizes are not known here.
  EXPECT_GT(port.Caps().InputReportLength + port.Caps().OutputReportLength, 0u);
}

}  // namespace
}  // namespace orb
