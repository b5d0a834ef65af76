// What one peer may hold of the data server and do to others' clients,
// against the real server, from loopback addresses of this file's own
// (127.0.0.170 to 127.0.0.189).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/QM_TcpServer.h"
#include "server/ServerPeers.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::LoopbackText;
using test::Request;
using test::TControl;
using test::TSink;

// Each test gets a fresh server with default limits on the fake clock, listening on a port the
// system picks, read back through Port.
struct TPeerShareTest : ::testing::Test {
  TFakeClock clock;
  std::unique_ptr<TQM_TcpServer> server;
  uint16_t port = 0;

  void SetUp() override {
    server = std::make_unique<TQM_TcpServer>(-1, clock, TDataServerLimits{});
    ASSERT_TRUE(server->StartServer(0));
    port = server->Port();
  }
  // Every Ask uses a new control connection from 127.0.0.from, so it is never the connection that
  // created a client.
  std::string Ask(int from, const std::string& line) { return Request(from, port, line); }
  // A request on a held connection; nothing when the server closed it.
  static std::optional<std::string> AskOn(TControl& control, const std::string& line) {
    if (!control.Send(line + "\r\n")) return std::nullopt;
    return control.ReadLine();
  }
  // The connections stay open as long as the returned vector lives, so they count against the
  // address's share for the whole test.
  std::vector<std::unique_ptr<TControl>> Hold(int from, int count) {
    std::vector<std::unique_ptr<TControl>> held;
    for (int i = 0; i < count; ++i) held.push_back(std::make_unique<TControl>(from, port));
    return held;
  }
  // Asks about a client at port 1 that was never created. The "Unknown client" reply shows that
  // the connection was read and answered.
  static std::string Probe(int from) { return "TRYBABY " + LoopbackText(from) + ":1"; }
  static std::string Unknown(int from) { return "Unknown client: " + LoopbackText(from) + ":1"; }
};

// Five connections from 170: the fifth is closed, the four held ones still answer, and another
// address is not affected.
TEST_F(TPeerShareTest, OneAddressHoldsAtMostFourControlConnections) {
  auto held = Hold(170, 4);
  TControl fifth(170, port);
  EXPECT_TRUE(fifth.ClosedByServer(5000));
  for (auto& control : held) EXPECT_EQ(AskOn(*control, Probe(170)), Unknown(170));
  EXPECT_EQ(Ask(171, Probe(171)), Unknown(171));
}

// 3 + 4 + 3 + 3 + 3 = 16 connections fill the pool. The newcomer from 177 costs 173, which holds
// four, its front (oldest) connection. 172's first connection is older but stays, because its
// address holds only three.
TEST_F(TPeerShareTest, AFullPoolClosesTheOldestIdleConnectionOfTheAddressHoldingMost) {
  // 16 at once: 172 connects first, 173 holds the most.
  auto first = Hold(172, 3);
  auto most = Hold(173, 4);
  auto third = Hold(174, 3);
  auto fourth = Hold(175, 3);
  auto fifth = Hold(176, 3);
  // The last connection opened still being answered shows that all 16 were accepted before the
  // newcomer came.
  EXPECT_EQ(AskOn(*fifth.back(), Probe(176)), Unknown(176));  // all 16 are served

  EXPECT_EQ(Ask(177, Probe(177)), Unknown(177));  // the newcomer gets in
  EXPECT_TRUE(most.front()->ClosedByServer(5000));
  EXPECT_EQ(AskOn(*first.front(), Probe(172)), Unknown(172));  // older, but its address holds fewer
  EXPECT_EQ(AskOn(*most.back(), Probe(173)), Unknown(173));
}

// Eight clients from 178 through one control connection are accepted and the ninth gets the error.
// 179 is still served, which gives nine clients in all.
TEST_F(TPeerShareTest, OneAddressHoldsAtMostEightDataClients) {
  TControl control(178, port);
  std::vector<std::unique_ptr<TSink>> sinks;
  for (int i = 0; i < 8; ++i) {
    sinks.push_back(std::make_unique<TSink>(178));
    ASSERT_EQ(AskOn(control, "CONNECT " + sinks.back()->Target()), "OK") << i;
  }
  TSink ninth(178), other(179);
  EXPECT_EQ(AskOn(control, "CONNECT " + ninth.Target()), "ERR too many clients from 127.0.0.178");
  EXPECT_EQ(Ask(179, "CONNECT " + other.Target()), "OK");
  EXPECT_EQ(server->GetClientCount(), 9);
}

TEST_F(TPeerShareTest, OnlyTheCreatingConnectionOrTheClientsTokenActsOnIt) {
  TSink reader(180);
  const std::string target = reader.Target();
  TControl creator(180, port);
  ASSERT_EQ(AskOn(creator, "CONNECT " + target), "OK");
  // Token stays empty until the reader's AUTH line has come whole, so the token tests below have
  // one to compare against.
  ASSERT_TRUE(test::Eventually([&] { return !reader.Token().empty(); }));
  const std::string refused = "ERR client " + target +
                              " belongs to another control connection; TOKEN= of its data "
                              "connection required";
  struct TCase {
    std::string line;
    std::string reply;
  };
  // Each line goes out on a new connection from 180, not the creator. A wrong, empty or missing
  // token is refused with the same text, and TRYBABY is allowed because it only asks.
  const std::vector<TCase> others = {
      {"DISCONN " + target, refused},
      {"DISCONN " + target + " TOKEN=0123456789abcdef", refused},
      {"DISCONN " + target + " TOKEN=", refused},
      {"CONNECT " + target, refused},  // would replace the reader's data connection
      {"APPDATA " + target + " hello", refused},
      {"TRYBABY " + target, "OK"},  // only asks
  };
  for (const TCase& other : others) EXPECT_EQ(Ask(180, other.line), other.reply) << other.line;

  // After the refusals the reader is still served: exactly one AUTH line and this data line, one
  // client, and no application data, since each refused APPDATA stored nothing.
  server->TakeDllData("0 1.5");
  EXPECT_TRUE(reader.WaitForStream("0 1.5\r\n")) << reader.Text();  // one AUTH line, data kept
  EXPECT_EQ(server->GetClientCount(), 1);
  EXPECT_EQ(server->GetAppData(), "");

  // The reader's own token lets a connection that is not the creator set application data and end
  // the client.
  EXPECT_EQ(Ask(180, "APPDATA " + target + " hello TOKEN=" + reader.Token()), "OK");
  EXPECT_EQ(server->GetAppData(), "hello");
  EXPECT_EQ(Ask(180, "DISCONN " + target + " TOKEN=" + reader.Token()), "OK");
  EXPECT_EQ(server->GetClientCount(), 0);

  // The creating connection needs no token.
  TSink second(180);
  // AskOn reuses the creator's held connection, unlike Ask.
  ASSERT_EQ(AskOn(creator, "CONNECT " + second.Target()), "OK");
  EXPECT_EQ(AskOn(creator, "DISCONN " + second.Target()), "OK");
  EXPECT_EQ(server->GetClientCount(), 0);
}

}  // namespace
}  // namespace orb
