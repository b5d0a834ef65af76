// CAN: the identifiers of a counter, commands in frames, data frames put
// together with the family told from the first one, the refusal of a user,
// the fake bus, and SocketCAN where the kernel has it.
#include "devices/can/CanFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/can/PcanApi.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// The three cases vary type, node and channel, including an all-zero node and channel, so a field
// that lands in the wrong bit position changes at least one of the three expected identifiers.
TEST(CanIdsTest, IdentifiersOfNodeChannelAndType) {
  struct TCase {
    uint8_t type, node, channel;
    uint32_t command, receive, heartbeat;
  } cases[] = {
      {0x20, 2, 1, 0x3202FC1, 0x8202FC1, 0x9202010},
      {0x21, 15, 3, 0x321FFC3, 0x821FFC3, 0x921F010},
      {0x20, 0, 0, 0x3200FC0, 0x8200FC0, 0x9200010},
  };
  for (const TCase& c : cases) {
    const TCanIds ids = CanIdsFor(c.type, c.node, c.channel);
    EXPECT_EQ(ids.Command, c.command);
    EXPECT_EQ(ids.Receive, c.receive);
    EXPECT_EQ(ids.Heartbeat, c.heartbeat);
  }
}

// Worked example: the 13-byte command gets a leading length byte 0x0D, making 14 bytes; the first
// frame takes the length byte plus seven characters and the second takes the remaining six. Both
// frames carry the identifier that was passed in.
TEST(CanFramesTest, ACommandGoesOutWithItsLengthByteInFramesOfEight) {
  const std::vector<TCanFrame> frames = CommandFrames("ABCDEFGHIJKLM", 0x3202FC1);  // 13 bytes
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Length, 8);
  EXPECT_EQ(frames[0].Bytes(), "\x0D" "ABCDEFG");
  EXPECT_EQ(frames[1].Length, 6);
  EXPECT_EQ(frames[1].Bytes(), "HIJKLM");
  EXPECT_EQ(frames[1].Id, 0x3202FC1u);
  // A one-byte command plus its length byte is two bytes, so it fits in a single frame; the
  // identifier argument does not affect the split.
  EXPECT_EQ(CommandFrames("\xBE", 1).size(), 1u);
}

// Records each callback of the frame assembler so that a test can check which family was detected,
// which byte pieces came through and how many refusals and interruptions were reported.
class TRecordingCanSink final : public ICanStreamSink {
 public:
  std::vector<TQM_PeerType> families;
  std::vector<std::string> pieces;
  int refusals = 0;
  int interruptions = 0;
  void FamilyDetected(TQM_PeerType peer) override { families.push_back(peer); }
  void StreamInterrupted() override { ++interruptions; }
  void StreamBytes(std::span<const uint8_t> bytes) override {
    pieces.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void AllInUse() override { ++refusals; }
  void Log(std::string_view) override {}
};

// Cuts a byte string into consecutive 8-byte frames, the CAN payload limit; the last frame is
// shorter when the length is not a multiple of eight, for example nine bytes give frames of 8 and
// 1.
std::vector<std::string> InFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  for (size_t at = 0; at < bytes.size(); at += 8) frames.push_back(bytes.substr(at, 8));
  return frames;
}

// Passes the frame's characters to the assembler as a span of unsigned bytes.
void Feed(TCanFrameAssembler& assembler, const std::string& frame) {
  assembler.Feed({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()});
}

