#include "config/ConfigLink.h"

#include <gtest/gtest.h>

#include "config/ConfigCommands.h"
#include "config/ConfigThread.h"
#include "devices/network/NetworkCounterStream.h"
#include "devices/serial/PtyCounterSimulator.h"
#include "FakeConfigLink.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"
#include "sources/DeviceFactory.h"
#include "sources/QM_SourceList.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::TJumpClock;
using test::TRecordingSink;

// Records what the link asks of the session it borrows the reports from.
class TRecordingRoute final : public IConfigReportRoute {
 public:
  void LendConnection(bool lent) override { Lends.push_back(lent); }
  bool TransferInterrupted() override { return false; }
  std::vector<bool> Lends;
};

// A ColdFire counter on a USB-CDC port (a pseudo-terminal named as one)
// behind the real source list, as the configure dialog reaches it.
class ConfigLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FCounter.Start(), 0);
    FSources.Multi_AddSource();
  }

  TConfigOutcome Run(TConfigJob job, IConfigLink& link) {
    TConfigServices services;
    services.Link = &link;
    services.Sink = &FSink;
    services.Clock = &FClock;
    services.UsbWait = &FUsbWait;
    job.Target.OpenString = FOpen;
    job.Target.MultiId = 1;
    job.Target.ConnectionType = ctUSB;
    job.Target.Firmware = 60;
    TConfigThread thread(services, std::move(job));
    thread.Start();
    thread.Join();
    return FSink.Outcome();
  }

  test::TTempFolder FFolder;
  const std::string FOpen = "CDC:" + (FFolder / "counter").string();
  TPtyCounterSimulator FCounter{{.Protocol = TPtyProtocol::kCdc, .Link = (FFolder / "counter").string()}};
  TSystemConnectionEnvironment FMachine;
  TDeviceFactory FFactory;
  TSourceList FSources{TSourceServices{.Factory = &FFactory, .Environment = &FMachine}};
  TJumpClock FClock;
  TRecordingSink FSink;
  TUsbResetWait FUsbWait{FClock};
};

// In context-tool mode the port thread does not run: the service
// connection's reads of the answer drive the port.
TEST_F(ConfigLinkTest, AContextToolConnectionIsDrivenByItsReads) {
  TRecordingRoute route;
  TSourceConfigLink link(FSources, 1, FOpen, &route);
  std::string error;
  ASSERT_TRUE(link.Open(true, error)) << error;
  EXPECT_TRUE(link.ContextToolActive());
  EXPECT_TRUE(FSources.Multi_GetContextTool(1));
  EXPECT_TRUE(test::Eventually([&] { return FCounter.Received() == "\x85\x10"; }));

  TConfigJob job;
  job.Task = tt_readConfig;
  job.Vars.Clear(false);
  const TConfigOutcome read = Run(job, link);
  EXPECT_EQ(read.Result, cr_NoErr);
  EXPECT_TRUE(read.Vars.updated);
  EXPECT_EQ(read.Vars.SerialNumber, TNetworkCounterStream::kSerialNumber);
  link.Close();
  const std::string expected = "8510" + BytesToHex(ReadColdFireBlockCommand(76)) + "85118560";
  EXPECT_TRUE(test::Eventually([&] { return BytesToHex(FCounter.Received()) == expected; }))
      << BytesToHex(FCounter.Received());
  EXPECT_EQ(route.Lends, (std::vector<bool>{true, false}));
}

// A write opens the counter in context-tool mode and leaves it before the
// stop; the session lends its connection meanwhile instead of the link
// taking its reports.
TEST_F(ConfigLinkTest, AWriteGoesThroughTheContextToolModeInOrder) {
  TRecordingRoute route;
  TSourceConfigLink link(FSources, 1, FOpen, &route);
  TConfigJob job;
  job.Task = tt_writeConfig;
  job.Vars.Clear(true);
  job.Vars.NickName = "lab";
  job.Vars.ChangedFlags = 0x0100;
  const std::string block = EncodeColdFireBlock(job.Vars);
  const TConfigOutcome written = Run(job, link);
  // No device notifications here: the reset is not seen to complete.
  EXPECT_EQ(written.Result, cr_ResetFailed);
  const std::string expected = "8510" + BytesToHex(WriteColdFireBlockCommand(block)) + "8550" + "85118560";
  EXPECT_TRUE(test::Eventually([&] { return BytesToHex(FCounter.Received()) == expected; }))
      << BytesToHex(FCounter.Received());
  EXPECT_EQ(route.Lends, (std::vector<bool>{true, false}));
  EXPECT_FALSE(FSources.Multi_GetContextTool(1));
}

}  // namespace
}  // namespace orb
