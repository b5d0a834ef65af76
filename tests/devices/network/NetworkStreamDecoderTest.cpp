// The data-link decoder of network counters at the byte level: arrivals split
// anywhere, repeats and reconnects, the CDC flags, ESP blocks and the bound on
// what it keeps.
#include "devices/network/NetworkStreamDecoder.h"

#include <gtest/gtest.h>

#include "devices/network/StreamFixtures.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

using test::Bytes;
using test::CDCBlock;
using test::TCDCBlockParts;
using test::TRecordingSink;

// EncodeUSBFrame appends to the empty string, so the result is exactly one frame, the form in
// which received output is compared.
std::string Framed(std::string_view payload) {
  std::string frame;
  EncodeUSBFrame(payload, frame);
  return frame;
}

// Four blocks: a framed version message, a frame at offset 4 whose flags carry a channel selection
// above their low byte, a tools-data block, and a frame whose write pointer 1 << 17 makes the
// decoder report user 2.
std::string CDCStream() {
  return CDCBlock({.payload = Framed("\x70\x01version"), .readPtr = 0x100}) +
         CDCBlock({.payload = Framed("\x10\x00" "abcd"), .flags = 0x123404, .readPtr = 0x200, .offset = 4}) +
         CDCBlock({.payload = "tools", .flags = cdc_flag::kToolsData, .readPtr = 0x300}) +
         CDCBlock({.payload = Framed("\x10\x00" "efgh"), .readPtr = 0x400, .writePtr = 1u << 17});
}

// Measurements around a timestamp and a 'q' payload block. The 'q' block is the stream's only
// source of tools data, which the split test requires to be non-empty.
std::string ESPStream() {
  const double values[] = {1.5, -2.25, 3.0};
  return ESPEncodeBlock(ESPMeasurementBlock(0x10, 100, values)) + ESPEncodeBlock(ESPTimestampBlock(200, 77)) +
         ESPEncodeBlock(ESPPayloadBlock('q', 0, "svc")) + ESPEncodeBlock(ESPMeasurementBlock(0x10, 300, values));
}

// Feeds each arrival in turn to a fresh decoder and requires nothing to be kept at the end, so
// every stream given here must end on a block boundary.
TRecordingSink Decode(const std::vector<std::string>& arrivals) {
  TRecordingSink sink;
  TNetworkStreamDecoder decoder(sink);
  for (const std::string& arrival : arrivals) decoder.Feed(Bytes(arrival));
  EXPECT_EQ(decoder.KeptBytes(), 0u);
  return sink;
}

TEST(NetworkStreamDecoderTest, StreamsSplitAtEveryOffsetDecodeAsWhole) {
  for (const std::string& stream : {CDCStream(), ESPStream()}) {
    const TRecordingSink whole = Decode({stream});
    ASSERT_FALSE(whole.received.empty());
    ASSERT_FALSE(whole.tools.empty());
    // Cuts run from 1 to size - 1, so both arrivals are non-empty. Every cut must give the same
    // received bytes, tools data and events as the whole stream.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
      const TRecordingSink split = Decode({stream.substr(0, cut), stream.substr(cut)});
      ASSERT_EQ(split.received, whole.received) << "cut at " << cut;
      ASSERT_EQ(split.tools, whole.tools) << "cut at " << cut;
      ASSERT_EQ(split.events, whole.events) << "cut at " << cut;
    }
    // And byte by byte, the worst case for the kept remainder.
    std::vector<std::string> single;
    for (char byte : stream) single.emplace_back(1, byte);
    EXPECT_EQ(Decode(single).received, whole.received);
  }
}

