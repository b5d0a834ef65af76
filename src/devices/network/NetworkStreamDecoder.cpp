/*
 * Turns the raw arrivals of a counter's data link into calls on an INetworkStreamSink. Feed joins
 * an arrival to any bytes kept from the last one and hands them to Process. Process runs
 * DetectPeer until a CDC or ESP header is found, then cuts blocks with ProcessCDC or ProcessESP,
 * and whatever they cannot use yet is kept in FKept for the next Feed. CDC blocks pass
 * CheckReconnect and a repeat check before their flags and payload reach the sink. ESP blocks are
 * sorted by type into debug text, buffer clears, service answers and measurement data, and each is
 * also matched by MatchCommandAnswer. The atomic flags set from the command side change how the
 * next blocks are routed.
 */
#include "devices/network/NetworkStreamDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

namespace eb = esp_block;

// Message numbers written as the first two bytes, high byte first, of a message built by
// FramedMessage.
constexpr uint16_t kChannelSelectionMessage = 0x7021;
constexpr uint16_t kConnectedUsersMessage = 0x7030;
// DeliverConnectedUsers acts only on a payload of exactly this many bytes.
constexpr size_t kConnectedUsersSize = 16;
constexpr uint8_t kDebugBlock = '~';
constexpr uint8_t kServiceBlock = 0x76;
// Hard features in a storage block are taken from it only when the sink's firmware version is
// below this.
constexpr int kLittleEndianHardFeaturesBelow = 109;
// A run of this byte is taken as a possible CDC magic cut by the arrival, and StreamLogFrames
// starts a new log line after each one.
constexpr uint8_t kCDCMagicByte = 0xBF;
constexpr size_t kLoggedBytes = 64;  // bad bytes shown in a log line

// Views the bytes as characters without copying, for the text helpers.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string HexOf(std::span<const uint8_t> bytes) {
  // Only the first kLoggedBytes bytes are shown, so a 200-byte arrival logs 64 bytes as hex.
  return BytesToHex(AsText(bytes.first(std::min(bytes.size(), kLoggedBytes))));
}

// The bytes may begin a CDC header or an ESP block once more bytes come.
bool BeginsMagic(std::span<const uint8_t> bytes) {
  // Compares only as many bytes as exist, up to four: two bytes BF BF count as a possible CDC
  // start, as do the first two bytes of the ESP magic.
  const size_t n = std::min<size_t>(bytes.size(), 4);
  const bool cdc = std::all_of(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n),
                               [](uint8_t b) { return b == kCDCMagicByte; });
  return cdc || std::memcmp(bytes.data(), eb::kMagic.data(), n) == 0;
}

bool StartsCDCMagic(std::span<const uint8_t> bytes) {
  // Needs four whole bytes; shorter tails are judged by BeginsMagic instead.
  return bytes.size() >= 4 && LoadBE32(bytes.data()) == kCDCMagic;
}

std::string FramedMessage(uint16_t header, std::span<const uint8_t> body) {
  // The two header bytes, high first, go before the body and the whole is wrapped by
  // EncodeUSBFrame, so for header 0x7021 the payload starts 70 21.
  std::string payload;
  payload += static_cast<char>(header >> 8);
  payload += static_cast<char>(header & 0xFF);
  payload.append(AsText(body));
  std::string frame;
  EncodeUSBFrame(payload, frame);
  return frame;
}

}  // namespace

void TNetworkStreamDecoder::Feed(std::span<const uint8_t> bytes) {
  // With nothing kept, the arrival is decoded in place and only its unused tail is copied;
  // otherwise it is appended and the used front is erased, so FKept starts where decoding stopped.
  if (FKept.empty()) {
    const size_t used = Process(bytes);
    FKept.assign(bytes.begin() + static_cast<ptrdiff_t>(used), bytes.end());
    return;
  }
  // The kept bytes are at most one block, so appending keeps each arrival O(n).
  FKept.insert(FKept.end(), bytes.begin(), bytes.end());
  const size_t used = Process(FKept);
  FKept.erase(FKept.begin(), FKept.begin() + static_cast<ptrdiff_t>(used));
}

