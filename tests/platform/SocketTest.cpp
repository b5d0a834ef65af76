// TCP client, listener and echo on loopback addresses of this file's own
// (127.0.0.21 to 127.0.0.29), so the tests run beside others.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/Pinger.h"
#include "platform/SocketAddress.h"
#include "platform/TcpClient.h"
#include "platform/TcpServer.h"
#include "support/Eventually.h"

namespace orb {
namespace {

// This is the upper bound for steps that should succeed; loopback normally finishes far sooner.
constexpr int kWaitMs = 5000;

// This gives 127.0.0.n as a number in the same form ParseIPv4 returns; for example, 21 gives
// 0x7F000015.
uint32_t Loopback(int n) { return 0x7F000000u | static_cast<uint32_t>(n); }

// Echoes every arrival, or answers a scripted reply; records the disconnects.
class TScriptedPeer : public ITcpConnectionHandler {
 public:
  std::string reply;  // empty: echo
  TTcpServer* stopFromHandler = nullptr;
  // These are atomic so the test thread can poll them, through Eventually, while the server calls
  // the handler.
  std::atomic<int> connects{0}, disconnects{0};
  std::atomic<bool> stopRefused{false};

  void OnConnect(TTcpConnection&) override { ++connects; }
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override {
    // Stop is tried from inside the handler and its refusal is recorded; the reply is still
    // written afterwards.
    if (stopFromHandler != nullptr) stopRefused = !stopFromHandler->Stop();
    connection.Write(reply.empty() ? std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())
                                   : std::string_view(reply));
  }
  void OnDisconnect(TTcpConnection&, const TSocketResult&) override { ++disconnects; }
};

TEST(SocketAddressTest, ParsesOnlyFourDottedNumbers) {
  struct Case { const char* text; std::optional<uint32_t> address; };
  // Missing or extra parts, octets above 255 and a four-digit octet are rejected. Every valid case
  // must also format back to exactly its input text.
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001u}, {"192.168.1.255", 0xC0A801FFu}, {"0.0.0.0", 0u},
      {"256.0.0.1", std::nullopt}, {"1.2.3", std::nullopt}, {"1.2.3.4.", std::nullopt},
      {"1..2.3", std::nullopt}, {"a.b.c.d", std::nullopt}, {"", std::nullopt}, {"1.2.3.0004", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIPv4(c.text), c.address) << c.text;
    if (c.address) {
      EXPECT_EQ(FormatIPv4(*c.address), c.text);
    }
  }
  EXPECT_EQ(ResolveIPv4("localhost"), 0x7F000001u);
}

TEST(TcpTest, LinesAreCutAtCrLfAndCappedAndFixedReadsTakeCrLfBytes) {
  TScriptedPeer peer;
  // In order, the reply holds the line "ok", six binary bytes that end in CR LF, an empty line
  // written as escaped CR LF, and a line longer than 5 characters.
  peer.reply = "ok\r\nab\x01\x02\r\n\x0D\x0A-rest-of-a-long-line\r\n";
  TTcpServer server(peer);
  ASSERT_TRUE(server.Start(Loopback(21), 0).Ok());
  TTcpClient client;
  ASSERT_TRUE(client.Connect(Loopback(21), server.Port(), kWaitMs).Ok());
  EXPECT_EQ(client.LocalAddress() >> 24, 127u);  // the kernel picks the source address
  ASSERT_TRUE(client.Write("x", kWaitMs).Ok());
  std::string line;
  // The line comes back without its CR LF.
  ASSERT_TRUE(client.ReadLine(line, 100, kWaitMs).Ok());
  EXPECT_EQ(line, "ok");
  std::string fixed;
  ASSERT_TRUE(client.ReadExact(fixed, 6, kWaitMs).Ok());  // a binary answer that holds CR LF
  EXPECT_EQ(fixed, "ab\x01\x02\r\n");
  ASSERT_TRUE(client.ReadLine(line, 100, kWaitMs).Ok());
  EXPECT_EQ(line, "");
  // With a cap of 5, ReadLine returns the first five characters and still reports Ok.
  ASSERT_TRUE(client.ReadLine(line, 5, kWaitMs).Ok());
  EXPECT_EQ(line, "-rest");
  client.Close();
  // The server sees the close on its own schedule, so the count is polled instead of read once.
  EXPECT_TRUE(test::Eventually([&] { return peer.disconnects == 1; }));
  EXPECT_TRUE(server.Stop());
}

