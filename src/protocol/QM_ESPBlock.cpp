/*
 * Packs and unpacks ESP blocks, each a 16-byte header (magic, type, count, then W, F and P
 * little-endian) followed by Count 8-byte values. The builders fill a TESPBlock, ESPEncodeBlock
 * serialises it, and ESPSetChecksum sums that encoding to fix the top byte of P. TESPBlockReader
 * peeks through an IESPByteSource into its scratch array and takes a block only once all of its
 * bytes are present; otherwise it drops bytes up to the next magic, and FResync keeps a run of bad
 * bytes to a single report. ESPBlockMessage and ESPBlockToBinary turn a block into a 2-byte
 * big-endian header plus payload, and the context decides where the scrambler comes from and which
 * storage header applies.
 */
#include "protocol/QM_ESPBlock.h"

#include <bit>
#include <cstring>

#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/CircularBuffer.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace eb = esp_block;

namespace {

constexpr std::string_view kTooManyUsers = "Too many users";

// Clamps Count to 24, so the value accessors and the encoder never reach past Values even when
// Count was set higher directly.
size_t BlockCount(const TESPBlock& block) { return std::min<size_t>(block.Count, eb::kMaxValues); }

// The caller must supply at least the four magic bytes.
bool MagicAt(const uint8_t* bytes) {
  return std::memcmp(bytes, eb::kMagic.data(), eb::kMagic.size()) == 0;
}

// High byte first: 0x7019 becomes the bytes 0x70, 0x19.
void AppendBE16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void AppendBE32(std::string& out, uint32_t value) {
  AppendBE16(out, static_cast<uint16_t>(value >> 16));
  AppendBE16(out, static_cast<uint16_t>(value));
}

}  // namespace

// ---- Block fields ----------------------------------------------------------------

std::string_view TESPBlock::ValueBytes() const {
  return {reinterpret_cast<const char*>(Values.data()), eb::kValueSize * BlockCount(*this)};
}

// Returns an empty view when Count is 0.
std::string_view TESPBlock::Payload() const {
  const std::string_view bytes = ValueBytes();
  if (bytes.empty()) return bytes;
  // The first value byte is the length, and substr clamps it to what the block holds: with Count 1
  // and a length byte of 200, only 7 bytes come back.
  const size_t length = static_cast<uint8_t>(bytes[0]);
  return bytes.substr(1, length);
}

uint64_t TESPBlock::RawValue(size_t index) const {
  // An index at or beyond the clamped count reads as 0 rather than as stale bytes.
  return index < BlockCount(*this) ? LoadLE<uint64_t>(&Values[index * eb::kValueSize]) : 0;
}

uint32_t TESPBlock::ValueWord(size_t index, int half) const {
  // Half 0 gives bits 0..31, and any other half gives bits 32..63.
  return static_cast<uint32_t>(RawValue(index) >> (half == 0 ? 0 : 32));
}

uint8_t TESPBlock::Scrambler(bool flagVersion) const {
  return static_cast<uint8_t>(flagVersion ? (F & 3) : ((P >> 18) & 3));
}

uint8_t TESPBlock::HeaderLowByte(bool flagVersion) const {
  // With the flag version, scrambler 2 and flag field 1 give 2*16 + 1*64 = 0x60. Without it, the
  // flag field is left out.
  return static_cast<uint8_t>(Scrambler(flagVersion) * 16 + (flagVersion ? FlagField() * 64 : 0));
}

uint16_t TESPBlock::DataHeader(bool flagVersion) const {
  // For example, Type 0x12 with low byte 0x60 gives 0x1260.
  return static_cast<uint16_t>(Type * 256 + HeaderLowByte(flagVersion));
}

// Moving Type into bits 8..15 makes GetHeaderMs read the type's low nibble as the interval index:
// type 0x13 gives index 3, which is 10 ms.
int TESPBlock::IntervalMs() const { return GetHeaderMs(uint32_t{Type} << 8); }

void TESPBlock::SetRawValue(size_t index, uint64_t bits) {
  // An out-of-range index is silently ignored, and Count is never changed here, so callers must
  // set it themselves.
  if (index < eb::kMaxValues) StoreLE(&Values[index * eb::kValueSize], bits);
}

