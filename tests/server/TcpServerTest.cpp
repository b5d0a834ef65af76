// The data server against real peers on loopback addresses of this file's
// own (127.0.0.70 to 127.0.0.79): scripted control connections bound to a
// chosen source address, and data sinks that read fast or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/QM_TcpServer.h"
#include "server/ServerPeers.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Loopback;
using test::LoopbackText;
using test::Request;
using test::TControl;
using test::TSink;

// Tests may change limits before calling Start, which builds the server with them.
struct TServerFixture : ::testing::Test {
  TFakeClock clock;
  TDataServerLimits limits;
  std::unique_ptr<TQM_TcpServer> server;
  uint16_t port = 0;

  void Start() {
    server = std::make_unique<TQM_TcpServer>(-1, clock, limits);
    ASSERT_TRUE(server->StartServer(0));
    port = server->Port();
    ASSERT_NE(port, 0);
  }
  std::string Ask(int from, const std::string& line) { return Request(from, port, line); }
};

// "7901" and "7902" lines are kept and reach a late joiner once, ahead of its first live line. "0
// 1.5", sent before the connect, is not replayed, and the changed 7902 line arrives live only.
TEST_F(TServerFixture, ReportLinesFollowAuthAndLateJoinersGetTheKeptLinesOnce) {
  Start();
  server->TakeDllData("7901 calibration");
  server->TakeDllData("7902 setup");
  server->TakeDllData("0 1.5");

  TSink sink(70);
  ASSERT_EQ(Ask(70, "CONNECT " + sink.Target()), "OK");
  // Passes once the 16-character token has come with nothing after it yet: the kept lines are not
  // sent with the AUTH line.
  EXPECT_TRUE(test::Eventually([&] { return sink.Token().size() == 16 && sink.Stream().empty(); }));
  server->TakeDllData("0 2.5");
  server->TakeDllData("7902 changed");
  server->TakeDllData("0 3.5");
  EXPECT_TRUE(
      sink.WaitForStream("7901 calibration\r\n7902 setup\r\n0 2.5\r\n7902 changed\r\n0 3.5\r\n"))
      << sink.Text();

  EXPECT_EQ(Ask(70, "TRYBABY " + sink.Target()), "OK");
  EXPECT_EQ(Ask(70, "DISCONN " + sink.Target() + " TOKEN=" + sink.Token()), "OK");
  EXPECT_EQ(server->GetClientCount(), 0);
  EXPECT_TRUE(test::Eventually([&] { return sink.Disconnects() == 1; }));
  // A DISCONN for a client that is already gone gets an empty reply, and TRYBABY then reports it
  // unknown.
  EXPECT_EQ(Ask(70, "DISCONN " + sink.Target()), "");
  EXPECT_EQ(Ask(70, "TRYBABY " + sink.Target()), "Unknown client: " + sink.Target());
}

// FREQLOG is refused while no frequency report has come, and a lowercase mode is a format error.
// After a frequency report, PHASELOG is refused until a phase log line is taken again. The second
// client gets the saved header and only lines taken after its connect (p4, p5). After ClearLogData
// the third gets no header, only p5.
TEST_F(TServerFixture, LogModesNeedTheirLinesAndSavedLinesReachLateClientsOnce) {
  Start();
  TSink first(71), second(71), third(71);
  EXPECT_EQ(Ask(71, "CONNECT " + first.Target() + " MODE=FREQLOG"), "ERR mode not available: MODE=FREQLOG");
  EXPECT_EQ(Ask(71, "CONNECT " + first.Target() + " MODE=phaselog"), "ERR bad format (MODE=): MODE=phaselog");

  server->TakeDllData("0 phase report");
  server->TakeLogData("p1", 0);
  ASSERT_EQ(Ask(71, "CONNECT " + first.Target() + " MODE=PHASELOG UTC-Time=hh:nn:ss"), "OK");
  // The first client's expected stream below has no header line, only timed log lines.
  server->SaveLogData("header", 0, 1, 2);  // the first client gets it with the stream
  server->TakeLogData("p2", 0);
  server->TakeLogData("f1", 1);  // another log type: not for this client

  // Frequency reports now: the phase log is no longer known to come.
  server->TakeDllData("2 frequency report");
  EXPECT_EQ(Ask(71, "CONNECT " + second.Target() + " MODE=PHASELOG"), "ERR mode not available: MODE=PHASELOG");
  server->TakeLogData("p3", 0);
  ASSERT_EQ(Ask(71, "CONNECT " + second.Target() + " MODE=PHASELOG"), "OK");
  server->TakeLogData("p4", 0);
  server->ClearLogData(0, 2, 1);
  ASSERT_EQ(Ask(71, "CONNECT " + third.Target() + " MODE=PHASELOG"), "OK");
  server->TakeLogData("p5", 0);

  EXPECT_TRUE(first.WaitForStream("00:00:00 p2\r\n00:00:00 p3\r\n00:00:00 p4\r\n00:00:00 p5\r\n"))
      << first.Text();
  EXPECT_TRUE(second.WaitForStream("header\r\np4\r\np5\r\n")) << second.Text();
  EXPECT_TRUE(third.WaitForStream("p5\r\n")) << third.Text();
}

