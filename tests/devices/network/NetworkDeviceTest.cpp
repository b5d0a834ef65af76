// The network device against the simulated network counter on loopback
// addresses of this file's own (127.0.0.41 to 127.0.0.50): registration and
// its answers, commands with their repeat rules, a lost data link, the
// data-flow watch on a fake clock and the daily reconnect.
#include "devices/network/QM_NetworkDevice.h"

#include <gtest/gtest.h>

#include <chrono>

#include "devices/network/MissingDisconnects.h"
#include "devices/network/NetworkCounterSimulator.h"
#include "platform/SocketAddress.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

uint32_t Loopback(int n) { return 0x7F000000u | static_cast<uint32_t>(n); }

class NetworkDeviceTest : public ::testing::Test {
 protected:
  void Build(int n, bool esp = false) {
    FAddress = Loopback(n);
    FCounter = std::make_unique<TNetworkCounterSimulator>(
        TNetworkCounterOptions{.Address = FAddress, .Port = 0, .Esp = esp, .Paced = false});
    ASSERT_TRUE(FCounter->Start().Ok());
    FDevice = std::make_unique<TQM_NetworkDevice>(-1, FormatIPv4(FAddress), FAddress, FClock, std::make_shared<TEvent>(),
                                                  TNetworkDeviceOptions{.ManagementPort = FCounter->Port(), .Pinger = &FPinger});
    MissingDisconnects().Clear();
  }
  TQM_Result Open() {
    std::string message;
    return FDevice->OpenPort(message);
  }
  std::string Target() const { return FormatIPv4(FAddress) + ":" + std::to_string(FCounter->Port()); }
  // Data arrive and the data-flow watch sees them.
  void ReceiveData() {
    FDevice->ReceiveBuffer().Clear();
    FCounter->SendNow(1);
    ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() > 0; }));
  }
  // Moves past the data time-out and lets the watch act.
  bool DataStop() {
    FClock.Advance(TQM_NetworkDevice::kDataTimeoutMs + 1);
    return FDevice->CheckDeviceClosed();
  }
  void WaitLivenessTest() { ASSERT_TRUE(Eventually([&] { return !FDevice->LivenessTestRunning(); })); }

  uint32_t FAddress = 0;
  TFakeClock FClock;
  TFakePinger FPinger;
  std::unique_ptr<TNetworkCounterSimulator> FCounter;
  std::unique_ptr<TQM_NetworkDevice> FDevice;
};

TEST_F(NetworkDeviceTest, OpensReceivesAndClosesWithUnregistration) {
  Build(41);
  ASSERT_EQ(Open(), QM_No_Err);
  EXPECT_TRUE(FDevice->PortIsOpened());
  EXPECT_TRUE(Eventually([&] { return FCounter->DataLinkConnected(); }));
  ReceiveData();
  EXPECT_EQ(FDevice->PeerType(), ptColdfire);
  EXPECT_NE(FDevice->ToString().find("PeerType=Coldfire"), std::string::npos);
  FDevice->ClosePort();
  EXPECT_FALSE(FDevice->PortIsOpened());
  EXPECT_FALSE(FDevice->ServerIsRunning());
  EXPECT_EQ(FCounter->Requests("DISCONN"), 1);
  EXPECT_TRUE(Eventually([&] { return !FCounter->DataLinkConnected(); }));
  EXPECT_TRUE(MissingDisconnects().Empty());
}

TEST_F(NetworkDeviceTest, EachRegistrationAnswerGivesItsCodeMessageAndRounds) {
  const std::string table("\x7F\x00\x00\x01\x0D\x0A\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 16);
  struct Case {
    std::string reply;
    uint8_t user;
    TQM_Result code;
    std::string message;  // "@" stands for the counter's address and port
    int connects, disconnects;
  };
  const Case cases[] = {
      {"sv\r\n", 1, QM_Err_AlreadyConnected, "Already connected", 4, 4},
      {"ta\r\n", 1, QM_Err_RepeatRequest, "Connect to @ failed - command execution denied", 4, 0},
      {"fe3\r\n", 1, QM_Err_RepeatRequest, "Connect to @ failed - command execution denied", 4, 0},
      {"ab\r\n", 255, QM_TooManyUser, "CONNECT-Request to @ failed: Too many users", 1, 0},
      {"ab\x01\x02" + table + "\r\n", 2, QM_TooManyUser, "CONNECT-Request to @ failed: UserID 2 already in use. ", 1, 0},
      {"\r\n", 1, QM_Err_RequestTimeout, "CONNECT-Request timed out", 1, 0},
      {std::string(kCloseWithoutAnswer), 1, QM_Err_RequestFailed, "CONNECT-Request failed: TCP-connection closed", 1, 0},
      {"no\r\n", 1, QM_Err_RequestDenied, "CONNECT-Request to @ failed: no", 1, 0},
  };
  for (const Case& c : cases) {
    Build(42);
    FDevice->Identity().SetUserID(c.user);
    FCounter->SetReply("CONNECT", c.reply);
    std::string message;
    EXPECT_EQ(FDevice->OpenPort(message), c.code) << c.reply;
    std::string expected = c.message;
    if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, Target());
    EXPECT_EQ(message.substr(0, expected.size()), expected) << c.reply;
    EXPECT_EQ(FCounter->Requests("CONNECT"), c.connects) << c.reply;
    EXPECT_EQ(FCounter->Requests("DISCONN"), c.disconnects) << c.reply;
    EXPECT_FALSE(FDevice->ServerIsRunning()) << c.reply;
    if (c.reply.size() == 22) {
      EXPECT_NE(FDevice->Identity().UserConnected().find("13.10.0.1"), std::string::npos) << FDevice->Identity().UserConnected();
    }
  }
}