void TESPBlock::SetDouble(size_t index, double value) {
  SetRawValue(index, std::bit_cast<uint64_t>(value));
}

void TESPBlock::SetWords(size_t index, uint32_t low, uint32_t high) {
  SetRawValue(index, (uint64_t{high} << 32) | low);
}

// ---- Building ------------------------------------------------------------------------

void ESPEncodeBlock(const TESPBlock& block, std::string& out) {
  // The count byte in the header and the number of appended values both use the clamped count, so
  // they always agree.
  const size_t count = BlockCount(block);
  uint8_t header[eb::kHeaderSize];
  std::memcpy(header, eb::kMagic.data(), eb::kMagic.size());
  // Layout: byte 4 is the type, 5 the count, 6..7 W, 8..11 F and 12..15 P.
  header[4] = block.Type;
  header[5] = static_cast<uint8_t>(count);
  StoreLE(header + 6, block.W);
  StoreLE(header + 8, block.F);
  StoreLE(header + 12, block.P);
  out.append(reinterpret_cast<const char*>(header), sizeof header);
  out.append(reinterpret_cast<const char*>(block.Values.data()), count * eb::kValueSize);
}

std::string ESPEncodeBlock(const TESPBlock& block) {
  std::string out;
  ESPEncodeBlock(block, out);
  return out;
}

void ESPSetChecksum(TESPBlock& block) {
  // Clears the old checksum byte first, so the sum covers the block with zero in that place.
  block.P &= 0x00FFFFFF;
  uint8_t sum = 0;
  for (const char byte : ESPEncodeBlock(block)) sum = static_cast<uint8_t>(sum + byte);
  // Negating the sum makes the total 0 mod 256: a sum of 0x37 gives a checksum of 0xC9, and 0x37 +
  // 0xC9 = 0x100.
  block.P |= uint32_t{static_cast<uint8_t>(-sum)} << 24;
}