TEST(NetworkStreamDecoderTest, CDCFlagsActAtTheirBlock) {
  // The tools block reaches only tools. The events give the peer, the first user, the channel
  // insertion, then the change to user 2 at the last block.
  const TRecordingSink sink = Decode({CDCStream()});
  // The channel selection (flags >> 8 = 0x001234) comes in front of its block's payload.
  const std::string expected = Framed("\x70\x01version") + Framed(std::string("\x70\x21\x00\x12\x34", 5)) +
                               Framed("\x10\x00" "abcd") + Framed("\x10\x00" "efgh");
  EXPECT_EQ(sink.received, expected);
  EXPECT_EQ(sink.tools, "tools");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"Coldfire", "user 1", "insert", "user 2"}));

  TRecordingSink cleared;
  TNetworkStreamDecoder decoder(cleared);
  // While ignoring, payloads are dropped until a block flagged kBufferCleared arrives; that block
  // is delivered and ends the ignoring.
  decoder.SetIgnoreUntilInterrupted(true);
  decoder.Feed(Bytes(CDCBlock({.payload = "old", .readPtr = 0x10})));
  EXPECT_EQ(cleared.received, "");  // ignored until the counter clears its buffer
  decoder.Feed(Bytes(CDCBlock({.payload = "new", .flags = cdc_flag::kBufferCleared, .readPtr = 0x20})));
  EXPECT_FALSE(decoder.IgnoringUntilInterrupted());
  EXPECT_EQ(cleared.received, "new");

  TRecordingSink users;
  TNetworkStreamDecoder userDecoder(users);
  // With connected users read, a tools-data block still goes to tools and is also delivered as a
  // 0x70 0x30 frame around the same 16 bytes.
  userDecoder.SetReadConnectedUsers(true);
  const std::string table = "0123456789ABCDEF";
  userDecoder.Feed(Bytes(CDCBlock({.payload = table, .flags = cdc_flag::kToolsData})));
  EXPECT_EQ(users.tools, table);
  EXPECT_EQ(users.received, Framed("\x70\x30" + table));
}

TEST(NetworkStreamDecoderTest, RepeatedBlocksAndReconnects) {
  struct Case {
    const char* name;
    uint32_t nextReadPtr, nextFlags;
    std::vector<std::string> events;  // after the first block
    std::string received;
  };
  // The first block: 8 payload bytes at stream address 0x1000, offset 0.
  const Case cases[] = {
      {"fits", 0x1008, 0, {}, "AAAAAAAABBBBBBBB"},
      {"repeat", 0x1000, 0, {}, "AAAAAAAA"},
      {"device restarted", 0x0008, 0, {"Data lost! Device restarted", "clear", "dropped"}, "BBBBBBBB"},
      {"transfer restarted", 0x2345, cdc_flag::kBufferCleared,
       {"Data lost! Data transfer restarted", "clear", "clear", "dropped"}, "BBBBBBBB"},
  };
  // Each case uses a fresh decoder. The first block is fed twice, so its copy is logged as a
  // repeat and delivered once. The events so far are then cleared before the next block is judged.
  for (const Case& c : cases) {
    TRecordingSink sink;
    TNetworkStreamDecoder decoder(sink);
    const std::string first = CDCBlock({.payload = "AAAAAAAA", .readPtr = 0x1000});
    decoder.Feed(Bytes(first));
    decoder.Feed(Bytes(first));  // the same block twice in a row
    sink.events.clear();
    decoder.NoteReconnect(false);
    // Against the first block's end, 0x1000 + 8: 0x1008 continues it and 0x1000 repeats it. 0x0008
    // lies behind it and reads as a device restart, and kBufferCleared reads as a restarted
    // transfer. In those two cases received is cleared and only BBBBBBBB stays.
    decoder.Feed(Bytes(CDCBlock({.payload = "BBBBBBBB", .flags = c.nextFlags, .readPtr = c.nextReadPtr})));
    EXPECT_EQ(sink.events, c.events) << c.name;
    EXPECT_EQ(sink.received, c.received) << c.name;
    EXPECT_TRUE(sink.Logged("received same block")) << c.name;
  }
}