void TNetworkStreamDecoder::NoteReconnect(bool requested) {
  (requested ? FRequestedReconnect : FReconnected) = true;
  FKept.clear();
  FESPReader.Reset();
}

void TNetworkStreamDecoder::ResetPeer() {
  // The peer goes back to unknown, so the next Feed runs DetectPeer again.
  FPeer = ptUnknown;
  FKept.clear();
  FESPReader.Reset();
}

size_t TNetworkStreamDecoder::Process(std::span<const uint8_t> bytes) {
  size_t at = 0;
  // While the peer stays unknown, DetectPeer's count is the result and no block is decoded.
  if (FPeer == ptUnknown) {
    at = DetectPeer(bytes);
    if (FPeer == ptUnknown) return at;
  }
  const auto rest = bytes.subspan(at);
  // Bytes before the recognised header count as used, together with what the block decoder used.
  return at + (FPeer == ptColdfire ? ProcessCDC(rest) : ProcessESP(rest));
}

size_t TNetworkStreamDecoder::DetectPeer(std::span<const uint8_t> bytes) {
  // Scans byte by byte for the first offset where a valid CDC header, or an ESP magic with a
  // plausible value count, starts; the CDC test comes first.
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto rest = bytes.subspan(at);
    if (rest.size() >= kCDCHeaderSize && TCDCBlockHeader::Parse(rest.first<kCDCHeaderSize>()).Valid()) {
      FPeer = ptColdfire;
      if (FSink.LowLevelLog()) FSink.Log(".CheckPeer: Coldfire");
      if (FSink.StreamLogEnabled()) FSink.StreamLog("Magic     Size      ByteCount Offset    Flags     WritePtr  ReadPtr   Reserved");
      FSink.PeerDetected(ptColdfire);
      return at;
    }
    // For an ESP header the byte at index 5 must not exceed eb::kMaxValues.
    if (rest.size() >= eb::kHeaderSize && std::memcmp(rest.data(), eb::kMagic.data(), 4) == 0 &&
        rest[5] <= eb::kMaxValues) {
      FPeer = ptESP;
      FSink.Log(".CheckPeer: ESP");
      if (FSink.StreamLogEnabled()) FSink.StreamLog("Magic    t  c  FPGA  Flags   Chk U S Ptr   Values");
      FSink.PeerDetected(ptESP);
      return at;
    }
    // A header cut by the arrival waits for the rest instead of being lost.
    const size_t needed = StartsCDCMagic(rest) || rest[0] == kCDCMagicByte ? kCDCHeaderSize : eb::kHeaderSize;
    if (rest.size() < needed && BeginsMagic(rest)) return at;
    // The unknown bytes are logged once per call, at most 32 of them, and the scan goes on at the
    // next offset.
    if (at == 0) FSink.Log(".CheckPeer: unknown=" + HexOf(bytes.first(std::min<size_t>(bytes.size(), 32))));
  }
  // Nothing recognised and no possible header start at the end: every byte is dropped.
  return bytes.size();
}

