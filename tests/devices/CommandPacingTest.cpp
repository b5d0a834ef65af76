// A device's command pacing, through the device that owns it (its peer type
// decides the rules).
#include "devices/CommandPacing.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/LoopbackTransport.h"

namespace orb {
namespace {

using test::TLoopbackTransport;

// A 200 ms delay is set and the fake clock is moved by Elapsed. While the delay runs, both peers
// report what is left (200 − 50 = 150). Once it has run out, a ColdFire device keeps reporting 1
// while it waits for the answer, up to 5200 ms (the delay plus the time-out). An ESP device
// reports 0.
TEST(DevicePacing, RunOutDelayGivesOneForColdFireAndZeroForEsp) {
  struct Case {
    TQM_PeerType Peer;
    int64_t Elapsed;
    int Expected;
  };
  const Case cases[] = {
      {ptColdfire, 50, 150}, {ptESP, 50, 150},       // running: the remaining ms
      {ptColdfire, 300, 1},  {ptESP, 300, 0},        // run out: ColdFire waits for the answer
      {ptColdfire, 5199, 1}, {ptColdfire, 5200, 0},  // ... but not for good
  };
  for (const Case& c : cases) {
    TFakeClock clock;
    TLoopbackTransport device(clock, QM_HID, c.Peer);
    device.Pacing().SetDelayNextCmdMs(200);
    clock.Advance(c.Elapsed);
    EXPECT_EQ(device.Pacing().GetDelayNextCmdMs(), c.Expected) << PeerTypeName(c.Peer) << " " << c.Elapsed;
  }
}

TEST(DevicePacing, ZeroEndsTheDelayAndTheTimeOutEndsItForGood) {
  TFakeClock clock;
  TLoopbackTransport device(clock, QM_HID, ptColdfire);
  device.Pacing().SetDelayNextCmdMs(200);
  // A zero cancels the 200 ms delay set just before.
  device.Pacing().SetDelayNextCmdMs(0);
  EXPECT_EQ(device.Pacing().GetDelayNextCmdMs(), 0);

  device.Pacing().SetDelayNextCmdMs(20);
  // The time-out counts from the end of the 20 ms delay, so at 20 + kTimeoutMs even a ColdFire
  // device no longer waits.
  clock.Advance(20 + TCommandPacing::kTimeoutMs);
  EXPECT_EQ(device.Pacing().GetDelayNextCmdMs(), 0);
  clock.Advance(1);
  EXPECT_EQ(device.Pacing().GetDelayNextCmdMs(), 0);
}

TEST(DevicePacing, AwaitedAnswerIsGivenUpAfterTheTimeOut) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  // SetCmdResponse returns the answer awaited before, which is none at the start; the new one is
  // dropped once kTimeoutMs has passed.
  EXPECT_EQ(device.Pacing().SetCmdResponse(crt_interval), crt_none);
  clock.Advance(TCommandPacing::kTimeoutMs - 1);
  EXPECT_EQ(device.Pacing().AwaitedCmdResponse(), crt_interval);
  clock.Advance(1);
  EXPECT_EQ(device.Pacing().AwaitedCmdResponse(), crt_none);
  EXPECT_EQ(device.Pacing().CmdResponse(), crt_none);
}

TEST(DevicePacing, RulesAfterAWrite) {
  TFakeClock clock;
  TLoopbackTransport esp(clock, QM_HID, ptESP);
  // On ESP the command byte 0x23 makes the device await an interval answer, and 0x31 replaces it
  // with a channel answer.
  esp.Pacing().ApplyCommandPacing("\x23");
  EXPECT_EQ(esp.Pacing().CmdResponse(), crt_interval);
  EXPECT_EQ(esp.Pacing().ApplyCommandPacing("\x31"), crt_interval);  // returns the previous answer
  EXPECT_EQ(esp.Pacing().CmdResponse(), crt_channel);

  TLoopbackTransport coldfire(clock, QM_HID, ptColdfire);
  // The same byte on ColdFire awaits nothing. The eight-byte command below is built with an
  // explicit length because it holds zero bytes, and it sets a 30 ms delay.
  coldfire.Pacing().ApplyCommandPacing("\x23");
  EXPECT_EQ(coldfire.Pacing().CmdResponse(), crt_none);
  coldfire.Pacing().ApplyCommandPacing(std::string("\x85%i\0\0\0\0\x01", 8));
  EXPECT_EQ(coldfire.Pacing().GetDelayNextCmdMs(), 30);
}

TEST(DevicePacing, ClearedReceiveBufferEndsAnswerWaitAndDelay) {
  TFakeClock clock;
  TLoopbackTransport device(clock);
  device.Pacing().SetCmdResponse(crt_mode);
  device.Pacing().SetDelayNextCmdMs(200);
  EXPECT_FALSE(device.ReceiveBufferCleared());
  EXPECT_EQ(device.Pacing().CmdResponse(), crt_mode);

  device.Push("lost bytes");
  device.WaitDelivered();
  device.ReceiveBuffer().Clear();
  // Clearing the receive buffer sets the cleared flag and drops both the awaited answer and the
  // delay.
  EXPECT_TRUE(device.ReceiveBufferCleared());
  EXPECT_EQ(device.Pacing().CmdResponse(), crt_none);
  EXPECT_EQ(device.Pacing().GetDelayNextCmdMs(), 0);
}

}  // namespace
}  // namespace orb
