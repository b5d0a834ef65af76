// The remote client's answer to a silent data server, against a server on
// loopback whose replies each test sets: the liveness request (TRYBABY),
// its numbered failures, data that came while it ran, and a server that
// no longer knows the client (it was started again) getting a fresh
// CONNECT on a new data server; the device closing its port as gone.
#include "devices/remote/QM_TcpReceiver.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "devices/remote/QM_TcpDevice.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

constexpr uint32_t kLoopback = 0x7F000001u;

// Answers each request line with the reply set for its command ("OK"
// unless set) and, on an accepted CONNECT, connects back to the data port
// the line names and writes the AUTH line there.
class TScriptedDataServer final : public ITcpConnectionHandler {
 public:
  TScriptedDataServer() : FServer(*this) { EXPECT_TRUE(FServer.Start(kLoopback, 0).Ok()); }
  ~TScriptedDataServer() override { FServer.Stop(); }

  uint16_t Port() const { return FServer.Port(); }
  // Requests are refused from now on (nobody listens).
  void StopListening() { FServer.Stop(); }
  void SetReply(const std::string& command, const std::string& reply) {
    std::lock_guard lock(FLock);
    FReplies[command] = reply;
  }
  int Requests(const std::string& command) const {
    std::lock_guard lock(FLock);
    const auto found = FCounts.find(command);
    return found == FCounts.end() ? 0 : found->second;
  }
  // A report line on the newest data connection.
  bool SendLine(const std::string& line) {
    std::lock_guard lock(FLock);
    return FData && FData->Write(line + "\r\n", 1000).Ok();
  }

  void OnConnect(TTcpConnection&) override {}
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override {
    std::string& pending = FPending[&connection];
    pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      connection.Write(Answer(line) + "\r\n");
    }
  }
  void OnDisconnect(TTcpConnection& connection, const TSocketResult&) override { FPending.erase(&connection); }

 private:
  std::string Answer(const std::string& line) {
    const std::string command = line.substr(0, 7);
    std::lock_guard lock(FLock);
    ++FCounts[command];
    const auto found = FReplies.find(command);
    const std::string reply = found == FReplies.end() ? "OK" : found->second;
    if (command == "DISCONN" && reply == "OK") FData.reset();  // the data connection goes with the client
    if (command == "CONNECT" && reply == "OK") {
      // "CONNECT a.b.c.d:port"
      const std::string target = line.substr(8);
      const size_t colon = target.find(':');
      int32_t port = 0;
      TryTextToInt32(target.substr(colon + 1), port);
      FData = std::make_unique<TTcpClient>();
      if (FData->Connect(ParseIPv4(target.substr(0, colon)).value_or(0), static_cast<uint16_t>(port), 1000).Ok())
        FData->Write("AUTH=QM-TCP-Server\r\n", 1000);
    }
    return reply;
  }

  mutable std::mutex FLock;
  std::map<std::string, std::string> FReplies;
  std::map<std::string, int> FCounts;
  std::map<const TTcpConnection*, std::string> FPending;  // connection threads, each its own entry
  std::unique_ptr<TTcpClient> FData;
  TTcpServer FServer;  // last: stopped before the rest goes
};

class TcpReceiverTest : public ::testing::Test {
 protected:
  TcpReceiverTest()
      : FReceiver(-1, [this](const std::string& data) { Received(data); }, FServer.Port(), "127.0.0.1", FClock) {}
  ~TcpReceiverTest() override { FReceiver.ClosePort(); }

