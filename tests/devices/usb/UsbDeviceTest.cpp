// USB-CDC counters on a pseudo-terminal: sessions sharing one port thread
// (routing by user, user switching before another session's commands, the
// log-off of an orphaned user), the refusal on a counter of one user, a
// silent counter, a lost link and its recovery; and the rules behind them:
// the resume command after a recovery and the empty reads a thread takes.
#include "devices/usb/QM_UsbDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/FakeReportHost.h"
#include "devices/QM_ReportDevice.h"
#include "devices/serial/PtyCounterSimulator.h"
#include "devices/simulator/DemoDecoder.h"
#include "protocol/QM_TextUtils.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Eventually;

TEST(UsbRecoveryTest, TheResumeCommandFitsWhatHappened) {
  struct TCase {
    const char* name;
    TRecoveryState state;
    std::string bytes;
    int delay;
  } cases[] = {
      {"after a reconnection", {.Reconnected = true, .User = 2}, "BE01", 0},
      {"after a reset", {.ResetSent = true, .RepeatKnown = true, .User = 3}, "BE02", 0},
      {"ColdFire below 64 with a repeat address", {.RepeatKnown = true, .RepeatAddr = 0x00012345, .Firmware = 63, .User = 2}, "857300012345", 0},
      {"ColdFire 64 per user", {.RepeatKnown = true, .RepeatAddr = 0x10000010, .Firmware = 64, .User = 3}, "857610000010", 0},
      {"ESP with a repeat address", {.RepeatKnown = true, .RepeatAddr = 0x200, .Esp = true, .User = 1}, "047300000200", 1000},
      {"ESP sharing session", {.RepeatKnown = true, .RepeatAddr = 0x200, .Esp = true, .Sharing = true, .User = 2}, "", 0},
      {"ColdFire after reception", {.EarlierReception = true, .User = 4}, "857203", 0},
      {"context-tool mode", {.ContextTool = true}, "8510", 0},
      {"no user number", {}, "BE", 0},
      {"user known, nothing else", {.User = 1}, "BE00", 0},
  };
  for (const TCase& c : cases) {
    const TRecoveryCommand command = RecoveryCommand(c.state);
    EXPECT_EQ(BytesToHex(command.Bytes), c.bytes) << c.name;
    EXPECT_EQ(command.DelayNextMs, c.delay) << c.name;
  }
}

TEST(UsbThreadTest, EmptyReadsBeforeTheThreadEnds) {
  EXPECT_EQ(TimeoutCountLimit(true, 200, false), 15);
  EXPECT_EQ(TimeoutCountLimit(false, 200, false), 5);
  EXPECT_EQ(TimeoutCountLimit(true, 200, true), 450);
  EXPECT_EQ(TimeoutCountLimit(false, 200, true), 150);
}

class UsbDeviceTest : public ::testing::Test {
 protected:
  void StartCounter(int users, bool silent = false, TPtyProtocol protocol = TPtyProtocol::kCdc) {
    FCounter = std::make_unique<TPtyCounterSimulator>(TPtyCounterOptions{
        .Protocol = protocol, .Link = (FFolder / "counter").string(), .RateIndex = 6, .Silent = silent, .Users = users});
    ASSERT_EQ(FCounter->Start(), 0);
  }
  std::unique_ptr<TQM_UsbDevice> Open(TQM_Result expected = QM_No_Err, int readTimeoutMs = TQM_BaseDevice::kDefaultReadTimeoutMs) {
    auto device = std::make_unique<TQM_UsbDevice>(-1, (FFolder / "counter").string(), FClock,
                                                  std::make_shared<TEvent>(), "counter");
    device->SetReadTimeoutMs(readTimeoutMs);
    std::string message;
    EXPECT_EQ(device->OpenPort(message), expected) << message;
    FMessage = message;
    return device;
  }
  // A counter whose data flowed, unplugged: the device tells the lost link.
  std::unique_ptr<TQM_UsbDevice> OpenAndUnplug() {
    StartCounter(1);
    auto device = Open();
    EXPECT_TRUE(Eventually([&] { return device->UsbUserId() == 1 && device->BufferAmount() > 0; }));
    FCounter->Unplug();
    EXPECT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
    EXPECT_EQ(device->TakeError().Code, QM_Err_DataTransferInterrupted);
    return device;
  }
  static std::string Take(TQM_UsbDevice& device) {
    device.ReceiveBufferCleared();
    std::string all;
    std::string piece;
    while (device.BufferAmount() > 0 && device.ReceiveBuffer().ReadAnsiString(device.BufferAmount(), piece)) all += piece;
    return all;
  }