TEST(TcpTest, PeerCloseAndRefusalAndTimeoutAreTold) {
  TScriptedPeer peer;
  TTcpServer server(peer);
  ASSERT_TRUE(server.Start(Loopback(22), 0).Ok());
  const uint16_t port = server.Port();
  TTcpClient client;
  ASSERT_TRUE(client.Connect(Loopback(22), port, kWaitMs).Ok());
  std::string line;
  // With nothing sent and a zero timeout, the read reports TimedOut at once.
  EXPECT_EQ(client.ReadLine(line, 100, 0).status, TSocketStatus::TimedOut);
  ASSERT_TRUE(test::Eventually([&] { return server.ConnectionCount() == 1; }));
  server.Stop();  // closes the connection under the blocked reader
  EXPECT_EQ(client.ReadLine(line, 100, kWaitMs).status, TSocketStatus::Closed);
  // The listener is gone, so connecting to the same port is refused with ECONNREFUSED and a
  // non-empty text.
  const TSocketResult refused = client.Connect(Loopback(22), port, kWaitMs);
  EXPECT_EQ(refused.status, TSocketStatus::Failed);
  EXPECT_EQ(refused.errorNumber, ECONNREFUSED);
  EXPECT_FALSE(refused.text.empty());
}

TEST(TcpTest, StopFromAHandlerIsRefusedAndConnectionsOverTheCapAreClosed) {
  TScriptedPeer peer;
  // The second argument limits the server to one connection.
  TTcpServer server(peer, 1);
  peer.stopFromHandler = &server;
  ASSERT_TRUE(server.Start(Loopback(23), 0).Ok());
  TTcpClient first, second;
  ASSERT_TRUE(first.Connect(Loopback(23), server.Port(), kWaitMs).Ok());
  ASSERT_TRUE(first.Write("a\r\n", kWaitMs).Ok());
  std::string line;
  ASSERT_TRUE(first.ReadLine(line, 100, kWaitMs).Ok());
  EXPECT_TRUE(peer.stopRefused);
  EXPECT_TRUE(server.Active());
  ASSERT_TRUE(second.Connect(Loopback(23), server.Port(), kWaitMs).Ok());
  // The second connect succeeds at the TCP level, but the server closes it at once. OnConnect is
  // never called for it, so connects stays at 1.
  EXPECT_EQ(second.ReadLine(line, 100, kWaitMs).status, TSocketStatus::Closed);
  EXPECT_EQ(peer.connects, 1);
  EXPECT_TRUE(server.Stop());
  EXPECT_FALSE(server.Active());
  // Stop disconnects the one live connection before returning.
  EXPECT_EQ(peer.disconnects, 1);
}

TEST(TcpTest, ShutdownFromAnotherThreadWakesABlockedRead) {
  TScriptedPeer peer;
  TTcpServer server(peer);
  ASSERT_TRUE(server.Start(Loopback(24), 0).Ok());
  TTcpClient client;
  ASSERT_TRUE(client.Connect(Loopback(24), server.Port(), kWaitMs).Ok());
  // Shutdown may run before or during the read. Either way, the read must end without Ok long
  // before its 60 s limit.
  std::thread waker([&] { client.Shutdown(); });
  std::string line;
  EXPECT_NE(client.ReadLine(line, 100, 60'000).status, TSocketStatus::Ok);
  waker.join();
  // Cancelled for good: no later request can block its owner.
  client.Cancel();
  EXPECT_EQ(client.Connect(Loopback(24), server.Port(), kWaitMs).errorNumber, ECANCELED);
}

TEST(PingerTest, StatusTextsAndLoopbackEcho) {
  // Known status codes map to fixed sentences, and an unknown code falls back to "Unknown status"
  // with the number.
  EXPECT_EQ(TEchoResult{kEchoTimedOut}.StatusText(), "The request timed out.");
  EXPECT_EQ(TEchoResult{kEchoDestinationHostUnreachable}.StatusText(), "The destination host was unreachable.");
  EXPECT_EQ(TEchoResult{42}.StatusText(), "Unknown status 42");
  // Whatever ICMP permission this machine gives, a loopback host answers:
  // by echo, or by the TCP probe that replaces it.
  std::string fallback;
  // The callback receives the pinger's fallback text, and it is printed if the echo fails.
  TSystemPinger pinger(1, [&](const std::string& text) { fallback = text; });
  EXPECT_TRUE(pinger.Echo(Loopback(25), 1500).Ok()) << fallback;
}

}  // namespace
}  // namespace orb