// APPDATA for an unknown client is refused. A tab becomes a space and a string is cut to 255
// characters: "a b" plus 252 x. 101 strings are queued and the next is refused. GetAppData takes
// the oldest first, so after two reads a new one fits.
TEST_F(TServerFixture, ApplicationDataIsCappedCleanedAndOnlyForKnownClients) {
  Start();
  TSink sink(72);
  const std::string target = sink.Target();
  EXPECT_EQ(Ask(72, "APPDATA " + target + " hello"), "ERR: Unknown client: " + target);
  ASSERT_EQ(Ask(72, "CONNECT " + target), "OK");
  ASSERT_TRUE(test::Eventually([&] { return !sink.Token().empty(); }));
  const uint32_t peer = Loopback(72);
  const std::string token = " TOKEN=" + sink.Token();
  // DoRequest skips the sockets; the second argument stands as the requesting peer address.
  EXPECT_EQ(server->DoRequest("APPDATA " + target + " a\tb" + std::string(300, 'x') + token, peer),
            "OK");
  for (int i = 1; i < 101; ++i)
    ASSERT_EQ(server->DoRequest("APPDATA " + target + " " + IntToText(i) + token, peer), "OK") << i;
  EXPECT_EQ(server->DoRequest("APPDATA " + target + " one too many" + token, peer),
            "ERR: Too many strings");
  EXPECT_EQ(server->GetAppData(), "a b" + std::string(252, 'x'));
  EXPECT_EQ(server->GetAppData(), "1");
  EXPECT_EQ(server->DoRequest("APPDATA " + target + " fits again" + token, peer), "OK");

  // Once a handler is set, its response text replaces "OK".
  server->SetOnAppData([](const std::string& data, std::string& response) {
    response = "handled " + data;
    return true;
  });
  EXPECT_EQ(server->DoRequest("APPDATA " + target + " x" + token, peer), "handled x");
}

// A data target on another address than the requester's is refused, and DISCONN for it gets the
// same text. Nothing is connected and the sink receives nothing.
TEST_F(TServerFixture, DataConnectionsGoOnlyToTheRequestingAddress) {
  Start();
  TSink other(73);
  const std::string refused = Ask(74, "CONNECT " + other.Target());
  EXPECT_EQ(refused, "ERR address refused (not the requesting address): 127.0.0.73");
  EXPECT_EQ(Ask(74, "DISCONN " + other.Target()), refused);
  EXPECT_EQ(server->GetClientCount(), 0);
  EXPECT_EQ(other.Text(), "");

  server->SetAllowOtherDataAddresses(true);  // a client behind address translation
  EXPECT_EQ(Ask(74, "CONNECT " + other.Target()), "OK");
  // Even with other addresses allowed, the wildcard, multicast and broadcast addresses are
  // refused.
  EXPECT_EQ(server->DoRequest("CONNECT 0.0.0.0:80", Loopback(74)), "ERR address refused: 0.0.0.0");
  EXPECT_EQ(server->DoRequest("CONNECT 224.0.0.1:80", Loopback(74)), "ERR address refused: 224.0.0.1");
  EXPECT_EQ(server->DoRequest("CONNECT 255.255.255.255:80", Loopback(74)),
            "ERR address refused: 255.255.255.255");
}

// Reads the VmRSS value in kB from /proc/self/status; 0 when the field is not found.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long value = 0;
      status >> value;
      return value;
    }
  return 0;
}

TEST_F(TServerFixture, HostilePeersCannotHoldTheServer) {
  // Short idle time, so idle connections are closed well within ClosedByServer's five seconds.
  limits.ControlIdleMs = 300;
  Start();
  {
    // 10 MB without a line end: refused and closed, nothing buffered.
    const long before = ResidentKiB();
    TControl endless(75, port);
    const std::string block(64 * 1024, 'A');
    size_t sent = 0;
    while (sent < 10u * 1024 * 1024 && endless.Send(block)) sent += block.size();
    EXPECT_LT(sent, 10u * 1024 * 1024);  // the server closed before the end
    EXPECT_TRUE(endless.ClosedByServer(5000));
    // Less than 4 MiB of resident growth shows that the unterminated bytes were not buffered.
    EXPECT_LT(ResidentKiB() - before, 4 * 1024);
  }
  {
    // Many idle connections from one host take only that host's share.
    std::vector<std::unique_ptr<TControl>> idle;
    // The answer to 77 within one second shows that 200 idle connections from 76 do not delay
    // another host.
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<TControl>(76, port));
    TSink sink(77);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(77, "TRYBABY " + sink.Target()), "Unknown client: " + sink.Target());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    // The idle ones are closed after the idle time.
    EXPECT_TRUE(idle.front()->ClosedByServer(5000));
  }
  // After the block the idle connections are gone, and a fresh request is still answered.
  TSink sink(77);
  EXPECT_EQ(Ask(77, "TRYBABY " + sink.Target()), "Unknown client: " + sink.Target());
}

