// The network device against the simulated network counter on loopback
// addresses of this file's own (127.0.0.41 to 127.0.0.56): registration and
// its answers, commands with their repeat rules, a lost data link, the
// data-flow watch on a fake clock, the daily reconnect, the first requests
// of each kind of counter.
#include "devices/network/QM_NetworkDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "devices/QM_ReportDevice.h"
#include "devices/decoders/ESPDecoder.h"
#include "devices/network/MissingDisconnects.h"
#include "devices/network/NetworkCounterSimulator.h"
#include "devices/network/NetworkCounterStream.h"
#include "platform/SocketAddress.h"
#include "protocol/QM_TextUtils.h"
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
    FPauses.clear();
    FDevice = std::make_unique<TQM_NetworkDevice>(
        -1, FormatIPv4(FAddress), FAddress, FClock, std::make_shared<TEvent>(),
        TNetworkDeviceOptions{.ManagementPort = FCounter->Port(),
                              .Pinger = &FPinger,
                              .Pause = [this](int ms) { FPauses.push_back(ms); }});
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

  // What the receive buffer holds now, taken out.
  std::string TakeReceived() {
    FDevice->ReceiveBufferCleared();  // reads fail while the cleared flag is up
    std::string all;
    std::string piece;
    while (FDevice->BufferAmount() > 0 && FDevice->ReceiveBuffer().ReadAnsiString(FDevice->BufferAmount(), piece))
      all += piece;
    return all;
  }

  uint32_t FAddress = 0;
  std::vector<int> FPauses;  // the device's pauses, in ms (report thread)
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
  // A refusal ("ab") of user 2 with the counter's user table: only an entry
  // of user 2 is taken from the program-wide list, and only when the table
  // still holds our own address for user 2 is the old registration cancelled.
  const std::string ours("\x7F\x00\x00\x01", 4);
  const std::string other("\x0A\x00\x00\x07", 4);
  const std::string empty(4, '\0');
  struct Case {
    std::vector<uint8_t> missingUsers;
    std::string user2Entry;  // the table's entry of user 2
    int disconnects;
    std::vector<uint8_t> leftUsers;
  };
  const Case cases[] = {
      {{2, 3}, ours, 1, {3}},   // ours: cancelled with the old port
      {{2, 3}, other, 0, {3}},  // another program holds user 2 now: nothing to cancel
      {{3}, ours, 0, {3}},      // nothing owed for user 2: the entry of user 3 stays
  };
  for (const Case& c : cases) {
    Build(43);
    FDevice->Identity().SetUserID(2);
    for (uint8_t user : c.missingUsers) MissingDisconnects().Add(TMissingDisconnects::Entry(user, 0x1234));
    FCounter->SetReply("CONNECT", "ab\x01\x02" + empty + c.user2Entry + empty + empty + "\r\n");
    std::string message;
    EXPECT_EQ(FDevice->OpenPort(message), QM_TooManyUser);
    EXPECT_EQ(FCounter->Requests("DISCONN"), c.disconnects) << BytesToHex(c.user2Entry);
    std::vector<std::string> left;
    for (uint8_t user : c.leftUsers) left.push_back(TMissingDisconnects::Entry(user, 0x1234));
    EXPECT_EQ(MissingDisconnects().Entries(), left) << BytesToHex(c.user2Entry);
  }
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

// A reset counter falls silent or drops its link: after the data link's
// read time-out (not the data time-out) that is "Device Resetted", then the
// counter gets its pause and is registered again.
TEST_F(NetworkDeviceTest, AResetCounterIsReopenedAfterItsPause) {
  for (const bool dropsLink : {false, true}) {
    Build(55);
    ASSERT_EQ(Open(), QM_No_Err);
    FDevice->SetReceivedSec(1);
    ReceiveData();
    FCounter->SetReply("CMD", "ok\r\n");
    ASSERT_EQ(FDevice->DeviceWrite("\x85P"), QM_No_Err);
    if (dropsLink) {
      FCounter->DropDataLink();
      ASSERT_TRUE(Eventually([&] { return !FDevice->DataLinkConnected(); }));
    }
    FClock.Advance(TQM_NetworkDevice::kDataLinkReadTimeoutMs + 1);
    EXPECT_TRUE(FDevice->CheckDeviceClosed()) << dropsLink;
    EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DeviceResetted) << dropsLink;
    EXPECT_EQ(FDevice->ErrorMessage(), "Device Resetted");
    EXPECT_EQ(FCounter->Requests("CONNECT"), 1) << dropsLink;
    FDevice->QuitError();
    EXPECT_FALSE(FDevice->CheckDeviceClosed()) << dropsLink;
    EXPECT_EQ(FPauses, std::vector<int>{1000}) << dropsLink;
    EXPECT_EQ(FCounter->Requests("CONNECT"), 2) << dropsLink;
    EXPECT_TRUE(FDevice->PortIsOpened()) << dropsLink;
    ReceiveData();
  }
}

