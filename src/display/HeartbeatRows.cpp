/*
 * Keeps heartbeat status rows as a bounded deque of 13 text cells, with a per-column flag saying
 * whether that column's words are shown in decimal. Add splits each incoming text, converts it by
 * the current flags and then trims the oldest rows to the limit. ToggleFormat converts the
 * existing cells when a flag flips. The flags and the column widths round-trip through short
 * settings texts.
 */
#include "display/HeartbeatRows.h"

#include <algorithm>

#include "platform/NumberFormat.h"

namespace orb {
namespace {

// Text made only of blanks gives an empty string; only spaces are trimmed.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Hexadecimal to decimal and back; a text that is no number stays as it is.
std::string ToDecimal(const std::string& hex) {
  uint32_t value = 0;
  return TryHexTextToUInt32(hex, value) ? IntToText(value) : hex;
}

std::string ToHex(const std::string& decimal) {
  int64_t value = 0;
  // Only values in 0..0xFFFFFFFF convert back, with 8 given to IntToHex as the width; anything
  // else stays as it is.
  return TryTextToInt64(decimal, value) && value >= 0 && value <= 0xFFFFFFFF ? IntToHex(static_cast<uint64_t>(value), 8)
                                                                              : decimal;
}

}  // namespace

void THeartbeatRows::Add(const std::string& text) {
  TRow row;
  size_t from = 0;
  // At most kColumns items are read. Extra items are dropped, and missing cells stay empty.
  for (int column = 0; column < kColumns && from <= text.size(); ++column) {
    const size_t semicolon = text.find(';', from);
    const std::string item =
        Trimmed(text.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
    // Column 0, the device time, is never converted.
    row[static_cast<size_t>(column)] = column > 0 && FDecimal[static_cast<size_t>(column)] ? ToDecimal(item) : item;
    if (semicolon == std::string::npos) break;
    from = semicolon + 1;
  }
  FRows.push_back(std::move(row));
  Trim();
}

bool THeartbeatRows::ToggleFormat(int column) {
  // Column 0 and columns out of range cannot be toggled and report false.
  if (column < 1 || column >= kColumns) return false;
  bool& decimal = FDecimal[static_cast<size_t>(column)];
  decimal = !decimal;
  for (TRow& row : FRows) {
    std::string& cell = row[static_cast<size_t>(column)];
    // Cells are converted from their current text, and a cell that does not parse stays unchanged.
    cell = decimal ? ToDecimal(cell) : ToHex(cell);
  }
  return decimal;
}

bool THeartbeatRows::Decimal(int column) const {
  return column >= 0 && column < kColumns && FDecimal[static_cast<size_t>(column)];
}

void THeartbeatRows::SetLimit(int limit) {
  // A limit below 1 becomes 1, then the existing rows are cut to it at once.
  FLimit = std::max(1, limit);
  Trim();
}

void THeartbeatRows::Trim() {
  while (static_cast<int>(FRows.size()) > FLimit) FRows.pop_front();
}

std::string THeartbeatRows::FormatText() const {
  std::string text;
  for (const bool decimal : FDecimal) text += decimal ? '1' : '0';
  return text;
}

void THeartbeatRows::SetFormatText(const std::string& text) {
  for (size_t column = 0; column < FDecimal.size(); ++column) {
    // Column 0 is always hexadecimal, whatever the text says.
    FDecimal[column] = column > 0 && column < text.size() && text[column] == '1';
  }
}

std::string JoinWidths(const std::vector<int>& widths) {
  std::string text;
  for (const int width : widths) {
    if (!text.empty()) text += ';';
    text += IntToText(width);
  }
  return text;
}

std::vector<int> SplitWidths(const std::string& text) {
  std::vector<int> widths;
  size_t from = 0;
  // Empty and non-positive items are skipped. For example, "80;;0;120" gives 80 and 120.
  while (from <= text.size()) {
    const size_t semicolon = text.find(';', from);
    int32_t width = 0;
    if (TryTextToInt32(text.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from),
                       width) &&
        width > 0) {
      widths.push_back(width);
    }
    if (semicolon == std::string::npos) break;
    from = semicolon + 1;
  }
  return widths;
}

}  // namespace orb
