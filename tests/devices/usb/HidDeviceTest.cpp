// A HID counter on the fake HID port: the first command, reports into the
// receive buffer, the counter's cleared buffer and the ignore state after a
// buffer-clearing command, padded output, the stop at close, a silent
// counter, and a cable pull with the recovery once the device is back.
#include "devices/usb/QM_HidDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/QM_TextUtils.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

// Report id 0, L, payload, write and read positions; `size` bytes in all.
std::string Input(std::string_view payload, uint16_t counter, size_t size = 17) {
  std::string report = {'\0', static_cast<char>(payload.size() + 8)};
  report += payload;
  report += std::string(6, '\0');
  report += static_cast<char>(counter >> 8);
  report += static_cast<char>(counter & 0xFF);
  report.resize(std::max(size, report.size()), '\0');
  return report;
}

class HidDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = std::make_unique<TFakeHidPort>(THidCaps{17, 9, false});
    FPort = port.get();
    FDevice = std::make_unique<TQM_HidDevice>(-1, "/dev/hidraw0", std::move(port), FClock, std::make_shared<TEvent>(), "counter");
    std::string message;
    ASSERT_EQ(FDevice->OpenPort(message), QM_No_Err) << message;
  }
  std::string Take() {
    FDevice->ReceiveBufferCleared();
    std::string all, piece;
    while (FDevice->BufferAmount() > 0 && FDevice->ReceiveBuffer().ReadAnsiString(FDevice->BufferAmount(), piece)) all += piece;
    return all;
  }
  std::string WrittenHex() const {
    std::string all;
    for (const std::string& report : FPort->Written()) all += BytesToHex(report) + " ";
    return all;
  }

  TFakeClock FClock;
  TFakeHidPort* FPort = nullptr;
  std::unique_ptr<TQM_HidDevice> FDevice;
};

TEST_F(HidDeviceTest, ReportsFlowCommandsArePaddedAndCloseSendsTheStop) {
  ASSERT_TRUE(Eventually([&] { return FPort->Written().size() == 1; }));
  EXPECT_EQ(WrittenHex(), "000101000000000000 ");  // 0x01 first, padded to 9 bytes
  FPort->QueueInput(Input("abc", 3));
  FPort->QueueInput(Input("de", 5));
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() == 5; }));
  EXPECT_EQ(Take(), "abcde");

  ASSERT_EQ(FDevice->DeviceWrite("ABCDEFGHIJ"), QM_No_Err);  // 11 bytes: two reports of 8
  ASSERT_TRUE(Eventually([&] { return FPort->Written().size() == 3; }));
  EXPECT_EQ(FPort->Written()[1], std::string("\0\x0A" "ABCDEFG", 9));
  EXPECT_EQ(FPort->Written()[2], std::string("\0HIJ\0\0\0\0\0", 9));
  FDevice->ClosePort();
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000285600000000000");
  EXPECT_FALSE(FPort->IsOpen());
}

TEST_F(HidDeviceTest, AfterABufferClearingCommandDataIsIgnoredUntilTheCounterClears) {
  FPort->QueueInput(Input("abc", 3));
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() == 3; }));
  ASSERT_EQ(FDevice->DeviceWrite("\x81"), QM_No_Err);
  ASSERT_TRUE(Eventually([&] { return FDevice->IgnoringData(); }));
  EXPECT_EQ(FDevice->BufferAmount(), 0u);  // cleared with the command
  FPort->QueueInput(Input("old", 6));
  FPort->QueueInput(Input(std::string(4, '\0'), 10));  // the counter cleared its buffer
  FPort->QueueInput(Input("new", 13));
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() == 3; }));
  EXPECT_FALSE(FDevice->IgnoringData());
  EXPECT_EQ(Take(), "new");
}

TEST_F(HidDeviceTest, ACablePullIsReportedOnceAndRecoveredWhenTheDeviceIsBack) {
  ASSERT_TRUE(Eventually([&] { return FPort->Written().size() == 1; }));
  FPort->Unplug();
  ASSERT_TRUE(Eventually([&] { return FDevice->CheckDeviceClosed(); }));
  EXPECT_EQ(FDevice->TakeError().Code, QM_Err_DataTransferInterrupted);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_EQ(FDevice->TakeError().Code, QM_No_Err);
  EXPECT_FALSE(FPort->IsOpen());
  // Still gone after the pause: not connected, and tried again later.
  FClock.Advance(TQM_HidDevice::kRecoverPauseMs);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  const TDeviceError gone = FDevice->TakeError();
  EXPECT_EQ(gone.Code, QM_DeviceNotConnected);
  EXPECT_EQ(gone.Message, "Q+M device \"counter\" is not connected");
  EXPECT_TRUE(FDevice->RecoverNeeded());
  // Back: opened and started again with the first command.
  FPort->Replug();
  FClock.Advance(TQM_HidDevice::kRecoverPauseMs);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_FALSE(FDevice->RecoverNeeded());
  ASSERT_TRUE(Eventually([&] { return FPort->Written().size() == 2; }));
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000101000000000000");
  FPort->QueueInput(Input("xyz", 3));
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() == 3; }));
  EXPECT_FALSE(FDevice->CheckDeviceClosed());
}