TEST(CanFramesTest, TheFirstFrameTellsTheFamilyAndEspBlocksComeWhole) {
  TESPBlock stamp = ESPTimestampBlock(100, 1);
  ESPSetChecksum(stamp);
  const std::string block = ESPEncodeBlock(stamp);
  {
    TRecordingCanSink sink;
    TCanFrameAssembler assembler(sink);
    // The encoded block is not aligned to frame boundaries, so blocks and the two noise bytes
    // straddle frames; the assembler must reassemble each block whole and report the ESP family
    // only once for the whole stream.
    for (const std::string& frame : InFrames(block + "xy" + block)) Feed(assembler, frame);
    EXPECT_EQ(sink.families, std::vector<TQM_PeerType>{ptESP});
    EXPECT_EQ(sink.pieces, (std::vector<std::string>{block, block}));  // the noise between is dropped
  }
  {
    TRecordingCanSink sink;
    TCanFrameAssembler assembler(sink);
    // Nine bytes, so the first frame is full and the second holds one byte; a stream of this
    // family is passed on frame by frame without any reassembly.
    const std::string frames = std::string("\x08\x70\x15\x00\x00\x00\x07\x6C\xBF", 9);
    for (const std::string& frame : InFrames(frames)) Feed(assembler, frame);
    EXPECT_EQ(sink.families, std::vector<TQM_PeerType>{ptColdfire});
    EXPECT_EQ(sink.pieces, InFrames(frames));  // ColdFire bytes as they come
    // An eight-character frame with this text, arriving after the family is known, is counted as
    // one refusal through AllInUse.
    Feed(assembler, "AllInUse");
    EXPECT_EQ(sink.refusals, 1);
  }
}

TEST(FakeCanBusTest, FiltersDecideWhatIsReadAndWritesAreKept) {
  TFakeCanBus bus;
  // With no adapter present, Initialize must report the no-adapter condition; the adapter is then
  // switched on for the rest of the test.
  bus.SetAdapterPresent(false);
  EXPECT_TRUE(pcan::IsNoAdapter(bus.Initialize(pcan::kUsbBus1, pcan::kBaud125k)));
  bus.SetAdapterPresent(true);
  EXPECT_EQ(bus.GetStatus(pcan::kUsbBus1), pcan::kNotInitialized);
  ASSERT_EQ(bus.Initialize(pcan::kUsbBus1, pcan::kBaud125k), pcan::kOk);
  const TCanIds ids = CanIdsFor(0x20, 2, 1);
  // The filter accepts identifiers from Receive up to Receive combined with the receive range, in
  // extended mode.
  ASSERT_EQ(bus.FilterMessages(pcan::kUsbBus1, ids.Receive, ids.Receive | can_ids::kReceiveRange, pcan::kModeExtended),
            pcan::kOk);
  TPcanMessage message;
  EXPECT_EQ(bus.Read(pcan::kUsbBus1, message), pcan::kQueueEmpty);
  bus.Deliver({.Id = ids.Command, .Length = 1});  // below the range: not let through
  bus.Deliver({.Id = ids.Receive, .Length = 2, .Data = {0xBE, 0x01}});
  EXPECT_TRUE(bus.WaitReceive(0));
  ASSERT_EQ(bus.Read(pcan::kUsbBus1, message), pcan::kOk);
  EXPECT_EQ(message.Id, ids.Receive);
  EXPECT_EQ(bus.Read(pcan::kUsbBus1, message), pcan::kQueueEmpty);
  // The two-byte command plus its length byte is three bytes, so exactly one frame is written,
  // which the Written check below confirms.
  for (const TCanFrame& frame : CommandFrames("\x85\x60", ids.Command))
    EXPECT_EQ(bus.Write(pcan::kUsbBus1, {.Id = frame.Id, .Length = frame.Length, .Data = frame.Data}), pcan::kOk);
  EXPECT_EQ(bus.Written().size(), 1u);
  // The error text shows the unknown code in hex without a prefix.
  EXPECT_EQ(bus.GetErrorText(0x12345), "Unknown PCAN error 12345");
  bus.Uninitialize(pcan::kUsbBus1);
  EXPECT_FALSE(bus.Initialized());
}

TEST(SocketCanTest, ReachesAnInterfaceWhereTheKernelHasCan) {
  // A non-empty string gives the reason SocketCAN cannot be used, and the test is skipped rather
  // than failed; it is also skipped when the interface cannot be initialized.
  const std::string missing = TSocketCanApi::Unavailable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TSocketCanApi api;
  if (api.Initialize(pcan::kUsbBus1, pcan::kBaud125k) != pcan::kOk) GTEST_SKIP() << "no interface can0";
  TPcanMessage message;
  EXPECT_EQ(api.Read(pcan::kUsbBus1, message), pcan::kQueueEmpty);
}

}  // namespace
}  // namespace orb
