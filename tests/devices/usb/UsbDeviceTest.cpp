// USB-CDC counters on a pseudo-terminal: sessions sharing one port thread
// (routing by user, user switching before another session's commands, the
// log-off of an orphaned user), the refusal on a counter of one user, a
// silent counter, a lost link and its recovery; and the rules behind them:
// the resume command after a recovery and the empty reads a thread takes.
#include "devices/usb/QM_UsbDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/serial/PtyCounterSimulator.h"
#include "protocol/QM_TextUtils.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Eventually;

TEST(UsbRecoveryTest, TheResumeCommandFitsWhatHappened) {
  struct TCase {
    const char* name;
    TRecoveryState state;
    std::string bytes;
    int delay;
  } cases[] = {
      {"after a reconnection", {.Reconnected = true, .User = 2}, "BE01", 0},
      {"after a reset", {.ResetSent = true, .RepeatKnown = true, .User = 3}, "BE02", 0},
      {"ColdFire below 64 with a repeat address", {.RepeatKnown = true, .RepeatAddr = 0x00012345, .Firmware = 63, .User = 2}, "857300012345", 0},
      {"ColdFire 64 per user", {.RepeatKnown = true, .RepeatAddr = 0x10000010, .Firmware = 64, .User = 3}, "857610000010", 0},
      {"ESP with a repeat address", {.RepeatKnown = true, .RepeatAddr = 0x200, .Esp = true, .User = 1}, "047300000200", 1000},
      {"ESP sharing session", {.RepeatKnown = true, .RepeatAddr = 0x200, .Esp = true, .Sharing = true, .User = 2}, "", 0},
      {"ColdFire after reception", {.EarlierReception = true, .User = 4}, "857203", 0},
      {"context-tool mode", {.ContextTool = true}, "8510", 0},
      {"no user number", {}, "BE", 0},
      {"user known, nothing else", {.User = 1}, "BE00", 0},
  };
  for (const TCase& c : cases) {
    const TRecoveryCommand command = RecoveryCommand(c.state);
    EXPECT_EQ(BytesToHex(command.Bytes), c.bytes) << c.name;
    EXPECT_EQ(command.DelayNextMs, c.delay) << c.name;
  }
}

TEST(UsbThreadTest, EmptyReadsBeforeTheThreadEnds) {
  EXPECT_EQ(TimeoutCountLimit(true, 200, false), 15);
  EXPECT_EQ(TimeoutCountLimit(false, 200, false), 5);
  EXPECT_EQ(TimeoutCountLimit(true, 200, true), 450);
  EXPECT_EQ(TimeoutCountLimit(false, 200, true), 150);
}

class UsbDeviceTest : public ::testing::Test {
 protected:
  void StartCounter(int users, bool silent = false) {
    FCounter = std::make_unique<TPtyCounterSimulator>(TPtyCounterOptions{
        .Protocol = TPtyProtocol::kCdc, .Link = (FFolder / "counter").string(), .RateIndex = 6, .Silent = silent, .Users = users});
    ASSERT_EQ(FCounter->Start(), 0);
  }
  std::unique_ptr<TQM_UsbDevice> Open(TQM_Result expected = QM_No_Err) {
    auto device = std::make_unique<TQM_UsbDevice>(-1, (FFolder / "counter").string(), FClock,
                                                  std::make_shared<TEvent>(), "counter");
    std::string message;
    EXPECT_EQ(device->OpenPort(message), expected) << message;
    FMessage = message;
    return device;
  }
  static std::string Take(TQM_UsbDevice& device) {
    device.ReceiveBufferCleared();
    std::string all;
    std::string piece;
    while (device.BufferAmount() > 0 && device.ReceiveBuffer().ReadAnsiString(device.BufferAmount(), piece)) all += piece;
    return all;
  }

  test::TTempFolder FFolder;
  TFakeClock FClock;
  std::unique_ptr<TPtyCounterSimulator> FCounter;
  std::string FMessage;
};

// A 4-channel phase report of interval index `rate` inside a USB frame:
// the length byte (payload + 2), then type and 0.
std::string Report(uint8_t rate) { return std::string{'\x20', static_cast<char>(rate), '\0'}; }