// A counter that is gone takes its data link with it: the port closes with
// the registration kept as owed, for the next registration to settle.
TEST_F(NetworkDeviceTest, ADataLinkLostWithItsCounterClosesThePortAndKeepsTheRegistration) {
  Build(55);
  ASSERT_EQ(Open(), QM_No_Err);
  ReceiveData();
  FCounter->Stop();
  ASSERT_TRUE(Eventually([&] { return !FDevice->DataLinkConnected(); }));
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_Disconnected);
  EXPECT_FALSE(FDevice->PortIsOpened());
  EXPECT_FALSE(FDevice->ServerIsRunning());
  EXPECT_EQ(MissingDisconnects().Entries().size(), 1u);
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

TEST_F(NetworkDeviceTest, AnESPCounterIsKnownWhenTheOpenReturnsAndIsAskedForItsHardFeatures) {
  // Sessions write their version command at once after the open; the rule
  // that swallows an ESP counter's first one needs the peer by then.
  for (const std::string first : {"\x01", "\x81"}) {
    Build(48, true);
    ASSERT_EQ(Open(), QM_No_Err);
    EXPECT_EQ(FDevice->PeerType(), ptESP);
    EXPECT_EQ(FDevice->DeviceWrite(first), QM_No_Err);
    EXPECT_FALSE(FDevice->IgnoringData());
    ASSERT_TRUE(Eventually([&] { return !FDevice->HardFeatureRequestRunning(); }));
    EXPECT_EQ(FCounter->Requests("CMD"), 1);  // the hard-feature request only
    EXPECT_TRUE(Eventually([&] { return FDevice->Identity().HardFeature32() == TNetworkCounterStream::kHardFeatures; }));
    EXPECT_EQ(FDevice->Pacing().CmdResponse(), crt_none);  // the answer ended the wait for it
    EXPECT_EQ(FDevice->DeviceWrite("\x01"), QM_No_Err);
    EXPECT_EQ(FCounter->Requests("CMD"), 2);
  }
}

TEST_F(NetworkDeviceTest, WithThe7019OptionTheIdentityAnswerIsDeliveredToo) {
  Build(54, true);
  FDevice->SetOpt7019(true);
  ASSERT_EQ(Open(), QM_No_Err);
  const std::string answer = TNetworkCounterStream(true).HardFeatureAnswer();
  std::string received;
  EXPECT_TRUE(Eventually([&] {
    received += TakeReceived();
    return received.find(answer) != std::string::npos;
  }));
  EXPECT_EQ(FDevice->Identity().HardFeature32(), TNetworkCounterStream::kHardFeatures);
}

TEST_F(NetworkDeviceTest, TheAnswerToAClearingCommandIsKeptWhenItComesBeforeTheReply) {
  Build(51);
  ASSERT_EQ(Open(), QM_No_Err);
  ReceiveData();
  FCounter->SetAnswerFirst(true);
  ASSERT_EQ(FDevice->DeviceWrite("\x81"), QM_No_Err);
  // The counter cleared its buffer and sent its version: the old report
  // went with the clear, the version stayed.
  ASSERT_TRUE(Eventually([&] { return !FDevice->IgnoringData() && FDevice->BufferAmount() > 0; }));
  const std::string received = TakeReceived();
  EXPECT_NE(received.find("VERSION ORC2"), std::string::npos) << BytesToHex(received);
}

TEST_F(NetworkDeviceTest, AColdfireCounterWithoutSerialNumberHasItsFlashRead) {
  struct Case {
    int firmware;
    bool serialKnown;
    bool read;
  };
  for (const Case c : {Case{24, false, true}, Case{18, false, false}, Case{24, true, false}}) {
    Build(52);
    ASSERT_EQ(Open(), QM_No_Err);
    FDevice->Identity().SetFirmwareVersionNumber(c.firmware);
    if (c.serialKnown) FDevice->Identity().SetSerialNumberValue(7);
    const uint32_t expected = c.read ? TNetworkCounterStream::kSerialNumber : c.serialKnown ? 7 : TQM_BaseDevice::kUnknownSerial;
    // The decoders peek at every report the report thread reads: that
    // drives the read until the answer is there.
    uint8_t head[2];
    if (c.read) {
      EXPECT_TRUE(Eventually([&] {
        FDevice->PeekData(head);
        return FDevice->Service().StatusReadFlash() == rfs_Done;
      }));
    } else {
      for (int i = 0; i < 3; ++i) FDevice->PeekData(head);
      EXPECT_EQ(FDevice->Service().StatusReadFlash(), rfs_Idle) << c.firmware;
    }
    EXPECT_EQ(FDevice->Identity().SerialNumberValue(), expected) << c.firmware;
    EXPECT_EQ(FCounter->Requests("CMD"), c.read ? 1 : 0) << c.firmware;
  }
}

