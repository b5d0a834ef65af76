/*
 * Builds and parses the byte forms the data-server client deals with: live records (0x01, decimal
 * length, 0x02, line) and archive records (a length byte, then that many bytes) in the receive
 * buffer, plus two readers for the data connection that accept bytes in pieces of any size. The
 * parse functions look at a span and answer Incomplete, Record or FormatError without keeping
 * state; LiveResyncCount says how far to skip after a FormatError. TArchiveFrameReader keeps a
 * partial 20-byte header and the bytes left of the current frame between Feed calls, and
 * TLineReader keeps a partial line; both stop for good once marked broken.
 */
#include "devices/remote/RemoteRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/NumberFormat.h"

namespace orb {

// The last " TOKEN=" counts, so an earlier one in the text does not; a remainder that holds a
// space gives empty, e.g. "GETDATA TOKEN=ab12" yields "ab12" but "X TOKEN=ab 12" yields nothing.
std::string_view DataServerTokenOf(std::string_view text) {
  const size_t at = text.rfind(kDataServerTokenField);
  if (at == std::string_view::npos) return {};
  const std::string_view token = text.substr(at + kDataServerTokenField.size());
  return token.find(' ') == std::string_view::npos ? token : std::string_view();
}

namespace {

// The integer is built from the last byte down, so bytes[0] lands in the low bits whatever the
// host order; memcpy then reinterprets those 64 bits as the double.
double LEDouble(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Example: bytes 0x10 0x00 0x00 0x00 give 16, bytes 0x00 0x01 0x00 0x00 give 256.
uint32_t LE32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// Example: "abc" becomes 0x01 '3' 0x02 'a' 'b' 'c', which ParseLiveRecord reads back with Offset
// 3, Length 3, Consumed 6.
std::string MakeLiveRecord(std::string_view line) {
  std::string record(1, '\x01');
  record += IntToText(static_cast<int64_t>(line.size()));
  record += '\x02';
  record += line;
  return record;
}

// Digits are looked for only within the first kLiveRecordHead bytes, so at most six can come
// before the 0x02; an empty span stays Incomplete.
TBufferedRecord ParseLiveRecord(std::span<const uint8_t> bytes) {
  TBufferedRecord result;
  if (bytes.empty()) return result;
  if (bytes[0] != 0x01) {
    result.Status = TRecordStatus::FormatError;
    return result;
  }
  const size_t head = std::min(bytes.size(), kLiveRecordHead);
  size_t length = 0;
  size_t end = 0;
  for (size_t i = 1; i < head; ++i) {
    if (bytes[i] == 0x02) {
      end = i;
      break;
    }
    if (bytes[i] < '0' || bytes[i] > '9') {
      result.Status = TRecordStatus::FormatError;
      return result;
    }
    length = length * 10 + (bytes[i] - '0');
  }
  if (end == 0) {
    // No 0x02 within the head: wait while the head is not all there.
    result.Status = head < kLiveRecordHead ? TRecordStatus::Incomplete : TRecordStatus::FormatError;
    return result;
  }
  // end == 1 means 0x01 was followed at once by 0x02 with no digits.
  if (end == 1 || length > kMaxLiveLine) {
    result.Status = TRecordStatus::FormatError;
    return result;
  }
  // end < head <= bytes.size(), so the subtraction cannot wrap; the result keeps its default
  // Incomplete status.
  if (bytes.size() - (end + 1) < length) return result;  // the line is still coming
  result.Status = TRecordStatus::Record;
  result.Offset = end + 1;
  result.Length = length;
  // Example: 0x01 '3' 0x02 'a' 'b' 'c' 'X' gives end 2, Offset 3, Consumed 6, leaving 'X' for the
  // next record.
  result.Consumed = end + 1 + length;
  return result;
}

// The search starts at index 1, so the leading byte that failed to parse is always dropped;
// example: 'x' 'y' 0x01 'z' gives 2.
size_t LiveResyncCount(std::span<const uint8_t> bytes) {
  if (bytes.size() <= 1) return bytes.size();
  const auto next = std::find(bytes.begin() + 1, bytes.end(), uint8_t{0x01});
  return static_cast<size_t>(next - bytes.begin());
}

// A length byte of 0 gives a Record with an empty payload and Consumed 1.
TBufferedRecord ParseArchiveRecord(std::span<const uint8_t> bytes) {
  TBufferedRecord result;
  if (bytes.empty()) return result;
  const size_t length = bytes[0];
  result.Length = length;  // what is expected, also while incomplete
  if (bytes.size() < length + 1) return result;
  result.Status = TRecordStatus::Record;
  result.Offset = 1;
  result.Consumed = length + 1;
  return result;
}

// The header collects in FHead across calls, so a header split over several pieces is decoded only
// once all 20 bytes are in; each data chunk is passed with the header of its frame, and a frame
// may arrive as many chunks.
bool TArchiveFrameReader::Feed(std::span<const uint8_t> bytes, const TChunk& onChunk) {
  while (!bytes.empty() && !FBroken) {
    if (!FInFrame) {
      const size_t take = std::min(bytes.size(), kArchiveFrameHeaderSize - FHead.size());
      FHead.append(reinterpret_cast<const char*>(bytes.data()), take);
      bytes = bytes.subspan(take);
      if (FHead.size() < kArchiveFrameHeaderSize) return true;
      const auto* head = reinterpret_cast<const uint8_t*>(FHead.data());
      FHeader.StartTime.Days = LEDouble(head);
      FHeader.EndTime.Days = LEDouble(head + 8);
      FHeader.Length = LE32(head + 16);
      FHead.clear();
      // NaN or infinite time stamps end the stream; the rest of this piece and every later Feed
      // are not read.
      if (!std::isfinite(FHeader.StartTime.Days) || !std::isfinite(FHeader.EndTime.Days)) {
        FBroken = true;
        FError = "archive frame with invalid time stamps";
        return false;
      }
      if (FHeader.Length > FMaxLength) {
        FBroken = true;
        FError = "archive frame too long: " + IntToText(FHeader.Length);
        return false;
      }
      FLeft = FHeader.Length;
      FInFrame = true;
      // A frame with no data produces no callback; the loop goes straight on to the next header.
      if (FLeft == 0) {
        FInFrame = false;
        continue;
      }
    }
    const size_t take = std::min<size_t>(bytes.size(), FLeft);
    onChunk(FHeader, std::string_view(reinterpret_cast<const char*>(bytes.data()), take));
    bytes = bytes.subspan(take);
    FLeft -= static_cast<uint32_t>(take);
    if (FLeft == 0) FInFrame = false;
  }
  return !FBroken;
}

// The length limit counts the bytes gathered for the current line, a CR before the LF included, so
// a line split across calls is checked as a whole.
bool TLineReader::Feed(std::span<const uint8_t> bytes,
                       const std::function<bool(std::string_view)>& onLine, size_t* used) {
  size_t at = 0;
  while (at < bytes.size() && !FBroken) {
    const auto begin = bytes.begin() + static_cast<ptrdiff_t>(at);
    const auto end = std::find(begin, bytes.end(), uint8_t{'\n'});
    const size_t take = static_cast<size_t>(end - begin);
    if (FPending.size() + take > FMaxLength) {
      FBroken = true;
      // At this point `at` still points at the start of the piece that was too long, so `used`
      // excludes it.
      break;
    }
    FPending.append(reinterpret_cast<const char*>(&*begin), take);
    at += take;
    if (end == bytes.end()) break;
    ++at;
    // The clear after the move leaves FPending in a known empty state for the next line.
    std::string line = std::move(FPending);
    FPending.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // When onLine stops, `at` is already past this line's LF, so `used` counts that line as
    // consumed.
    if (!onLine(line)) break;
  }
  if (used != nullptr) *used = at;
  return !FBroken;
}

}  // namespace orb