  test::TTempFolder FFolder;
  TFakeClock FClock;
  std::unique_ptr<TPtyCounterSimulator> FCounter;
  std::string FMessage;
};

// A 4-channel phase report of interval index `rate` inside a USB frame:
// the length byte (payload + 2), then type and 0.
std::string Report(uint8_t rate) { return std::string{'\x20', static_cast<char>(rate), '\0'}; }

TEST_F(UsbDeviceTest, TwoSessionsShareOnePortEachGettingItsUsersData) {
  StartCounter(2);
  auto first = Open();
  ASSERT_TRUE(Eventually([&] { return first->BufferAmount() > 0; }));
  auto second = Open();
  std::string firstData, secondData;
  ASSERT_TRUE(Eventually([&] {
    firstData += Take(*first);
    secondData += Take(*second);
    return second->UsbUserId() == 2 && secondData.size() > 200;
  }));
  EXPECT_EQ(first->UsbUserId(), 1);
  EXPECT_EQ(UsbThreadList().Count(), 1u);

  // The first session's command: the counter is switched to user 1 first,
  // because the last command was the second session's registration.
  ASSERT_EQ(first->DeviceWrite("\x28"), QM_No_Err);
  ASSERT_TRUE(Eventually([&] {
    firstData += Take(*first);
    secondData += Take(*second);
    return firstData.find(Report(8)) != std::string::npos;
  }));
  EXPECT_NE(FCounter->Received().find("\x85\x28\x28"), std::string::npos) << BytesToHex(FCounter->Received());
  secondData += Take(*second);
  EXPECT_EQ(secondData.find(Report(8)), std::string::npos);
  EXPECT_NE(secondData.find(Report(6)), std::string::npos);

  // Closing one session stops its user only; the other keeps its stream.
  first->ClosePort();
  ASSERT_TRUE(Eventually([&] { return FCounter->ActiveUsers() == std::vector<int>{2}; }));
  EXPECT_EQ(UsbThreadList().Count(), 1u);
  // The last session's stop goes out before the port closes.
  second->ClosePort();
  EXPECT_EQ(UsbThreadList().Count(), 0u);
  ASSERT_TRUE(Eventually([&] { return FCounter->ActiveUsers().empty(); }));
}

// The pause before the port's next command is the owner's: a session that
// shares the port reads and ends the owner's, and its command queue holds
// its commands while the owner's pause runs.
TEST_F(UsbDeviceTest, ASharingSessionKeepsThePortOwnersPause) {
  StartCounter(2);
  auto owner = Open();
  ASSERT_TRUE(Eventually([&] { return owner->UsbUserId() == 1; }));
  auto sharing = Open();
  ASSERT_TRUE(Eventually([&] { return sharing->UsbUserId() == 2; }));

  owner->SetDelayNextCmdMs(500);
  EXPECT_EQ(sharing->GetDelayNextCmdMs(), 500);
  EXPECT_EQ(sharing->Pacing().GetDelayNextCmdMs(), 0);  // not its own
  test::TFakeReportHost host;
  TSourceCodecState codec;
  TQM_ReportDevice report(*sharing, codec, std::make_unique<TDemoDecoder>(host));
  std::string command("\x01", 1);
  ASSERT_EQ(report.SendCommand(command), QM_No_Err);
  EXPECT_EQ(report.GetPendingCmdsCount(), 1);  // held for the owner's pause

  sharing->SetDelayNextCmdMs(0);
  EXPECT_EQ(owner->GetDelayNextCmdMs(), 0);
  sharing->SetDelayNextCmdMs(300);
  EXPECT_EQ(owner->Pacing().GetDelayNextCmdMs(), 300);
  EXPECT_EQ(sharing->Pacing().GetDelayNextCmdMs(), 0);
  // The owner's own pause stays its own.
  owner->SetDelayNextCmdMs(0);
  EXPECT_EQ(owner->Pacing().GetDelayNextCmdMs(), 0);
  EXPECT_EQ(sharing->GetDelayNextCmdMs(), 0);
  sharing->ClosePort();
  owner->ClosePort();
}

