/*
 * Exercises the base device through a loopback transport on a fake clock. Taking an error clears
 * it, and reads are capped per call. Blocking reads end on a lost link or after the read timeout,
 * and time-stamp bytes fix the start state once. Link devices record raw blocks to a file, and a
 * ring of sixteen held-back records drops its oldest entry when full. Bytes and Span build the raw
 * input that CheckTimeStampBytes and SaveBinaryData take.
 */
#include "devices/QM_BaseDevice.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "devices/LoopbackTransport.h"
#include "devices/SavedReports.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::TLoopbackTransport;

// Each value is narrowed to char, so values above 127 such as 0xBD keep their bit pattern.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// The span points into bytes and is valid only while that string lives; the calls below pass
// temporaries that last until the end of their statement.
std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// ---- Errors ---------------------------------------------------------------------------

TEST(DeviceError, TakeReturnsAndClearsInOneStep) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  device.SetSystemError(5, "OpenPort", "Zugriff verweigert");
  EXPECT_EQ(device.ErrorCode(), QM_System_Err);
  EXPECT_EQ(device.SystemLastError(), 5);
  const TDeviceError error = device.TakeError();
  EXPECT_EQ(error.Code, QM_System_Err);
  // The message is built as the operation, then the system code in parentheses, then "=" and the
  // text.
  EXPECT_EQ(error.Message, "OpenPort: (5)=Zugriff verweigert");
  EXPECT_EQ(device.ErrorCode(), QM_No_Err);
  EXPECT_EQ(device.ErrorMessage(), "");
  EXPECT_EQ(device.SystemLastError(), 0);
}

// ---- Reading --------------------------------------------------------------------------

TEST(DeviceRead, TakesWhatIsThereUpToTheCount) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  device.Push(std::string(300, 'x'));
  device.WaitDelivered();
  std::string out;
  ASSERT_TRUE(device.DeviceRead(1000, out));
  // 300 bytes are waiting, but one read returns at most 255 even when 1000 are asked for; the
  // second read gets the remaining 45.
  EXPECT_EQ(out.size(), 255u);
  ASSERT_TRUE(device.DeviceRead(100, out));
  EXPECT_EQ(out.size(), 45u);
}

TEST(DeviceRead, EmptyNonBlockingReadChecksTheLinkOnce) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  std::string out;
  // Nothing has been pushed, so the non-blocking read fails at once after a single link check.
  EXPECT_FALSE(device.DeviceRead(10, out));
  EXPECT_EQ(device.CheckDeviceClosedCalls(), 1);
}

TEST(DeviceRead, LostLinkEndsABlockingReadWithoutWaiting) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  device.SetBlockingIO(true);
  device.LoseLink();
  uint8_t value = 0;
  EXPECT_FALSE(device.PeekChar(value));  // would hang on the fake clock if it waited
  EXPECT_EQ(device.ErrorCode(), QM_DeviceNotConnected);
}

TEST(DeviceRead, BlockingReadGivesUpAfterTheReadTimeout) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  device.SetBlockingIO(true);
  // The read runs on its own thread because it only ends when the main thread moves the fake
  // clock; at 10 ms per step, the 200 ms wait ends after about twenty steps.
  auto read = std::async(std::launch::async, [&] {
    std::string out;
    return device.DeviceRead(10, out);
  });
  // The fake time moves on until the wait of 200 ms ends.
  while (read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    clock.Advance(10);
  }
  EXPECT_FALSE(read.get());
  EXPECT_EQ(device.CheckDeviceClosedCalls(), 1);
}

// ---- Bytes seen by a transport ------------------------------------------------------------

TEST(TimeStampBytes, StartStateFromTheFirstCompleteTimeStamp) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  // The marker at the end with too few value bytes: nothing is read past it.
  const std::string truncated = Bytes({0x55, 0x08, 0x70, 0x16, 0x00, 0x00, 0x00});
  device.CheckTimeStampBytes(Span(truncated));
  EXPECT_EQ(device.DeviceStartState(), ds_unknown);

  // The same marker, now followed by a further value byte and a trailing byte, forms a complete
  // stamp, which gives a cold start.
  device.CheckTimeStampBytes(Span(Bytes({0x01, 0x08, 0x70, 0x16, 0, 0, 0, 1, 0xBD})));
  EXPECT_EQ(device.DeviceStartState(), ds_ColdStart);
  device.CheckTimeStampBytes(Span(Bytes({0x08, 0x70, 0x16, 0, 0, 0, 9})));
  EXPECT_EQ(device.DeviceStartState(), ds_ColdStart);  // decided once

  TLoopbackTransport warm(clock);
  // A fresh device whose first complete stamp ends in 9 decides warm start, so only the first
  // complete stamp counts.
  warm.CheckTimeStampBytes(Span(Bytes({0x08, 0x70, 0x16, 0, 0, 0, 9})));
  EXPECT_EQ(warm.DeviceStartState(), ds_WarmStart);
}

TEST(BinaryRecording, LinkDevicesRecordEveryBlock) {
  test::TTempFolder folder;
  TFakeClock clock;
  TLoopbackTransport usb(clock, QM_HID);
  const std::string name = (folder / "QM_RawData.bin").string();
  ASSERT_TRUE(usb.StartSaveBinaryData(name));
  EXPECT_TRUE(usb.BinSaveRawData());
  usb.SaveBinaryData(Span(std::string("abc")));
  usb.SaveBinaryData(Span(std::string("def")));
  usb.StopSaveBinaryData();
  // After StopSaveBinaryData nothing is appended, so the file holds just the six bytes written
  // before.
  usb.SaveBinaryData(Span(std::string("ignored")));
  EXPECT_EQ(test::ReadFile(name), "abcdef");

  TLoopbackTransport file(clock, QM_TxtFile);
  // A text-file device refuses to start recording.
  EXPECT_FALSE(file.StartSaveBinaryData((folder / "x.bin").string()));
}

// ---- Held-back records ---------------------------------------------------------------------

TEST(SavedReports, SixteenFitTheSeventeenthReplacesTheOldest) {
  TSavedReports ring(-1);
  const auto stamp = [](uint32_t n) {
    TQM_ReportStruct record;
    record.SetTimestamp(n);
    return record;
  };
  for (uint32_t n = 1; n <= 16; ++n) ring.Add(stamp(n));
  EXPECT_EQ(ring.Count(), 16u);  // a full ring is not empty
  EXPECT_EQ(ring.Take().GetTimestamp(), 1u);
  ring.Add(stamp(17));
  // Taking record 1 freed a slot for 17; 18 then overwrites the oldest pending record, 2, so the
  // ring holds 3 to 18.
  ring.Add(stamp(18));  // the 17th pending record
  EXPECT_EQ(ring.Count(), 16u);
  std::vector<uint32_t> order;
  while (ring.Count() > 0) order.push_back(ring.Take().GetTimestamp());
  EXPECT_EQ(order.front(), 3u);
  EXPECT_EQ(order.back(), 18u);
  EXPECT_EQ(order.size(), 16u);
  // Taking from an empty ring yields a record of type rt_None.
  EXPECT_EQ(ring.Take().GetReportType(), rt_None);
}

}  // namespace
}  // namespace orb
