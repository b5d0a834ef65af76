#pragma once
// The reports of a HID counter. An input report is: report id, length byte
// L, then L bytes: L - 8 payload bytes, the counter's write position and its
// read position (4 bytes each, big-endian). The low 16 bits of the read
// position count on by L - 8 from report to report. When L bytes do not fit
// into one report, the following reports (each after its report id) are
// joined until they are there. An output report is the report id 0 and
// (output length - 1) bytes of a command stream: each command as its length
// byte and its bytes, padded with zeros to whole reports.
//
// hidraw gives reports without the report id of devices that do not number
// their reports; the port puts a 0 in front, so a report here always starts
// with its id.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

namespace hid_rules {
// Bytes of a report besides L payload-and-position bytes that make it
// "full" (the counter has more to send). The rule as written says L + 3,
// while id + L byte + L bytes make L + 2: kept here, next to the fake
// port that follows it, until a captured trace settles it.
inline constexpr size_t kFullReportExtra = 3;
inline constexpr size_t kPositionBytes = 8;
inline constexpr size_t kMinReport = 9;
inline constexpr uint32_t kNoCounter = 0xFFFF;
}  // namespace hid_rules

struct THidInput {
  enum class TKind : uint8_t {
    kNone,       // nothing to hand on (a part of a joined report)
    kData,       // Payload holds the counter's bytes
    kCleared,    // an all-zero payload: the counter cleared its buffer
    kBadCount,   // fewer than kMinReport bytes: "unexpected byte count"
  };
  TKind Kind = TKind::kNone;
  std::span<const uint8_t> Payload{};  // valid until the next Feed
  bool Full = false;
  bool CounterMismatch = false;
  uint32_t OldCounter = 0;
  uint32_t NewCounter = 0;
};

// Joins and checks input reports; one object per device, reused: the join
// buffer is kept.
class THidReportJoiner {
 public:
  THidReportJoiner() { FJoin.reserve(256); }
  THidInput Feed(std::span<const uint8_t> report);
  void Reset();
  // "################### unexpected counter! old=... neu=..." for a mismatch.
  static std::string CounterText(const THidInput& input);

 private:
  THidInput Complete();

  std::vector<uint8_t> FJoin;  // the L bytes of the report being joined
  size_t FWanted = 0;          // L of that report; 0 when none is being joined
  uint32_t FSaveColdfireVariable2 = hid_rules::kNoCounter;
};

// The output reports that carry `command` for reports of `outputLength`
// bytes (report id included); none when outputLength < 2.
std::vector<std::string> HidOutputReports(std::string_view command, size_t outputLength);

}  // namespace orb