TEST_F(NetworkDeviceTest, AMissingUnregistrationIsSettledByTheNextRegistration) {
  Build(43);
  FDevice->Identity().SetUserID(2);
  MissingDisconnects().Add(TMissingDisconnects::Entry(2, 0x1234));
  MissingDisconnects().Add(TMissingDisconnects::Entry(3, 0x1234));
  // The counter still lists our address for user 2.
  FCounter->SetReply("CONNECT", std::string("ab\x01\x02\x00\x00\x00\x00\x7F\x00\x00\x01", 12) + std::string(8, '\0') + "\r\n");
  std::string message;
  EXPECT_EQ(FDevice->OpenPort(message), QM_TooManyUser);
  EXPECT_GE(FCounter->Requests("DISCONN"), 1);
  EXPECT_EQ(MissingDisconnects().Entries(), std::vector<std::string>{TMissingDisconnects::Entry(3, 0x1234)});
}

TEST_F(NetworkDeviceTest, ALostDataLinkIsMadeAgainOnTheReportThread) {
  struct Case {
    std::string connectReply;  // to the registration after the loss
    bool reopened;
    TQM_Result code;
  };
  const Case cases[] = {{"", true, QM_No_Err_Recovered}, {"no\r\n", false, QM_Err_Disconnected}};
  for (const Case& c : cases) {
    Build(44);
    ASSERT_EQ(Open(), QM_No_Err);
    ReceiveData();
    FCounter->DropDataLink();
    ASSERT_TRUE(Eventually([&] { return !FDevice->DataLinkConnected(); }));
    EXPECT_TRUE(FDevice->ServerIsRunning());  // the handler did not stop its own server
    EXPECT_FALSE(MissingDisconnects().Empty());
    FCounter->SetReply("CONNECT", c.connectReply);
    EXPECT_EQ(FDevice->CheckDeviceClosed(), !c.reopened);
    EXPECT_EQ(FDevice->ErrorCode(), c.code);
    EXPECT_EQ(FDevice->PortIsOpened(), c.reopened);
    EXPECT_EQ(FDevice->ServerIsRunning(), c.reopened);
    EXPECT_EQ(FCounter->Requests("DISCONN"), 1);
    EXPECT_EQ(FCounter->Requests("CONNECT"), 2);
    if (c.reopened) ReceiveData();
  }
}

TEST_F(NetworkDeviceTest, ADataStopIsTestedAndRecovered) {
  Build(45);
  ASSERT_EQ(Open(), QM_No_Err);
  FDevice->SetReceivedSec(1);
  ReceiveData();
  // First stop: the liveness test answers ok, the link is kept.
  EXPECT_TRUE(DataStop());
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DataTransferInterrupted);
  WaitLivenessTest();
  EXPECT_FALSE(DataStop());
  EXPECT_EQ(FCounter->Requests("TRYBABY"), 1);
  EXPECT_EQ(FDevice->ErrorCode(), QM_No_Err);
  // Still no data although the test answers ok: closed and opened again.
  DataStop();
  WaitLivenessTest();
  DataStop();
  EXPECT_EQ(FCounter->Requests("CONNECT"), 2);
  EXPECT_TRUE(FDevice->PortIsOpened());
  ReceiveData();
  // The test keeps failing: numbered waits, then the advice to check.
  FCounter->SetReply("TRYBABY", "fe busy\r\n");
  std::string message;
  for (int round = 1; round <= 4; ++round) {
    DataStop();
    WaitLivenessTest();
    DataStop();
    message = FDevice->ErrorMessage();
    EXPECT_NE(message.find("(" + std::to_string(round) + ")"), std::string::npos) << message;
  }
  EXPECT_EQ(message, "Network device: Data transfer interrupted (4). Please check device and network.");
  // Without a device second the counter is told to be faulty, no recovery.
  FDevice->SetReceivedSec(0);
  DataStop();
  EXPECT_EQ(FDevice->ErrorCode(), QM_HardwareFault);
}

