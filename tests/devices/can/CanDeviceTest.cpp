// CAN counters on the in-process fake bus: opening registers with 0xBE on
// the counter's command id, a command goes out in frames, frames of the
// counter reach its receive buffer with the family told, AllInUse refuses
// the user, two counters share the adapter, a node and channel are taken
// once, silence is reported and a counter that sends again registered anew,
// the stream-interrupted frame, the adapter's status, the adapter check,
// ESP service answers, and the last close uninitialises the channel.
#include "devices/can/QM_CANDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/network/NetworkCounterStream.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_TextUtils.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

class CanDeviceTest : public ::testing::Test {
 protected:
  std::unique_ptr<TQM_CANDeviceItem> Make(uint8_t node, uint8_t channel) {
    return std::make_unique<TQM_CANDeviceItem>(-1, FBus, 0x20, channel, node, FClock, std::make_shared<TEvent>(),
                                               [this](int ms) {
                                                 FPauses.push_back(ms);
                                                 if (FDuringPause) FDuringPause(FPauses.size());
                                               });
  }
  void Send(const TQM_CANDeviceItem& device, std::string_view bytes) {
    TPcanMessage message;
    message.Id = device.Ids().Receive;
    message.Length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), message.Data.begin());
    FBus.Deliver(message);
  }
  // `bytes` in frames of 8 as the counter sends them.
  void SendAll(const TQM_CANDeviceItem& device, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += 8) Send(device, bytes.substr(at, 8));
  }
  std::string Take(TQM_CANDeviceItem& device) {
    device.ReceiveBufferCleared();
    std::string all, piece;
    while (device.BufferAmount() > 0 && device.ReceiveBuffer().ReadAnsiString(device.BufferAmount(), piece)) all += piece;
    return all;
  }
  // The bytes written to `id`, frames joined.
  std::string WrittenTo(uint32_t id) const {
    std::string all;
    for (const TPcanMessage& message : FBus.Written())
      if (message.Id == id) all.append(reinterpret_cast<const char*>(message.Data.data()), message.Length);
    return all;
  }

  TFakeClock FClock;
  TFakeCanBus FBus;
  std::vector<int> FPauses;  // the waits at opening, in ms
  std::function<void(size_t pause)> FDuringPause;  // what the bus does meanwhile
};

TEST(CanTargetTest, NameNodeAndChannelAreChecked) {
  EXPECT_EQ(TQM_CANDeviceItem::CheckTarget("rack", 15, 3), "");
  EXPECT_EQ(TQM_CANDeviceItem::CheckTarget("RACKF", 1, 1), "Unknown CAN device: RACKF");
  EXPECT_EQ(TQM_CANDeviceItem::CheckTarget("RACK", 16, 0), "Rack-CAN device invalid node 16");
  EXPECT_EQ(TQM_CANDeviceItem::CheckTarget("RACK", 0, 4), "Rack-CAN device invalid channel 4");
}

TEST_F(CanDeviceTest, OpensWritesInFramesReceivesAndClosesTheChannelLast) {
  auto first = Make(2, 1);
  std::string message;
  ASSERT_EQ(first->OpenPort(message), QM_No_Err) << message;
  EXPECT_TRUE(FBus.Initialized());
  EXPECT_EQ(first->Ids().Command, 0x3202FC1u);
  EXPECT_EQ(BytesToHex(WrittenTo(0x3202FC1)), "01BE");

  // A 13-byte command: its length byte and 8 + 6 bytes.
  ASSERT_EQ(first->DeviceWrite("ABCDEFGHIJKLM"), QM_No_Err);
  size_t frames = 0;
  for (const TPcanMessage& written : FBus.Written()) frames += written.Id == 0x3202FC1;
  EXPECT_EQ(frames, 3u);  // the registration and the two of the command

  // ColdFire bytes go to the receive buffer as they come.
  Send(*first, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8));
  ASSERT_TRUE(Eventually([&] { return first->BufferAmount() == 8; }));
  EXPECT_EQ(first->PeerType(), ptColdfire);

  // A second counter on the same adapter; its node and channel only once.
  auto second = Make(3, 0);
  ASSERT_EQ(second->OpenPort(message), QM_No_Err) << message;
  auto twin = Make(3, 0);
  EXPECT_EQ(twin->OpenPort(message), QM_DeviceNotConnected);
  EXPECT_EQ(message, "Rack-CAN device node 3 and channel 0 already in use");
  EXPECT_EQ(second->PeerType(), ptColdfire);  // the family is the adapter's

  first->ClosePort();
  EXPECT_EQ(BytesToHex(WrittenTo(0x3202FC1)).substr(BytesToHex(WrittenTo(0x3202FC1)).size() - 6), "028560");
  EXPECT_TRUE(FBus.Initialized());
  second->ClosePort();
  EXPECT_FALSE(FBus.Initialized());
}

