/*
 * Runs TConfigThread to completion and checks each job's result code, the commands it sent in
 * order and the messages it showed. The thread runs against a fake counter link, a jump clock, a
 * scripted pinger, a recording sink and a USB reset wait. TFixture builds a fresh set of these for
 * each case, copies their addresses into TConfigServices, starts and joins the thread, and then
 * reads the outcome the thread handed to the sink. Timeouts are checked through the jump clock's
 * time after the run, because every wait ends at its deadline at once. ResetsOnClose and the
 * OnClose hooks replay device events from within the link's Close call.
 */
#include "config/ConfigThread.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/ConfigCommands.h"
#include "FakeConfigLink.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

using test::TFakeConfigLink;
using test::TJumpClock;
using test::TRecordingSink;

// Clear(true) includes the password field, so this block is the 80-byte form; without that field
// it is 76 bytes. A read without the password switch asks for 76 bytes, and the fake then returns
// only the first 76 bytes of this block.
std::string Block80() {
  TQM_FlashVariables vars;
  vars.Clear(true);
  vars.NickName = "bench";
  vars.SerialNumber = 0x1001;
  vars.IPAddress = "10.0.0.5";
  vars.Subnetmask = "255.255.255.0";
  vars.Gateway = "10.0.0.1";
  vars.HardFeature = 1;
  vars.CANRxID = 0x123;
  vars.CANTxID = 0x124;
  vars.Password = 0xCAFE;
  return EncodeColdFireBlock(vars);
}

// Answers by address, in host order; counts the echoes per address.
class TScriptedPinger final : public IPinger {
 public:
  // Decides for each echo whether the address answers. call is the zero-based count of earlier
  // echoes to that same address. Left empty, every echo times out.
  std::function<bool(uint32_t address, int call)> Answers;
  TEchoResult Echo(uint32_t address, int) override {
    const int call = FCalls[address]++;
    return {Answers && Answers(address, call) ? kEchoSuccess : kEchoTimedOut};
  }
  // An address that was never pinged counts 0. The text must be a valid IPv4 address, because the
  // parsed value is dereferenced directly.
  int Calls(const std::string& address) { return FCalls[*ParseIPv4(address)]; }

 private:
  std::map<uint32_t, int> FCalls;
};

// A fresh fixture for each case keeps the fake's counters, the clock's time and the sink's
// messages from carrying over between runs.
struct TFixture {
  TJumpClock Clock;
  TFakeConfigLink Link;
  TRecordingSink Sink;
  TScriptedPinger Pinger;
  TUsbResetWait UsbWait{Clock};
  std::map<std::string, std::vector<std::string>> Hosts;

