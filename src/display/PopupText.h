#pragma once
// The text of the pop-up message window: a report-derived message loses its
// leading report code, gets its source letter, and is wrapped at blanks.

#include <string>
#include <string_view>
#include <vector>

#include "session/ORB_MessageItem.h"

namespace orb {

inline constexpr size_t kPopupLineWidth = 80;
// Codes above this one are the header codes of a counter's status reports.
inline constexpr int kReportCodeBase = 0x7000;

// The message text as the pop-up shows it: for codes above 0x7000 the report
// code in front ("7F22: " or "7F22"), a following "; " and blanks are removed; the
// source letter and ": " go in front (none for a message of the program).
std::string PopupMessageText(std::string_view text, int code, std::string_view letter);

// Up to `width` characters one line; a longer text is wrapped at blanks into
// lines of at most `width` characters. A word longer than that stands on a
// line of its own.
std::vector<std::string> WrapPopupText(std::string_view text, size_t width = kPopupLineWidth);

// Text colour ($00BBGGRR) of a message type: red, blue, black.
int32_t PopupTextColor(TMsgType type);

}  // namespace orb