TEST_F(CanDeviceTest, AllInUseRefusesTheUser) {
  auto device = Make(1, 0);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  Send(*device, "AllInUse");
  ASSERT_TRUE(Eventually([&] { return device->ErrorCode() == QM_TooManyUser; }));
  EXPECT_EQ(device->ErrorMessage(), "Too many users");
}

// At opening the counter gets a moment to show that another program reads
// it (its data come before our registration) or to refuse us.
TEST_F(CanDeviceTest, OpeningWaitsForAnotherProgramsDataAndForARefusal) {
  struct Case {
    size_t pause;        // the wait during which the counter sends
    std::string frame;
    TQM_Result code;
    std::string message;
  };
  const Case cases[] = {
      {1, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8), QM_DeviceNotConnected, "CAN-Channel 1 already in use"},
      {2, "AllInUse", QM_TooManyUser, "Too many users"},
  };
  for (const Case& c : cases) {
    auto device = Make(6, 1);
    FPauses.clear();
    FDuringPause = [&](size_t pause) {
      if (pause != c.pause) return;
      Send(*device, c.frame);
      ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0 || device->ErrorCode() != QM_No_Err; }));
    };
    std::string message;
    EXPECT_EQ(device->OpenPort(message), c.code) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(device->PortIsOpened()) << c.message;
    EXPECT_FALSE(FBus.Initialized()) << c.message;  // the channel was let go
    EXPECT_EQ(FPauses, std::vector<int>(c.pause, 100)) << c.message;
  }
  FDuringPause = {};
  FPauses.clear();
  auto device = Make(6, 1);
  std::string message;
  EXPECT_EQ(device->OpenPort(message), QM_No_Err) << message;
  EXPECT_EQ(FPauses.size(), 2u);
}

// A channel whose reads fail ends its reader: each counter on it closes
// with the reason, and opening again (while another counter still holds
// the channel, or after the last one let it go) reads again.
TEST_F(CanDeviceTest, AFailedReaderClosesItsCountersAndOpeningReadsAgain) {
  auto first = Make(7, 0);
  auto second = Make(7, 1);
  std::string message;
  ASSERT_EQ(first->OpenPort(message), QM_No_Err) << message;
  ASSERT_EQ(second->OpenPort(message), QM_No_Err) << message;
  FBus.FailReads(pcan::kIllegalHardware);
  ASSERT_TRUE(Eventually([&] { return first->CheckDeviceClosed() && !first->PortIsOpened(); }));
  const TDeviceError error = first->TakeError();
  EXPECT_EQ(error.Code, QM_Err_Disconnected);
  EXPECT_EQ(error.Message.rfind("ReadCANFrame: (5120)=", 0), 0u) << error.Message;
  EXPECT_TRUE(FBus.Initialized());  // the second counter holds the channel

  FBus.FailReads(pcan::kOk);
  ASSERT_EQ(first->OpenPort(message), QM_No_Err) << message;  // a new reader
  Send(*first, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8));
  EXPECT_TRUE(Eventually([&] { return first->BufferAmount() == 8; }));

  FBus.FailReads(pcan::kIllegalHardware);
  ASSERT_TRUE(Eventually([&] { return first->CheckDeviceClosed() && !first->PortIsOpened(); }));
  ASSERT_TRUE(Eventually([&] { return second->CheckDeviceClosed() && !second->PortIsOpened(); }));
  EXPECT_FALSE(FBus.Initialized());  // the last one let the channel go
  FBus.FailReads(pcan::kOk);
  ASSERT_EQ(second->OpenPort(message), QM_No_Err) << message;
  Send(*second, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8));
  EXPECT_TRUE(Eventually([&] { return second->BufferAmount() == 8; }));
}

TEST_F(CanDeviceTest, SilenceIsReportedByWhatCameBefore) {
  auto device = Make(4, 2);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  EXPECT_FALSE(device->CheckDeviceClosed());
  FClock.Advance(TRackItem::kSilentMs + 1);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Message, "Nothing received, please check CAN-IDs, CAN node!");

  Send(*device, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8));
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
  EXPECT_FALSE(device->CheckDeviceClosed());
  FClock.Advance(TRackItem::kSilentMs + 1);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Message, "Nothing received, please check PCAN-USB device!");
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Code, QM_No_Err);  // once
}

// A counter that fell silent after its reference clock failed is a fault of
// the counter, not of the adapter.
TEST_F(CanDeviceTest, ASilenceAfterAReferenceClockErrorPointsAtTheClock) {
  auto device = Make(4, 2);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  Send(*device, std::string("\x08\x70\x15\x00\x00\x00\x07\x6C", 8));
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
  device->SetReferenceClockError(true);
  FClock.Advance(TRackItem::kSilentMs + 1);
  EXPECT_TRUE(device->CheckDeviceClosed());
  const TDeviceError error = device->TakeError();
  EXPECT_EQ(error.Code, QM_HardwareFault);
  EXPECT_EQ(error.Message, "Nothing received, please check device reference clock!");
}

