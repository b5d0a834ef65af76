// One source serves, another reads it over loopback: source A is a
// simulated counter with its data server, source B the "TCP:" connection
// to that server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/remote/QM_TcpDevice.h"
#include "devices/simulator/QM_Simulator.h"
#include "server/DataServerFactory.h"
#include "server/ServerPeers.h"
#include "sources/FakeConnectionEnvironment.h"
#include "sources/QM_SourceItem.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

class RoundTripTest : public ::testing::Test {
 protected:
  RoundTripTest() : servers(Settings(), clock) {
    services.Factory = &factory;
    services.Environment = &machine;
    services.Clock = &clock;
    services.DataServers = &servers;
  }
  TDataServerSettings Settings() {
    TDataServerSettings settings;
    settings.StorageRoot = (folder.Path() / "archive").string();
    return settings;
  }
  std::unique_ptr<TSourceItem> NewSource(int id) {
    return std::make_unique<TSourceItem>(id, true, std::make_shared<TEvent>(clock), services);
  }
  // The lines a source delivers now.
  static void Drain(TSourceItem& source, std::vector<std::string>& lines, TQM_Result& error,
                    std::string& errorText) {
    std::string report;
    int64_t deviceMs = 0;
    for (;;) {
      const TQM_Result result = source.GetReport(report, deviceMs);
      if (result != QM_No_Err && result != QM_No_Err_ASCII) {
        error = result;
        errorText = report;
        return;
      }
      if (report.empty()) return;
      lines.push_back(report);
    }
  }

  test::TTempFolder folder;
  TFakeClock clock;
  test::TFakeConnectionEnvironment machine;
  TDeviceFactory factory;
  TDataServerFactory servers;
  TSourceServices services;
};

TEST_F(RoundTripTest, TheReaderGetsTheServersLinesAndLearnsWhenItStops) {
  auto a = NewSource(1);
  std::string message;
  ASSERT_EQ(a->OpenConnectionString("DemoData", false, message), QM_No_Err) << message;
  uint16_t port = 0;
  ASSERT_TRUE(a->StartTcpServer(port, message)) << message;
  auto& simulator = dynamic_cast<TQM_SimulDevice&>(a->ActualDevice()->Device());

  auto b = NewSource(2);
  const std::string target = "TCP:127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(b->OpenConnectionString(target, false, message), QM_No_Err) << message;
  ASSERT_EQ(a->TcpServer()->GetClientsRemainingDataCount(), "0: 0 ");
  // Another host on B's data port is never heard, even with the AUTH line.
  auto& device = dynamic_cast<TQM_TcpDevice&>(b->ActualDevice()->Device());
  test::TControl rogue(80, device.Receiver().DataPort());
  ASSERT_TRUE(rogue.Send("AUTH=QM-TCP-Server\r\n7016; 999\r\n"));

  std::vector<std::string> aLines, bLines;
  TQM_Result error = QM_No_Err;
  std::string errorText;
  for (int step = 0; step < 80; ++step) {
    clock.Advance(100);
    simulator.WaitGenerated();
    Drain(*a, aLines, error, errorText);
    ASSERT_EQ(error, QM_No_Err) << errorText;
  }
  ASSERT_GT(aLines.size(), 12u);
  ASSERT_TRUE(test::Eventually([&] {
    Drain(*b, bLines, error, errorText);
    return bLines.size() >= aLines.size() || error != QM_No_Err;
  })) << bLines.size();
  EXPECT_EQ(bLines, aLines);

  // A command is never sent on to the server, and the caller learns it.
  std::string command = "\x26";
  EXPECT_EQ(b->SendCommand(command), QM_CmdIgnored);
  EXPECT_EQ(command, "TcpDevice do not send cmd to TCP server: 26");
  EXPECT_NE(b->ActualDevice(), nullptr);

  // Closing B tells A, which lets the client go.
  b->CloseConnection();
  EXPECT_EQ(a->TcpServer()->GetClientsRemainingDataCount(), "");

  // A's server going away is B's server-down error.
  ASSERT_EQ(b->OpenConnectionString(target, false, message), QM_No_Err) << message;
  ASSERT_TRUE(a->StopTcpServer(message)) << message;
  ASSERT_TRUE(test::Eventually([&] {
    Drain(*b, bLines, error, errorText);
    return error != QM_No_Err;
  }));
  EXPECT_EQ(error, QM_Err_ServerDown);
  EXPECT_EQ(errorText, "No connection to server. Please check if server is running");
  EXPECT_EQ(b->ActualDevice(), nullptr);  // the source closed the connection
}

// A server that sends nothing for ten seconds is asked whether it still
// knows the reader; it does, and the reader stays.
TEST_F(RoundTripTest, ASilentServerIsAskedAndTheReaderStays) {
  auto a = NewSource(1);
  std::string message;
  ASSERT_EQ(a->OpenConnectionString("DemoData", false, message), QM_No_Err) << message;
  uint16_t port = 0;
  ASSERT_TRUE(a->StartTcpServer(port, message)) << message;
  auto b = NewSource(2);
  ASSERT_EQ(b->OpenConnectionString("TCP:127.0.0.1:" + std::to_string(port), false, message), QM_No_Err)
      << message;
  auto& device = dynamic_cast<TQM_TcpDevice&>(b->ActualDevice()->Device());
  std::vector<std::string> lines;
  TQM_Result error = QM_No_Err;
  std::string errorText;
  for (int silence = 0; silence < 2; ++silence) {
    clock.Advance(10'001);
    Drain(*b, lines, error, errorText);
    ASSERT_TRUE(test::Eventually([&] { return !device.Receiver().LivenessTestRunning(); }));
  }
  EXPECT_EQ(error, QM_No_Err) << errorText;
  EXPECT_EQ(device.Receiver().ErrorCode(), QM_No_Err) << device.Receiver().ErrorMessage();
  ASSERT_NE(b->ActualDevice(), nullptr);
  EXPECT_TRUE(device.PortIsOpened());
  EXPECT_EQ(a->TcpServer()->GetClientsRemainingDataCount(), "0: 0 ");
}

}  // namespace
}  // namespace orb