TEST_F(NetworkDeviceTest, AResetCounterIsClosedAndOpenedAgainAtItsSecondDataStop) {
  Build(53);
  ASSERT_EQ(Open(), QM_No_Err);
  FDevice->SetReceivedSec(1);
  FCounter->SetReply("CMD", "ok\r\n");
  ASSERT_EQ(FDevice->DeviceWrite("\x85P"), QM_No_Err);
  DataStop();
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DeviceResetted);
  EXPECT_EQ(FCounter->Requests("CONNECT"), 1);
  // Still nothing: the link is closed, the counter given its restart time
  // (1 s for ColdFire) and registered again.
  DataStop();
  EXPECT_EQ(FCounter->Requests("DISCONN"), 1);
  EXPECT_EQ(FCounter->Requests("CONNECT"), 2);
  EXPECT_TRUE(FDevice->PortIsOpened());
  EXPECT_EQ(FDevice->ErrorCode(), QM_No_Err);
  EXPECT_NE(std::find(FPauses.begin(), FPauses.end(), 1000), FPauses.end());
  EXPECT_EQ(FCounter->Requests("TRYBABY"), 0);
  ReceiveData();
  // The reset is over: the next stop is tested like any other.
  DataStop();
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DataTransferInterrupted);
  WaitLivenessTest();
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

// The source's side of the storage answers: the device's own check, whose
// text a session takes its high-resolution settings from.
class TStorageCheckHost final : public IBinaryReportHost {
 public:
  explicit TStorageCheckHost(TQM_BaseDevice& device) : FDevice(device) {}
  TQM_PeerType PeerType() const override { return ptESP; }
  uint32_t ReceivedSec() const override { return 0; }
  void SetReceivedSec(uint32_t) override {}
  int UserId() const override { return 255; }
  int CalibFactorFloatToInt() const override { return 1000; }
  std::string ConnectedUsersText(std::string_view) override { return std::string(); }
  std::string Check7902Report(std::string_view body) override {
    std::string text = FDevice.Service().Check7902Report(body);
    Texts.push_back(text);
    return text;
  }
  std::string CheckDataPerSecondCounter() override { return std::string(); }
  std::string LibraryVersionText() const override { return "test"; }

  std::vector<std::string> Texts;

 private:
  TQM_BaseDevice& FDevice;
};

// High-resolution settings written to an ESP counter are kept in its
// storage: reading them back block by block gives the check's text that
// a session takes its settings from, and they are the settings written.
TEST_F(NetworkDeviceTest, HighResolutionSettingsWrittenToAnEspCounterAreReadBack) {
  Build(56, true);
  ASSERT_EQ(Open(), QM_No_Err);
  TOHRSettings settings;
  settings.OHRChannels[1] = {.NomFreq = 10e6, .LOFreq = 9.99e6, .enabled = true};
  settings.OHRChannels[23] = {.NomFreq = 5e6, .LOFreq = 4.9e6, .enabled = false};
  settings.UpdateFactors();
  // The blocks are written with the storage pause between them.
  auto written = std::async(std::launch::async, [&] { return FDevice->Service().SetOHRData(settings); });
  while (written.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) FClock.Advance(10);
  ASSERT_TRUE(written.get());
  EXPECT_EQ(FCounter->Requests("CMD"), 1 + 4);  // the hard-feature request, then the blocks

  TStorageCheckHost host(*FDevice);
  TSourceCodecState codec;
  TQM_ReportDevice report(*FDevice, codec, std::make_unique<TESPDecoder>(host, FClock));
  ASSERT_TRUE(FDevice->Service().ReadOHRData(report));
  ASSERT_TRUE(Eventually([&] {
    TQM_ReportStruct record;
    report.GetReportStruct(record);
    FClock.Advance(10);
    return host.Texts.size() == 4;
  })) << host.Texts.size();
  const std::string& text = host.Texts.back();
  ASSERT_TRUE(text.starts_with("7902; ")) << text;
  TOHRSettings back;
  back.FormatSettings = settings.FormatSettings;
  ASSERT_TRUE(back.FromText(std::string_view(text).substr(6))) << back.ErrorStr;
  EXPECT_TRUE(back == settings) << text;
  EXPECT_FALSE(FDevice->Service().OHRReadPending());
}

}  // namespace
}  // namespace orb
