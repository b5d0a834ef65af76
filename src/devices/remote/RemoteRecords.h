#pragma once
// The byte-level forms of the data-server client, none of them trusting a
// byte: the data connection's lines and archive frames as they arrive in
// pieces, and the records the device keeps in its receive buffer (a live
// line as 0x01 + decimal length + 0x02 + line; an archive report as its
// length byte and the report).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace orb {

// The first line the server writes on a data connection; a client takes
// the stream only after it (a line that begins so).
constexpr std::string_view kDataServerAuthLine = "AUTH=QM-TCP-Server";
// The server follows it with " TOKEN=" and the client's token; a request
// that acts on the client (DISCONN, GETDATA, APPDATA, a CONNECT that
// replaces it) from another control connection ends with the same field.
constexpr std::string_view kDataServerTokenField = " TOKEN=";
// The token at the end of `text` (after its last " TOKEN="), or empty.
std::string_view DataServerTokenOf(std::string_view text);

// ---- Receive-buffer records ---------------------------------------------------------

std::string MakeLiveRecord(std::string_view line);

enum class TRecordStatus : uint8_t { Incomplete, Record, FormatError };

struct TBufferedRecord {
  TRecordStatus Status = TRecordStatus::Incomplete;
  size_t Offset = 0;    // of the payload (the line or the report)
  size_t Length = 0;    // of the payload
  size_t Consumed = 0;  // the whole record
};

// Longer lines are not framed as records (the server's lines are short).
constexpr size_t kMaxLiveLine = 99'999;
// How many leading bytes the live reader looks at for the length.
constexpr size_t kLiveRecordHead = 8;

// The live record at the start of `bytes`.
TBufferedRecord ParseLiveRecord(std::span<const uint8_t> bytes);
// How many bytes to drop after a format error: up to the next 0x01 after
// the first byte (all of them when there is none).
size_t LiveResyncCount(std::span<const uint8_t> bytes);
// The archive record (length byte n, then n bytes) at the start of `bytes`.
TBufferedRecord ParseArchiveRecord(std::span<const uint8_t> bytes);

// ---- The data connection -----------------------------------------------------------

struct TArchiveFrameHeader {
  TDateTime StartTime;  // UTC
  TDateTime EndTime;
  uint32_t Length = 0;
};
constexpr size_t kArchiveFrameHeaderSize = 20;

// Archive frames arriving in pieces of any size: each frame's data is
// handed on in chunks as it comes; a frame longer than `maxLength` or with
// times that are no numbers ends the stream.
class TArchiveFrameReader {
 public:
  using TChunk = std::function<void(const TArchiveFrameHeader& header, std::string_view chunk)>;
  explicit TArchiveFrameReader(uint32_t maxLength = 16u << 20) : FMaxLength(maxLength) {}
  // False once the stream is broken (the rest is not read).
  bool Feed(std::span<const uint8_t> bytes, const TChunk& onChunk);
  bool Broken() const { return FBroken; }
  const std::string& Error() const { return FError; }

 private:
  const uint32_t FMaxLength;
  std::string FHead;
  TArchiveFrameHeader FHeader;
  uint32_t FLeft = 0;  // data bytes of the current frame still to come
  bool FInFrame = false;
  bool FBroken = false;
  std::string FError;
};

// Lines (LF or CR LF) arriving in pieces; a line longer than `maxLength`
// ends the stream.
class TLineReader {
 public:
  explicit TLineReader(size_t maxLength = 65'536) : FMaxLength(maxLength) {}
  // Calls `onLine` for each complete line; false once broken. `onLine` may
  // return false to stop and leave the rest of `bytes` to the caller,
  // whose count is then in `used`.
  bool Feed(std::span<const uint8_t> bytes, const std::function<bool(std::string_view)>& onLine,
            size_t* used = nullptr);
  bool Broken() const { return FBroken; }

 private:
  const size_t FMaxLength;
  std::string FPending;
  bool FBroken = false;
};

}  // namespace orb