size_t TNetworkStreamDecoder::ProcessCDC(std::span<const uint8_t> bytes) {
  size_t at = 0;
  // Each pass stops on a short header or block, skips bad bytes, or consumes one whole block; the
  // returned offset is where the next Feed resumes.
  while (at < bytes.size()) {
    const auto rest = bytes.subspan(at);
    if (rest.size() < kCDCHeaderSize) {
      if (FSink.LowLevelLog())
        FSink.Log("### NetworkDevice: CDC-Header-Block too small, Length=" + IntToText(rest.size()) + " -> remaining data ###");
      break;
    }
    const TCDCBlockHeader header = TCDCBlockHeader::Parse(rest.first<kCDCHeaderSize>());
    if (!header.Valid()) {
      // Skip at least one byte, so a bad header that starts with the magic
      // cannot stall the stream; a magic cut at the end of the arrival stays.
      size_t skip = 1;
      // Advances to the next full four-byte CDC magic, or within the last three bytes to a
      // possible start of one; with a magic at offset 6 of rest, skip ends at 6.
      while (skip < rest.size() && !(rest.size() - skip >= 4 ? StartsCDCMagic(rest.subspan(skip)) : BeginsMagic(rest.subspan(skip))))
        ++skip;
      FSink.Log("### NetworkDevice CDC-Header-Block has bad format: ignore=" + HexOf(rest.first(skip)) +
                " bad header=" + header.Text());
      if (FSink.StreamLogEnabled()) FSink.StreamLog("bad CDC block=" + HexOf(rest.first(skip)));
      at += skip;
      continue;
    }
    // A block is the fixed header plus header.Size() bytes; one cut by the arrival stays for the
    // next Feed.
    const size_t total = kCDCHeaderSize + header.Size();
    if (rest.size() < total) {
      if (FSink.LowLevelLog())
        FSink.Log("### NetworkDevice: too less data received, Length=" + IntToText(rest.size()) + " -> remaining data");
      break;
    }
    HandleCDCBlock(header, rest.first(total));
    at += total;
  }
  return at;
}

bool TNetworkStreamDecoder::CheckReconnect(const TCDCBlockHeader& header) {
  // Without a pending reconnect, every block counts as fresh.
  if (!FReconnected && !FRequestedReconnect) return true;
  FSink.Log(FReconnected ? "### CDC-Header-Block after reconnect " : "### CDC-Header-Block after requested reconnect ");
  // Both flags are cleared here, so only the first block of the new link is checked.
  FReconnected = FRequestedReconnect = false;
  const uint32_t address = header.StreamAddress();
  // No block was seen on the old link, so there is nothing to compare.
  if (!FRepeatAddress) return true;
  // The new block fits when it starts where the last one of the old link ended.
  if (((FRepeatCount + *FRepeatAddress) & 0x300FFFFF) == address) {
    FSink.Log("### CDC-Header-Block fits");
    return true;
  }
  if (address == *FRepeatAddress) {
    FSink.Log("### CDC-Header-Block repeated -> ignore");
    return false;
  }
  const std::string message = header.Continuous() ? "Data lost! Device restarted" : "Data lost! Data transfer restarted";
  FSink.Log("### NetworkDevice after reconnect: " + message);
  FSink.DataLost(message);
  FSink.ClearReceived();
  if (FSink.StreamLogEnabled()) FSink.StreamLog("############################ BUFFER CLEARED ############################");
  // When the block's own flags do not already report a cleared buffer, the receive buffer is told
  // that data were dropped.
  if ((header.Flags() & cdc_flag::kBufferCleared) == 0) FSink.MarkDropped();
  return true;
}