TEST_F(HidDeviceTest, ACounterThatSendsNothingIsAHardwareFaultWithoutRecovery) {
  FDevice->ClosePort();
  FDevice->SetReadTimeoutMs(10);  // five empty reads make it silent
  std::string message;
  ASSERT_EQ(FDevice->OpenPort(message), QM_No_Err) << message;
  ASSERT_TRUE(Eventually([&] { return FDevice->CheckDeviceClosed(); }));
  const TDeviceError error = FDevice->TakeError();
  EXPECT_EQ(error.Code, QM_HardwareFault);
  EXPECT_EQ(error.Message, "UsbDevice does not send measurement data: Please check measurement hardware!");
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_EQ(FDevice->TakeError().Code, QM_No_Err);
  EXPECT_FALSE(FDevice->RecoverNeeded());
}

// Data that stop after they flowed are a lost link, not a silent counter:
// reported once and recovered by opening the device again.
TEST_F(HidDeviceTest, DataThatStopAfterFlowingAreRecovered) {
  FDevice->ClosePort();
  FDevice->SetReadTimeoutMs(10);  // five empty reads end the link
  std::string message;
  ASSERT_EQ(FDevice->OpenPort(message), QM_No_Err) << message;
  FPort->QueueInput(Input("abc", 3));
  ASSERT_TRUE(Eventually([&] { return FDevice->CheckDeviceClosed(); }));
  EXPECT_EQ(Take(), "abc");
  const TDeviceError error = FDevice->TakeError();
  EXPECT_EQ(error.Code, QM_Err_DataTransferInterrupted);
  EXPECT_TRUE(FDevice->RecoverNeeded());
  const size_t written = FPort->Written().size();
  FClock.Advance(TQM_HidDevice::kRecoverPauseMs);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_FALSE(FDevice->RecoverNeeded());
  ASSERT_TRUE(Eventually([&] { return FPort->Written().size() > written; }));
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000101000000000000");
}

// Context-tool mode runs no thread: each command is written when it is
// sent, the service connection's reads take the answers waiting then (as
// service data), and leaving the mode goes out before the stop.
TEST_F(HidDeviceTest, AContextToolConnectionWritesAtOnceAndReadsAnswersWhenAsked) {
  FDevice->ClosePort();
  const size_t before = FPort->Written().size();
  FDevice->SetContextTool(true);
  std::string message;
  ASSERT_EQ(FDevice->OpenPort(message), QM_No_Err) << message;
  ASSERT_EQ(FPort->Written().size(), before + 1);
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000285100000000000");  // no 0x01 in this mode
  EXPECT_FALSE(FDevice->HasCommandList());

  ASSERT_EQ(FDevice->DeviceWrite("\x85" "B\x01"), QM_No_Err);
  ASSERT_EQ(FPort->Written().size(), before + 2);
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000385420100000000");
  EXPECT_EQ(FDevice->GetPendingCmdsCount(), 0);

  EXPECT_EQ(FDevice->ToolsReadAll(), "");
  FPort->QueueInput(Input("answer", 6));
  FPort->QueueInput(Input("ok", 8));
  EXPECT_EQ(FDevice->ToolsReadAll(), "answerok");
  EXPECT_EQ(FDevice->BufferAmount(), 0u);

  FDevice->ClosePort();
  const std::vector<std::string> written = FPort->Written();
  ASSERT_EQ(written.size(), before + 4);
  EXPECT_EQ(BytesToHex(written[before + 2]) + " " + BytesToHex(written[before + 3]),
            "000285110000000000 000285600000000000");
  EXPECT_FALSE(FPort->IsOpen());
}

// A lost device fails the write at once in that mode and is recovered
// into the mode again.
TEST_F(HidDeviceTest, AContextToolConnectionThatLostItsDeviceReentersTheModeWhenBack) {
  FDevice->ClosePort();
  FDevice->SetContextTool(true);
  std::string message;
  ASSERT_EQ(FDevice->OpenPort(message), QM_No_Err) << message;
  FPort->Unplug();
  EXPECT_EQ(FDevice->DeviceWrite("\x85" "B\x01"), QM_WriteError);
  FDevice->TakeError();
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_EQ(FDevice->TakeError().Code, QM_Err_DataTransferInterrupted);
  FPort->Replug();
  const size_t before = FPort->Written().size();
  FClock.Advance(TQM_HidDevice::kRecoverPauseMs);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_FALSE(FDevice->RecoverNeeded());
  ASSERT_EQ(FPort->Written().size(), before + 1);
  EXPECT_EQ(BytesToHex(FPort->Written().back()), "000285100000000000");
}

}  // namespace
}  // namespace orb