TEST(NetworkStreamDecoderTest, CorruptHeadersNeverStallOrGrowTheKeptBytes) {
  const std::string good = CDCBlock({.payload = "good", .readPtr = 0x40});
  struct Case { const char* name; std::string bad; };
  std::string hugeSize = CDCBlock({.payload = "x", .readPtr = 0x10});
  hugeSize[4] = '\x80';  // Size 0x80000001
  std::string notPowerOfTwo = CDCBlock({.payload = "x", .readPtr = 0x10, .size = 48});
  std::string countOverSize = CDCBlock({.payload = "x", .readPtr = 0x10});
  // Byte 11 is the count word's low byte, so the count becomes 0x7F while the size stays 1.
  countOverSize[11] = '\x7F';
  // Magic only: 40 bytes of the magic byte, so every position looks like a block start with
  // nonsense fields.
  const Case cases[] = {{"huge size", hugeSize}, {"size not a power of two", notPowerOfTwo},
                        {"count over size", countOverSize}, {"magic only", std::string(40, '\xBF')}};
  for (const Case& c : cases) {
    TRecordingSink sink;
    TNetworkStreamDecoder decoder(sink);
    // The good block comes first, so its copy after the bad bytes is a repeat and adds nothing,
    // and received must end as goodnext.
    decoder.Feed(Bytes(good));
    // Only the 10 bytes cut from good's header may stay kept, at most one header, whatever came
    // before them.
    decoder.Feed(Bytes(c.bad + good.substr(0, 10)));
    EXPECT_LE(decoder.KeptBytes(), kCDCHeaderSize) << c.name;
    decoder.Feed(Bytes(good.substr(10) + CDCBlock({.payload = "next", .readPtr = 0x80})));
    EXPECT_EQ(sink.received, "goodnext") << c.name;
    EXPECT_EQ(decoder.KeptBytes(), 0u) << c.name;
    EXPECT_TRUE(sink.Logged("CDC-Header-Block has bad format")) << c.name;
  }
}

TEST(NetworkStreamDecoderTest, PeerDetectionSkipsNoiseButKeepsACutHeader) {
  TRecordingSink sink;
  TNetworkStreamDecoder decoder(sink);
  const std::string block = ESPEncodeBlock(ESPTimestampBlock(1, 2));
  // The five noise bytes are dropped, while the three that may begin a header are kept until the
  // peer is known.
  decoder.Feed(Bytes("noise" + block.substr(0, 3)));
  EXPECT_EQ(decoder.Peer(), ptUnknown);
  EXPECT_EQ(decoder.KeptBytes(), 3u);
  decoder.Feed(Bytes(block.substr(3)));
  EXPECT_EQ(decoder.Peer(), ptESP);
  EXPECT_EQ(sink.received, block);
  EXPECT_TRUE(sink.Logged(".CheckPeer: unknown="));
}

TEST(NetworkStreamDecoderTest, ESPBlocksAreSortedAndResynchronised) {
  TRecordingSink sink;
  sink.firmware = 108;
  TNetworkStreamDecoder decoder(sink);
  // With hard features requested, the 'q' answer's four bytes are read little-endian as 0x12345678
  // instead of going to tools.
  decoder.SetHardFeatureRequested(true);
  const double values[] = {1.0};
  TESPBlock badUser = ESPMeasurementBlock(0x10, 5, values);
  badUser.P = 7u << 20;  // user id 8
  std::string debug = ESPEncodeBlock(ESPPayloadBlock('~', 0, ""));
  // Bytes 16 to 20 of the encoded debug block become hello, which reaches the sink as debug text.
  debug.replace(16, 5, "hello");
  // Measurement 2 loses its first 7 bytes, so its magic is missing and the decoder must
  // resynchronise. Status 255 clears received, and the user-8 block is logged as invalid yet still
  // delivered.
  const std::string stream = ESPEncodeBlock(ESPMeasurementBlock(0x10, 1, values)) +
                             ESPEncodeBlock(ESPMeasurementBlock(0x10, 2, values)).substr(7) +  // cut block
                             ESPEncodeBlock(ESPPayloadBlock('q', 0, std::string("\x78\x56\x34\x12", 4))) +
                             ESPEncodeBlock(ESPPayloadBlock('s', 255, "")) + debug + ESPEncodeBlock(badUser);
  decoder.Feed(Bytes(stream));
  EXPECT_EQ(sink.hardFeatures, 0x12345678u);
  EXPECT_EQ(sink.tools, "");  // the hard-feature answer is no tools data
  EXPECT_EQ(sink.received, ESPEncodeBlock(badUser));  // cleared by 's' 255
  EXPECT_EQ(sink.events, (std::vector<std::string>{"ESP", "user 1", "clear", "dropped", "debug hello"}));
  EXPECT_TRUE(sink.Logged("TransmitReport Magic missing"));
  EXPECT_TRUE(sink.Logged("invalid userId=0x08"));
  EXPECT_EQ(decoder.KeptBytes(), 0u);
}