  TConfigOutcome Run(TConfigJob job) {
    TConfigServices services;
    services.Link = &Link;
    services.Sink = &Sink;
    services.Clock = &Clock;
    services.Pinger = &Pinger;
    services.UsbWait = &UsbWait;
    // A name missing from Hosts resolves to an empty list, because map operator[] inserts one.
    services.Resolve = [this](const std::string& name) { return Hosts[name]; };
    TConfigThread thread(services, std::move(job));
    thread.Start();
    thread.Join();
    // The sink must already have received ConfigFinished by the time the thread has joined.
    EXPECT_TRUE(Sink.Done);
    return Sink.Outcome();
  }
  bool Said(const std::string& text) {
    const auto messages = Sink.Messages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
};

// Target holds the open string, multi id 1, the connection type, the ESP flag, the version text
// and the firmware. The password switch goes to Clear.
TConfigJob ReadJob(bool esp, int firmware, bool password, int type = ctUSB) {
  TConfigJob job;
  job.Task = tt_readConfig;
  job.Target = {"/dev/ttyACM0", 1, type, esp, esp ? "VERSION ORC2 1.17" : "VERSION ORC 50", firmware};
  job.Vars.Clear(password);
  return job;
}

TEST(ConfigThread, ReadsTheColdFireBlock) {
  TFixture f;
  f.Link.ColdFireBlock = Block80();
  const TConfigOutcome outcome = f.Run(ReadJob(false, 50, true));
  EXPECT_EQ(outcome.Result, cr_NoErr);
  EXPECT_TRUE(outcome.Vars.updated);
  EXPECT_EQ(outcome.Vars.NickName, "bench");
  EXPECT_EQ(outcome.Vars.Password, 0xCAFEu);
  // Only one command is sent: the 80-byte block request. The fake reads that length from the
  // command's last byte.
  EXPECT_EQ(f.Link.SentCommands(), std::vector<std::string>{ReadColdFireBlockCommand(80)});
  EXPECT_EQ(f.Sink.Maximum, 500);
  EXPECT_TRUE(f.Said("Reading configuration successful"));
}

TEST(ConfigThread, ColdFireReadFailuresTellTimeoutFromReadError) {
  struct TCase {
    const char* name;
    std::function<void(TFakeConfigLink&)> fault;
    TConfigResult result;
    std::string message;
  };
  // Each case sets one fault. silent queues no answer. late puts 501 empty reads before the
  // answer. error makes every read return -1. wrong length pads the answer with four zero bytes;
  // the thread reports that case as a timeout, not as a read error.
  const TCase cases[] = {
      {"silent", [](TFakeConfigLink& l) { l.Silent = true; }, cr_Device_Timeout,
       "Reading configuration failed: Timeout"},
      {"late", [](TFakeConfigLink& l) { l.SilentPolls = 501; }, cr_Device_Timeout,
       "Reading configuration failed: Timeout"},
      {"error", [](TFakeConfigLink& l) { l.ReadFails = true; }, cr_Device_ReadError,
       "Reading configuration failed: Read error"},
      {"wrong length", [](TFakeConfigLink& l) { l.WrongLength = 4; }, cr_Device_Timeout,
       "Reading configuration failed: Timeout"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture f;
    f.Link.ColdFireBlock = Block80();
    c.fault(f.Link);
    const TConfigOutcome outcome = f.Run(ReadJob(false, 50, false));
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_FALSE(outcome.Vars.updated);
    // A failed read leaves the serial number at the value Clear set.
    EXPECT_EQ(outcome.Vars.SerialNumber, kNotSet);
    EXPECT_TRUE(f.Said(c.message));
  }
  // An answer just within the 5 s arrives.
  TFixture f;
  f.Link.ColdFireBlock = Block80();
  // 499 empty reads put the answer on the 500th read. The late case's 501 puts it on the 502nd
  // read, past the limit.
  f.Link.SilentPolls = 499;
  EXPECT_EQ(f.Run(ReadJob(false, 50, false)).Result, cr_NoErr);
}

TFakeConfigLink& EspCounter(TFakeConfigLink& link) {
  // The fake queues integer 2 as bytes 0A 00 00 05, which gives 10.0.0.5. Only the low 16 bits of
  // integer 5 become HardFeature. String 0 has a NUL as its eighth byte, so only orc-lab is kept.
  link.Integers = {{0, 0x2001}, {1, 0xBEEF}, {2, 0x0500000A}, {5, 0x7F000069}, {9, 1152}, {10, 0x0004000F}};
  link.Strings = {{0, std::string("orc-lab\0xx", 10)}, {1, "spare"}};
  return link;
}

TEST(ConfigThread, ReadsESPValuesPipelinedOrOneByOne) {
  for (const int firmware : {117, 108}) {
    SCOPED_TRACE(firmware);
    TFixture f;
    EspCounter(f.Link);
    const TConfigOutcome outcome = f.Run(ReadJob(true, firmware, false));
    ASSERT_EQ(outcome.Result, cr_NoErr);
    EXPECT_EQ(outcome.Vars.NickName, "orc-lab");
    EXPECT_EQ(outcome.Vars.ReservedString1, "spare");
    EXPECT_EQ(outcome.Vars.IPAddress, "10.0.0.5");
    EXPECT_EQ(outcome.Vars.HardFeature, 0x0069);
    EXPECT_EQ(outcome.Vars.Password, kNotSet);  // not read without the password switch
    const auto sent = f.Link.SentCommands();
    std::vector<std::string> expected;
    // Firmware 117 asks for integers 0 to 10 except 1, which is ten commands, plus two strings:
    // twelve in all, matching the progress maximum. Firmware 108 stops at integer 9, which gives
    // eleven. No command for integer 1 is sent without the password switch.
    for (int n = 0; n <= (firmware > 108 ? 10 : 9); ++n) {
      if (n != 1) expected.push_back(ReadESPIntegerCommand(n));
    }
    expected.push_back(ReadESPStringCommand(0));
    expected.push_back(ReadESPStringCommand(1));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(f.Sink.Maximum, firmware > 108 ? 12 : 11);
    // Firmware 108 never asks for integer 10, so PPI stays 0.
    EXPECT_EQ(outcome.Vars.PPI, firmware > 108 ? 0x0004000Fu : 0u);
  }
}

TEST(ConfigThread, PipelinedReadStopsAtTheFirstSendFailure) {
  TFixture f;
  EspCounter(f.Link);
  // The fourth send is refused. The fake records it with a leading !, and the thread sends nothing
  // after it, so four commands are recorded in all.
  f.Link.FailSendAt = 3;
  const TConfigOutcome outcome = f.Run(ReadJob(true, 117, true));
  EXPECT_EQ(outcome.Result, cr_Device_WriteError);
  EXPECT_FALSE(outcome.Vars.updated);
  EXPECT_EQ(f.Link.SentCommands().size(), 4u);
  EXPECT_TRUE(f.Said("Reading configuration failed"));
}

TEST(ConfigThread, ReadsTheConnectedUsers) {
  TFixture f;
  // The outcome carries these sixteen bytes unchanged as ConnectedString, not as decoded slots.
  f.Link.UserBlock = std::string("\0\0\0\x02\x0a\0\0\x07", 8) + std::string(8, '\0');
  f.Link.SilentPolls = 9;  // the 10th poll, after 900 ms
  TConfigJob job = ReadJob(false, 50, false);
  job.Task = tt_getConnected;
  const TConfigOutcome outcome = f.Run(job);
  EXPECT_EQ(outcome.Result, cr_NoErr);
  EXPECT_EQ(outcome.ConnectedString, f.Link.UserBlock);
  EXPECT_TRUE(f.Said("Read user logins successful"));

  TFixture late;
  late.Link.UserBlock = f.Link.UserBlock;
  // Eleven empty reads put the answer on the 12th read, past the limit that the 10th read still
  // met.
  late.Link.SilentPolls = 11;
  EXPECT_EQ(late.Run(job).Result, cr_Device_Timeout);
  EXPECT_TRUE(late.Said("Reading user logins failed: Timeout"));
}

// ChangedFlags 0xFFFF marks every field as changed, and updated is set as it would be after a
// read. The network open string names host orc-lab, which the network test resolves to the
// counter's old address.
TConfigJob WriteJob(bool esp, int type, int firmware = 117, std::string version = "VERSION ORC2 1.17") {
  TConfigJob job;
  job.Task = tt_writeConfig;
  job.Target = {type == ctNetwork ? "ORC2:/HOST:/orc-lab:9999" : "/dev/ttyACM0", 1, type, esp,
                std::move(version), firmware};
  job.Vars.Clear(false);
  job.Vars.updated = true;
  job.Vars.NickName = "orc-new";
  job.Vars.IPAddress = "10.0.0.7";
  job.Vars.HardFeature32 = 0x69;
  job.Vars.ChangedFlags = 0xFFFF;
  return job;
}

// The counter leaves the bus when the connection closes and comes back: the
// port first or the device first.
void ResetsOnClose(TFixture& f, bool portFirst) {
  // The reset wait is told which device and port to watch before the run. The events below then
  // fire from inside the link's Close, in one of the two orders.
  f.UsbWait.SetTarget("/dev/ttyACM0", "", "/dev/ttyACM0-port", 0, 0);
  f.Link.OnClose = [&f, portFirst] {
    if (portFirst) {
      f.UsbWait.PortDetached("/dev/ttyACM0-port");
      f.UsbWait.UsbDetached("/dev/ttyACM0", 0, 0);
      f.UsbWait.PortAttached("/dev/ttyACM0-port");
      f.UsbWait.UsbAttached("/dev/ttyACM0", 0, 0);
    } else {
      f.UsbWait.UsbDetached("/dev/ttyACM0", 0, 0);
      f.UsbWait.PortDetached("/dev/ttyACM0-port");
      f.UsbWait.UsbAttached("/dev/ttyACM0", 0, 0);
      f.UsbWait.PortAttached("/dev/ttyACM0-port");
    }
  };
}

TEST(ConfigThread, WritesESPValuesInOrderAndResets) {
  TFixture f;
  ResetsOnClose(f, false);
  const TConfigOutcome outcome = f.Run(WriteJob(true, ctUSB));
  EXPECT_EQ(outcome.Result, cr_NoErr);
  EXPECT_TRUE(outcome.Changed);
  EXPECT_EQ(outcome.Vars.ChangedFlags, 0);
  EXPECT_FALSE(f.Link.OpenedContextTool);  // ESP on USB opens normally
  EXPECT_EQ(f.Link.Firmware, 117);
  std::vector<std::string> numbers;
  // Each command is reduced to the two bytes after 0x85 plus its index byte, or -1 when it has
  // none. The reset command is only two bytes long, which gives Q-1.
  for (const std::string& command : f.Link.SentCommands()) {
    numbers.push_back(command.substr(1, 2) + std::to_string(static_cast<int>(command.size() > 3 ? command[3] : -1)));
  }
  // Integers 0, 1 and 8 and string 1 are not written; ESPIntegerToWrite gives nothing for index 0.
  // The closing Q is the reset command.
  EXPECT_EQ(numbers, (std::vector<std::string>{"%i2", "%i3", "%i4", "%i5", "%i6", "%i7", "%i9", "%i10",
                                               "%s0", "Q-1"}));
  EXPECT_TRUE(f.Said("...announced"));
  EXPECT_TRUE(f.Said("Configuration changed sucessfully"));
}

TEST(ConfigThread, WriteStopsAtTheFirstFailure) {
  TFixture f;
  // The third send is refused. Three commands are recorded and no reset is sent, yet the link is
  // still closed once and the change marks stay.
  f.Link.FailSendAt = 2;
  TConfigJob job = WriteJob(true, ctUSB);
  const TConfigOutcome outcome = f.Run(job);
  EXPECT_EQ(outcome.Result, cr_Device_WriteError);
  EXPECT_FALSE(outcome.Changed);
  EXPECT_EQ(outcome.Vars.ChangedFlags, job.Vars.ChangedFlags);  // the marks stay
  EXPECT_EQ(f.Link.SentCommands().size(), 3u);                   // no reset
  EXPECT_EQ(f.Link.Closes, 1);
  EXPECT_TRUE(f.Said("Writing configuration failed: WriteError"));
}

TEST(ConfigThread, QueueThatDoesNotDrainTimesOut) {
  // Three pending commands get a 5000 ms limit. The stuck count keeps the queue from draining, and
  // the jump clock ends the run between 5000 and 5100 ms.
  EXPECT_EQ(QueueWaitLimitMs(3), 5000);
  TFixture f;
  f.Link.PendingStuck = 3;
  const TConfigOutcome outcome = f.Run(WriteJob(false, ctUSB, 50, "VERSION ORC 50"));
  EXPECT_EQ(outcome.Result, cr_Device_Timeout);
  EXPECT_GE(f.Clock.MonotonicMs(), 5000);
  EXPECT_LT(f.Clock.MonotonicMs(), 5100);
  EXPECT_TRUE(f.Said("Writing configuration failed: Timeout"));
}

TEST(ConfigThread, WriteRefusalsAndOpenFailure) {
  {
    TFixture f;
    // A CAN connection is refused before any open is attempted.
    EXPECT_EQ(f.Run(WriteJob(false, ctCAN)).Result, cr_NotSupported);
    EXPECT_TRUE(f.Said("Writing configuration only possible with USB, serial or network connections"));
    EXPECT_EQ(f.Link.Opens, 0);
  }
  {
    TFixture f;
    // An ESP counter on serial with firmware 116 is refused.
    EXPECT_EQ(f.Run(WriteJob(true, ctSerial, 116)).Result, cr_NotSupported);
    EXPECT_TRUE(f.Said("Writing configuration via serial connection needs Firmware version 1.17 or higher"));
  }
  {
    TFixture f;
    f.Link.OpenFails = true;
    EXPECT_EQ(f.Run(WriteJob(false, ctUSB, 50)).Result, cr_Device_OpenError);
    EXPECT_TRUE(f.Said("Open connection /dev/ttyACM0 failed: port busy"));
    // A ColdFire counter on USB is opened in context-tool mode, unlike the ESP counter in the
    // write test. The message quotes the link's error text.
    EXPECT_TRUE(f.Link.OpenedContextTool);
  }
}

TEST(ConfigThread, USBResetWaitOutcomes) {
  struct TCase {
    const char* name;
    int events;  // how many of detach, attach happen
    TConfigResult result;
  };
  // No detach gives cr_ResetFailed. A detach with no attach after it gives cr_Device_Timeout. Both
  // cases spend the full 50 waits.
  const TCase cases[] = {{"never leaves", 0, cr_ResetFailed}, {"never back", 1, cr_Device_Timeout}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture f;
    f.UsbWait.SetTarget("/dev/ttyACM0", "", "", 0, 0);
    f.Link.OnClose = [&f, &c] {
      if (c.events > 0) f.UsbWait.UsbDetached("/dev/ttyACM0", 0, 0);
    };
    EXPECT_EQ(f.Run(WriteJob(false, ctUSB, 50, "VERSION ORC 50")).Result, c.result);
    EXPECT_GE(f.Clock.MonotonicMs(), 5000);  // 50 waits of 100 ms
  }
  TFixture f;
  ResetsOnClose(f, true);
  // With all four events the reset completes.
  EXPECT_EQ(f.Run(WriteJob(false, ctUSB, 50, "VERSION ORC 50")).Result, cr_NoErr);
}

TEST(UsbResetWait, SignalsOnlyWhenDeviceAndPortAreBack) {
  for (const bool portFirst : {false, true}) {
    SCOPED_TRACE(portFirst);
    // Default-constructed, with no clock argument.
    TUsbResetWait wait;
    wait.SetTarget("dev", "dev-new", "port", 0, 0);
    wait.Begin();
    // An attach before any detach is answered with a message that names the current state.
    EXPECT_EQ(wait.UsbAttached("dev", 0, 0), "unexpected waitState: 1");
    if (portFirst) {
      wait.PortDetached("port");
      wait.UsbDetached("dev", 0, 0);
      wait.PortAttached("port");
      EXPECT_FALSE(wait.Event().IsSet());
      // The device comes back under the new name given to SetTarget and is still accepted; in the
      // other order it comes back under its old name.
      wait.UsbAttached("dev-new", 0, 0);
    } else {
      EXPECT_EQ(wait.UsbDetached("dev", 0, 0), "...resetted");
      wait.PortDetached("port");
      wait.UsbAttached("dev", 0, 0);
      EXPECT_FALSE(wait.Event().IsSet());
      wait.PortAttached("port");
    }
    EXPECT_TRUE(wait.Event().IsSet());
    EXPECT_EQ(wait.DeviceState(), waitAttached);
    // An unrelated device name gets an empty reply.
    EXPECT_EQ(wait.UsbDetached("other", 0, 0), "");  // not ours
  }
}

TEST(ConfigThread, SerialResetWaitsForTheInterruption) {
  TFixture f;
  // TransferInterrupted answers false for three calls and true on the fourth.
  f.Link.InterruptAfter = 3;
  EXPECT_EQ(f.Run(WriteJob(true, ctSerial)).Result, cr_NoErr);
  EXPECT_GE(f.Clock.MonotonicMs(), 5300);  // three polls and the 5 s pause

  TFixture never;
  // A ColdFire counter on serial never reports the interruption, so the thread polls 50 times and
  // then returns cr_ResetFailed.
  EXPECT_EQ(never.Run(WriteJob(false, ctSerial, 117, "VERSION ORC 117")).Result, cr_ResetFailed);
  EXPECT_GE(never.Clock.MonotonicMs(), 4900);  // 50 polls
  EXPECT_LT(never.Clock.MonotonicMs(), 5100);
}

TEST(ConfigThread, NetworkWriteLogsInAndPingsTheNewHost) {
  TFixture f;
  // orc-lab, from the open string, is the old address. orc-new resolves to two addresses, which
  // are tried for the new host.
  f.Hosts["orc-lab"] = {"10.0.0.5"};
  f.Hosts["orc-new"] = {"10.0.0.9", "10.0.0.8"};
  const uint32_t old = *ParseIPv4("10.0.0.5");
  const uint32_t second = *ParseIPv4("10.0.0.8");
  f.Pinger.Answers = [&](uint32_t address, int call) {
    return (address == old && call < 2) || (address == second && call == 4);
  };
  TConfigJob job = WriteJob(false, ctNetwork, 50, "VERSION ORC 50");
  job.LoginBlock = "12345678";
  job.NewParts.NewHost = "orc-new";
  const TConfigOutcome outcome = f.Run(job);
  EXPECT_EQ(outcome.Result, cr_NoErr);
  EXPECT_EQ(outcome.AnsweringIP, "10.0.0.8");
  const auto sent = f.Link.SentCommands();
  // Three commands are sent: the login with the job's login block, one write that starts with 0x85
  // followed by a quote character, and the single reset.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], LoginCommand("12345678"));
  EXPECT_EQ(sent[1].substr(0, 2), "\x85\"");
  EXPECT_EQ(sent[2], ResetCommand(false));
  EXPECT_EQ(f.Pinger.Calls("10.0.0.9"), 30);
  EXPECT_TRUE(f.Said("Waiting for device IP 10.0.0.8..."));
  EXPECT_TRUE(f.Said("...resetted"));
}

TEST(ConfigThread, NetworkCounterThatNeverGoesDownFailsTheReset) {
  TFixture f;
  // Every echo answers, so the old address never goes down. The thread gives up after 350 echoes.
  f.Pinger.Answers = [](uint32_t, int) { return true; };
  TConfigJob job = WriteJob(false, ctNetwork, 50, "VERSION ORC 50");
  // A literal address in the open string is pinged directly; Hosts is empty here.
  job.Target.OpenString = "10.0.0.5:9999";
  EXPECT_EQ(f.Run(job).Result, cr_ResetFailed);
  EXPECT_EQ(f.Pinger.Calls("10.0.0.5"), 350);

  // A reset command that failed counts as reset; the address comes back.
  TFixture g;
  g.Pinger.Answers = [](uint32_t, int) { return true; };
  g.Link.FailSendAt = 2;
  EXPECT_EQ(g.Run(job).Result, cr_NoErr);
  EXPECT_TRUE(g.Said("Waiting for device IP 10.0.0.5..."));
}

TEST(ConfigThread, CancelEndsALongWait) {
  TFixture f;
  TConfigServices services;
  services.Link = &f.Link;
  services.Sink = &f.Sink;
  services.UsbWait = &f.UsbWait;  // the system clock: 60 s of waiting unless cancelled
  f.UsbWait.SetTarget("/dev/ttyACM0", "", "", 0, 0);
  {
    TConfigThread thread(services, WriteJob(true, ctUSB));
    // The test spins until the link has been closed, so the thread is past its sends when the
    // destructor runs.
    thread.Start();
    while (f.Link.Closes == 0) std::this_thread::yield();
  }  // the destructor cancels and joins
  // A cancelled run still reports a finished outcome, with cr_ResetFailed.
  EXPECT_TRUE(f.Sink.Done);
  EXPECT_EQ(f.Sink.Outcome().Result, cr_ResetFailed);
}

}  // namespace
}  // namespace orb