bool ESPChecksumOk(std::string_view bytes) {
  uint8_t sum = 0;
  // The cast to uint8_t makes the wrap mod 256 the same whether char is signed or not. An empty
  // view gives true.
  for (const char byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  return sum == 0;
}

TESPBlock ESPMeasurementBlock(uint8_t type, uint16_t fpgaTime, std::span<const double> values,
                              uint32_t flags) {
  TESPBlock block;
  block.Type = type;
  block.W = fpgaTime;
  block.F = flags;
  // Values beyond 24 are discarded, and P stays 0.
  block.Count = static_cast<uint8_t>(std::min(values.size(), eb::kMaxValues));
  for (size_t i = 0; i < block.Count; ++i) block.SetDouble(i, values[i]);
  return block;
}

TESPBlock ESPTimestampBlock(uint16_t fpgaTime, uint32_t tenths) {
  TESPBlock block;
  // Count stays 0, so the block carries no values.
  block.Type = eb::kTimestamp;
  block.W = fpgaTime;
  block.F = tenths;
  return block;
}

TESPBlock ESPPayloadBlock(uint8_t type, uint16_t w, std::string_view payload) {
  // Cutting the text to 191 bytes lets the length byte and the text fit the 192 value bytes.
  payload = payload.substr(0, eb::kMaxMessageText);
  TESPBlock block;
  block.Type = type;
  block.W = w;
  block.Values[0] = static_cast<uint8_t>(payload.size());
  std::memcpy(&block.Values[1], payload.data(), payload.size());
  // Rounds the length byte plus the text up to whole values: a 10-byte text makes 11 bytes and so
  // Count 2, and an empty text gives Count 1. The bytes after the text stay zero because Values
  // starts zeroed.
  block.Count = static_cast<uint8_t>((payload.size() + 1 + eb::kValueSize - 1) / eb::kValueSize);
  return block;
}

TESPBlock ESPMessageBlock(uint16_t header, std::string_view text) {
  return ESPPayloadBlock(eb::kMessage, header, text);
}

// ---- Reading ----------------------------------------------------------------------------

std::string_view TESPBlockReader::LastBlock() const {
  // FLastSize changes only when a block is read. Later Peek calls overwrite FScratch, so the view
  // holds only until the next Read.
  return {reinterpret_cast<const char*>(FScratch.data()), FLastSize};
}

bool TESPBlockReader::DropToMagic(IESPByteSource& source) {
  // Each step looks at no more than kResyncWindow bytes.
  const size_t count = std::min(source.Available(), kResyncWindow);
  // With fewer than four bytes nothing is dropped and the result is false.
  if (count < eb::kMagic.size() || !source.Peek(std::span(FScratch).first(count))) return false;
  // The magic is searched from the second byte on; the last three bytes may
  // begin one and stay.
  const std::string_view window(reinterpret_cast<const char*>(FScratch.data()), count);
  // The search starts at offset 1 so that the rejected header at offset 0 is not found again; a
  // drop of 0 would make Read loop forever.
  const size_t found = window.find(eb::kMagic, 1);
  // When no magic is found, all but the last three bytes are dropped, because they may begin a
  // magic that continues later: 256 bytes without a magic drop 253.
  source.Drop(found != std::string_view::npos ? found : count - (eb::kMagic.size() - 1));
  return true;
}

TESPReadResult TESPBlockReader::Read(IESPByteSource& source, TESPBlock& block) {
  for (;;) {
    uint8_t* bytes = FScratch.data();
    // With fewer than 16 bytes, nothing is consumed.
    if (!source.Peek(std::span(FScratch).first(eb::kHeaderSize))) return TESPReadResult::kNone;
    const size_t count = bytes[5];
    // Both the magic and a count of at most 24 are required, so a magic followed by a count of 30
    // counts as bad.
    if (MagicAt(bytes) && count <= eb::kMaxValues) {
      const size_t total = eb::kHeaderSize + eb::kValueSize * count;
      // An incomplete block stays in the source, and a later Read tries again once more bytes have
      // arrived.
      if (!source.Peek(std::span(FScratch).first(total))) return TESPReadResult::kNone;
      block.Type = bytes[4];
      block.Count = static_cast<uint8_t>(count);
      block.W = LoadLE<uint16_t>(bytes + 6);
      block.F = LoadLE<uint32_t>(bytes + 8);
      block.P = LoadLE<uint32_t>(bytes + 12);
      std::memcpy(block.Values.data(), bytes + eb::kHeaderSize, total - eb::kHeaderSize);
      // Bytes are dropped only after they have been copied out of the scratch array.
      source.Drop(total);
      FLastSize = total;
      // A good block ends the bad run, so the next bad spot is reported again.
      FResync = false;
      return TESPReadResult::kBlock;
    }
    // Only the first bad spot of a run returns kBadFormat and keeps its 16 header bytes in FBad.
    const bool report = !FResync;
    if (report) {
      FBadCount = eb::kHeaderSize;
      std::memcpy(FBad.data(), bytes, FBadCount);
    }
    FResync = true;
    // DropToMagic always drops at least one byte when it returns true, so the loop makes progress.
    const bool dropped = DropToMagic(source);
    if (report) return TESPReadResult::kBadFormat;
    // After the report, later calls keep dropping silently inside this loop until a block turns up
    // or fewer than four bytes remain.
    if (!dropped) return TESPReadResult::kNone;
  }
}

size_t TESPBufferSource::Available() const { return FBuffer.Amount(); }

bool TESPBufferSource::Peek(std::span<uint8_t> out) { return FBuffer.PeekData(out); }

void TESPBufferSource::Drop(size_t count) { FBuffer.ConfirmPeekedData(count); }

bool TESPSpanSource::Peek(std::span<uint8_t> out) {
  // Copies from the current position without advancing; only Drop moves FAt.
  if (out.size() > Available()) return false;
  std::copy_n(FBytes.begin() + static_cast<ptrdiff_t>(FAt), out.size(), out.begin());
  return true;
}

// ---- Binary form ------------------------------------------------------------------------

uint16_t ESPStorageHeader(const TESPBlock& block, const TESPBlockContext& context) {
  // A 'q' block with a 4-byte payload is a storage value; otherwise the context chooses between a
  // settings block and calibration values.
  if (block.Type == eb::kStorage) {
    if (block.Payload().size() == 4) return kHeaderStorageValue;
    return context.FlashBlockPending ? kHeaderStorageBlock : kHeaderCalibration;
  }
  if (block.Type != eb::kAccess) return 0;
  // An 'x' block keeps a kind character in the low byte of W and an index in the high byte: 'b'
  // with index 0 means calibration, 'b' with any other index a storage block, and 'i' with index 5
  // a storage value.
  const char kind = static_cast<char>(block.W & 0xFF);
  const int index = block.W >> 8;
  if (kind == 'b') return index != 0 ? kHeaderStorageBlock : kHeaderCalibration;
  if (kind == 'i' && index == 5) return kHeaderStorageValue;
  return 0;
}

bool ESPBlockMessage(const TESPBlock& block, const TESPBlockContext& context, uint16_t& header,
                     std::string& payload) {
  // The payload is cleared even when the function returns false.
  payload.clear();
  // ESPBlockToBinary handles these three types itself.
  if (block.IsMeasurement() || block.Type == eb::kLTV || block.Type == eb::kHeartbeat) {
    return false;
  }
  header = 0;
  switch (block.Type) {
    case eb::kTimestamp:
      header = kHeaderTimestampTenths;
      // F goes out as four big-endian bytes.
      AppendBE32(payload, block.F);
      return true;
    case eb::kMessage:
      header = block.W;
      // In a 'p' block, W itself is the message header.
      payload = block.Payload();
      return true;
    case eb::kInputs:
      header = kHeaderDigitalInputs;
      // Each value adds a blank and its low word as 8 hex digits.
      for (size_t i = 0; i < block.Count; ++i) {
        payload += ' ';
        AppendIntHex(payload, block.ValueWord(i, 0), 8);
      }
      return true;
    case eb::kStatus:
      // Codes below 240 give a 2-byte payload: the low byte of W and the header low byte.
      if (block.W < eb::kStatusSettingsLimit) {
        header = kHeaderSettingsChanged;
        payload += static_cast<char>(block.W);
        payload += static_cast<char>(block.HeaderLowByte(context.FlagVersion));
        return true;
      }
      // Other status codes are matched exactly; an unmatched code leaves the header at 0 and falls
      // through to the unknown-block form.
      if (block.W == eb::kStatusCleared) header = kHeaderBufferCleared;
      if (block.W == eb::kStatusTooManyUsers) {
        header = kHeaderUserInUse;
        payload = kTooManyUsers;
      }
      if (block.W == eb::kStatus7EFE) header = kHeaderESPStatus;
      break;
    default:
      header = ESPStorageHeader(block, context);
      // Storage answers carry the payload that follows the length byte.
      if (header != 0) payload = block.Payload();
      break;
  }
  if (header != 0) return true;
  header = kHeaderUnknownBlock;
  const std::string bytes = ESPEncodeBlock(block);
  // The hex text covers the encoded block after the magic: type, count, W, F, P and the values.
  AppendBytesAsHex(payload, std::string_view(bytes).substr(eb::kMagic.size()));
  return true;
}

void ESPBlockToBinary(const TESPBlock& block, const TESPBlockContext& context, std::string& out) {
  out.clear();
  uint16_t header = 0;
  std::string payload;
  if (ESPBlockMessage(block, context, header, payload)) {
    AppendBE16(out, header);
    out += payload;
    return;
  }
  // A heartbeat gives each value as ';', its low word, ';' and its high word, in hex.
  if (block.Type == eb::kHeartbeat) {
    AppendBE16(out, kHeaderHeartbeat);
    for (size_t i = 0; i < block.Count; ++i) {
      out += ';';
      AppendIntHex(out, block.ValueWord(i, 0), 8);
      out += ';';
      AppendIntHex(out, block.ValueWord(i, 1), 8);
    }
    return;
  }
  // LTV blocks get a fixed header and measurements get their data header; the value bytes then
  // follow unchanged, in little-endian order.
  AppendBE16(out,
             block.Type == eb::kLTV ? uint16_t{kHeaderLTV} : block.DataHeader(context.FlagVersion));
  out += block.ValueBytes();
}

}  // namespace orb