void TNetworkStreamDecoder::HandleCDCBlock(const TCDCBlockHeader& header, std::span<const uint8_t> block) {
  if (FSink.StreamLogEnabled()) FSink.StreamLog(header.Text());
  if (FSink.LowLevelLog()) FSink.Log(header.Text() + " " + header.Summary());
  // User id and pending amount are passed on for every block, even one later ignored as a repeat.
  NoteUserId(header.UserId());
  FSink.PendingAmount(header.PendingAmount());
  const bool fresh = CheckReconnect(header);
  // Stored before the early return, so the next reconnect compares against this block whether or
  // not it was delivered.
  FRepeatAddress = header.StreamAddress();
  FRepeatCount = header.ByteCount();
  if (!fresh) return;
  // A block sent twice is dropped before its flags act a second time.
  if (FLastHeader && FLastHeader->Words == header.Words) {
    FSink.Log("### NetworkDevice: received same block -> ignore it");
    return;
  }
  FLastHeader = header;
  const uint32_t flags = header.Flags();
  if ((flags & cdc_flag::kBufferCleared) != 0) ClearedOnCounter();
  if ((flags & cdc_flag::kChannelSelection) != 0) {
    // The top three bytes of the flags, high first, become the message body: flags 0xAABBCC00 give
    // AA BB CC.
    const uint8_t selection[3] = {static_cast<uint8_t>(flags >> 24), static_cast<uint8_t>(flags >> 16),
                                  static_cast<uint8_t>(flags >> 8)};
    FSink.InsertMessage(FramedMessage(kChannelSelectionMessage, selection));
    FSink.Log("### NetworkDevice ChannelSelectionData added: " + HexOf(selection));
  }
  // The payload starts PayloadOffset bytes after the header and is ByteCount bytes long; a block
  // with none ends here, after its flags took effect.
  const auto payload = block.subspan(kCDCHeaderSize + header.PayloadOffset(), header.ByteCount());
  if (payload.empty()) return;
  FSink.DataArrived();
  if ((flags & cdc_flag::kToolsData) != 0) {
    if (FSink.LowLevelLog()) FSink.Log("NetworkDevice ToolsData Received(" + IntToText(payload.size()) + "): " + HexOf(payload));
    if (FSink.StreamLogEnabled()) FSink.StreamLog("Tools  " + BytesToHex(AsText(payload)));
    FSink.WriteTools(payload);
    DeliverConnectedUsers(payload, true);
  } else if (FIgnoreUntilInterrupted) {
    if (FSink.LowLevelLog())
      FSink.Log("NetworkDevice: IgnoreDataUntilStreamInterrupted (" + IntToText(payload.size()) + "): " + HexOf(payload));
    FSink.MarkDropped();
  } else {
    FSink.WriteData(payload);
    if (FSink.StreamLogEnabled()) StreamLogFrames(payload);
  }
}

void TNetworkStreamDecoder::StreamLogFrames(std::span<const uint8_t> payload) {
  // One line per frame: a piece ends with each frame's end byte.
  size_t start = 0;
  // For a payload 01 BF 02 03 this logs 01BF and then 0203.
  for (size_t at = 0; at < payload.size(); ++at) {
    if (payload[at] != kCDCMagicByte) continue;
    FSink.StreamLog(BytesToHex(AsText(payload.subspan(start, at + 1 - start))));
    start = at + 1;
  }
  if (start < payload.size()) FSink.StreamLog(BytesToHex(AsText(payload.subspan(start))));
}

void TNetworkStreamDecoder::ClearedOnCounter() {
  FSink.ClearReceived();
  FSink.Log("### NetworkDevice Buffer cleared ###");
  if (FSink.StreamLogEnabled()) FSink.StreamLog("############################ BUFFER CLEARED ############################");
  // exchange clears the ignore flag, and the log line is written only when it was set.
  if (FIgnoreUntilInterrupted.exchange(false)) FSink.Log("### NetworkDevice Reset IgnoreDataUntilStreamInterrupted");
  FSink.MarkDropped();
}

void TNetworkStreamDecoder::DeliverConnectedUsers(std::span<const uint8_t> payload, bool framed) {
  // Acts once per request: the flag is cleared by the first payload of exactly kConnectedUsersSize
  // bytes.
  if (!FReadConnectedUsers || payload.size() != kConnectedUsersSize) return;
  FReadConnectedUsers = false;
  FSink.Log("NetworkDevice ConnectedUsers Received 0x" + HexOf(payload));
  // CDC data get a USB frame and ESP data an ESP message block, the form each peer's measurement
  // data take in WriteData.
  if (framed) {
    const std::string frame = FramedMessage(kConnectedUsersMessage, payload);
    FSink.WriteData({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()});
    return;
  }
  const std::string block = ESPEncodeBlock(ESPMessageBlock(kConnectedUsersMessage, AsText(payload)));
  FSink.WriteData({reinterpret_cast<const uint8_t*>(block.data()), block.size()});
}