  void Received(const std::string& data) {
    std::lock_guard lock(FLock);
    FLines.push_back(data);
  }
  size_t LineCount() {
    std::lock_guard lock(FLock);
    return FLines.size();
  }
  // A line from the server reaches the callback.
  void Stream(const std::string& line) {
    const size_t before = LineCount();
    ASSERT_TRUE(FServer.SendLine(line));
    ASSERT_TRUE(Eventually([&] { return LineCount() > before; }));
  }
  void Open() {
    ASSERT_TRUE(FReceiver.OpenPort("", false, ""));
    Stream("7016; 1");
  }
  // Ten seconds and a bit without data, then the owner's poll.
  bool Silence() {
    FClock.Advance(10'001);
    return FReceiver.CheckDataTransferInterrupted();
  }
  void WaitTest() { ASSERT_TRUE(Eventually([&] { return !FReceiver.LivenessTestRunning(); })); }

  TFakeClock FClock;
  TScriptedDataServer FServer;
  std::mutex FLock;
  std::vector<std::string> FLines;
  TQM_TcpReceiver FReceiver;
};

TEST_F(TcpReceiverTest, ASilentServerThatStillKnowsUsKeepsTheConnection) {
  Open();
  EXPECT_FALSE(Silence());
  EXPECT_EQ(FReceiver.ErrorCode(), QM_Err_DataTransferInterrupted);
  EXPECT_EQ(FReceiver.ErrorMessage(), "TcpReceiver data transfer interrupted. Please wait...");
  WaitTest();
  EXPECT_FALSE(Silence());
  EXPECT_EQ(FServer.Requests("TRYBABY"), 1);
  EXPECT_EQ(FReceiver.ErrorCode(), QM_No_Err);
  EXPECT_EQ(FServer.Requests("CONNECT"), 1);
  Stream("7016; 2");
}

TEST_F(TcpReceiverTest, AnUnansweredTestIsCountedAndEndsTheConnection) {
  Open();
  FServer.StopListening();
  for (int round = 1; round <= 4; ++round) {
    EXPECT_FALSE(Silence());  // the test starts
    WaitTest();
    EXPECT_TRUE(Silence()) << round;
    EXPECT_EQ(FReceiver.ErrorCode(), QM_Err_ConnectFailed);
    EXPECT_EQ(FReceiver.ErrorMessage(), "TcpReceiver data transfer interrupted (" + std::to_string(round) + "). " +
                                            (round > 3 ? "Please check device and network." : "Please wait..."));
  }
}

TEST_F(TcpReceiverTest, DataThatCameWhileTheTestFailedKeepTheConnection) {
  Open();
  FServer.StopListening();
  EXPECT_FALSE(Silence());
  WaitTest();
  Stream("7016; 2");  // the data connection still stands
  EXPECT_FALSE(Silence());
  EXPECT_EQ(FReceiver.ErrorCode(), QM_No_Err);
}

TEST_F(TcpReceiverTest, AServerThatForgotUsIsAskedAgainOnANewDataServer) {
  struct Case {
    std::string connectReply;  // to the new CONNECT
    bool reopened;
  };
  const Case cases[] = {{"OK", true}, {"ERR mode not available: ", false}};
  for (const Case& c : cases) {
    FReceiver.ClosePort();
    FServer.SetReply("CONNECT", "OK");
    Open();
    const int connects = FServer.Requests("CONNECT");
    FServer.SetReply("TRYBABY", "Unknown client: 127.0.0.1:1");
    EXPECT_FALSE(Silence());
    WaitTest();
    FServer.SetReply("CONNECT", c.connectReply);
    EXPECT_EQ(Silence(), !c.reopened) << c.connectReply;
    EXPECT_EQ(FServer.Requests("CONNECT"), connects + 1) << c.connectReply;
    EXPECT_EQ(FReceiver.PortIsOpened(), c.reopened) << c.connectReply;
    if (c.reopened) {
      EXPECT_EQ(FReceiver.ErrorCode(), QM_No_Err);
      Stream("7016; 3");  // on the new data connection
    } else {
      EXPECT_EQ(FReceiver.ErrorMessage(), "TCP-Server lost, connection closed!");
    }
    FServer.SetReply("TRYBABY", "OK");
  }
}

// The device over the receiver: a server that stopped answering closes the
// port as a server that went away, with the receiver's account of it.
TEST(TcpDeviceTest, AServerThatStopsAnsweringClosesThePortAsGone) {
  TFakeClock clock;
  TScriptedDataServer server;
  TQM_TcpDevice device(-1, "127.0.0.1", server.Port(), 0, clock, std::make_shared<TEvent>());
  std::string message;
  ASSERT_EQ(device.OpenPort(message), QM_No_Err) << message;
  ASSERT_TRUE(server.SendLine("7016; 1"));
  ASSERT_TRUE(Eventually([&] { return device.BufferAmount() > 0; }));
  server.StopListening();
  clock.Advance(10'001);
  EXPECT_FALSE(device.CheckDeviceClosed());
  ASSERT_TRUE(Eventually([&] { return !device.Receiver().LivenessTestRunning(); }));
  clock.Advance(10'001);
  EXPECT_TRUE(device.CheckDeviceClosed());
  EXPECT_FALSE(device.PortIsOpened());
  const TDeviceError error = device.TakeError();
  EXPECT_EQ(error.Code, QM_Err_ServerDown);
  EXPECT_EQ(error.Message, "TcpReceiver data transfer interrupted (1). Please wait...");
}

}  // namespace
}  // namespace orb
