/*
 * Checks that LogChange and LogDebugFormat write "name old -> new" lines, and that a logger
 * without an open file formats none of its values. The TCounted formatter raises a counter each
 * time fmt formats one, so the count shows whether formatting happened. THex values show as
 * zero-padded hex of the given width, and strings pass through as they are.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuglog/LogFormat.h"
#include "platform/Clock.h"
#include "support/TempFolder.h"

namespace orb::test {

// Counts how often it is turned into text.
struct TCounted {
  // Points at the counter that the formatter raises; the caller owns it.
  int* Formatted;
};

}  // namespace orb::test

// parse accepts no format spec; format raises the counter and writes a fixed word.
template <>
struct fmt::formatter<orb::test::TCounted> {
  constexpr auto parse(format_parse_context& context) { return context.begin(); }
  auto format(const orb::test::TCounted& counted, format_context& context) const {
    ++*counted.Formatted;
    return fmt::format_to(context.out(), "counted");
  }
};

namespace orb {
namespace {

TEST(LogFormat, ChangesAreWrittenOnlyToAnOpenLog) {
  static TFakeClock clock;  // loggers live until the process ends
  test::TTempFolder folder;
  const int id = CreateLogger(clock);
  int formatted = 0;
  LogChange(id, "T.SetValue", test::TCounted{&formatted}, test::TCounted{&formatted});
  // No file is open yet, so the call must return before formatting either value.
  EXPECT_EQ(formatted, 0) << "nothing is formatted for a closed log";

  SetLogFile(id, (folder / "change.log").string(), false);
  LogChange(id, "T.SetValue", test::TCounted{&formatted}, test::TCounted{&formatted});
  // THex{value, 4} pads to four hex digits, so 0xABC shows as 0ABC.
  LogChange(id, "T.SetHardFeature", THex{0x4001, 4}, THex{0xABC, 4});
  LogChange(id, "T.SetPeerType", std::string_view("unknown"), std::string_view("ESP"));
  LogDebugFormat(id, "T.SetVersion {}.{} -> {}.{}", -1, -1, 1, 23);
  const std::string path = GetLogFileName(id);
  SetLogFile(id, "", false);
  // Only the open-log call formatted its two values.
  EXPECT_EQ(formatted, 2);

  const std::string content = test::ReadFile(path);
  // Each logged line ends in CR LF.
  for (const std::string line :
       {"T.SetValue counted -> counted\r\n", "T.SetHardFeature 4001 -> 0ABC\r\n",
        "T.SetPeerType unknown -> ESP\r\n", "T.SetVersion -1.-1 -> 1.23\r\n"}) {
    EXPECT_NE(content.find(line), std::string::npos) << line << content;
  }
}

}  // namespace
}  // namespace orb
