// HID reports of a counter: input reports checked and joined, the running
// counter, the cleared buffer, short reports; output reports padded.
#include "devices/usb/HidReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// Report id 0, L, the payload, write position 0x01000000 and read position
// `counter`, padded with zeros to `size` bytes (0: not padded).
std::string Input(std::string_view payload, uint16_t counter, size_t size = 0) {
  // L counts the payload plus the eight position bytes; for example, "abc" gives L = 11 and a
  // 13-byte report before padding.
  std::string report = {'\0', static_cast<char>(payload.size() + 8)};
  report += payload;
  report += std::string("\x01\x00\x00\x00\x00\x00", 6);
  report += static_cast<char>(counter >> 8);
  report += static_cast<char>(counter & 0xFF);
  // Padding only grows the report; a size of 0, or one below the natural length, leaves it
  // unchanged.
  if (size > report.size()) report.resize(size, '\0');
  return report;
}

// Views the string's bytes without copying, so the span is valid only while that string lives.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Text(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

using TKind = THidInput::TKind;

// The "full" case: for "abc", L = 11, and a 14-byte report is exactly L + 3.
TEST(HidReportJoinerTest, ReportsAreCheckedAndJoined) {
  struct TStep {
    std::string report;
    TKind kind;
    std::string payload;
    bool full = false;
    bool mismatch = false;
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
  } cases[] = {
      {"one report, padded", {{Input("abc", 3, 64), TKind::kData, "abc"}}},
      {"one report of L + 3 bytes is full", {{Input("abc", 3, 14), TKind::kData, "abc", true}}},
      {"the counter runs on by the payload", {{Input("abc", 3), TKind::kData, "abc"}, {Input("de", 5), TKind::kData, "de"}}},
      {"a counter that jumps is noted",
       {{Input("abc", 3), TKind::kData, "abc"}, {Input("de", 9), TKind::kData, "de", false, true}}},
      {"an all-zero payload means cleared", {{Input(std::string(4, '\0'), 4), TKind::kCleared, std::string(4, '\0')}}},
      {"fewer than 9 bytes", {{std::string("\0\x0A\x01\x02\x03\x04\x05\x06", 8), TKind::kBadCount, ""}}},
      {"L below the positions", {{std::string("\0\x05\x01\x02\x03\x04\x05\x06\x07\x08", 10), TKind::kBadCount, ""}}},
  };
  for (const TCase& c : cases) {
    // A fresh joiner for each case keeps one case's running counter out of the next.
    THidReportJoiner joiner;
    for (const TStep& step : c.steps) {
      const THidInput input = joiner.Feed(Bytes(step.report));
      EXPECT_EQ(input.Kind, step.kind) << c.name;
      EXPECT_EQ(Text(input.Payload), step.payload) << c.name;
      EXPECT_EQ(input.Full, step.full) << c.name;
      EXPECT_EQ(input.CounterMismatch, step.mismatch) << c.name;
    }
  }
}

TEST(HidReportJoinerTest, ALongReportIsJoinedFromTheFollowingReports) {
  // The whole report is 30 bytes; the first piece takes 12, and each following piece repeats
  // report id 0 before 11 more bytes, so the third piece carries the last 7 bytes plus 4 zeros.
  const std::string payload = "0123456789ABCDEFGHIJ";  // L = 28: three reports of 12
  const std::string whole = Input(payload, 20);
  const std::string first = whole.substr(0, 12);
  const std::string second = std::string(1, '\0') + whole.substr(12, 11);
  const std::string third = std::string(1, '\0') + whole.substr(23) + std::string(4, '\0');
  THidReportJoiner joiner;
  // kNone is returned while the joined report is still incomplete.
  EXPECT_EQ(joiner.Feed(Bytes(first)).Kind, TKind::kNone);
  EXPECT_EQ(joiner.Feed(Bytes(second)).Kind, TKind::kNone);
  const THidInput input = joiner.Feed(Bytes(third));
  ASSERT_EQ(input.Kind, TKind::kData);
  EXPECT_EQ(Text(input.Payload), payload);
  // The running counter of the next report goes on from the joined one.
  const THidInput next = joiner.Feed(Bytes(Input("x", 0x17)));
  EXPECT_TRUE(next.CounterMismatch);
  // The text shows both counters as four hex digits: the joined report's 20 as 0014, and 0x17 as
  // 0017.
  EXPECT_EQ(THidReportJoiner::CounterText(next), "################### unexpected counter! old=0014 neu=0017");
}

TEST(HidOutputReportsTest, CommandsArePaddedToWholeReportsBehindReportIdZero) {
  // With 8-byte reports, the output is id 0, length 2, the two command bytes, then four zeros.
  EXPECT_EQ(HidOutputReports("\x85\x60", 8), (std::vector<std::string>{std::string("\0\x02\x85\x60\0\0\0\0", 8)}));
  const std::vector<std::string> two = HidOutputReports("ABCDEFGHIJ", 8);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], std::string("\0\x0A" "ABCDEF", 8));
  EXPECT_EQ(two[1], std::string("\0GHIJ\0\0\0", 8));
  // A report size of 1 leaves no room for data, so no reports come out.
  EXPECT_TRUE(HidOutputReports("x", 1).empty());
}

}  // namespace
}  // namespace orb