TEST_F(CanDeviceTest, ACounterThatSendsAgainAfterItsSilenceIsRegisteredAnew) {
  auto device = Make(4, 2);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  const std::string before("\x08\x70\x15\x00\x00\x00\x07\x6C", 8);
  Send(*device, before);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() == 8; }));
  Take(*device);
  FClock.Advance(TRackItem::kSilentMs + 1);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Code, QM_Err_DataTransferInterrupted);
  // The first frame after the silence is dropped (it does not repeat the
  // last one), the next is data again, and the counter is registered anew.
  Send(*device, "partial!");
  Send(*device, "wholeone");
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() == 8; }));
  EXPECT_EQ(Take(*device), "wholeone");
  EXPECT_FALSE(device->CheckDeviceClosed());
  EXPECT_EQ(BytesToHex(WrittenTo(device->Ids().Command)), "01BE01BE");
  EXPECT_EQ(device->TakeError().Code, QM_No_Err);
}

TEST_F(CanDeviceTest, AfterAStreamInterruptingCommandDataWaitForTheInterruption) {
  auto device = Make(1, 1);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  Send(*device, "coldfire");
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() == 8; }));
  ASSERT_EQ(device->DeviceWrite("\x81"), QM_No_Err);
  EXPECT_TRUE(device->IgnoringData());
  Send(*device, "old data");
  Send(*device, std::string(kStreamInterrupted));
  Send(*device, "new data");
  ASSERT_TRUE(Eventually([&] { return !device->IgnoringData() && device->BufferAmount() == 8; }));
  EXPECT_EQ(Take(*device), "new data");
}

TEST_F(CanDeviceTest, TheAdaptersStatusMessagesAreKeptNotDelivered) {
  auto device = Make(0, 3);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  TPcanMessage status;
  status.Type = pcan::kMessageStatus;
  status.Length = 4;
  status.Data = {0x00, 0x00, 0x00, 0x08};
  FBus.Deliver(status);
  ASSERT_TRUE(Eventually([&] { return device->AdapterStatus() == 8u; }));
  EXPECT_EQ(device->BufferAmount(), 0u);
}

TEST_F(CanDeviceTest, TheAdapterCheckTellsWhyItCannotBeUsed) {
  EXPECT_EQ(TQM_CANDeviceItem::CheckCAN(nullptr), "No PCAN devices installed");
  EXPECT_EQ(TQM_CANDeviceItem::CheckCAN(&FBus), "");
  FBus.SetOccupiedElsewhere(true);
  EXPECT_EQ(TQM_CANDeviceItem::CheckCAN(&FBus), "PCAN-USB device not available");
  FBus.SetOccupiedElsewhere(false);
  // Occupied by this program's own counters: usable.
  auto device = Make(5, 0);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  EXPECT_EQ(TQM_CANDeviceItem::CheckCAN(&FBus), "");
  device->ClosePort();
  FBus.SetAdapterPresent(false);
  EXPECT_EQ(TQM_CANDeviceItem::CheckCAN(&FBus), "No PCAN-USB device connected");
}

// An ESP counter: the hard features are asked for and taken from the
// answer, service answers go to the tools buffer, blocks to the receive
// buffer.
TEST_F(CanDeviceTest, AnEspCountersServiceAnswersAndHardFeaturesAreTakenApart) {
  auto device = Make(6, 1);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err);
  TNetworkCounterStream counter(true, 1);
  const std::string blocks = counter.Next(1);
  SendAll(*device, blocks);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() >= blocks.size(); }));
  EXPECT_EQ(device->PeerType(), ptESP);
  EXPECT_NE(WrittenTo(device->Ids().Command).find("\x04\x85" "Ei\x05"), std::string::npos)
      << BytesToHex(WrittenTo(device->Ids().Command));
  SendAll(*device, counter.HardFeatureAnswer());
  ASSERT_TRUE(Eventually([&] { return device->Identity().HardFeature32() != 0; }));
  SendAll(*device, ESPEncodeBlock(ESPPayloadBlock(esp_block::kStorage, 0, "tool")));
  ASSERT_TRUE(Eventually([&] { return device->ToolsBuffer().Amount() > 0; }));
  EXPECT_EQ(device->ToolsReadAll().substr(0, 4), "tool");
}

TEST_F(CanDeviceTest, WithoutAnAdapterOpeningFails) {
  FBus.SetAdapterPresent(false);
  auto device = Make(0, 0);
  std::string message;
  EXPECT_EQ(device->OpenPort(message), QM_DeviceNotConnected);
  EXPECT_EQ(message, "No PCAN-USB device connected");
}

}  // namespace
}  // namespace orb
