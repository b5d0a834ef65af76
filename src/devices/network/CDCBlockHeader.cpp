/*
 * Splits the 32-byte block header into eight big-endian words. From these it derives validity, the
 * user number, the bytes pending on the counter and whether the block continues the stream, plus
 * log texts.
 */
#include "devices/network/CDCBlockHeader.h"

#include "platform/NumberFormat.h"

namespace orb {

TCDCBlockHeader TCDCBlockHeader::Parse(std::span<const uint8_t, kCDCHeaderSize> bytes) {
  TCDCBlockHeader header;
  // Word i comes from bytes 4i to 4i+3 with the first byte highest, so bytes 12 34 56 78 give
  // 0x12345678.
  for (size_t i = 0; i < header.Words.size(); ++i)
    header.Words[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 |
                      uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
  return header;
}

bool TCDCBlockHeader::Valid() const {
  const uint32_t size = Size();
  // size & (size - 1) is zero only for powers of two.
  if (Magic() != kCDCMagic || size == 0 || size > kMaxCDCBlockSize || (size & (size - 1)) != 0) return false;
  // The sum is widened to 64 bits so a huge ByteCount cannot wrap around below Size.
  return uint64_t{ByteCount()} + PayloadOffset() <= size;
}

uint8_t TCDCBlockHeader::UserId() const {
  // Write pointers from 0x70000000 up carry the user in bits 19-20, and lower ones in bits 17-18;
  // the two bits give 1 to 4.
  const int shift = WritePtr() >= 0x70000000 ? 19 : 17;
  return static_cast<uint8_t>(((WritePtr() >> shift) & 3) + 1);
}

uint32_t TCDCBlockHeader::PendingAmount() const {
  const uint32_t mask = WritePtr() > 0x6FFFFFFF ? 0x7FFFF : 0x1FFFF;
  // Example with mask 0x1FFFF: write 0x10 and read 0x1FFF0 give -0x1FFE0, and adding 0x20000 gives
  // 0x20 pending bytes.
  const int64_t amount = int64_t{WritePtr() & mask} - int64_t{ReadPtr() & mask};
  // The ring holds mask + 1 bytes, so a wrapped difference adds all of them.
  return static_cast<uint32_t>(amount < 0 ? amount + mask + 1 : amount);
}

bool TCDCBlockHeader::Continuous() const {
  return ((StreamAddress() - PayloadOffset() - ByteCount()) & 0xFFFF) == 0;
}

std::string TCDCBlockHeader::Text() const {
  std::string text;
  for (uint32_t word : Words) {
    if (!text.empty()) text += ", ";
    AppendIntHex(text, word, 8);
  }
  return text;
}

std::string TCDCBlockHeader::Summary() const {
  std::string text = "CDC ByteCount=" + IntToText(ByteCount()) + ", Offset=" + IntToText(PayloadOffset()) + ", Flags=";
  AppendIntHex(text, Flags() >> 8, 6);
  text += '.';
  AppendIntHex(text, Flags() & 0xFF, 2);
  if ((Flags() & cdc_flag::kToolsData) != 0) text += " ToolsData";
  return text;
}

}  // namespace orb