TEST_F(UsbDeviceTest, SecondSessionOnACounterOfOneUserIsRefused) {
  StartCounter(1);
  auto first = Open();
  ASSERT_TRUE(Eventually([&] { return first->BufferAmount() > 0; }));
  auto second = Open(QM_TooManyUser);
  EXPECT_EQ(FMessage, "Error open Q+M device \"counter\": USB device is already in use");
  EXPECT_FALSE(second->PortIsOpened());
  EXPECT_TRUE(first->PortIsOpened());
}

TEST_F(UsbDeviceTest, AnOrphanedUserIsLoggedOff) {
  StartCounter(2);
  auto device = Open();
  ASSERT_TRUE(Eventually([&] { return device->UsbUserId() == 1; }));
  FCounter->StartUser(2);  // left running by a program that is gone
  ASSERT_TRUE(Eventually([&] { return FCounter->ActiveUsers() == std::vector<int>{1}; }));
  EXPECT_NE(FCounter->Received().find("\x85\x29\x85\x60"), std::string::npos) << BytesToHex(FCounter->Received());
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));  // user 1 goes on
}

TEST_F(UsbDeviceTest, SilentCounterIsAHardwareFaultWithoutRecovery) {
  StartCounter(1, /*silent=*/true);
  auto device = Open();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  const TDeviceError error = device->TakeError();
  EXPECT_EQ(error.Code, QM_HardwareFault);
  EXPECT_EQ(error.Message, "UsbDevice does not send measurement data: Please check measurement hardware!");
  EXPECT_FALSE(device->RecoverNeeded());
}

TEST_F(UsbDeviceTest, ALostLinkIsReportedOnceAndRecoveredThroughTheLink) {
  auto device = OpenAndUnplug();
  EXPECT_TRUE(device->RecoverNeeded());
  // Gone: the reopen fails as not connected, and is tried again later.
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_EQ(device->TakeError().Code, QM_DeviceNotConnected);
  ASSERT_EQ(FCounter->Replug(), 0);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_FALSE(device->RecoverNeeded());
  // Data had come before: the counter is asked to resume user 1.
  ASSERT_TRUE(Eventually([&] { return FCounter->Received().find(std::string("\x85r\x00", 3)) != std::string::npos; }))
      << BytesToHex(FCounter->Received());
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
  EXPECT_FALSE(device->CheckDeviceClosed());
}

// After a recovery the counter is silent: 7 s later the session recovers
// again, registering anew, and says that data were lost.
TEST_F(UsbDeviceTest, AReconnectionWithoutDataRecoversAgainWithANewRegistration) {
  StartCounter(1);
  // Long reads: the port thread outlives the fake clock's 7 s by far.
  auto device = Open(QM_No_Err, 2000);
  ASSERT_TRUE(Eventually([&] { return device->UsbUserId() == 1 && device->BufferAmount() > 0; }));
  FCounter->Unplug();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  device->TakeError();
  FCounter->SetSilent(true);
  ASSERT_EQ(FCounter->Replug(), 0);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  ASSERT_FALSE(device->RecoverNeeded());
  ASSERT_TRUE(Eventually([&] { return FCounter->Received().find(std::string("\x85r\x00", 3)) != std::string::npos; }));
  FClock.Advance(TQM_UsbDevice::kReconnectTimeoutMs);
  EXPECT_FALSE(device->CheckDeviceClosed());
  FClock.Advance(1);
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_TRUE(device->RecoverNeeded());
  FCounter->SetSilent(false);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  const TDeviceError error = device->TakeError();
  EXPECT_EQ(error.Code, QM_Err_Reconnected);
  EXPECT_EQ(error.Message, "Data lost! Data transfer restarted");
  ASSERT_TRUE(Eventually([&] { return FCounter->Received().ends_with(std::string("\xBE\x00", 2)); }))
      << BytesToHex(FCounter->Received());
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
}