void TNetworkStreamDecoder::NoteUserId(uint8_t userId) {
  // Only a change is logged and reported; FUserId starts at 255, so the first id seen is reported
  // unless it is 255.
  if (userId == FUserId) return;
  FUserId = userId;
  FSink.Log("### NetworkDevice: CF-UserID=" + IntToText(userId));
  FSink.UserIdChanged(userId);
}

size_t TNetworkStreamDecoder::ProcessESP(std::span<const uint8_t> bytes) {
  // The reader pulls from the span source; a block it cannot finish stays unconsumed, and
  // source.Consumed() tells Feed where to resume.
  TESPSpanSource source(bytes);
  TESPBlock block;
  for (;;) {
    const TESPReadResult result = FESPReader.Read(source, block);
    if (result == TESPReadResult::kNone) break;
    // A bad magic is logged with four of the reader's bad bytes, and reading goes on.
    if (result == TESPReadResult::kBadFormat) {
      FSink.Log("### NetworkDevice: TransmitReport Magic missing found=" + HexOf({reinterpret_cast<const uint8_t*>(FESPReader.BadBytes().data()), 4}) +
                " expected=ORC2");
      continue;
    }
    const std::string_view raw = FESPReader.LastBlock();
    HandleESPBlock(block, {reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
  }
  // A tail shorter than an ESP header is only logged; it stays for the next Feed.
  if (source.Available() > 0 && source.Available() < eb::kHeaderSize && FSink.LowLevelLog())
    FSink.Log("### NetworkDevice: TransmitReport Magic Rest=" + HexOf(bytes.subspan(source.Consumed())));
  return source.Consumed();
}

void TNetworkStreamDecoder::HandleESPBlock(const TESPBlock& block, std::span<const uint8_t> raw) {
  // Blocks of type kServiceBlock deliver only their value bytes, all others their payload.
  const std::string_view payloadText = block.Type == kServiceBlock ? block.ValueBytes() : block.Payload();
  const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(payloadText.data()), payloadText.size());
  // W carries a kind in its low byte and an index in the next one.
  const uint8_t kind = static_cast<uint8_t>(block.W & 0xFF);
  const uint8_t index = static_cast<uint8_t>(block.W >> 8);
  // Storage and kServiceBlock blocks are service data; access blocks are too, unless their kind is
  // 'b' or a hard-feature request is pending.
  const bool service = block.Type == eb::kStorage || block.Type == kServiceBlock ||
                       (block.Type == eb::kAccess && kind != 'b' && !FHardFeatureRequested);
  bool hardFeatureAnswer = false;
  // On older firmware the hard features arrive as a storage block: the first four payload bytes
  // are read little-endian, the request is closed, and the block is kept off the tools side.
  if (block.Type == eb::kStorage && FHardFeatureRequested && FSink.FirmwareVersion() < kLittleEndianHardFeaturesBelow &&
      payload.size() >= 4) {
    hardFeatureAnswer = true;
    FHardFeatureRequested = false;
    const uint32_t features = LoadLE<uint32_t>(payload.data());
    FSink.HardFeatures(features);
    std::string line = "NetworkDevice HardFeature Received 0x";
    AppendIntHex(line, features, 8);
    FSink.Log(line);
  }
  const bool cleared = block.Type == eb::kStatus && block.W == eb::kStatusCleared;
  if (block.Type == kDebugBlock) {
    const std::string_view text = block.ValueBytes();
    // The text ends at its first NUL, or at the end of the value bytes when there is none.
    FSink.DebugText(text.substr(0, std::min(text.find('\0'), text.size())));
  } else if (cleared) {
    FSink.ClearReceived();
    FSink.Log("### NetworkDevice TransmitReport BufferCleared ###");
    FIgnoreUntilInterrupted = false;
    FSink.MarkDropped();
  } else if (!service) {
    // The user id is bits 20 to 23 of P plus one: P = 0x00300000 gives 4, while a nibble above 3
    // gives 5 or more and is only logged.
    const uint8_t userId = static_cast<uint8_t>(((block.P >> 20) & 0x0F) + 1);
    if (userId > 4) {
      std::string line = "### NetworkDevice: TransmitReport invalid userId=0x";
      AppendIntHex(line, userId, 2);
      FSink.Log(line);
    } else {
      NoteUserId(userId);
    }
  }
  if (FSink.StreamLogEnabled()) FSink.StreamLog(BytesToHex(AsText(raw)));
  FSink.DataArrived();
  // Each block, debug and cleared ones included, is matched against the awaited command answer
  // before it is routed.
  MatchCommandAnswer(block);
  if (block.Type == kDebugBlock || cleared) return;
  if (service) {
    if (!hardFeatureAnswer) FSink.WriteTools(payload);
    DeliverConnectedUsers(payload, false);
    return;
  }
  if (block.Type == eb::kAccess && kind == 'i' && index == 5 && payload.size() >= 4) {
    // The answer to the hard-feature request: later identity blocks are
    // service data again.
    FHardFeatureRequested = false;
    FSink.HardFeatures(LoadLE<uint32_t>(payload.data()));
    // Unless the sink's Option7019 is set, the identity block stops here and is not written as
    // data.
    if (!FSink.Option7019()) return;
  }
  FSink.WriteData(raw);
}

void TNetworkStreamDecoder::MatchCommandAnswer(const TESPBlock& block) {
  const TCmdResponseType awaited = FSink.AwaitedResponse();
  if (awaited == crt_none) return;
  // Status blocks below the settings limit answer any awaited command except a channel change.
  if (block.Type == eb::kStatus && block.W < eb::kStatusSettingsLimit) {
    if (awaited != crt_channel) FSink.EndAwaitedResponse();
    return;
  }
  if (block.Type == eb::kAccess) {
    if (awaited == crt_ReadNVS) FSink.EndAwaitedResponse();
    return;
  }
  if (block.Type == eb::kStorage && awaited == crt_ReadNVS) {
    FSink.EndAwaitedResponse();
    return;
  }
  if (!block.IsMeasurement()) return;
  // The last report header is read before it is replaced, so the change can be measured.
  const uint32_t old = FSink.ReportHeader();
  const uint16_t header = block.DataHeader(FSink.FlagVersion());
  FSink.SetReportHeader(header, block.Count);
  const uint8_t m = FSink.LastCommandByte();
  const uint32_t changed = old ^ header;
  bool ends = false;
  switch (awaited) {
    // With old header 0x0200 and command byte 0x42 the nibbles match (2 and 2) and the wait ends;
    // a new header 0x0300 ends it through the changed bits.
    case crt_interval: ends = (changed & 0x0F00) != 0 || (m & 0x0F) == ((old >> 8) & 0x0F); break;
    case crt_mode: ends = (changed & 0xF000) != 0 || (m & 0x0F) == ((old >> 12) & 0x0F); break;
    case crt_scrambler: {
      // Bits 4 and 5 of the header must fit the command byte: 0x50 with 0x00, 0x5E with 0x10, 0x5F
      // with 0x20. With the old header unknown (0xFFFF), only such a fit ends the wait.
      const uint8_t scrambler = header & 0x30;
      const bool matches = (m == 0x50 && scrambler == 0x00) || (m == 0x5E && scrambler == 0x10) ||
                           (m == 0x5F && scrambler == 0x20);
      ends = old == 0xFFFF ? matches : (changed & 0x30) != 0 || matches;
      break;
    }
    case crt_channel:
    case crt_phaseReset: ends = true; break;
    default: break;
  }
  if (ends) FSink.EndAwaitedResponse();
}

}  // namespace orb
