// The session's local-server switch runs its source's data server: a
// simulated counter's reports reach a client, a running server keeps its
// port, and switching off ends the clients.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/DataServerFactory.h"
#include "server/ServerPeers.h"
#include "session/AppCoreHarness.h"

namespace orb {
namespace {

struct LocalServerTest : test::TAppCoreHarness {
  LocalServerTest() : servers(Settings(), clock) { dataServers = &servers; }
  TDataServerSettings Settings() {
    TDataServerSettings settings;
    settings.StorageRoot = (folder.Path() / "archive").string();
    return settings;
  }
  // A started core with one simulated counter whose server runs; its port.
  uint16_t StartServing(TAppCore& core) {
    std::string error;
    EXPECT_EQ(core.AddSession("DemoData", ctUnknown, error), 0) << error;
    EXPECT_EQ(core.StartUp(), 1);
    uint16_t port = 0;
    core.WithSession(0, [&](TQMSessionItem& session) {
      EXPECT_TRUE(session.UpdateLocalServer(true, 0));
      EXPECT_TRUE(session.LocalTcpServerRunning());
      port = session.LocalTcpServerActualPort();
    });
    return port;
  }
  bool Said(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  TDataServerFactory servers;
};

TEST_F(LocalServerTest, TheSwitchStartsAndStopsTheServerOfTheSessionsSource) {
  auto core = NewCore();
  const uint16_t port = StartServing(*core);
  ASSERT_NE(port, 0);
  core->Tick();
  EXPECT_TRUE(Said("2 0 82 Local TCP Server running on port " + IntToText(port)));

  test::TSink sink(1);
  ASSERT_EQ(test::Request(1, port, "CONNECT " + sink.Target()), "OK");
  ASSERT_TRUE(test::Eventually([&] {
    Step(*core, 100);
    return sink.Lines() > 10;
  }));
  EXPECT_FALSE(sink.Token().empty());

  core->WithSession(0, [&](TQMSessionItem& session) {
    EXPECT_FALSE(session.UpdateLocalServer(true, static_cast<uint16_t>(port + 1)));
    EXPECT_EQ(session.LocalTcpServerPort(), 0);  // the port in use stays
    EXPECT_TRUE(session.UpdateLocalServer(false, 0));
    EXPECT_FALSE(session.LocalTcpServerRunning());
  });
  core->Tick();
  EXPECT_TRUE(Said("2 0 82 Local TCP Server stopped"));
  EXPECT_TRUE(test::Eventually([&] { return sink.Disconnects() == 1; }));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The program-wide switch for data connections to other addresses: taken
// from the settings when the core starts, and a change reaches a server
// that already runs.
TEST_F(LocalServerTest, TheOtherAddressSwitchReachesRunningServers) {
  auto core = NewCore();
  EXPECT_FALSE(servers.AllowOtherDataAddresses()) << "off by default";
  const uint16_t port = StartServing(*core);
  test::TSink elsewhere(2);
  EXPECT_TRUE(test::Request(1, port, "CONNECT " + elsewhere.Target()).starts_with("ERR address refused"));
  servers.SetAllowOtherDataAddresses(true);
  EXPECT_EQ(test::Request(1, port, "CONNECT " + elsewhere.Target()), "OK");
  core->Settings().SetTcpServerAllowOtherAddresses(true);
  core.reset();

  servers.SetAllowOtherDataAddresses(false);
  core = NewCore();
  EXPECT_TRUE(servers.AllowOtherDataAddresses()) << "the stored setting";
}

TEST_F(LocalServerTest, PerAddressCapsComeFromTheSettings) {
  auto core = NewCore();
  core->Settings().SetValue("TcpServer_ClientsPerAddress", 1);
  core.reset();
  core = NewCore();
  const uint16_t port = StartServing(*core);
  test::TSink first(185), second(185);
  EXPECT_EQ(test::Request(185, port, "CONNECT " + first.Target()), "OK");
  EXPECT_EQ(test::Request(185, port, "CONNECT " + second.Target()),
            "ERR too many clients from 127.0.0.185");
}

// A client the server drops is a warning of the serving session, naming
// the client and the reason.
TEST_F(LocalServerTest, ADroppedClientIsToldByTheServingSession) {
  auto core = NewCore();
  const uint16_t port = StartServing(*core);
  auto sink = std::make_unique<test::TSink>(186);
  const std::string target = sink->Target();
  ASSERT_EQ(test::Request(186, port, "CONNECT " + target), "OK");
  ASSERT_TRUE(test::Eventually([&] {
    Step(*core, 100);
    return sink->Lines() > 2;
  }));
  sink.reset();  // the data connection goes; the server's writes fail
  const std::string dropped = "Data-server client " + target + " dropped: ";
  const auto told = [&] {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
      return text.find(dropped) != std::string::npos;
    });
  };
  EXPECT_TRUE(test::Eventually([&] {
    Step(*core, 100);
    return told() > 0;
  }));
  EXPECT_EQ(told(), 1);
}

TEST_F(LocalServerTest, WithoutServersTheSwitchSaysSo) {
  dataServers = nullptr;
  auto core = NewCore();
  std::string error;
  ASSERT_EQ(core->AddSession("DemoData", ctUnknown, error), 0) << error;
  core->WithSession(0, [](TQMSessionItem& session) {
    EXPECT_TRUE(session.UpdateLocalServer(true, 0));
    EXPECT_FALSE(session.LocalTcpServerRunning());
  });
  core->Tick();
  EXPECT_TRUE(Said("0 0 81 Local TPC Server Error: not available in this build"));
}

}  // namespace
}  // namespace orb