TEST_F(NetworkDeviceTest, DestroyingTheDeviceEndsABlockedLivenessTest) {
  Build(50);
  ASSERT_EQ(Open(), QM_No_Err);
  FDevice->SetReceivedSec(1);
  FCounter->SetReply("TRYBABY", "x");  // no line end: the test waits for its answer
  DataStop();
  ASSERT_TRUE(Eventually([&] { return FCounter->Requests("TRYBABY") == 1; }));
  ASSERT_TRUE(FDevice->LivenessTestRunning());
  const auto start = std::chrono::steady_clock::now();
  FDevice.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NetworkDeviceTest, AfterAResetCommandADataStopIsTheResetNotAFault) {
  Build(46);
  ASSERT_EQ(Open(), QM_No_Err);
  FDevice->SetReceivedSec(1);
  FCounter->SetReply("CMD", "ok\r\n");
  ASSERT_EQ(FDevice->DeviceWrite("\x85P"), QM_No_Err);
  DataStop();
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DeviceResetted);
  EXPECT_EQ(FDevice->ErrorMessage(), "Device Resetted");
  EXPECT_EQ(FCounter->Requests("TRYBABY"), 0);
}

TEST_F(NetworkDeviceTest, CommandsFollowTheirRepeatRules) {
  struct Case {
    std::string command, reply;
    TQM_Result code;
    int requests;
    std::string message;
  };
  const Case cases[] = {
      {"\x42", "ok\r\n", QM_No_Err, 1, ""},
      {"\x42", "bu\r\n", QM_Err_RepeatRequest, 4, "Command execution denied (busy), please repeat CMD"},
      {"\x42", "fe9\r\n", QM_Err_RepeatRequest, 4, "Command execution denied (busy), please repeat CMD"},
      {"\x42", "no\r\n", QM_Err_RequestDenied, 1, ""},
      {std::string("\x85\x12secret"), "no\r\n", QM_Err_RequestDenied, 1, "Login failed: invalid password"},
      {std::string(256, 'x'), "ok\r\n", QM_Err_BadFormat, 0, "CMD too long (256)"},
  };
  Build(47);
  ASSERT_EQ(Open(), QM_No_Err);
  for (const Case& c : cases) {
    FCounter->SetReply("CMD", c.reply);
    const int before = FCounter->Requests("CMD");
    EXPECT_EQ(FDevice->DeviceWrite(c.command), c.code) << c.reply;
    EXPECT_EQ(FCounter->Requests("CMD") - before, c.requests) << c.reply;
    if (!c.message.empty()) {
      EXPECT_EQ(FDevice->ErrorMessage(), c.message) << c.reply;
    }
  }
  // A bit-7 command starts ignoring data only when it went through.
  FCounter->SetReply("CMD", "no\r\n");
  FDevice->DeviceWrite("\x90");
  EXPECT_FALSE(FDevice->IgnoringData());
  FCounter->SetReply("CMD", "ok\r\n");
  FDevice->DeviceWrite("\x90");
  EXPECT_TRUE(FDevice->IgnoringData());
}

TEST_F(NetworkDeviceTest, AnESPCountersFirstVersionCommandIsSwallowed) {
  Build(48, true);
  ASSERT_EQ(Open(), QM_No_Err);
  ReceiveData();
  EXPECT_EQ(FDevice->PeerType(), ptESP);
  EXPECT_EQ(FDevice->DeviceWrite("\x01"), QM_No_Err);
  EXPECT_EQ(FCounter->Requests("CMD"), 0);
  EXPECT_EQ(FDevice->DeviceWrite("\x01"), QM_No_Err);
  EXPECT_EQ(FCounter->Requests("CMD"), 1);
}

TEST_F(NetworkDeviceTest, DailyReconnectAndCloseWithoutEcho) {
  Build(49);
  ASSERT_EQ(Open(), QM_No_Err);
  FClock.Advance(TQM_NetworkDevice::kReconnectAfterMs + 1);
  FDevice->CheckDeviceClosed();
  EXPECT_EQ(FCounter->Requests("CONNECT"), 2);
  EXPECT_EQ(FCounter->Requests("DISCONN"), 1);
  EXPECT_TRUE(FDevice->PortIsOpened());
  ReceiveData();
  // The counter no longer answers the echo: no unregistration is sent, it is remembered.
  FPinger.SetStatus(kEchoTimedOut);
  FDevice->ClosePort();
  EXPECT_FALSE(FDevice->PortIsOpened());
  EXPECT_EQ(FCounter->Requests("DISCONN"), 1);
  EXPECT_EQ(MissingDisconnects().Entries().size(), 1u);
  std::string message;
  EXPECT_EQ(FDevice->OpenPort(message), QM_Err_ConnectFailed);
  EXPECT_EQ(message, "No connection to network device " + FormatIPv4(FAddress) + ": The request timed out.");
}

}  // namespace
}  // namespace orb