TEST_F(UsbDeviceTest, TwoSessionsShareOnePortEachGettingItsUsersData) {
  StartCounter(2);
  auto first = Open();
  ASSERT_TRUE(Eventually([&] { return first->BufferAmount() > 0; }));
  auto second = Open();
  std::string firstData, secondData;
  ASSERT_TRUE(Eventually([&] {
    firstData += Take(*first);
    secondData += Take(*second);
    return second->UsbUserId() == 2 && secondData.size() > 200;
  }));
  EXPECT_EQ(first->UsbUserId(), 1);
  EXPECT_EQ(UsbThreadList().Count(), 1u);

  // The first session's command: the counter is switched to user 1 first,
  // because the last command was the second session's registration.
  ASSERT_EQ(first->DeviceWrite("\x28"), QM_No_Err);
  ASSERT_TRUE(Eventually([&] {
    firstData += Take(*first);
    secondData += Take(*second);
    return firstData.find(Report(8)) != std::string::npos;
  }));
  EXPECT_NE(FCounter->Received().find("\x85\x28\x28"), std::string::npos) << BytesToHex(FCounter->Received());
  secondData += Take(*second);
  EXPECT_EQ(secondData.find(Report(8)), std::string::npos);
  EXPECT_NE(secondData.find(Report(6)), std::string::npos);

  // Closing one session stops its user only; the other keeps its stream.
  first->ClosePort();
  ASSERT_TRUE(Eventually([&] { return FCounter->ActiveUsers() == std::vector<int>{2}; }));
  EXPECT_EQ(UsbThreadList().Count(), 1u);
  second->ClosePort();
  EXPECT_EQ(UsbThreadList().Count(), 0u);
}

TEST_F(UsbDeviceTest, SecondSessionOnACounterOfOneUserIsRefused) {
  StartCounter(1);
  auto first = Open();
  ASSERT_TRUE(Eventually([&] { return first->BufferAmount() > 0; }));
  auto second = Open(QM_TooManyUser);
  EXPECT_EQ(FMessage, "Error open Q+M device \"counter\": USB device is already in use");
  EXPECT_FALSE(second->PortIsOpened());
  EXPECT_TRUE(first->PortIsOpened());
}

TEST_F(UsbDeviceTest, AnOrphanedUserIsLoggedOff) {
  StartCounter(2);
  auto device = Open();
  ASSERT_TRUE(Eventually([&] { return device->UsbUserId() == 1; }));
  FCounter->StartUser(2);  // left running by a program that is gone
  ASSERT_TRUE(Eventually([&] { return FCounter->ActiveUsers() == std::vector<int>{1}; }));
  EXPECT_NE(FCounter->Received().find("\x85\x29\x85\x60"), std::string::npos) << BytesToHex(FCounter->Received());
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));  // user 1 goes on
}

TEST_F(UsbDeviceTest, SilentCounterIsAHardwareFaultWithoutRecovery) {
  StartCounter(1, /*silent=*/true);
  auto device = Open();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  const TDeviceError error = device->TakeError();
  EXPECT_EQ(error.Code, QM_HardwareFault);
  EXPECT_EQ(error.Message, "UsbDevice does not send measurement data: Please check measurement hardware!");
  EXPECT_FALSE(device->RecoverNeeded());
}

TEST_F(UsbDeviceTest, ALostLinkIsReportedOnceAndRecoveredThroughTheLink) {
  StartCounter(1);
  auto device = Open();
  ASSERT_TRUE(Eventually([&] { return device->UsbUserId() == 1 && device->BufferAmount() > 0; }));
  FCounter->Unplug();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  EXPECT_EQ(device->TakeError().Code, QM_Err_DataTransferInterrupted);
  EXPECT_TRUE(device->RecoverNeeded());
  // Gone: the reopen fails as not connected, and is tried again later.
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Code, QM_DeviceNotConnected);
  ASSERT_EQ(FCounter->Replug(), 0);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_FALSE(device->RecoverNeeded());
  // Data had come before: the counter is asked to resume user 1.
  ASSERT_TRUE(Eventually([&] { return FCounter->Received().find(std::string("\x85r\x00", 3)) != std::string::npos; }))
      << BytesToHex(FCounter->Received());
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
  EXPECT_FALSE(device->CheckDeviceClosed());
}

}  // namespace
}  // namespace orb
