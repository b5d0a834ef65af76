#pragma once
// The heartbeat view's list without widgets: rows of a device time and 12
// status words, each column in hexadecimal or decimal, at most `Limit` rows
// (the oldest go first), and the view's settings texts.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orb {

class THeartbeatRows {
 public:
  static constexpr int kColumns = 13;  // "DeviceMs" and 12 status words
  static constexpr int kDefaultLimit = 100;
  using TRow = std::array<std::string, kColumns>;

  // One heartbeat text: items separated by ";", item 0 the device time,
  // items 1..12 hexadecimal words (decimal where the column says so).
  void Add(const std::string& text);
  void Clear() { FRows.clear(); }
  // Switches a column between hexadecimal and decimal and converts the
  // column of every row; returns the new state (true: decimal).
  bool ToggleFormat(int column);
  bool Decimal(int column) const;
  // Keeps the newest `limit` rows; below 1 counts as 1.
  void SetLimit(int limit);
  int Limit() const { return FLimit; }
  const std::deque<TRow>& Rows() const { return FRows; }

  // 13 characters "1"/"0"; missing or other characters read as "0".
  std::string FormatText() const;
  void SetFormatText(const std::string& text);

 private:
  void Trim();

  std::deque<TRow> FRows;
  std::array<bool, kColumns> FDecimal{};
  int FLimit = kDefaultLimit;
};

// Column widths joined by ";"; items that are no positive number are skipped.
std::string JoinWidths(const std::vector<int>& widths);
std::vector<int> SplitWidths(const std::string& text);

}  // namespace orb