// A peer that accepts and never reads, with the smallest receive buffer.
class TStalledPeer {
 public:
  // Nothing ever calls accept or recv: the kernel completes the connection into the backlog. With
  // SO_RCVBUF at 4096, the server's writes soon stop being taken. getsockname reads back the port
  // the system chose.
  explicit TStalledPeer(int address) {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = 4096;
    setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(Loopback(address));
    bind(FSocket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(FSocket, 1);
    socklen_t length = sizeof local;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&local), &length);
    FTarget = LoopbackText(address) + ":" + IntToText(ntohs(local.sin_port));
  }
  ~TStalledPeer() { close(FSocket); }
  const std::string& Target() const { return FTarget; }

 private:
  int FSocket = -1;
  std::string FTarget;
};

TEST_F(TServerFixture, AStalledReaderIsDroppedWhileAnotherKeepsReceiving) {
  // A 64 KiB queue over a 16 KiB send buffer lets the stalled client fill its queue long before
  // the loop's cap.
  limits.Client.MaxQueuedBytes = 64 * 1024;
  limits.Client.SendBufferBytes = 16 * 1024;
  Start();
  TStalledPeer stalled(78);
  TSink reader(78);
  ASSERT_EQ(Ask(78, "CONNECT " + stalled.Target()), "OK");
  ASSERT_EQ(Ask(78, "CONNECT " + reader.Target()), "OK");
  // 98 characters plus CR LF make 100 bytes a line, so 500 000 lines are the 50 MB of the comment.
  const std::string line(98, 'x');
  // The kernel's buffers take some before the stalled peer's writes block;
  // the cap of 500 000 lines (50 MB) is far beyond that.
  size_t sent = 0;
  // Stops as soon as the stalled client is dropped and the count falls to 1.
  while (sent < 500000 && server->GetClientCount() == 2) {
    server->TakeDllData(line);
    ++sent;
    // The reader keeps up in real time; the stalled one fills its queue.
    if (sent % 500 == 0) test::Eventually([&] { return reader.Lines() >= sent; });
  }
  EXPECT_EQ(server->GetClientCount(), 1);
  server->TakeDllData(line);
  // sent + 2 counts the reader's AUTH line and the one line taken after the loop.
  EXPECT_TRUE(test::Eventually([&] { return reader.Lines() == sent + 2; })) << reader.Lines();
  EXPECT_EQ(Ask(78, "TRYBABY " + stalled.Target()), "Unknown client: " + stalled.Target());
  // The serving session is told, once.
  // (the drop may still be on its way from the sending thread)
  std::string notice;
  // TakeNotice hands the notice over and clears it, so the second call returns an empty string.
  EXPECT_TRUE(test::Eventually([&] { return !(notice = server->TakeNotice()).empty(); }));
  EXPECT_TRUE(notice.starts_with("Data-server client " + stalled.Target() + " dropped: Queue full: ")) << notice;
  EXPECT_EQ(server->TakeNotice(), "");
}

TEST_F(TServerFixture, StopServerUnderLoadEndsEveryThread) {
  Start();
  // One control connection, which may end the clients it made.
  TControl control(79, port);
  std::vector<std::unique_ptr<TSink>> sinks;
  for (int i = 0; i < 4; ++i) {
    sinks.push_back(std::make_unique<TSink>(79));
    ASSERT_TRUE(control.Send("CONNECT " + sinks.back()->Target() + "\r\n"));
    ASSERT_EQ(control.ReadLine(), "OK");
  }
  std::atomic<bool> running{true};
  std::thread reports([&] {
    for (int i = 0; running; ++i) {
      server->TakeDllData("0 " + IntToText(i));
      server->TakeLogData("log", 0);
    }
  });
  // Alternates CONNECT and DISCONN over the four sinks. After StopServer its sends and reads fail
  // quickly or time out, until running is cleared.
  std::thread requests([&] {
    for (int i = 0; running; ++i) {
      const std::string& target = sinks[static_cast<size_t>(i) % sinks.size()]->Target();
      control.Send((i % 2 ? "DISCONN " : "CONNECT ") + target + "\r\n");
      control.ReadLine();
    }
  });
  // The wait's result is ignored: the stop is tested whether or not the sink got 200 lines.
  test::Eventually([&] { return sinks[0]->Lines() > 200; });
  EXPECT_TRUE(server->StopServer());
  EXPECT_EQ(server->GetClientCount(), 0);
  // running is cleared only after StopServer, so the server is stopped while both threads are
  // still busy.
  running = false;
  reports.join();
  requests.join();
  ASSERT_TRUE(server->StartServer(0));  // and again, on a port of the system's choosing
  EXPECT_TRUE(server->Running());
}

}  // namespace
}  // namespace orb