// A counter whose data flowed and whose port, reopened while it is away,
// closes again before any data: still a lost link, not a silent counter.
TEST_F(UsbDeviceTest, APortThatClosesAgainWhileTheCounterIsAwayIsStillALostLink) {
  auto device = OpenAndUnplug();
  FCounter->SetSilent(true);
  ASSERT_EQ(FCounter->Replug(), 0);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  EXPECT_TRUE(device->CheckDeviceClosed());
  ASSERT_FALSE(device->RecoverNeeded());
  FCounter->Unplug();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  EXPECT_NE(device->TakeError().Code, QM_HardwareFault);
  EXPECT_TRUE(device->RecoverNeeded());
}

// A service connection enters context-tool mode first and leaves it before
// the stop; while it runs, no other USB connection is opened, and a silent
// counter is no fault there.
TEST_F(UsbDeviceTest, AContextToolSessionEntersAndLeavesItsModeAndStaysAlone) {
  StartCounter(1);
  auto device = std::make_unique<TQM_UsbDevice>(-1, (FFolder / "counter").string(), FClock, std::make_shared<TEvent>(), "counter");
  device->SetContextTool(true);
  std::string message;
  ASSERT_EQ(device->OpenPort(message), QM_No_Err) << message;
  ASSERT_TRUE(Eventually([&] { return FCounter->Received().starts_with("\x85\x10"); })) << BytesToHex(FCounter->Received());

  test::TTempFolder other;
  TPtyCounterSimulator second({.Protocol = TPtyProtocol::kCdc, .Link = (other / "counter").string()});
  ASSERT_EQ(second.Start(), 0);
  TQM_UsbDevice another(-1, (other / "counter").string(), FClock, std::make_shared<TEvent>(), "other");
  another.SetContextTool(true);
  EXPECT_EQ(another.OpenPort(message), QM_DLL_internalError);
  EXPECT_EQ(message, "No other USB connection allowed");

  EXPECT_FALSE(device->CheckDeviceClosed());
  device->ClosePort();
  EXPECT_TRUE(Eventually([&] { return FCounter->Received().ends_with("\x85\x11\x85\x60"); }))
      << BytesToHex(FCounter->Received());
}

