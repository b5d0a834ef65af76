/*
 * Builds the pop-up window's text: strips a leading report code from report messages, prefixes the
 * source letter, wraps long text at blanks into lines, and maps message types to colours.
 */
#include "display/PopupText.h"

namespace orb {

std::string PopupMessageText(std::string_view text, int code, std::string_view letter) {
  if (code > kReportCodeBase) {
    // "7F22: text" has ':' at index 4, so six characters go; "7F22 text" loses four.
    const size_t cut = text.size() > 4 && text[4] == ':' ? 6 : 4;
    text.remove_prefix(std::min(cut, text.size()));
    if (text.starts_with(';')) text.remove_prefix(std::min<size_t>(2, text.size()));
    while (text.starts_with(' ')) text.remove_prefix(1);
  }
  std::string out;
  if (!letter.empty()) {
    out += letter;
    out += ": ";
  }
  out += text;
  return out;
}

std::vector<std::string> WrapPopupText(std::string_view text, size_t width) {
  if (text.size() <= width) return {std::string(text)};
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  // start steps past each blank; after the last word it is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // A line is flushed only when it holds something, so a word longer than the width still lands
    // on a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

int32_t PopupTextColor(TMsgType type) {
  switch (type) {
    case mtError:
      // In $00BBGGRR 0x0000FF is red and 0xFF0000 blue.
      return 0x0000FF;
    case mtWarning:
      return 0xFF0000;
    case mtInfo:
      break;
  }
  return 0x000000;
}

}  // namespace orb