TEST(NetworkStreamDecoderTest, ESPCommandAnswersEndTheWait) {
  struct Case {
    const char* name;
    TCmdResponseType awaited;
    std::string command;
    uint32_t oldHeader;
    TESPBlock block;
    bool ends;
  };
  const double values[] = {1.0};
  TESPBlock scrambled = ESPMeasurementBlock(0x10, 0, values);
  scrambled.P = 1u << 18;  // scrambler 1 -> header low byte 0x10
  // In the interval and mode rows, the measurement's first argument meets the old header's high
  // byte: 0x12 against 0x1200 leaves it unchanged, while 0x13 changes it. Scrambler 1 gives low
  // byte 0x10, unlike 0x1000's 0x00.
  const Case cases[] = {
      {"status ends a mode wait", crt_mode, "\x42", 0x1000, ESPPayloadBlock('s', 0x12, ""), true},
      {"status leaves a channel wait", crt_channel, "\x42", 0x1000, ESPPayloadBlock('s', 0x12, ""), false},
      {"status 255 is no answer", crt_mode, "\x42", 0x1000, ESPPayloadBlock('s', 255, ""), false},
      {"access ends a read", crt_ReadNVS, "\x85", 0x1000, ESPPayloadBlock('x', 'b', ""), true},
      {"interval changed", crt_interval, "\x43", 0x1200, ESPMeasurementBlock(0x13, 0, values), true},
      {"interval unchanged", crt_interval, "\x43", 0x1200, ESPMeasurementBlock(0x12, 0, values), false},
      {"interval already set", crt_interval, "\x42", 0x1200, ESPMeasurementBlock(0x12, 0, values), true},
      {"mode changed", crt_mode, "\x41", 0x1000, ESPMeasurementBlock(0x20, 0, values), true},
      {"mode unchanged", crt_mode, "\x42", 0x1000, ESPMeasurementBlock(0x10, 0, values), false},
      {"scrambler from unknown", crt_scrambler, "\x5E", 0xFFFF, scrambled, true},
      {"scrambler from unknown, other", crt_scrambler, "\x5F", 0xFFFF, scrambled, false},
      {"scrambler changed", crt_scrambler, "\x5F", 0x1000, scrambled, true},
      {"channel at any measurement", crt_channel, "\x01", 0x1000, ESPMeasurementBlock(0x10, 0, values), true},
      {"phase reset at any measurement", crt_phaseReset, "\x01", 0x1000, ESPMeasurementBlock(0x10, 0, values), true},
  };
  // Each case starts a fresh sink that awaits one answer type after one command byte, with an old
  // report header; an ended wait shows as awaited back at crt_none.
  for (const Case& c : cases) {
    TRecordingSink sink;
    sink.awaited = c.awaited;
    sink.lastCommand = c.command;
    sink.reportHeader = c.oldHeader;
    TNetworkStreamDecoder decoder(sink);
    decoder.Feed(Bytes(ESPEncodeBlock(c.block)));
    EXPECT_EQ(sink.awaited == crt_none, c.ends) << c.name;
  }
}