// The pause the port keeps after a command before its next one.
TEST(UsbThreadTest, PausesAfterStorageAndPartitionCommands) {
  struct TCase {
    std::string Command;
    bool Esp;
    int Ms;
  };
  const TCase cases[] = {
      {std::string("\x85#\x00", 3), false, 20}, {std::string("\x85" "C", 2), false, 20},
      {std::string("\x02\x10", 2), false, 20},  {std::string("\x85%i\x05", 4), true, 30},
      {std::string("\x85" "2", 2), true, 50},    {std::string("\x01", 1), true, 5},
      {std::string("\x01", 1), false, 0},        {std::string("\x85" "2", 2), false, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(PortCommandDelayMs(c.Command, c.Esp), c.Ms) << BytesToHex(c.Command) << c.Esp;
}

// A session of the port as the thread sees it, with the answer it waits
// for and the owner's pause in the test's hands.
class TScriptedUsbSession final : public IUsbSession {
 public:
  uint8_t UsbUserId() const override { return User; }
  void SetUsbUserId(uint8_t userId) override { User = userId; }
  void UsbBlock(std::span<const uint8_t>) override {}
  void UsbRepeatAddress(uint32_t) override {}
  void UsbEspAddress(uint32_t) override {}
  void UsbTooManyUsers() override {}
  bool UsbRefused() const override { return false; }
  void UsbReconnectFailed(bool, bool) override {}
  bool UsbReconnecting() const override { return false; }
  void UsbReconnectDone() override {}
  TLoginState UsbLoginState() const override { return ls_registered; }
  void SetUsbLoginState(TLoginState) override {}
  void UsbRegistered(uint32_t) override {}
  uint32_t UsbHardFeatures() const override { return 0; }
  void UsbCommandWritten(std::string_view command) override { Written.emplace_back(command); }
  TCmdResponseType UsbAwaitedResponse() override { return Awaited; }
  int UsbDelayNextCmdMs() override { return Delay; }
  void SetUsbDelayNextCmdMs(int ms) override { Delay = ms; }

  std::atomic<uint8_t> User{255};
  std::atomic<TCmdResponseType> Awaited{crt_none};
  std::atomic<int> Delay{0};
  std::vector<std::string> Written;
};

// In context-tool mode the caller drives the port, so the thread's command
// handling shows step by step: a session waiting for an answer keeps its
// commands back, and the pause after a store write is waited out.
TEST_F(UsbDeviceTest, ThePortHoldsCommandsForAnAnswerAndWaitsOutItsPauses) {
  StartCounter(1);
  TScriptedUsbSession session;
  std::vector<int> pauses;
  TQM_UsbThread thread(-1, (FFolder / "counter").string(), session, 200, FClock, true,
                       [&](int ms) { pauses.push_back(ms); });
  ASSERT_TRUE(thread.Start().Ok());

  session.Awaited = crt_interval;
  thread.AddCommand(std::string(1, '\x01'), session);
  EXPECT_TRUE(thread.Write());
  EXPECT_EQ(thread.GetPendingCmdsCount(), 1);
  EXPECT_TRUE(session.Written.empty());
  session.Awaited = crt_none;
  EXPECT_TRUE(thread.Write());
  EXPECT_EQ(thread.GetPendingCmdsCount(), 0);

  const std::string store("\x85%i\x05\x01\x00\x00\x00", 8);
  thread.AddCommand(store, session);
  thread.AddCommand(std::string(1, '\x01'), session);
  EXPECT_TRUE(thread.Write());
  EXPECT_EQ(session.Delay, 30);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(thread.Write());
  EXPECT_EQ(pauses, std::vector<int>{30});
  EXPECT_EQ(session.Delay, 0);
  EXPECT_EQ(session.Written, (std::vector<std::string>{std::string(1, '\x01'), store, std::string(1, '\x01')}));
  EXPECT_TRUE(Eventually([&] { return FCounter->Received() == "\x01" + store + "\x01"; }))
      << BytesToHex(FCounter->Received());
  thread.Close();
}

// Two sessions on a counter of two users, the port driven step by step:
// when the counter is switched to a session's user, with the 5 ms pause
// before and after the switch, and the pause between a log-off's switch
// and its stop. Each row goes on from the one before; "P5" is a pause.
TEST_F(UsbDeviceTest, UserSwitchesComeWithTheirPausesInOrder) {
  StartCounter(2);
  TScriptedUsbSession first;
  TScriptedUsbSession second;
  std::vector<std::pair<size_t, int>> pauses;  // bytes of the row written then, ms
  uint64_t written = 0;                        // by the thread before the row
  size_t base = 0;                             // received by the counter before the row
  const auto received = [&] { return FCounter->Received().size(); };
  std::unique_ptr<TQM_UsbThread> port;
  port = std::make_unique<TQM_UsbThread>(-1, (FFolder / "counter").string(), first, 200, FClock, true, [&](int ms) {
    pauses.emplace_back(static_cast<size_t>(port->BytesWritten() - written), ms);
  });
  TQM_UsbThread& thread = *port;
  ASSERT_TRUE(thread.Start().Ok());
  const std::string registration(1, '\xBE');
  thread.AddCommand(registration, first);
  ASSERT_TRUE(thread.Write());
  ASSERT_TRUE(Eventually([&] {
    thread.Read();
    return first.User == 1 && thread.MultiUSB();
  }));
  thread.AddDevice(second);
  thread.AddCommand(registration, second);
  ASSERT_TRUE(thread.Write());
  ASSERT_TRUE(Eventually([&] {
    thread.Read();
    return second.User == 2;
  }));

  struct TStep {
    TScriptedUsbSession* Session;
    std::string Command;  // empty: the session leaves after queuing its stop
  };
  struct TRow {
    const char* What;
    std::vector<TStep> Steps;
    std::string Trace;
  };
  const std::string stop("\x85\x60", 2);
  const TRow rows[] = {
      {"after the other session's registration", {{&first, "\x01"}}, "P5 8528 P5 01"},
      {"the same session again", {{&first, "\x01"}}, "01"},
      {"the other session", {{&second, "\x01"}}, "P5 8529 P5 01"},
      {"a resumption of the user", {{&second, std::string("\x85u\x00\x00\x00\x10", 6)}}, "P5 8529 P5 857500000010"},
      {"a registration", {{&second, std::string("\xBE\x01", 2)}}, "BE01"},
      {"a stop", {{&first, stop}}, "P5 8528 P5 8560"},
      {"a session that leaves", {{&second, stop}, {&second, ""}}, "8529 P5 8560"},
      {"after a log-off", {{&first, "\x01"}}, "P5 8528 P5 01"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    base = received();
    written = thread.BytesWritten();
    pauses.clear();
    int entries = 0;
    for (const TStep& step : row.Steps) {
      if (step.Command.empty()) {
        thread.RemoveDevice(*step.Session);
      } else {
        thread.AddCommand(step.Command, *step.Session);
        ++entries;
      }
    }
    for (int i = 0; i < std::max(entries, 1); ++i) ASSERT_TRUE(thread.Write());
    EXPECT_EQ(thread.GetPendingCmdsCount(), 0);
    const size_t bytes = static_cast<size_t>(thread.BytesWritten() - written);
    ASSERT_TRUE(Eventually([&] { return received() >= base + bytes; }));
    const std::string hex = BytesToHex(FCounter->Received().substr(base));
    std::string trace;
    const auto add = [&](const std::string& token) {
      if (!token.empty()) trace += (trace.empty() ? "" : " ") + token;
    };
    size_t from = 0;
    for (const auto& [at, ms] : pauses) {
      add(hex.substr(from, 2 * at - from));
      add("P" + IntToText(ms));
      from = 2 * at;
    }
    add(hex.substr(from));
    EXPECT_EQ(trace, row.Trace);
  }
  thread.Close();
}

class UsbEspTest : public UsbDeviceTest {
 protected:
  // Opens a session on an ESP counter and logs it in.
  std::unique_ptr<TQM_UsbDevice> LoggedIn() {
    StartCounter(1, false, TPtyProtocol::kEsp);
    auto device = Open();
    // The counter clears the new user's buffer; its data wait for the version.
    EXPECT_TRUE(Eventually([&] { return device->LoginState() == ls_waitVersion; }));
    EXPECT_EQ(device->BufferAmount(), 0u);
    EXPECT_EQ(device->DeviceWrite(std::string(1, '\x01')), QM_No_Err);
    EXPECT_TRUE(Eventually([&] { return device->LoginState() == ls_registered && device->BufferAmount() > 0; }));
    return device;
  }
};

TEST_F(UsbEspTest, ASessionGetsDataOnlyAfterItsLoginAndLearnsTheHardFeatures) {
  auto device = LoggedIn();
  EXPECT_EQ(device->PeerType(), ptESP);
  EXPECT_EQ(device->UsbUserId(), 1);
  // The owner asks for the hard features once it is logged in (after the
  // port's pause behind the last command).
  ASSERT_TRUE(Eventually([&] {
    FClock.Advance(5);
    return device->Identity().HardFeature32() != 0;
  }));
  EXPECT_NE(FCounter->Received().find("\x85" "Ei\x05"), std::string::npos) << BytesToHex(FCounter->Received());
}

TEST_F(UsbEspTest, ALostLinkResumesFromTheNextBlocksAddress) {
  auto device = LoggedIn();
  ASSERT_TRUE(Eventually([&] { return device->RepeatKnown(); }));
  FCounter->Unplug();
  ASSERT_TRUE(Eventually([&] { return device->CheckDeviceClosed(); }));
  EXPECT_EQ(device->TakeError().Code, QM_Err_DataTransferInterrupted);
  ASSERT_EQ(FCounter->Replug(), 0);
  FClock.Advance(TQM_UsbDevice::kRecoverPauseMs);
  const uint32_t address = device->RepeatAddr();
  EXPECT_TRUE(device->CheckDeviceClosed());
  EXPECT_FALSE(device->RecoverNeeded());
  std::string resume = {0x04, 's', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) resume[2 + i] = static_cast<char>(address >> (24 - 8 * i));
  ASSERT_TRUE(Eventually([&] { return FCounter->Resumptions() == 1; }));
  EXPECT_NE(FCounter->Received().find(resume), std::string::npos) << BytesToHex(FCounter->Received());
  // The pause follows the resume command once it is written.
  EXPECT_TRUE(Eventually([&] { return device->Pacing().GetDelayNextCmdMs() == 1000; }));
  Take(*device);
  ASSERT_TRUE(Eventually([&] { return device->BufferAmount() > 0; }));
  EXPECT_FALSE(device->CheckDeviceClosed());
}

}  // namespace
}  // namespace orb