TEST(NetworkStreamDecoderTest, TheDeviceOptionsShapeWhatIsDelivered) {
  // The 0x7019 option delivers an ESP counter's identity answer besides
  // taking its hard features; the flag version takes scrambler and flag
  // field of a measurement header from the block's flags.
  const double values[] = {1.0};
  // An 'x' answer whose bytes 01 40 00 00 give hard features 0x4001, read little-endian.
  const std::string identity = ESPEncodeBlock(ESPPayloadBlock('x', 5 << 8 | 'i', std::string("\x01\x40\x00\x00", 4)));
  TESPBlock measurement = ESPMeasurementBlock(0x09, 0, values, 0x09);  // F: scrambler 1, flag field 2
  measurement.P = 2u << 18;                                             // P: scrambler 2
  struct Case {
    bool option7019, flagVersion;
    bool identityDelivered;
    uint32_t header;
  };
  // Without options the header keeps 0x09 high and takes low byte 0x20 from P's scrambler 2. With
  // the flag version the low byte is 0x90, from F's scrambler 1 and flag field 2. Only with option
  // 0x7019 is the identity answer also found in received.
  for (const Case c : {Case{false, false, false, 0x0920}, Case{true, true, true, 0x0990}}) {
    TRecordingSink sink;
    sink.option7019 = c.option7019;
    sink.flagVersion = c.flagVersion;
    sink.awaited = crt_channel;  // the header is only taken while an answer is awaited
    TNetworkStreamDecoder decoder(sink);
    decoder.SetHardFeatureRequested(true);
    decoder.Feed(Bytes(identity + ESPEncodeBlock(measurement)));
    EXPECT_EQ(sink.hardFeatures, 0x4001u);
    EXPECT_EQ(sink.received.find(identity) != std::string::npos, c.identityDelivered) << c.option7019;
    EXPECT_EQ(sink.reportHeader, c.header) << c.flagVersion;
  }
}

TEST(NetworkStreamDecoderTest, TheStreamLogShowsHeadersFramesAndToolsData) {
  TRecordingSink sink;
  sink.streamLogOn = true;
  TNetworkStreamDecoder decoder(sink);
  const std::string frames = Framed("\x70\x15" "abcd") + Framed(std::string("\x10\x00" "ef", 4));
  decoder.Feed(Bytes(CDCBlock({.payload = frames, .readPtr = 0x100}) +
                     CDCBlock({.payload = "\x01\x02", .flags = cdc_flag::kToolsData, .readPtr = 0x200})));
  // Six lines: the column line, the first header, one line for each of the two frames, a line not
  // checked here, then the tools data.
  ASSERT_EQ(sink.streamLog.size(), 6u);
  EXPECT_EQ(sink.streamLog[0].substr(0, 5), "Magic");  // the column line at the peer's detection
  EXPECT_EQ(sink.streamLog[1].substr(0, 8), "BFBFBFBF");
  // Joined, the two frame lines give the hex of all frame bytes, so no byte is lost or repeated
  // where a line breaks.
  EXPECT_EQ(sink.streamLog[2] + sink.streamLog[3], BytesToHex(frames));
  EXPECT_EQ(sink.streamLog[2].substr(sink.streamLog[2].size() - 2), "BF");  // one line per frame
  EXPECT_EQ(sink.streamLog[5], "Tools  0102");
}

TEST(CDCBlockHeaderTest, PendingAmountWrapsOverTheWholeRing) {
  struct Case { uint32_t writePtr, readPtr, pending; };
  // Pending is the write pointer minus the read pointer, modulo the ring. With low pointers the
  // ring is 0x20000, so 0x40 - 0x100 wraps to 0x20000 - 0xC0. With 0x7000xxxx pointers the ring is
  // 0x80000.
  const Case cases[] = {{0x100, 0x40, 0xC0}, {0x40, 0x100, 0x20000 - 0xC0}, {0x70000100, 0x70000040, 0xC0},
                        {0x70000040, 0x70000100, 0x80000 - 0xC0}};
  for (const Case& c : cases) {
    TCDCBlockHeader header;
    // Words 5 and 6 hold the write and read pointers, in the order CDCBlock writes them.
    header.Words[5] = c.writePtr;
    header.Words[6] = c.readPtr;
    EXPECT_EQ(header.PendingAmount(), c.pending) << std::hex << c.writePtr << " " << c.readPtr;
  }
}

}  // namespace
}  // namespace orb
